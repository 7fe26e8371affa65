// Contexts: deadlines on the steady clock and cancellation that wakes waiters.
#include "zelmun/sdk/baglam.h"

#include <algorithm>
#include <vector>

#include "kilit.h"

namespace zelmun::sdk {

struct ZELMUN_SDK_GIZLI Baglam::Durum {
  std::shared_ptr<Durum> ebeveyn;
  std::optional<Saat::time_point> son;  // the earliest deadline along the chain

  mutable Kilit mu;
  bool iptal GUARDED_BY(mu) = false;
  std::vector<std::weak_ptr<Uyandirici>> bekleyenler GUARDED_BY(mu);
};

Baglam Baglam::SureIle(std::chrono::nanoseconds sure) const {
  auto d = std::make_shared<Durum>();
  d->ebeveyn = d_;
  // Clamped so that adding to now cannot overflow.
  const auto en = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::hours(24 * 365 * 100));
  auto an = Saat::now() + std::clamp(sure, std::chrono::nanoseconds::zero(), en);
  if (auto ust = SonAn()) an = std::min(an, *ust);
  d->son = an;
  return Baglam(std::move(d));
}

void Baglam::Iptal() const {
  if (!d_) return;
  std::vector<std::weak_ptr<Uyandirici>> uyanacak;
  {
    KilitTut lk(d_->mu);
    if (d_->iptal) return;
    d_->iptal = true;
    uyanacak.swap(d_->bekleyenler);
  }
  // Woken after the lock is released: every lock stays a leaf.
  for (auto& w : uyanacak) {
    if (auto u = w.lock()) u->Uyan();
  }
}

bool Baglam::Bitti() const {
  if (!d_) return false;
  if (d_->son && Saat::now() >= *d_->son) return true;
  for (const Durum* d = d_.get(); d; d = d->ebeveyn.get()) {
    KilitTut lk(d->mu);
    if (d->iptal) return true;
  }
  return false;
}

std::optional<Baglam::Saat::time_point> Baglam::SonAn() const noexcept {
  return d_ ? d_->son : std::nullopt;
}

std::shared_ptr<void> Baglam::Kaydet(std::weak_ptr<Uyandirici> u) const {
  if (!d_) return {};
  std::vector<std::shared_ptr<Durum>> zincir;
  for (auto d = d_; d; d = d->ebeveyn) zincir.push_back(d);
  bool zatenBitti = false;
  for (auto& d : zincir) {
    KilitTut lk(d->mu);
    if (d->iptal) zatenBitti = true;
    d->bekleyenler.push_back(u);
  }
  if (zatenBitti) {
    if (auto s = u.lock()) s->Uyan();
  }
  // The handle unregisters from every level when the waiter is done. It points at
  // a real object, so a registration is told apart from the empty handle that a
  // context which cannot be cancelled returns.
  struct Kayit {
    std::vector<std::shared_ptr<Durum>> zincir;
    std::weak_ptr<Uyandirici> u;
    ~Kayit() {
      for (auto& d : zincir) {
        KilitTut lk(d->mu);
        auto& b = d->bekleyenler;
        const auto ayni = [&](const std::weak_ptr<Uyandirici>& w) { return !w.owner_before(u) && !u.owner_before(w); };
        b.erase(std::remove_if(b.begin(), b.end(), ayni), b.end());
      }
    }
  };
  auto kayit = std::make_shared<Kayit>();
  kayit->zincir = std::move(zincir);
  kayit->u = std::move(u);
  return kayit;
}

}  // namespace zelmun::sdk
