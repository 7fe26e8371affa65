// The worker pool on its own: however tasks arrive, each one runs, and tasks that
// block spread over every worker. A lost wake-up shows as a task that never runs,
// so every wait here is bounded and fails instead of hanging.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "havuz.h"
#include "yardimci.h"

namespace zelmun::sdk {
namespace {

using namespace std::chrono_literals;

using test::Sayac;

struct Desen {
  const char* ad;
  int gorev;
  bool tekTek;                     // wait for each task before the next is added
  std::chrono::microseconds ara;   // pause between tasks
};

void PrintTo(const Desen& d, std::ostream* os) { *os << d.ad; }

class HavuzDeseni : public ::testing::TestWithParam<Desen> {};

// Tasks arrive while workers are busy, just as one goes to sleep, and long after
// every worker sleeps.
TEST_P(HavuzDeseni, EveryTaskRuns) {
  const Desen& d = GetParam();
  Sayac bitti;
  Havuz<int> h(4, [&](int&) { bitti.arttir(); });
  for (int i = 0; i < d.gorev; ++i) {
    h.Ekle(int{i});
    if (d.tekTek) {
      ASSERT_TRUE(bitti.bekle(i + 1)) << "task " << i << " never ran";
    }
    if (d.ara.count() != 0) std::this_thread::sleep_for(d.ara * (i % 4));
  }
  EXPECT_TRUE(bitti.bekle(d.gorev)) << bitti.deger() << " of " << d.gorev << " ran";
}

INSTANTIATE_TEST_SUITE_P(Havuz, HavuzDeseni,
                         ::testing::Values(Desen{"Burst", 20000, false, 0us},
                                           Desen{"OneAtATime", 3000, true, 0us},
                                           Desen{"OneAtATimeWithGaps", 400, true, 20us},
                                           Desen{"BurstsWithGaps", 2000, false, 30us}),
                         [](const auto& i) { return std::string(i.param.ad); });

// Four tasks that each wait until all four have started: only a pool that wakes a
// worker for every waiting task lets them meet.
TEST(Havuz, BlockingTasksSpreadOverEveryWorker) {
  for (int tur = 0; tur < 50; ++tur) {
    std::mutex mu;
    std::condition_variable cv;
    int basladi = 0;
    Sayac bulustu;
    Havuz<int> h(4, [&](int&) {
      std::unique_lock lk(mu);
      ++basladi;
      cv.notify_all();
      if (cv.wait_for(lk, 10s, [&] { return basladi == 4; })) bulustu.arttir();
    });
    for (int i = 0; i < 4; ++i) h.Ekle(int{i});
    ASSERT_TRUE(bulustu.bekle(4)) << "round " << tur;
  }
}

// With one worker the order is strict; the queue is taken from while it grows, so
// its room is reused and reclaimed on the way.
TEST(Havuz, TasksStartInArrivalOrder) {
  std::vector<int> sira;  // written by the one worker, read after it is joined
  {
    Havuz<int> h(1, [&](int& i) { sira.push_back(i); });
    for (int i = 0; i < 50000; ++i) {
      h.Ekle(int{i});
      if (i % 1000 == 0) std::this_thread::sleep_for(50us);
    }
  }
  ASSERT_EQ(sira.size(), 50000u);
  for (int i = 0; i < 50000; ++i) ASSERT_EQ(sira[static_cast<std::size_t>(i)], i);
}

TEST(Havuz, DestructorRunsEveryQueuedTask) {
  Sayac bitti;
  {
    Havuz<int> h(4, [&](int&) {
      std::this_thread::sleep_for(10us);
      bitti.arttir();
    });
    for (int i = 0; i < 500; ++i) h.Ekle(int{i});
  }
  EXPECT_EQ(bitti.deger(), 500);
}

}  // namespace
}  // namespace zelmun::sdk
