// Chunk notifications: pieces of a larger result sent while the handler runs.
#include "eklenti_ic.h"
#include "json.h"

namespace zelmun::sdk {

Sorun Cagri::ParcaGonder(std::string_view parcaId, std::int64_t sira, std::int64_t toplam, std::string_view veri) {
  if (veri.size() > static_cast<std::size_t>(MaksParca)) return Sorun::Yeni("sdk: parca boyutu sinirini asiyor");
  // The body is written in place, members in byte order of their names, exactly as
  // the message {"method":"zelmun/parca","params":{...}} would be encoded.
  std::string t = cerceveTamponu();
  t.reserve(t.size() + 96 + parcaId.size() + veri.size() + veri.size() / 8);
  t += jsonrpcBasi;
  t += R"(,"method":"zelmun/parca","params":{"id":)";
  json::dizgiYaz(t, parcaId);
  t += R"(,"sira":)";
  t += std::to_string(sira);
  t += R"(,"toplam":)";
  t += std::to_string(toplam);
  t += R"(,"veri":)";
  json::dizgiYaz(t, veri);
  t += "}}";
  auto [c, s] = cercevele(std::move(t));
  if (s) return s;
  return Eklenti::Ic::Of(*this).yazBayt(c.bayt());
}

}  // namespace zelmun::sdk
