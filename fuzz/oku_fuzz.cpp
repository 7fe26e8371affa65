// The frame reader on arbitrary bytes: what it accepts re-encodes and reads back the same.
//
// The first byte picks how the rest arrives; the printable digits make handy seeds:
//   bit 0      the source hands over one byte per read ('1', '3', '5', '7')
//   bits 1..2  the reader's buffer: 4096, 1, 7 or 64 bytes ('0', '2', '4', '6')
// Whatever the delivery, the messages and the error that ends the stream must be
// the same as with whole reads into the default buffer, and as the frame decoder's
// on the whole stream in memory.
#include <cstdint>

#include "ortak.h"
#include "zelmun/sdk/cozucu.h"

namespace sdk = zelmun::sdk;
namespace fz = zelmun::sdk::fuzz;

namespace {

// A message that was read: its frame must exist, have the library's exact header,
// and read back as the same message with its raw members compacted.
void yenidenKodla(const sdk::Mesaj& m, std::size_t girdiBoyu) {
  auto [c, s] = sdk::cerceve(m);
  if (s == sdk::ErrCerceve) {
    // Escapes can make a body up to six times longer than it came in.
    GEREK(girdiBoyu * 6 > static_cast<std::size_t>(sdk::MaksMesaj));
    return;
  }
  GEREK_AYRINTI(!s, s.Error());

  const std::string_view bayt = c.bayt();
  const std::size_t bos = bayt.find("\r\n\r\n");
  GEREK(bos != std::string_view::npos);
  const std::string_view govde = bayt.substr(bos + 4);
  GEREK(bayt.substr(0, bos) == "Content-Length: " + std::to_string(govde.size()));

  fz::AkisOkumasi geri = fz::hepsiniOku(std::string(bayt));
  GEREK(geri.mesajlar.size() == 1);
  GEREK(geri.son == sdk::ErrGirdiSonu);  // nothing follows the body
  const sdk::Mesaj& m2 = geri.mesajlar[0];
  GEREK(m2.JSONRPC == "2.0");
  GEREK(m2.Id == fz::sikistir(m.Id));
  GEREK(m2.Method == m.Method);
  GEREK(m2.Params == fz::sikistir(m.Params));
  GEREK(m2.Result == fz::sikistir(m.Result));
  GEREK(fz::ayniHata(m2.Error, m.Error));

  // Encoding what was read back changes nothing: the frame is a fixed point.
  auto [c2, s2] = sdk::cerceve(m2);
  GEREK(!s2);
  GEREK(c2.bayt() == bayt);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* veri, std::size_t boy) {
  if (boy == 0) return 0;
  const unsigned secim = veri[0];
  const std::string akis(reinterpret_cast<const char*>(veri) + 1, boy - 1);

  static constexpr std::size_t tamponlar[] = {sdk::TamponluOkuyucu::VarsayilanBoyut, 1, 7, 64};
  const std::size_t parcaBoyu = (secim & 1) ? 1 : 0;
  const std::size_t tampon = tamponlar[(secim >> 1) & 3];

  const fz::AkisOkumasi o = fz::hepsiniOku(akis, parcaBoyu, tampon);
  GEREK_AYRINTI(o.son == sdk::ErrCerceve || o.son == sdk::ErrGirdiSonu || o.son == sdk::ErrBeklenmedikSon,
                o.son.Error());
  for (const sdk::Mesaj& m : o.mesajlar) yenidenKodla(m, akis.size());

  // The decoder alone, on the whole stream in memory, finds the same frames and the
  // same end.
  sdk::CerceveCozucu c;
  std::string_view kalan = akis;
  std::size_t n = 0;
  for (;;) {
    const sdk::CerceveCozucu::Sonuc s = c.Coz(kalan);
    kalan.remove_prefix(s.Kullanilan);
    if (s.Hal == sdk::CerceveCozucu::Hal::Eksik) {
      GEREK(o.son == c.Son(kalan.size()));
      break;
    }
    if (s.Hal == sdk::CerceveCozucu::Hal::Bozuk) {
      GEREK(o.son == sdk::ErrCerceve);
      break;
    }
    sdk::Mesaj m;
    if (sdk::GovdeOku(s.Govde, m)) {
      GEREK(o.son == sdk::ErrCerceve);
      break;
    }
    GEREK(n < o.mesajlar.size());
    GEREK(fz::ayniMesaj(m, o.mesajlar[n]));
    ++n;
  }
  GEREK(n == o.mesajlar.size());

  if (parcaBoyu != 0 || tampon != sdk::TamponluOkuyucu::VarsayilanBoyut) {
    const fz::AkisOkumasi bir = fz::hepsiniOku(akis);
    GEREK(bir.son == o.son);
    GEREK(bir.mesajlar.size() == o.mesajlar.size());
    for (std::size_t i = 0; i < o.mesajlar.size(); ++i) GEREK(fz::ayniMesaj(bir.mesajlar[i], o.mesajlar[i]));
  }
  return 0;
}
