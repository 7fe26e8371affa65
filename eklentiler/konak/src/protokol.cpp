// The built-in methods of every plugin, from the host's side: the handshake, the
// settings and the ping.
#include <nlohmann/json.hpp>

#include "konak_ic.h"
#include "zelmun/sdk/json.h"
#include "zelmun/sdk/sdk.h"

namespace zelmun::konak {


sdk::Sonuclu<Tanitim> TanitimOku(const sdk::Mesaj& yanit) {
  if (yanit.Error) return {{}, sdk::Sorun(yanit.Error)};
  Tanitim t;
  t.Ham = yanit.Result;
  auto [j, err] = sdk::JsonOku(yanit.Result);
  if (err || !j.is_object()) return {std::move(t), ErrTanitimGecersiz};
  bool tam = true;
  if (const auto e = j.find("eklenti"); e != j.end() && e->is_string()) {
    t.Eklenti = std::move(e->get_ref<std::string&>());
  } else {
    tam = false;
  }
  // The reader keeps an integer signed wherever it fits: 2.0 is a float, and one
  // kept unsigned lies past the signed range.
  if (const auto p = j.find("protokol"); p != j.end() && p->type() == nlohmann::json::value_t::number_integer) {
    t.Protokol = p->get<std::int64_t>();
  } else {
    tam = false;
  }
  if (!tam) return {std::move(t), ErrTanitimGecersiz};
  if (t.Protokol != sdk::ProtokolSurumu) return {std::move(t), ErrProtokolSurumu};
  return {std::move(t), {}};
}

sdk::Sonuclu<Tanitim> Konak::ElSikis(Sure sure) {
  auto [m, err] = Cagir("zelmun/merhaba", {}, sure);
  if (err) return {{}, err};
  return TanitimOku(m);
}

sdk::Sorun Konak::AyarGonder(sdk::HamJSON ayar) { return AyarGonder(std::move(ayar), ic_->secenek.YazmaSuresi); }

sdk::Sorun Konak::AyarGonder(sdk::HamJSON ayar, Sure sure) {
  sdk::Mesaj m;
  m.Method = "zelmun/ayar";
  m.Params = std::move(ayar);
  return ic_->gonder(m, SureSonu::Sonra(sure));
}

sdk::Sonuclu<Sure> Konak::Ping(Sure sure) {
  static const sdk::Sorun sonucsuz = sdk::Sorun::Yeni("konak: \"zelmun/ping\" yanitinda sonuc da hata da yok");
  const auto t0 = Saat::now();
  auto [m, err] = Cagir("zelmun/ping", {}, sure);
  const auto t1 = Saat::now();
  if (err) return {{}, err};
  if (m.Error) return {{}, sdk::Sorun(m.Error)};
  if (m.Result.empty()) return {{}, sonucsuz};
  return {t1 - t0, {}};
}

}  // namespace zelmun::konak
