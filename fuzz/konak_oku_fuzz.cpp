// The host's reading of a plugin's output: frames as the host library reads them, and
// what eklenti-dene makes of each (chunks, the handshake, approvals, what it shows).
//
// The first byte picks how the rest is handled; the digits make handy seeds:
//   bit 0  the source hands over one byte per read ('1', '3', '5', '7', '9')
//   bit 1  each frame's bytes are kept, as for a trace ('2', '3', '6', '7')
//   bit 2  stderr counts as a terminal, so the progress line is made ('4' to '7')
//   bit 3  chunk text is kept, as with --parcalar ('8', '9')
// The frames must be those of the library's plain reader, end with the same error,
// and, when kept, be the input's own bytes one after another. Everything shown must
// carry no control character but TAB, and indenting a value must not change it.
#include <fcntl.h>

#include <cstdint>

#include "ekran.h"
#include "girinti.h"
#include "okuma.h"
#include "okuyucu.h"
#include "ortak.h"
#include "parca.h"

namespace sdk = zelmun::sdk;
namespace fz = zelmun::sdk::fuzz;
namespace dene = zelmun::dene;
namespace konak = zelmun::konak;

namespace {

// What reaches a terminal: valid UTF-8 without C0 (but TAB, and LF where asked),
// DEL or C1 characters.
void gorunurMu(std::string_view metin, bool satirSonlari) {
  const std::string g = dene::Gorunur(metin, satirSonlari);
  GEREK_AYRINTI(fz::utf8Gecerli(g), g);
  for (std::size_t i = 0; i < g.size(); ++i) {
    const auto c = static_cast<unsigned char>(g[i]);
    GEREK(c >= 0x20 || c == '\t' || (c == '\n' && satirSonlari));
    GEREK(c != 0x7F);
    GEREK(!(c == 0xC2 && i + 1 < g.size() && static_cast<unsigned char>(g[i + 1]) < 0xA0));
  }
  // Text with nothing to escape is left alone.
  bool duz = true;
  for (const char c : metin) duz = duz && ((c >= 0x20 && c < 0x7F) || c == '\t' || (c == '\n' && satirSonlari));
  if (duz) GEREK(g == metin);
}

// Indenting changes white space only: the value reads back the same.
void girintiAyniMi(std::string_view ham) {
  if (ham.empty()) return;
  nlohmann::json once;
  if (sdk::json::degerOku(ham, once)) return;
  const std::string g = dene::Girintile(ham);
  nlohmann::json sonra;
  GEREK_AYRINTI(!sdk::json::degerOku(g, sonra), g);
  GEREK(once == sonra);
  gorunurMu(g, true);
}

int bosYer() {
  static const int fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  return fd;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* veri, std::size_t boy) {
  if (boy == 0) return 0;
  const unsigned secim = veri[0];
  const std::string girdi(reinterpret_cast<const char*>(veri) + 1, boy - 1);
  const bool yakala = (secim & 2) != 0;

  const fz::AkisOkumasi beklenen = fz::hepsiniOku(girdi);
  sdk::BellekGirdi kaynak(girdi, (secim & 1) ? 1 : 0);
  konak::CerceveOkuyucu r(kaynak, -1, yakala);

  dene::Ekran ekran(bosYer(), bosYer(), false, (secim & 4) != 0);
  // Small limits, so that inputs of a few frames reach them.
  dene::Parcalar parcalar(ekran, (secim & 8) != 0, dene::ParcaSinirlari{3, 4, 64});

  std::size_t konum = 0;
  std::size_t n = 0;
  for (;; ++n) {
    auto [g, s] = r.Oku();
    if (s) {
      // Past its limit a frame fails here, where the plain reader would read on.
      if (girdi.size() <= konak::MaksCerceveBayti) GEREK_AYRINTI(s == beklenen.son, s.Error());
      break;
    }
    GEREK(n < beklenen.mesajlar.size());
    GEREK(fz::ayniMesaj(g.Mesaj, beklenen.mesajlar[n]));
    if (yakala) {
      GEREK(g.Bayt.size() <= konak::MaksCerceveBayti);
      GEREK(std::string_view(girdi).substr(konum, g.Bayt.size()) == g.Bayt);
      konum += g.Bayt.size();
      ekran.Iz(konak::Yon::Gelen, g.Bayt);
      gorunurMu(g.Bayt, false);
    } else {
      GEREK(g.Bayt.empty());
    }

    const sdk::Mesaj& m = g.Mesaj;
    if (m.Method == "zelmun/parca") parcalar.Al(m.Params);
    const dene::Tanitim t = dene::TanitimOku(m.Result);
    GEREK(!t.ikiMi || t.surum != "(none)");
    for (const std::string& metin : {m.Method, m.Params, m.Result, m.Id, t.isim, t.surum, dene::OnayTuru(m.Params),
                                     m.Error ? m.Error->Mesaj : std::string()}) {
      gorunurMu(metin, false);
      GEREK(dene::Kisalt(metin, 16).size() <= 19);
    }
    girintiAyniMi(m.Result);
    girintiAyniMi(m.Params);
  }
  if (girdi.size() <= konak::MaksCerceveBayti) GEREK(n == beklenen.mesajlar.size());
  parcalar.Bitir();
  return 0;
}
