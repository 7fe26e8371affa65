// Requests waiting for their replies: the pending-request table and the hand-off.
#include "bekleyen.h"

namespace zelmun::konak {

bool Yanit::Durum::teslim(sdk::Mesaj&& m, sdk::Sorun s) {
  int bekleyenler = 0;
  {
    sdk::KilitTut lk(mu);
    if (geldi) return false;
    geldi = true;
    mesaj = std::move(m);
    sorun = std::move(s);
    bekleyenler = bekleyen;
    // The waiters are counted out here, under mu, and the same number leaves sira->bekleyen below
    // once mu is released, so this method never holds both locks.
    bekleyen = 0;
  }
  cv.notify_all();
  if (bekleyenler > 0 && sira) {
    sdk::KilitTut lk(sira->mu);
    sira->bekleyen -= bekleyenler;
  }
  return bekleyenler > 0;
}

std::int64_t BekleyenTablo::idNumarasi(std::string_view id) noexcept {
  // At most 18 digits keeps n below 10^18, which fits in 64 bits signed: "42" gives 42, while "",
  // "0", "007" and "-5" give -1.
  if (id.empty() || id.size() > 18 || id[0] < '1' || id[0] > '9') return -1;
  std::int64_t n = 0;
  for (const char c : id) {
    if (c < '0' || c > '9') return -1;
    n = n * 10 + (c - '0');
  }
  return n;
}

void BekleyenTablo::yedekle(Tablo::node_type&& dugum) {
  // A spare node must not keep an answered request's state alive.
  dugum.mapped().reset();
  if (yedek_.size() < maksYedekDugum) yedek_.push_back(std::move(dugum));
}

std::shared_ptr<Yanit::Durum> BekleyenTablo::ekle() {
  auto d = std::make_shared<Yanit::Durum>(++sonId_, sira_);
  if (!yedek_.empty()) {
    auto dugum = std::move(yedek_.back());
    yedek_.pop_back();
    // A node's key may change only while it is outside the table, so the new id is set before
    // insertion.
    dugum.key() = d->no;
    dugum.mapped() = d;
    tablo_.insert(std::move(dugum));
  } else {
    tablo_.emplace(d->no, d);
  }
  return d;
}

sdk::Sonuclu<std::shared_ptr<Yanit::Durum>> BekleyenTablo::Yeni() {
  sdk::KilitTut lk(mu_);
  if (bitti_) return {nullptr, bitti_};
  return {ekle(), {}};
}

sdk::Sorun BekleyenTablo::Yeniler(std::size_t adet, std::vector<std::shared_ptr<Yanit::Durum>>& yeni) {
  // Room is made before locking, so no push_back below reallocates while mu_ is held.
  yeni.reserve(yeni.size() + adet);
  sdk::KilitTut lk(mu_);
  if (bitti_) return bitti_;
  for (std::size_t i = 0; i < adet; ++i) yeni.push_back(ekle());
  return {};
}

void BekleyenTablo::Vazgec(std::int64_t no) {
  sdk::KilitTut lk(mu_);
  if (auto it = tablo_.find(no); it != tablo_.end()) yedekle(tablo_.extract(it));
}

std::shared_ptr<Yanit::Durum> BekleyenTablo::Al(std::string_view id) {
  const std::int64_t n = idNumarasi(id);
  if (n < 0) return nullptr;
  sdk::KilitTut lk(mu_);
  auto it = tablo_.find(n);
  if (it == tablo_.end()) return nullptr;
  auto dugum = tablo_.extract(it);
  std::shared_ptr<Yanit::Durum> d = std::move(dugum.mapped());
  yedekle(std::move(dugum));
  return d;
}

void BekleyenTablo::Bitir(const sdk::Sorun& s) {
  Tablo kalan;
  {
    sdk::KilitTut lk(mu_);
    if (bitti_) return;
    bitti_ = s;
    // Setting bitti_ and emptying the table under one lock leaves no gap for a new entry that
    // nobody would answer.
    kalan.swap(tablo_);
  }
  for (auto& [no, d] : kalan) d->teslim(sdk::Mesaj(), s);
}

}  // namespace zelmun::konak
