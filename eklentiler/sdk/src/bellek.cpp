// Giving freed large blocks back to the system once large frames stop coming.
//
// Once glibc has freed one large block it raises its threshold for serving blocks
// from their own mappings, and from then on blocks of that size come from the heap
// and stay there when freed: a plugin that served a few requests of megabytes would
// keep them for the rest of its life. Giving them back after every frame costs the
// page faults of touching them afresh on the next one, which on a run of large
// requests is a fifth of their CPU time. So the heap is trimmed once no large block
// has been freed for a short while, by a thread of its own that exists only in a
// plugin that has seen a large frame.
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

#if defined(__GLIBC__)
using Saat = std::chrono::steady_clock;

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

void buyukBlokBirakildi() noexcept {
#if defined(__GLIBC__)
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
