// The reader and its worker slots on their own: however tasks arrive, each one runs,
// at most n at once and in arrival order; reading goes on while every slot is busy;
// the run ends on the calling thread, after the last task. A lost wake-up shows as
// a task or a read that never happens, so every wait here is bounded and fails
// instead of hanging.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "havuz.h"
#include "yardimci.h"

namespace zelmun::sdk {
namespace {

using namespace std::chrono_literals;

using test::Sayac;

constexpr auto sabir = 10s;

struct Desen {
  const char* ad;
  int gorev;
  bool tekTek;                    // the reader waits for each task before it reads the next
  std::chrono::microseconds ara;  // pause between reads
  int ayriHer;                    // every this many tasks one is marked for another thread; 0: none
};

void PrintTo(const Desen& d, std::ostream* os) { *os << d.ad; }

class HavuzDeseni : public ::testing::TestWithParam<Desen> {};

// Tasks arrive while every slot is busy, just as a thread goes to sleep, and long
// after every thread sleeps. No more than four run at once, and the reading state
// is touched without a lock of its own: ThreadSanitizer sees a read that overlaps
// another or that is not ordered after the one before.
TEST_P(HavuzDeseni, EveryTaskRunsAtMostFourAtOnce) {
  const Desen& d = GetParam();
  Sayac bitti;
  std::atomic<int> ayni{0}, enCok{0};
  int okunan = 0;  // the reader's own
  bool kayip = false;
  Havuz<int> h(
      4,
      [&](int& is) {
        if (okunan == d.gorev) return Havuz<int>::Adim::Son;
        if (d.tekTek && okunan != 0 && !bitti.bekle(okunan)) kayip = true;
        if (d.ara.count() != 0) std::this_thread::sleep_for(d.ara * (okunan % 4));
        is = okunan++;
        return d.ayriHer != 0 && is % d.ayriHer == 0 ? Havuz<int>::Adim::AyriGorev : Havuz<int>::Adim::Gorev;
      },
      [&](int&) {
        const int simdi = ayni.fetch_add(1) + 1;
        for (int e = enCok.load(); simdi > e && !enCok.compare_exchange_weak(e, simdi);) {
        }
        ayni.fetch_sub(1);
        bitti.arttir();
      });
  EXPECT_FALSE(h.Surdur());
  EXPECT_FALSE(kayip) << "a task never ran";
  EXPECT_EQ(bitti.deger(), d.gorev);
  EXPECT_LE(enCok.load(), 4);
}

INSTANTIATE_TEST_SUITE_P(Havuz, HavuzDeseni,
                         ::testing::Values(Desen{"Burst", 20000, false, 0us, 0},
                                           Desen{"OneAtATime", 3000, true, 0us, 0},
                                           Desen{"OneAtATimeWithGaps", 400, true, 20us, 0},
                                           Desen{"BurstsWithGaps", 2000, false, 30us, 0},
                                           Desen{"BurstHalfHandedOver", 20000, false, 0us, 2},
                                           Desen{"OneAtATimeHandedOver", 3000, true, 0us, 1},
                                           Desen{"BurstsWithGapsSomeHandedOver", 2000, false, 30us, 3}),
                         [](const auto& i) { return std::string(i.param.ad); });

// Four tasks hold every slot, blocked or busy on the CPU, until the reader has read
// on past them; a fifth task waits, and starts only once one of the four ended.
TEST(Havuz, ReadingGoesOnWhileEverySlotIsBusy) {
  for (const bool mesgul : {false, true}) {
    SCOPED_TRACE(mesgul ? "busy on the CPU" : "blocked");
    for (int tur = 0; tur < 20; ++tur) {
      std::mutex mu;
      std::condition_variable cv;
      std::atomic<int> basladi{0};
      std::atomic<bool> okudu{false};  // the reader read after the fifth task
      std::atomic<int> biten{0};
      std::atomic<bool> besinciErken{false};  // the fifth started while four held their slots
      std::atomic<bool> bekledi{true};
      const auto hazir = [&] { return basladi.load() == 4 && okudu.load(); };
      int okunan = 0;
      Havuz<int> h(
          4,
          [&](int& is) {
            if (okunan == 5) {
              {
                std::lock_guard lk(mu);
                okudu = true;
              }
              cv.notify_all();
              return Havuz<int>::Adim::Son;
            }
            is = okunan++;
            return Havuz<int>::Adim::Gorev;
          },
          [&](int& is) {
            if (is == 4) {
              besinciErken = biten.load() == 0;
              return;
            }
            {
              std::lock_guard lk(mu);
              ++basladi;
            }
            cv.notify_all();
            if (mesgul) {
              // Two CPUs, four spinners: the reader must still get its turn.
              const auto son = std::chrono::steady_clock::now() + sabir;
              while (!hazir()) {
                if (std::chrono::steady_clock::now() > son) {
                  bekledi = false;
                  break;
                }
              }
            } else {
              std::unique_lock lk(mu);
              if (!cv.wait_for(lk, sabir, hazir)) bekledi = false;
            }
            ++biten;
          });
      EXPECT_FALSE(h.Surdur());
      ASSERT_TRUE(bekledi) << "round " << tur << ": the reader did not read on while four tasks ran";
      EXPECT_TRUE(okudu);
      EXPECT_FALSE(besinciErken) << "round " << tur;
      EXPECT_EQ(biten.load(), 4);
    }
  }
}

// Slots are taken in arrival order, which is what is promised. With one slot,
// taking it is starting, so the order of the task bodies shows it; with more,
// bodies may begin in another order. The queue is taken from while it grows, so
// its room is reused and reclaimed on the way.
TEST(Havuz, SlotsAreTakenInArrivalOrder) {
  std::vector<int> sira;  // written by one task at a time, read after the run
  int okunan = 0;
  Havuz<int> h(
      1,
      [&](int& is) {
        if (okunan == 50000) return Havuz<int>::Adim::Son;
        if (okunan % 1000 == 0) std::this_thread::sleep_for(50us);
        is = okunan++;
        return is % 7 == 0 ? Havuz<int>::Adim::AyriGorev : Havuz<int>::Adim::Gorev;
      },
      [&](int& i) { sira.push_back(i); });
  EXPECT_FALSE(h.Surdur());
  ASSERT_EQ(sira.size(), 50000u);
  for (int i = 0; i < 50000; ++i) ASSERT_EQ(sira[static_cast<std::size_t>(i)], i);
}

// The reading ends with most tasks still queued: the run ends only after each ran.
TEST(Havuz, RunEndsAfterEveryQueuedTask) {
  std::atomic<int> bitti{0};
  int okunan = 0;
  Havuz<int> h(
      4,
      [&](int& is) {
        if (okunan == 500) return Havuz<int>::Adim::Son;
        is = okunan++;
        return Havuz<int>::Adim::Gorev;
      },
      [&](int&) {
        std::this_thread::sleep_for(10us);
        ++bitti;
      });
  EXPECT_FALSE(h.Surdur());
  EXPECT_EQ(bitti.load(), 500);
}

// A task marked for another thread runs on a sleeping one while the thread that
// read it reads on; with nobody asleep it runs like any other, after the reading
// was passed on. The reader waits for each task and a little more, so that the
// thread that ran it is asleep again.
TEST(Havuz, TaskMarkedForAnotherThreadLeavesTheReaderReading) {
  struct Is {
    int no = 0;
    std::thread::id okuyan;
  };
  Sayac bitti;
  std::mutex mu;
  std::vector<int> ayniIplikte;  // guarded by mu: tasks run by the thread that read them
  int okunan = 0;
  bool kayip = false;
  Havuz<Is> h(
      4,
      [&](Is& is) {
        if (okunan == 50) return Havuz<Is>::Adim::Son;
        if (okunan != 0) {
          if (!bitti.bekle(okunan)) kayip = true;
          std::this_thread::sleep_for(2ms);
        }
        is = Is{okunan++, std::this_thread::get_id()};
        return Havuz<Is>::Adim::AyriGorev;
      },
      [&](Is& is) {
        if (is.okuyan == std::this_thread::get_id()) {
          std::lock_guard lk(mu);
          ayniIplikte.push_back(is.no);
        }
        bitti.arttir();
      });
  EXPECT_FALSE(h.Surdur());
  EXPECT_FALSE(kayip);
  EXPECT_EQ(bitti.deger(), 50);
  std::lock_guard lk(mu);
  // The first finds nobody asleep. Later ones may find the thread that ran the one
  // before still on its way to sleep on a loaded machine, but not most of them.
  ASSERT_FALSE(ayniIplikte.empty());
  EXPECT_EQ(ayniIplikte.front(), 0);
  EXPECT_LT(ayniIplikte.size(), 25u);
}

// The reading moves to another thread while the first task runs on the calling
// one; that task holds its thread until the reading has ended elsewhere. The run
// still ends on the calling thread, and only once every task has ended.
TEST(Havuz, RunEndsOnTheCallingThreadAfterTheLastTask) {
  struct Durum {
    const char* ad;
    bool at;  // the reading ends with an exception rather than with false
  };
  for (const Durum d : {Durum{"end of reading", false}, Durum{"exception", true}}) {
    SCOPED_TRACE(d.ad);
    const std::thread::id cagiran = std::this_thread::get_id();
    std::mutex mu;
    std::condition_variable cv;
    std::thread::id sonOkuyan;  // guarded by mu
    bool okumaBitti = false;    // guarded by mu
    std::atomic<int> biten{0};
    int okunan = 0;
    Havuz<int> h(
        4,
        [&](int& is) {
          if (okunan == 3) {
            {
              std::lock_guard lk(mu);
              sonOkuyan = std::this_thread::get_id();
              okumaBitti = true;
            }
            cv.notify_all();
            if (d.at) throw std::runtime_error("okunamadi");
            return Havuz<int>::Adim::Son;
          }
          is = okunan++;
          return Havuz<int>::Adim::Gorev;
        },
        [&](int& is) {
          if (is == 0) {
            EXPECT_EQ(std::this_thread::get_id(), cagiran);
            std::unique_lock lk(mu);
            EXPECT_TRUE(cv.wait_for(lk, sabir, [&] { return okumaBitti; }));
            lk.unlock();
            std::this_thread::sleep_for(20ms);  // the others end first
          }
          ++biten;
        });
    if (d.at) {
      EXPECT_THROW((void)h.Surdur(), std::runtime_error);
    } else {
      EXPECT_FALSE(h.Surdur());
    }
    EXPECT_EQ(biten.load(), 3);
    std::lock_guard lk(mu);
    EXPECT_NE(sonOkuyan, cagiran);
  }
}

}  // namespace
}  // namespace zelmun::sdk
