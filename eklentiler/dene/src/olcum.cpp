// Percentiles by nearest rank, and durations written for people.
#include "olcum.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace zelmun::dene {
namespace {

// The `yuzde`-th percentile of sorted `s`: the ceil(yuzde/100 * n)-th value, counted from 1.
Sure yuzdelik(const std::vector<Sure>& s, int yuzde) {
  const std::size_t n = s.size();
  std::size_t sira = (n * static_cast<std::size_t>(yuzde) + 99) / 100;
  sira = std::clamp<std::size_t>(sira, 1, n);
  return s[sira - 1];
}

}  // namespace

GecikmeOzeti Ozetle(std::vector<Sure> sureler) {
  GecikmeOzeti o;
  o.adet = sureler.size();
  if (sureler.empty()) return o;
  std::sort(sureler.begin(), sureler.end());
  o.enAz = sureler.front();
  o.medyan = yuzdelik(sureler, 50);
  o.p99 = yuzdelik(sureler, 99);
  return o;
}

double Milisaniye(Sure d) {
  const auto us = std::chrono::duration_cast<std::chrono::microseconds>(d).count();
  return static_cast<double>(us) / 1000.0;
}

std::string SureMetni(Sure d) {
  const double ms = std::chrono::duration<double, std::milli>(d).count();
  char b[32];
  if (ms < 10) {
    std::snprintf(b, sizeof b, "%.2f ms", ms);
  } else if (ms < 1000) {
    std::snprintf(b, sizeof b, "%.1f ms", ms);
  } else {
    std::snprintf(b, sizeof b, "%.2f s", ms / 1000);
  }
  return b;
}

}  // namespace zelmun::dene
