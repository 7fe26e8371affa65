// Requests of the plugin to the host, and the approval built on them.
#include "eklenti_ic.h"
#include "json.h"

namespace zelmun::sdk {

const Sorun ErrZamanAsimi = Sorun::Yeni("sdk: zaman asimi");

void Eklenti::Ic::vazgec(const std::string& id) {
  KilitTut lk(istekMu);
  bekleyen.erase(id);
}

Sonuclu<HamJSON> Eklenti::Ic::istekGonder(const Baglam& ctx, std::string_view metot, const nlohmann::json& params) {
  HamJSON ham;
  if (Sorun s = json::degerYaz(ham, params)) return {{}, s};
  return hamIstekGonder(ctx, metot, std::move(ham));
}

Sonuclu<HamJSON> Eklenti::Ic::hamIstekGonder(const Baglam& ctx, std::string_view metot, HamJSON params) {
  Mesaj m;
  m.Params = std::move(params);
  m.Method = metot;

  auto q = std::make_shared<YanitKuyrugu>();
  {
    // The entry exists before the request is written, so an answer that comes at
    // once always finds it.
    KilitTut lk(istekMu);
    m.Id = std::to_string(++sonrakiId);
    bekleyen.emplace(m.Id, q);
  }
  // Registered for cancellation before anything can end the wait.
  auto kayit = ctx.Kaydet(q);

  if (Sorun s = yaz(m)) {
    vazgec(m.Id);
    return {{}, s};
  }
  std::optional<Mesaj> yanit = q->Al(ctx);
  if (!yanit) {
    vazgec(m.Id);  // an answer queued meanwhile is dropped with the queue
    return {{}, ErrZamanAsimi};
  }
  if (yanit->Error) return {{}, Sorun(yanit->Error)};
  return {std::move(yanit->Result), {}};
}

Sonuclu<bool> Eklenti::Ic::onayIste(Cagri& c, std::chrono::nanoseconds sure, std::string_view tur,
                                     const nlohmann::json* ayrinti) {
  // "tur" comes first, so a host that looks only at the start sees the kind, and a
  // request without details is byte for byte what it always was.
  HamJSON params = "{\"tur\":";
  json::dizgiYaz(params, tur);
  if (ayrinti && !ayrinti->is_null()) {
    params += ",\"ayrinti\":";
    if (Sorun s = json::degerYaz(params, *ayrinti)) return {false, s};
  }
  params += '}';
  const Baglam ctx = c.Ctx.SureIle(sure);
  // Cancelled on every way out, exceptions included, so nothing stays registered.
  struct Iptal {
    const Baglam& ctx;
    ~Iptal() { ctx.Iptal(); }
  } iptal{ctx};
  auto [sonuc, s] = hamIstekGonder(ctx, "onay.iste", std::move(params));
  if (s) return {false, s};
  return json::izinOku(sonuc);
}

Sonuclu<bool> Cagri::OnayIste(std::string_view tur) {
  Eklenti::Ic& ic = Eklenti::Ic::Of(*this);
  return ic.onayIste(*this, ic.onaySuresi.load(std::memory_order_relaxed), tur);
}

Sonuclu<bool> Cagri::OnayIste(std::string_view tur, const nlohmann::json& ayrinti) {
  Eklenti::Ic& ic = Eklenti::Ic::Of(*this);
  return ic.onayIste(*this, ic.onaySuresi.load(std::memory_order_relaxed), tur, &ayrinti);
}

}  // namespace zelmun::sdk
