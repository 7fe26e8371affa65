// The framing calls of the public API, for hosts and tools that speak the protocol
// with the library's own writer and reader.
#include "cerceve_ic.h"
#include "json.h"
#include "zelmun/sdk/cozucu.h"

namespace zelmun::sdk {

Sonuclu<std::string> Cercevele(const Mesaj& m) {
  auto [c, s] = cerceve(m);
  if (s) return {{}, s};
  // The header was written right-aligned into room in front of the body.
  c.tampon.erase(0, c.bas);
  return {std::move(c.tampon), {}};
}

Sorun CerceveOku(TamponluOkuyucu& r, Mesaj& m) { return oku(r, m); }

Sorun GovdeOku(std::string_view govde, Mesaj& m) {
  bosalt(m);
  return json::mesajOku(govde, m);
}

Sorun CerceveCoz(std::string_view cerceve, Mesaj& m) {
  CerceveCozucu c;
  const CerceveCozucu::Sonuc s = c.Coz(cerceve);
  if (s.Hal == CerceveCozucu::Hal::Tam) return GovdeOku(s.Govde, m);
  bosalt(m);
  return s.Hal == CerceveCozucu::Hal::Bozuk ? s.Sorun : ErrCerceve;
}

}  // namespace zelmun::sdk
