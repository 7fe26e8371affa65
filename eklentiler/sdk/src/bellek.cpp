// The memory of large frames: kept for the next while they keep coming, given back
// to the system once they stop.
//
// The store. Every block of a large frame (the body read, its params, the reply's
// frame) is given to a store here when its frame is done, and the next large frame
// takes its blocks from there: their pages stay mapped and touched. Without it each
// 1 MiB request mapped its blocks afresh, or had its thread's heap trimmed and
// faulted in again, and spent most of its time in page faults.
//
// The thresholds. Left to itself, glibc raises its threshold for serving blocks
// from their own mappings to the size of the last large block freed, and its trim
// threshold to twice that: after one 4 MiB frame, blocks under 4 MiB come from the
// heap of the thread that asked, and each thread's heap keeps up to 8 MiB free at
// its top. `malloc_trim` cannot give back the top of a thread's own heap (only the
// main one's), so four 4 MiB echoes at once left 25-28 MiB behind for good. Fixed
// thresholds keep frame-sized blocks in mappings of their own, unmapped when freed,
// and cap what any heap keeps at its top.
//
// The trim. Once no large block has been given back or freed for a short while, a
// thread of the library's own, which exists only in a process that has seen a
// large frame, empties the store and calls `malloc_trim`: what was freed inside a
// heap, below its top, stays until then.
#include <algorithm>
#include <array>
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

using Saat = std::chrono::steady_clock;

// On unless the program turned it off.
std::atomic<bool> iadeAcik{true};

#if defined(__GLIBC__)
// Blocks from this size on are mapped on their own and unmapped when freed: every
// block of a frame near the largest (a body of 4 MiB, its params, its reply).
constexpr int eslemeEsigi = 2 * 1024 * 1024;
// What a heap may keep free at its top, once the store is emptied: the blocks of
// one request of a megabyte that the store does not hold (what the handler made).
constexpr int kirpmaEsigi = 4 * 1024 * 1024;
#endif

// The store's bounds: the blocks of four large requests in flight at once (a body,
// its params and a reply each), and never more than four of the largest frames.
constexpr std::size_t maksBlok = 12;
constexpr std::size_t maksDepoBayti = 4 * (static_cast<std::size_t>(MaksMesaj) + 64 * 1024);

// How long after the last large block the store is emptied and the heap trimmed:
// long enough that a run of large requests keeps its memory, short enough that a
// plugin at rest holds nothing a second later.
constexpr auto bekleme = std::chrono::milliseconds(200);

struct Geri {
  Kilit mu;
  std::condition_variable cv;
  bool iplikVar GUARDED_BY(mu) = false;
  // A trim is due: set by the first large block after a trim, cleared by the trim.
  std::atomic<bool> zamanlandi{false};
  std::atomic<Saat::rep> son{0};  // when the last large block was given back or freed

  // The store, its own leaf lock: taking and giving never wait for the trim.
  Kilit depoMu;
  std::array<std::string, maksBlok> depo GUARDED_BY(depoMu);
  std::size_t depoBayti GUARDED_BY(depoMu) = 0;
};

// The room a place of the store holds: an empty place is an empty string, whose
// own few bytes (the short-string buffer) are not a block.
std::size_t tutulan(const std::string& b) noexcept { return b.capacity() > yedekSiniri ? b.capacity() : 0; }

// Never destroyed: the thread may still sleep while the process exits.
Geri& geri() {
  static Geri* const g = new Geri;
  return *g;
}

void depoyuBosalt(Geri& g) noexcept {
  std::array<std::string, maksBlok> giden;
  {
    KilitTut lk(g.depoMu);
    giden.swap(g.depo);
    g.depoBayti = 0;
  }
  // Freed here, outside the lock, with `giden`.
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
      // A block given back just now either saw the flag cleared and schedules the
      // next trim itself, or saw it set: then it is waited for here.
      if (g.son.load() == s) break;
      g.zamanlandi.store(true);
    }
    depoyuBosalt(g);
#if defined(__GLIBC__)
    if (iadeAcik.load()) malloc_trim(0);
#endif
  }
}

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
  Geri& g = geri();
  g.son.store(Saat::now().time_since_epoch().count());
  if (g.zamanlandi.load()) return;  // the thread waits already, and sees the time above
  KilitTut lk(g.mu);
  if (g.zamanlandi.exchange(true)) return;
  if (!g.iplikVar) {
    try {
      std::thread(dongu, std::ref(g)).detach();
    } catch (...) {
      // No thread: nothing is kept, nothing trimmed; the memory stays as it would
      // without the store.
      g.zamanlandi.store(false);
      return;
    }
    g.iplikVar = true;
  }
  g.cv.notify_one();
}

std::string buyukBlokAl(std::size_t n) {
  std::string t;
  if (n > yedekSiniri) {
    Geri& g = geri();
    KilitTut lk(g.depoMu);
    // The smallest block that fits, so a megabyte's request does not take the
    // block a 4 MiB one needs next.
    std::string* en = nullptr;
    for (std::string& b : g.depo) {
      if (tutulan(b) >= n && (!en || b.capacity() < en->capacity())) en = &b;
    }
    if (en) {
      g.depoBayti -= tutulan(*en);
      t.swap(*en);
      return t;
    }
  }
  t.reserve(n);
  return t;
}

void buyukBlokVer(std::string&& s) noexcept {
  const std::size_t n = s.capacity();
  if (n <= yedekSiniri) return;
  Geri& g = geri();
  std::string giden;  // freed after the lock, when the store has no room for it
  {
    KilitTut lk(g.depoMu);
    // An empty place, or else the smallest block, which makes room for this one when
    // it is larger: blocks too small for the frames that come do not fill the store.
    std::string* yer = &g.depo[0];
    for (std::string& b : g.depo) {
      if (tutulan(b) < tutulan(*yer)) yer = &b;
    }
    const std::size_t cikan = tutulan(*yer);
    if (cikan < n && g.depoBayti - cikan + n <= maksDepoBayti) {
      giden.swap(*yer);
      yer->swap(s);
      g.depoBayti = g.depoBayti - cikan + n;
    } else {
      giden.swap(s);
    }
  }
  buyukBlokBirakildi();
}

void alanAyir(std::string& s, std::size_t n, std::size_t korunan) {
  if (n <= s.capacity()) return;
  std::string yeni = buyukBlokAl(n);
  yeni.assign(s.data(), korunan);
  s.swap(yeni);
  buyukBlokVer(std::move(yeni));
}

std::size_t buyukBlokDeposuBayti() noexcept {
  Geri& g = geri();
  KilitTut lk(g.depoMu);
  return g.depoBayti;
}

}  // namespace zelmun::sdk
