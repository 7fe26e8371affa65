// Latency figures of a run of round trips.
#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace zelmun::dene {

using Sure = std::chrono::steady_clock::duration;

/// The figures --ping prints.
struct GecikmeOzeti {
  std::size_t adet = 0;
  Sure enAz{};
  Sure medyan{};
  Sure p99{};
};

/// Min, median and 99th percentile of `sureler` (not empty), by nearest rank: the
/// p-th percentile of n values is the ceil(p/100 * n)-th smallest, always one that
/// was measured. With fewer than 100 values p99 is the largest.
GecikmeOzeti Ozetle(std::vector<Sure> sureler);

/// `d` in milliseconds, rounded to the microsecond.
double Milisaniye(Sure d);

/// A duration for people: "0.42 ms", "12.3 ms", "1.50 s".
std::string SureMetni(Sure d);

}  // namespace zelmun::dene
