// The plugin's approval requests: handed out with their ways to answer, and bounded.

#include <nlohmann/json.hpp>

#include "konak_ic.h"
#include "zelmun/sdk/json.h"
#include "zelmun/sdk/sdk.h"

namespace zelmun::konak {


OnayIstegi::Durum::Durum(std::shared_ptr<OnayKanali> k, sdk::HamJSON i, std::string t, sdk::HamJSON p,
                         nlohmann::json a)
    : kanal(std::move(k)), id(std::move(i)), tur(std::move(t)), params(std::move(p)), ayrinti(std::move(a)) {}

// Dropping the last reference to an unanswered request gives its place back but sends the plugin
// nothing.
OnayIstegi::Durum::~Durum() { (void)birak(); }

// The exchange lets one caller win, however many copies or threads try to answer, so the counts go
// down once. The bytes taken off must equal those `onayTeslim` added, so `id` and `params` have to
// stay unchanged.
bool OnayIstegi::Durum::birak() {
  if (cevaplandi.exchange(true)) return false;
  kanal->sayi.fetch_sub(1);
  kanal->bayt.fetch_sub(id.size() + params.size());
  return true;
}

// An empty request returns a static empty value, so the reference stays valid without a `d_`.
const sdk::HamJSON& OnayIstegi::Id() const {
  static const sdk::HamJSON bos;
  return d_ ? d_->id : bos;
}

const std::string& OnayIstegi::Tur() const {
  static const std::string bos;
  return d_ ? d_->tur : bos;
}

const sdk::HamJSON& OnayIstegi::Params() const {
  static const sdk::HamJSON bos;
  return d_ ? d_->params : bos;
}

const nlohmann::json& OnayIstegi::Ayrinti() const {
  static const nlohmann::json bos;
  return d_ ? d_->ayrinti : bos;
}

sdk::Sorun OnayIstegi::cevapla(sdk::Mesaj y) const {
  if (!d_) return sdk::Sorun::Yeni("konak: bos onay istegi");
  // The request is used up before the send: if the channel is closed or the send fails, a second
  // try gets `ErrOnayCevaplandi`.
  if (!d_->birak()) return ErrOnayCevaplandi;
  OnayKanali& k = *d_->kanal;
  Konak::Ic* ic = nullptr;
  {
    sdk::KilitTut lk(k.mu);
    if (!k.ic) return ErrGirdiKapali;
    ic = k.ic;
    // Raised under the lock that guards `ic`, so whoever takes `k.mu` sees this send in progress
    // while it runs unlocked.
    ++k.gonderen;
  }
  y.Id = d_->id;
  // The match is on the exact text `Evet` writes; change both together, or approvals are recorded
  // as "hayir".
  kayitOnay(d_->kanal, *d_, y.Error ? "hata" : y.Result == R"({"izin":true})" ? "evet" : "hayir");
  const sdk::Sorun s = ic->gonder(y);
  {
    sdk::KilitTut lk(k.mu);
    --k.gonderen;
  }
  k.cv.notify_all();
  return s;
}

sdk::Sorun OnayIstegi::Evet() const {
  sdk::Mesaj y;
  y.Result = R"({"izin":true})";
  return cevapla(std::move(y));
}

sdk::Sorun OnayIstegi::Hayir() const {
  sdk::Mesaj y;
  y.Result = R"({"izin":false})";
  return cevapla(std::move(y));
}

sdk::Sorun OnayIstegi::Hata(std::int64_t kod, std::string mesaj) const {
  sdk::Mesaj y;
  y.Error = std::make_shared<sdk::Hata>(kod, std::move(mesaj));
  return cevapla(std::move(y));
}

sdk::Sorun OnayIstegi::Cevapsiz() const {
  if (!d_) return sdk::Sorun::Yeni("konak: bos onay istegi");
  if (!d_->birak()) return ErrOnayCevaplandi;
  kayitOnay(d_->kanal, *d_, "cevapsiz");
  return {};
}

void Konak::Ic::onayTeslim(const sdk::Mesaj& m) {
  OnayKanali& k = *onayKanali;
  const std::size_t bayt = m.Id.size() + m.Params.size();
  // With a byte limit of 100 and 90 held, a request of 10 passes and one of 11 is refused with an
  // error reply.
  if (k.sayi.load() >= secenek.MaksBekleyenOnay || k.bayt.load() + bayt > secenek.MaksBekleyenOnayBayti) {
    geriCevrilen.fetch_add(1, std::memory_order_relaxed);
    sdk::Mesaj y;
    y.Id = m.Id;
    y.Error = std::make_shared<sdk::Hata>(sdk::KodIslemHatasi, "cok fazla onay istegi cevap bekliyor");
    hemenGonder(y);
    return;
  }
  std::string tur;
  nlohmann::json ayrinti;
  // Params that don't parse to an object are still delivered, with an empty `tur` and a null
  // `ayrinti`.
  if (auto [j, err] = sdk::JsonOku(m.Params); !err && j.is_object()) {
    if (const auto t = j.find("tur"); t != j.end() && t->is_string()) tur = std::move(t->get_ref<std::string&>());
    if (const auto a = j.find("ayrinti"); a != j.end()) ayrinti = std::move(*a);
  }
  // Counted before the callback, which may answer at once and subtract.
  k.sayi.fetch_add(1);
  k.bayt.fetch_add(bayt);
  secenek.Onay(OnayIstegi(
      std::make_shared<OnayIstegi::Durum>(onayKanali, m.Id, std::move(tur), m.Params, std::move(ayrinti))));
}

std::uint64_t Konak::GeriCevrilenOnay() const { return ic_->geriCevrilen.load(std::memory_order_relaxed); }

}  // namespace zelmun::konak
