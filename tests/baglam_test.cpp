// Contexts: deadlines, cancellation down the chain of children, and waking waiters.
#include "zelmun/sdk/baglam.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "yardimci.h"

namespace zelmun::sdk {
namespace {

using namespace std::chrono_literals;
using Saat = Baglam::Saat;

// A waiter that counts how often it was woken.
class Bekci final : public Uyandirici {
 public:
  void Uyan() override { uyanma.arttir(); }
  test::Sayac uyanma;
};

TEST(Baglam, BackgroundNeverEnds) {
  const Baglam b = Baglam::Arkaplan();
  EXPECT_FALSE(b.Bitti());
  EXPECT_FALSE(b.SonAn());
  b.Iptal();
  EXPECT_FALSE(b.Bitti());
  auto bekci = std::make_shared<Bekci>();
  EXPECT_EQ(b.Kaydet(bekci).use_count(), 0);

  // Ending a child leaves the background as it was.
  const Baglam c = b.SureIle(1h);
  c.Iptal();
  EXPECT_TRUE(c.Bitti());
  EXPECT_FALSE(b.Bitti());
  EXPECT_EQ(bekci->uyanma.deger(), 0);
}

TEST(Baglam, DeadlineEnds) {
  const auto once = Saat::now();
  const Baglam c = Baglam::Arkaplan().SureIle(50ms);
  ASSERT_TRUE(c.SonAn());
  EXPECT_GE(*c.SonAn(), once + 50ms);
  EXPECT_LE(*c.SonAn(), Saat::now() + 50ms);
  EXPECT_FALSE(Baglam::Arkaplan().SureIle(1h).Bitti());
  std::this_thread::sleep_until(*c.SonAn());  // reaching the deadline is what is tested
  EXPECT_TRUE(c.Bitti());

  EXPECT_TRUE(Baglam::Arkaplan().SureIle(0ns).Bitti());
  EXPECT_TRUE(Baglam::Arkaplan().SureIle(-1s).Bitti());
  // The largest duration does not overflow the clock into the past.
  const Baglam uzun = Baglam::Arkaplan().SureIle(std::chrono::nanoseconds::max());
  EXPECT_FALSE(uzun.Bitti());
  EXPECT_GT(*uzun.SonAn(), Saat::now() + 24h * 365);
  // A child never outlives its parent's deadline.
  const Baglam kisa = Baglam::Arkaplan().SureIle(1min);
  EXPECT_EQ(kisa.SureIle(1h).SonAn(), kisa.SonAn());
  EXPECT_LT(*kisa.SureIle(1s).SonAn(), *kisa.SonAn());
}

TEST(Baglam, CancelWakesAWaiterPromptly) {
  const Baglam c = Baglam::Arkaplan().SureIle(1h);
  auto bekci = std::make_shared<Bekci>();
  const auto kayit = c.Kaydet(bekci);
  ASSERT_NE(kayit, nullptr);
  std::thread t([&] { c.Iptal(); });
  EXPECT_TRUE(bekci->uyanma.bekle(1, 20s));  // long before the deadline of an hour
  t.join();
  EXPECT_TRUE(c.Bitti());
  c.Iptal();  // a second cancellation wakes nobody again
  EXPECT_EQ(bekci->uyanma.deger(), 1);
}

TEST(Baglam, ChildOfACancelledParentIsDone) {
  const Baglam ust = Baglam::Arkaplan().SureIle(1h);
  const Baglam cocuk = ust.SureIle(1h);
  const Baglam torun = cocuk.SureIle(1h);
  auto bekci = std::make_shared<Bekci>();
  const auto kayit = torun.Kaydet(bekci);
  EXPECT_FALSE(torun.Bitti());

  ust.Iptal();
  EXPECT_TRUE(cocuk.Bitti());
  EXPECT_TRUE(torun.Bitti());
  EXPECT_EQ(bekci->uyanma.deger(), 1);

  // A child made afterwards is done at once, and a waiter registered with it is
  // woken during the registration.
  const Baglam sonra = ust.SureIle(1h);
  EXPECT_TRUE(sonra.Bitti());
  auto gec = std::make_shared<Bekci>();
  const auto kayit2 = sonra.Kaydet(gec);
  EXPECT_EQ(gec->uyanma.deger(), 1);

  // Cancellation goes down, never up.
  const Baglam ust2 = Baglam::Arkaplan().SureIle(1h);
  ust2.SureIle(1h).Iptal();
  EXPECT_FALSE(ust2.Bitti());
}

TEST(Baglam, DroppedRegistrationIsNotWoken) {
  const Baglam c = Baglam::Arkaplan().SureIle(1h);
  auto birakan = std::make_shared<Bekci>();
  auto kalan = std::make_shared<Bekci>();
  { const auto k = c.Kaydet(birakan); }
  const auto k2 = c.Kaydet(kalan);
  {
    // A waiter that is gone while still registered is skipped.
    auto giden = std::make_shared<Bekci>();
    const auto k3 = c.Kaydet(giden);
    giden.reset();
    c.Iptal();
  }
  EXPECT_EQ(birakan->uyanma.deger(), 0);
  EXPECT_EQ(kalan->uyanma.deger(), 1);
}

// Registrations racing a cancellation: every waiter is woken, whether it came
// before or after.
TEST(Baglam, RegistrationsRacingACancellationAreAllWoken) {
  for (int tur = 0; tur < 20; ++tur) {
    const Baglam ust = Baglam::Arkaplan().SureIle(1h);
    std::vector<std::thread> t;
    std::atomic<int> uyanmayan{0};
    for (int k = 0; k < 4; ++k) {
      t.emplace_back([&] {
        const Baglam c = ust.SureIle(1h);
        auto bekci = std::make_shared<Bekci>();
        const auto kayit = c.Kaydet(bekci);
        if (!bekci->uyanma.bekle(1, 20s) || !c.Bitti()) ++uyanmayan;
      });
    }
    ust.Iptal();
    for (auto& x : t) x.join();
    EXPECT_EQ(uyanmayan.load(), 0);
  }
}

}  // namespace
}  // namespace zelmun::sdk
