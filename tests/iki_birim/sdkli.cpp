// The library too: the same description after including it, and a typed read of a
// plugin's result as that type.
#include <zelmun/sdk/deneme.h>
#include <zelmun/sdk/sdk.h>

#include <string>

#include "nokta.h"

NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE(Nokta, x)

std::string sdkliOku(const char* metin) {
  namespace sdk = zelmun::sdk;
  auto e = sdk::Yeni("iki-birim");
  const std::string sonuc = metin;
  e->Kayit("nokta", [sonuc](sdk::Cagri&) -> sdk::Sonuc { return sdk::Sonuc::Ham(sonuc); });
  sdk::Deneme d(e);
  auto [n, err] = d.Cagir<Nokta>("nokta");
  return err ? "<" + err.Error() + ">" : std::to_string(n.x);
}
