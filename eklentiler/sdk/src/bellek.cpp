// Giving the memory of large frames back to the system once they stop coming.
//
// Two parts, both glibc's only and both process-wide, so a program can turn them
// off (`BellekIadesi`).
//
// The thresholds. Left to itself, glibc raises its threshold for serving blocks
// from their own mappings to the size of the last large block freed, and its trim
// threshold to twice that: after one 4 MiB frame, blocks under 4 MiB come from the
// heap of the thread that asked, and each thread's heap keeps up to 8 MiB free at
// its top. `malloc_trim` cannot give back the top of a thread's own heap (only the
// main one's), so four 4 MiB echoes at once left 25-28 MiB behind for good. Fixed
// thresholds keep frame-sized blocks in mappings of their own, unmapped when freed,
// and cap what any heap keeps at its top. Smaller blocks still come from the heaps,
// where a run of requests of a megabyte reuses them: mapping those afresh each time
// costs the page faults of touching them again, a fifth of their CPU time.
//
// The trim. What is freed inside a heap, below its top, stays until `malloc_trim`;
// it is called once no large block has been freed for a short while, by a thread of
// its own that exists only in a plugin that has seen a large frame.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <thread>

#include "cerceve_ic.h"
#include "kilit.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace zelmun::sdk {
namespace {

// On unless the program turned it off.
std::atomic<bool> iadeAcik{true};

#if defined(__GLIBC__)
using Saat = std::chrono::steady_clock;

// Blocks from this size on are mapped on their own and unmapped when freed: every
// block of a frame near the largest (a body of 4 MiB, its params, its reply), and
// none of a megabyte's request, which the heaps serve and keep for the next one.
constexpr int eslemeEsigi = 2 * 1024 * 1024;
// What a heap may keep free at its top: the blocks of one request of a megabyte
// (its params, its reply of up to 1.5 MiB with escapes, what the handler made), so
// a run of them reuses it. At 2 MiB such a run had its heap trimmed and faulted in
// again on every request: 1 593 page faults per request instead of 1 119.
constexpr int kirpmaEsigi = 4 * 1024 * 1024;

// How long after the last large block the heap is trimmed: long enough that a run
// of large requests keeps its memory, short enough that a plugin at rest holds
// nothing a second later.
constexpr auto bekleme = std::chrono::milliseconds(200);

struct Geri {
  Kilit mu;
  std::condition_variable cv;
  bool iplikVar GUARDED_BY(mu) = false;
  // A trim is due: set by the first large block after a trim, cleared by the trim.
  std::atomic<bool> zamanlandi{false};
  std::atomic<Saat::rep> son{0};  // when the last large block was freed
};

// Never destroyed: the thread may still sleep while the process exits.
Geri& geri() {
  static Geri* const g = new Geri;
  return *g;
}

[[noreturn]] void dongu(Geri& g) {
  for (;;) {
    {
      KilitTut lk(g.mu);
      while (!g.zamanlandi.load()) lk.Bekle(g.cv);
    }
    for (;;) {
      const Saat::rep s = g.son.load();
      std::this_thread::sleep_until(Saat::time_point(Saat::duration(s)) + bekleme);
      if (g.son.load() != s) continue;  // a later block: wait from that one
      g.zamanlandi.store(false);
      // A block freed just now either saw the flag cleared and schedules the next
      // trim itself, or saw it set: then it is waited for here.
      if (g.son.load() == s) break;
      g.zamanlandi.store(true);
    }
    malloc_trim(0);
  }
}
#endif

}  // namespace

void BellekIadesi(bool acik) noexcept { iadeAcik.store(acik); }

void yiginPolitikasiKur() noexcept {
#if defined(__GLIBC__)
  static std::atomic<bool> kuruldu{false};
  if (!iadeAcik.load() || kuruldu.exchange(true)) return;
  mallopt(M_MMAP_THRESHOLD, eslemeEsigi);
  mallopt(M_TRIM_THRESHOLD, kirpmaEsigi);
#endif
}

void buyukBlokBirakildi() noexcept {
#if defined(__GLIBC__)
  if (!iadeAcik.load(std::memory_order_relaxed)) return;
  Geri& g = geri();
  g.son.store(Saat::now().time_since_epoch().count());
  if (g.zamanlandi.load()) return;  // the thread waits already, and sees the time above
  KilitTut lk(g.mu);
  if (g.zamanlandi.exchange(true)) return;
  if (!g.iplikVar) {
    try {
      std::thread(dongu, std::ref(g)).detach();
    } catch (...) {
      // No thread, no trimming: the memory stays as it would without this.
      g.zamanlandi.store(false);
      return;
    }
    g.iplikVar = true;
  }
  g.cv.notify_one();
#endif
}

}  // namespace zelmun::sdk
