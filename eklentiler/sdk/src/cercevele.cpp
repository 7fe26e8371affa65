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
  // Emptied in place: cheaper than a fresh message moved in, and the strings keep
  // their room for a caller that reads every frame into one message.
  for (std::string* s : {&m.JSONRPC, &m.Id, &m.Method, &m.Params, &m.Result}) s->clear();
  m.Error.reset();
  return json::mesajOku(govde, m);
}

}  // namespace zelmun::sdk
