// The plugin's standard-error lines that no callback takes, held until the host asks.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <string>

#include "kilit.h"
#include "sure_sonu.h"
#include "zelmun/sdk/cerceve.h"

namespace zelmun::konak {

/// Lines waiting for `Konak::StderrSatiri`, held to a bound on what they cost the
/// host. A line is counted at what holding it costs, not at its length: a plugin that
/// writes bare line feeds would otherwise queue millions of empty strings, each far
/// larger in memory than its one byte. Safe for one thread adding and any number
/// taking.
class SatirKuyrugu {
 public:
  /// Holds lines costing at most `maksYuk` bytes together (see `yuk`).
  explicit SatirKuyrugu(std::size_t maksYuk) noexcept : maksYuk_(maksYuk) {}

  /// Queues `satir` unless it would take the queue past its bound; whether it did.
  bool Ekle(std::string satir);
  /// The next line, waiting until `son` for one. `sdk::ErrGirdiSonu` once `Bitir`
  /// was called and every line was taken; `bos` when `son` came first.
  sdk::Sonuclu<std::string> Al(SureSonu son, const sdk::Sorun& bos);
  /// No more lines will come; waiters learn it once the queue is empty.
  void Bitir();

  /// What holding `satir` in the queue costs: its string object, which sits in the
  /// queue's own blocks, and its heap block with the allocator's bookkeeping when
  /// the text does not fit inside the object.
  static std::size_t yuk(const std::string& satir) noexcept;

 private:
  const std::size_t maksYuk_;
  sdk::Kilit mu_;
  std::condition_variable cv_;
  std::deque<std::string> satirlar_ GUARDED_BY(mu_);
  std::size_t yuk_ GUARDED_BY(mu_) = 0;  // what satirlar_ costs, by `yuk`
  bool bitti_ GUARDED_BY(mu_) = false;
};

}  // namespace zelmun::konak
