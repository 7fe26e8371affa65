// The longest wait anything in this tree honours, and seconds a person typed made into a wait.
#pragma once

#include <algorithm>
#include <chrono>

namespace zelmun::sdk {

/// The longest deadline honoured; a longer one counts as this. A year is beyond any
/// call a person waits for, and adding it to the steady clock overflows nowhere,
/// which `time_point::max()` or a sum with it does in many clock implementations.
inline constexpr std::chrono::hours enUzunSure{24 * 365};
/// The same in seconds, for what a person types.
inline constexpr double enUzunSaniye = std::chrono::duration<double>(enUzunSure).count();

/// `s` seconds, not negative, as a `Sure`; at most `enUzunSure`, so the cast stays in range.
template <class Sure>
Sure saniyeden(double s) {
  return std::chrono::duration_cast<Sure>(std::chrono::duration<double>(std::min(s, enUzunSaniye)));
}

}  // namespace zelmun::sdk
