// Durations at their edges for every call and option of the host library that takes
// one: a deadline already past times out at once, the longest one waits as needed.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "zelmun/konak/konak.h"

namespace zelmun::konak {
namespace {

using namespace std::chrono_literals;

// Long enough never to be reached when things work; the tests stay bounded when not.
constexpr auto uzun = 10s;

TEST(KonakSure, ADeadlineAlreadyPastTimesOutAtOnceAndSendsNothing) {
  struct Durum {
    const char* ad;
    Sure sure;
  };
  const Durum durumlar[] = {{"min", Sure::min()}, {"negative", -1s}, {"zero", Sure::zero()}};
  for (const Durum& d : durumlar) {
    SCOPED_TRACE(d.ad);
    std::atomic<int> giden{0};
    Secenekler s;
    // A plugin that reads everything and never writes: no reply, frame or stderr
    // line can come, so every wait below can only time out.
    s.Komut = {"/bin/sh", "-c", "cat >/dev/null"};
    s.CerceveKuyrugu = true;
    s.Iz = [&](Yon y, std::string_view, const sdk::Mesaj*) { giden += y == Yon::Giden ? 1 : 0; };
    s.YazmaSuresi = d.sure;
    s.KapanisSuresi = d.sure;  // killed at once at the end
    auto [k, err] = Konak::Baslat(std::move(s));
    ASSERT_FALSE(err) << err.Error();

    auto [onay, e0] = k->Iste("onay", "", uzun);
    ASSERT_FALSE(e0) << e0.Error();
    EXPECT_EQ(onay.Bekle(d.sure).Sorun, ErrZamanAsimi);

    EXPECT_EQ(k->Cagir("zelmun/ping", "", d.sure).Sorun, ErrZamanAsimi);
    EXPECT_EQ(k->Iste("zelmun/ping", "", d.sure).Sorun, ErrZamanAsimi);
    const std::vector<Istek> toplu = {{"zelmun/ping", ""}, {"zelmun/ping", ""}};
    auto [cevaplar, e1] = k->IsteHepsi(toplu, d.sure);
    EXPECT_EQ(e1, ErrZamanAsimi);
    EXPECT_TRUE(cevaplar.empty());
    EXPECT_EQ(k->Ping(d.sure).Sorun, ErrZamanAsimi);
    EXPECT_EQ(k->ElSikis(d.sure).Sorun, ErrZamanAsimi);
    EXPECT_EQ(k->AyarGonder("{}", d.sure), ErrZamanAsimi);
    // Every send without a deadline of its own takes `YazmaSuresi`.
    EXPECT_EQ(k->Iste("zelmun/ping").Sorun, ErrZamanAsimi);
    EXPECT_EQ(k->IsteHepsi(toplu).Sorun, ErrZamanAsimi);
    EXPECT_EQ(k->AyarGonder("{}"), ErrZamanAsimi);
    EXPECT_EQ(k->Bildir("x"), ErrZamanAsimi);
    EXPECT_EQ(k->Yanitla("1", "{}"), ErrZamanAsimi);
    EXPECT_EQ(k->GovdeGonder("{}"), ErrZamanAsimi);
    EXPECT_EQ(k->HamGonder("x"), ErrZamanAsimi);

    EXPECT_EQ(k->SonrakiCerceve(d.sure).Sorun, ErrZamanAsimi);
    EXPECT_EQ(k->StderrSatiri(d.sure).Sorun, ErrZamanAsimi);
    EXPECT_EQ(k->Bekle(d.sure).Sorun, ErrZamanAsimi);
    EXPECT_EQ(giden.load(), 1);  // the approval's request alone went out
  }
}

TEST(KonakSure, TheLongestDurationWaitsAsLongAsNeeded) {
  constexpr Sure en = Sure::max();
  Secenekler s;
  s.Komut = {ZELMUN_ORNEK};
  s.CerceveKuyrugu = true;
  s.YazmaSuresi = en;
  s.KapanisSuresi = en;
  auto [k, err] = Konak::Baslat(std::move(s));
  ASSERT_FALSE(err) << err.Error();

  EXPECT_FALSE(k->ElSikis(en).Sorun);
  EXPECT_FALSE(k->Ping(en).Sorun);
  EXPECT_FALSE(k->AyarGonder("{}", en));
  EXPECT_FALSE(k->AyarGonder("{}"));
  auto [m, e1] = k->Cagir("merhaba", R"({"ad":"x"})", en);  // logs a line
  ASSERT_FALSE(e1) << e1.Error();
  EXPECT_FALSE(m.Error);
  auto [c, e2] = k->Iste("zelmun/ping", "", en);
  ASSERT_FALSE(e2) << e2.Error();
  EXPECT_FALSE(c.Bekle(en).Sorun);
  const std::vector<Istek> toplu = {{"zelmun/ping", ""}, {"zelmun/ping", ""}};
  auto [cevaplar, e3] = k->IsteHepsi(toplu, en);
  ASSERT_FALSE(e3) << e3.Error();
  for (const Yanit& cv : cevaplar) EXPECT_FALSE(cv.Bekle(en).Sorun);
  EXPECT_FALSE(k->SonrakiCerceve(en).Sorun);
  EXPECT_FALSE(k->StderrSatiri(en).Sorun);

  EXPECT_FALSE(k->GirdiyiKapat());
  EXPECT_EQ(k->Bekle(en).Deger, (Cikis{0, 0}));
  // The destructor's grace period is the longest too, and the plugin has ended.
}

}  // namespace
}  // namespace zelmun::konak
