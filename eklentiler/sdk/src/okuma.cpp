// Params and settings read as values for the handlers.
#include "json.h"
#include "zelmun/sdk/sdk.h"

namespace zelmun::sdk {

Sorun Cagri::okunamadi(std::string_view ne, const char* neden) {
  std::string metin = "sdk: ";
  metin += ne;
  metin += " okunamadi: ";
  metin += neden;
  return Sorun::Yeni(std::move(metin));
}

Sonuclu<nlohmann::json> Cagri::jsonOku(const HamJSON& ham, std::string_view ne) {
  nlohmann::json j;  // null: what absent params and settings read as
  if (ham.empty()) return {std::move(j), {}};
  if (Sorun s = json::degerOku(ham, j)) return {{}, okunamadi(ne, s.Error().c_str())};
  return {std::move(j), {}};
}

}  // namespace zelmun::sdk
