// The plugin's standard-error lines that no callback takes, held until the host asks.
#include "satir_kuyrugu.h"

namespace zelmun::konak {

std::size_t SatirKuyrugu::yuk(const std::string& satir) noexcept {
  // The text lives inside the object up to the short-string capacity; past it, in
  // a heap block of the string's capacity, its terminator, and the allocator's
  // header of two words.
  static const std::size_t kisa = std::string().capacity();
  const std::size_t nesne = sizeof(std::string);
  if (satir.capacity() <= kisa) return nesne;
  return nesne + satir.capacity() + 1 + 2 * sizeof(void*);
}

bool SatirKuyrugu::Ekle(std::string satir) {
  const std::size_t y = yuk(satir);
  {
    sdk::KilitTut lk(mu_);
    if (y > maksYuk_ - yuk_) return false;
    yuk_ += y;
    satirlar_.push_back(std::move(satir));
  }
  cv_.notify_all();
  return true;
}

sdk::Sonuclu<std::string> SatirKuyrugu::Al(SureSonu son, const sdk::Sorun& bos) {
  sdk::KilitTut lk(mu_);
  while (satirlar_.empty() && !bitti_) {
    if (lk.BekleKadar(cv_, son.An()) == std::cv_status::timeout) break;
  }
  if (!satirlar_.empty()) {
    std::string s = std::move(satirlar_.front());
    satirlar_.pop_front();
    yuk_ -= yuk(s);
    return {std::move(s), {}};
  }
  if (bitti_) return {{}, sdk::ErrGirdiSonu};
  return {{}, bos};
}

void SatirKuyrugu::Bitir() {
  {
    sdk::KilitTut lk(mu_);
    bitti_ = true;
  }
  cv_.notify_all();
}

}  // namespace zelmun::konak
