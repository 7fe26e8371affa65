// The session file reader on arbitrary bytes, as `eklenti-dene --oynat` and the web
// inspector's upload hand it a file: a refusal is a short error naming the line;
// a session it accepts, written again line by line, reads back as the same session,
// and writing that gives the same text.
#include <cstdint>

#include "ortak.h"
#include "zelmun/sdk/oturum.h"

namespace sdk = zelmun::sdk;

namespace {

std::string yaz(const sdk::Oturum& o) {
  std::string s = sdk::OturumBasligi(o.Baslik);
  for (const sdk::OturumOlayi& e : o.Olaylar) s += sdk::OturumSatiri(e);
  return s;
}

bool ayniOlay(const sdk::OturumOlayi& a, const sdk::OturumOlayi& b) {
  return a.T == b.T && a.Olay == b.Olay && a.Giden == b.Giden && a.Bayt == b.Bayt && a.Ek == b.Ek;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* veri, std::size_t boy) {
  const std::string_view girdi(reinterpret_cast<const char*>(veri), boy);
  const auto [o, err] = sdk::OturumOku(girdi);
  if (err) {
    // The reason is one of a few fixed texts: none of the file comes back with it.
    const std::string metin = err.Error();
    GEREK_AYRINTI(metin.starts_with("sdk: oturum: "), metin);
    GEREK_AYRINTI(metin.size() < 256, metin);
    return 0;
  }
  const std::string yazi = yaz(o);
  const auto [geri, err2] = sdk::OturumOku(yazi);
  GEREK_AYRINTI(!err2, err2.Error());
  GEREK(geri.Baslik == o.Baslik);
  GEREK(geri.Olaylar.size() == o.Olaylar.size());
  for (std::size_t i = 0; i < o.Olaylar.size(); ++i) GEREK(ayniOlay(geri.Olaylar[i], o.Olaylar[i]));
  GEREK(yaz(geri) == yazi);
  return 0;
}
