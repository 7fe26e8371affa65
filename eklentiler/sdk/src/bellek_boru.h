// A one-way byte pipe in memory, for running a plugin object in process.
#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <span>
#include <string>
#include <string_view>

#include "kilit.h"
#include "zelmun/sdk/cerceve.h"

namespace zelmun::sdk {

// A one-way byte pipe in memory. Writers append whole frames; the one reader
// blocks until bytes come or the pipe is closed, and then reads the end of input.
// It has no bound: the harness reads the plugin's output without pause, and a
// plugin reads its input until the harness closes it.
class BellekBoru final : public Girdi, public Cikti {
 public:
  Sonuclu<std::size_t> Oku(std::span<char> tampon) override {
    KilitTut lk(mu_);
    while (bas_ == veri_.size() && !kapali_) lk.Bekle(cv_);
    const std::size_t n = std::min(tampon.size(), veri_.size() - bas_);
    std::memcpy(tampon.data(), veri_.data() + bas_, n);
    bas_ += n;
    if (bas_ == veri_.size()) {
      veri_.clear();
      bas_ = 0;
    } else if (bas_ >= tasimaSiniri && bas_ >= veri_.size() / 2) {
      // A reader behind a stream of writes never empties the buffer: the bytes it
      // has read are dropped once they are the larger part.
      veri_.erase(0, bas_);
      bas_ = 0;
    }
    return {n, {}};
  }

  // Called by the plugin under its write lock: this lock is taken inside that one
  // and takes nothing itself.
  Sorun Yaz(std::string_view bayt) override {
    {
      KilitTut lk(mu_);
      if (kapali_) return ErrGirdiSonu;
      veri_.append(bayt);
    }
    cv_.notify_all();
    return {};
  }

  // The reader gets what was written so far, then the end of input; writes fail.
  void Kapat() {
    {
      KilitTut lk(mu_);
      kapali_ = true;
    }
    cv_.notify_all();
  }

 private:
  static constexpr std::size_t tasimaSiniri = 64 * 1024;
  Kilit mu_;
  std::condition_variable cv_;
  std::string veri_ GUARDED_BY(mu_);
  std::size_t bas_ GUARDED_BY(mu_) = 0;  // first unread byte
  bool kapali_ GUARDED_BY(mu_) = false;
};

}  // namespace zelmun::sdk
