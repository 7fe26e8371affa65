// A plugin that reads its params and settings as typed structs and sends back what
// it read, for the strict reading's tests: "yeni" takes a struct whose members all
// have defaults, "kesin" one whose members are required and that refuses members it
// does not have, "ayar" the settings.
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <zelmun/sdk/sdk.h>

namespace sdk = zelmun::sdk;

namespace tipli {

struct Oge {
  std::string ad;
  std::optional<int> no;
};
ZELMUN_TIP(Oge, ad, no)

struct Istek {
  std::string ad = "adsiz";
  int adet = 1;
  unsigned sinir = 10;
  double oran = 0.5;
  bool acik = false;
  std::vector<Oge> liste;
  std::optional<std::int64_t> secim;
};
ZELMUN_TIP_VARSAYILANLI(Istek, ad, adet, sinir, oran, acik, liste, secim)

struct Kesin {
  Oge oge;
  std::map<std::string, std::uint8_t> sayac;
  std::set<short> kume;
};
ZELMUN_TIP(Kesin, oge, sayac, kume)
ZELMUN_TIP_FAZLASINI_REDDET(Kesin)

struct Ayar {
  std::uint8_t sinir = 3;
  std::string kip = "yavas";
};
ZELMUN_TIP_VARSAYILANLI(Ayar, sinir, kip)

template <class T>
sdk::Sonuc geriVer(const sdk::Okunan<T>& o) {
  if (o.Sorun) return o.Sorun;
  return nlohmann::json(o.Deger);
}

}  // namespace tipli

int main() {
  auto e = sdk::Yeni("tipli");
  e->Kayit("yeni", [](sdk::Cagri& c) { return tipli::geriVer<tipli::Istek>(c.VeriOku<tipli::Istek>()); });
  e->Kayit("kesin", [](sdk::Cagri& c) { return tipli::geriVer<tipli::Kesin>(c.VeriOku<tipli::Kesin>()); });
  e->Kayit("ayar", [](sdk::Cagri& c) { return tipli::geriVer<tipli::Ayar>(c.AyarOku<tipli::Ayar>()); });
  return sdk::StdioIleCalistir(*e);
}
