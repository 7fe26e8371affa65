// A running process's figures from /proc: memory, CPU, threads, open files.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

namespace zelmun::dene::web {

struct SurecBilgisi {
  std::uint64_t rssBayt = 0;  ///< resident memory
  double cpuSaniye = 0;       ///< user and system time used so far
  std::uint64_t thread = 0;
  std::uint64_t acikDosya = 0;  ///< descriptors open
};

/// The figures of process `pid`; nothing when it is gone or /proc cannot be read.
std::optional<SurecBilgisi> SurecBilgisiOku(int pid);

}  // namespace zelmun::dene::web
