// The plugin object: creation, registration, the reader loop and its dispatch,
// the settings store and the routing of the host's answers.
#include <optional>
#include <system_error>

#include "eklenti_ic.h"
#include "havuz.h"
#include "json.h"

namespace zelmun::sdk {

std::shared_ptr<Eklenti> Yeni(std::string ad) {
  SigpipeYoksay();
  return std::shared_ptr<Eklenti>(new Eklenti(std::move(ad)));
}

Eklenti::Eklenti(std::string ad) : ic_(std::make_unique<Ic>(std::move(ad))) {}

Eklenti::~Eklenti() = default;

void Eklenti::Kayit(IslemAdi islem, Isleyici f) { ic_->isleyiciler.insert_or_assign(std::string(islem.metin()), std::move(f)); }

Sorun Eklenti::Calistir(Girdi& in, Cikti& out) { return ic_->calistir(*this, in, out); }

void Eklenti::gunlukYaz(std::string_view bicim, std::span<const BicimArg> args) { ic_->gunlukYaz(bicim, args); }

void Eklenti::Ic::ayarAyarla(const HamJSON& p) {
  HamJSON kopya = p;  // copied before the lock is taken
  YazarTut lk(ayarMu);
  ayar.swap(kopya);
}

HamJSON Eklenti::Ic::ayarOku() const {
  OkurTut lk(ayarMu);
  return ayar;
}

void Eklenti::Ic::cevapYonlendir(Mesaj m) {
  std::shared_ptr<YanitKuyrugu> q;
  {
    KilitTut lk(istekMu);
    auto it = bekleyen.find(m.Id);
    if (it == bekleyen.end()) return;  // unmatched, late or repeated: dropped
    q = std::move(it->second);
    bekleyen.erase(it);
  }
  q->Koy(std::move(m));
}

Sorun Eklenti::Ic::yazBayt(std::string_view cerceve) {
  KilitTut lk(yazMu);
  return out->Yaz(cerceve);
}

Sorun Eklenti::Ic::yaz(const Mesaj& m) {
  auto [c, s] = cerceve(m);
  if (s) return s;
  return yazBayt(c.bayt());
}

Sorun Eklenti::Ic::calistir(Eklenti& e, Girdi& in, Cikti& cikti) {
  SigpipeYoksay();
  {
    KilitTut lk(yazMu);
    out = &cikti;
  }

  std::optional<TamponluOkuyucu> kendi;
  auto* r = dynamic_cast<TamponluOkuyucu*>(&in);
  if (!r || r->Boyut() < TamponluOkuyucu::VarsayilanBoyut) r = &kendi.emplace(in);

  // The handshake result is the same for every request: encoded once.
  std::string merhaba = R"({"eklenti":)";
  json::dizgiYaz(merhaba, ad);
  merhaba += R"(,"protokol":)" + std::to_string(ProtokolSurumu) + "}";

  // The workers start with the first operation: the host's greeting is answered
  // without waiting for four threads to be made, and a plugin that is only greeted
  // and pinged never makes them.
  std::optional<Havuz<Gorev>> isciler;
  auto bitir = [&](Sorun hata) {
    // Every task counted so far ends before the workers are joined.
    for (std::int64_t n = bekle.load(); n != 0; n = bekle.load()) bekle.wait(n);
    isciler.reset();
    return hata;
  };

  Mesaj m;
  for (;;) {
    if (Sorun hata = oku(*r, m)) return bitir(std::move(hata));
    if (m.Method.empty() && !m.Id.empty()) {
      cevapYonlendir(std::move(m));
    } else if (m.Method == "zelmun/merhaba") {
      yanitlaHazir(m.Id, merhaba);
    } else if (m.Method == "zelmun/ping") {
      yanitlaHazir(m.Id, "{}");
    } else if (m.Method == "zelmun/ayar") {
      ayarAyarla(m.Params);
    } else if (auto it = isleyiciler.find(m.Method); it != isleyiciler.end()) {
      if (!isciler) {
        try {
          isciler.emplace(static_cast<std::size_t>(havuz), [this, &e](Gorev& g) { calistirIsleyici(e, g); });
        } catch (const std::system_error& hata) {
          return bitir(sistemSorunu("thread", hata.code().value()));
        }
      }
      bekle.fetch_add(1);
      try {
        isciler->Ekle(Gorev{std::move(m), &it->second});
      } catch (...) {
        bekle.fetch_sub(1);  // never queued: the end of the run must not wait for it
        throw;
      }
    } else {
      yanitla(m.Id, {}, std::make_shared<const Hata>(KodIslemYok, "islem desteklenmiyor"));
    }
  }
}

}  // namespace zelmun::sdk
