// The plugin object: creation, registration, the reader loop and its dispatch,
// the settings store and the routing of the host's answers.
#include <optional>
#include <system_error>

#include "eklenti_ic.h"
#include "havuz.h"
#include "json.h"
#include "metinler.h"

namespace zelmun::sdk {

namespace {

// Params from this size on make a request that the reader hands to an idle thread
// rather than running it itself: see `Havuz::Adim::AyriGorev`. Far above any
// request whose wake-up cost matters, far below those whose memory does.
constexpr std::size_t ayriGovde = 64 * 1024;

}  // namespace

std::shared_ptr<Eklenti> Yeni(std::string ad) {
  SigpipeYoksay();
  return std::shared_ptr<Eklenti>(new Eklenti(std::move(ad)));
}

Eklenti::Eklenti(std::string ad) : ic_(std::make_unique<Ic>(std::move(ad))) {}

Eklenti::~Eklenti() = default;

void Eklenti::Kayit(IslemAdi islem, Isleyici f) { ic_->isleyiciler.insert_or_assign(std::string(islem.Metin()), std::move(f)); }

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
  yiginPolitikasiKur();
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

  // The reading and the handlers share one group of threads (see havuz.h): this
  // thread reads first, and the others are made as the operations need them, so a
  // plugin that is only greeted and pinged never makes one. `m` and the buffered
  // reader are touched by the reading thread of the moment only.
  using Grup = Havuz<Gorev>;
  Mesaj m;
  Sorun son;  // what ended the reading; read once every thread has been joined
  const auto okuma = [&](Gorev& g) {
    for (;;) {
      if (Sorun hata = oku(*r, m)) {
        son = std::move(hata);
        return Grup::Adim::Son;
      }
      if (m.Method.empty() && !m.Id.empty()) {
        cevapYonlendir(std::move(m));
      } else if (m.Method == "zelmun/merhaba") {
        yanitlaHazir(m.Id, merhaba);
      } else if (m.Method == "zelmun/ping") {
        yanitlaHazir(m.Id, "{}");
      } else if (m.Method == "zelmun/ayar") {
        ayarAyarla(m.Params);
      } else if (auto it = isleyiciler.find(m.Method); it != isleyiciler.end()) {
        const bool buyuk = m.Params.size() >= ayriGovde;
        g.m = std::move(m);
        g.isl = &it->second;
        bekle.fetch_add(1);  // counted from here until the handler's reply is written
        return buyuk ? Grup::Adim::AyriGorev : Grup::Adim::Gorev;
      } else {
        yanitla(m.Id, {}, std::make_shared<const Hata>(KodIslemYok, islemYokMetni));
      }
    }
  };
  Grup grup(static_cast<std::size_t>(havuz), okuma, [this, &e](Gorev& g) { calistirIsleyici(e, g); });
  // Returns on this thread, after every handler has ended and every thread of the
  // group has been joined.
  if (const std::error_code hata = grup.Surdur()) return sistemSorunu("is parcacigi baslatilamadi", hata.value());
  return son;
}

}  // namespace zelmun::sdk
