// The one deadline type of the host library: made from any duration, safe to wait on.
#pragma once

#include <algorithm>
#include <chrono>
#include <climits>

#include "sure.h"
#include "zelmun/konak/konak.h"

namespace zelmun::konak {

using Saat = std::chrono::steady_clock;

/// The moment a wait gives up, made from a `Sure` of any value. A duration of zero or
/// less, `Sure::min()` included, is a deadline already past; one longer than a year
/// counts as a year. The moment therefore lies within a year of when it was made, and
/// no sum or difference taken with the clock overflows, which with
/// `time_point::max()` or `now() + Sure::min()` many clock implementations do.
class SureSonu {
 public:
  /// `sure` from now.
  static SureSonu Sonra(Sure sure) noexcept {
    const Saat::time_point simdi = Saat::now();
    return SureSonu(simdi + std::clamp(sure, Sure::zero(), Sure(sdk::enUzunSure)));
  }
  /// A deadline already past: whatever can be done at once, and nothing that waits.
  static SureSonu Simdi() noexcept { return SureSonu(Saat::now()); }

  /// Whether the moment has come.
  bool Gecti() const noexcept { return Saat::now() >= an_; }
  /// The moment, for `condition_variable::wait_until`.
  Saat::time_point An() const noexcept { return an_; }
  /// What is left, never negative.
  Sure Kalan() const noexcept { return std::max(an_ - Saat::now(), Sure::zero()); }
  /// Milliseconds left for poll(2), rounded up so that a wait never ends early; 0 once
  /// past.
  int KalanMs() const noexcept {
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(Kalan()).count();
    return static_cast<int>(std::min<long long>(ms, INT_MAX));
  }

 private:
  explicit SureSonu(Saat::time_point an) noexcept : an_(an) {}
  Saat::time_point an_;
};

}  // namespace zelmun::konak
