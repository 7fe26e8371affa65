// A busy machine on demand: CPU-bound processes at a lower priority, kept running
// for as long as the object lives, as the programs beside a plugin usually are.
#pragma once

#include <sys/types.h>

#include <vector>

namespace surucu {

class Yuk {
 public:
  // `sayi` processes, each spinning at nice `nice`; none when `sayi` is 0.
  Yuk(int sayi, int nice);
  ~Yuk();
  Yuk(const Yuk&) = delete;
  Yuk& operator=(const Yuk&) = delete;

 private:
  std::vector<pid_t> cocuklar_;
};

}  // namespace surucu
