// Replies on their way to the threads that wait for them, which may read them
// themselves: order with the callbacks, many waiting threads at once, deadlines,
// and a reply waited for after its host has gone.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "zelmun/konak/konak.h"

namespace zelmun::konak {
namespace {

using namespace std::chrono_literals;

// Long enough never to be reached when things work; the tests stay bounded when not.
constexpr auto uzun = 10s;

std::unique_ptr<Konak> baslat(Secenekler s) {
  auto [k, err] = Konak::Baslat(std::move(s));
  EXPECT_FALSE(err) << err.Error();
  return std::move(k);
}

TEST(KonakYanit, ACallReturnsOnlyAfterTheCallbacksOfTheFramesBeforeItsReply) {
  // "parca" sends three chunks, then its reply: each call must find its three chunks
  // through the callback already, whoever read them.
  std::mutex mu;
  int parcalar = 0;
  Secenekler s;
  s.Komut = {ZELMUN_ORNEK};
  s.Bildirim = [&](const sdk::Mesaj& m) {
    if (m.Method != "zelmun/parca") return;
    std::lock_guard lk(mu);
    ++parcalar;
  };
  auto k = baslat(std::move(s));
  ASSERT_NE(k, nullptr);
  for (int i = 1; i <= 100; ++i) {
    auto [m, err] = k->Cagir("parca", "", uzun);
    ASSERT_FALSE(err) << err.Error();
    ASSERT_FALSE(m.Error);
    std::lock_guard lk(mu);
    ASSERT_EQ(parcalar, 3 * i);
  }
}

TEST(KonakYanit, ManyThreadsWaitingAtOnceEachGetTheirOwnReply) {
  Secenekler s;
  s.Komut = {ZELMUN_ORNEK};
  auto k = baslat(std::move(s));
  ASSERT_NE(k, nullptr);
  std::atomic<int> hatalar{0};
  std::vector<std::thread> isciler;
  for (int t = 0; t < 3; ++t) {  // calls one at a time, each with its own text echoed back
    isciler.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i) {
        const std::string metin = std::to_string(t) + "-" + std::to_string(i);
        auto [m, err] = k->Cagir("merhaba", R"({"ad":")" + metin + R"("})", uzun);
        if (err || m.Result.find(metin) == std::string::npos) ++hatalar;
      }
    });
  }
  isciler.emplace_back([&] {  // many in flight, waited for in turn and out of turn
    for (int tur = 0; tur < 20; ++tur) {
      std::vector<Yanit> yolda;
      for (int i = 0; i < 16; ++i) {
        auto [c, err] = k->Iste("zelmun/ping");
        if (err) ++hatalar;
        yolda.push_back(c);
      }
      for (std::size_t i = 0; i < yolda.size(); ++i) {
        const Yanit& c = yolda[tur % 2 ? yolda.size() - 1 - i : i];
        auto [m, err] = c.Bekle(uzun);
        if (err || m.Result.empty() || m.Id != c.Id()) ++hatalar;
      }
    }
  });
  for (std::thread& t : isciler) t.join();
  EXPECT_EQ(hatalar, 0);
}

TEST(KonakYanit, AWaitRunsOutEvenInTheMiddleOfAFrameAndTheNextOneIsRead) {
  // Half a reply, a pause longer than the wait, then the rest and another reply.
  auto k = baslat([] {
    Secenekler s;
    s.Komut = {"/bin/sh", "-c",
               // Two lines feed a request's header: the body has none.
               "read x; read x; printf 'Content-Length: 35\\r\\n\\r\\n{\"jsonrpc\":\"2.0\"'; read x; read x; "
               "printf ',\"id\":1,\"result\":1}Content-Length: 35\\r\\n\\r\\n{\"jsonrpc\":\"2.0\",\"id\":2,\"result\":2}'; "
               "cat >/dev/null"};
    return s;
  }());
  ASSERT_NE(k, nullptr);
  auto [c1, e1] = k->Iste("a", "[1]");
  ASSERT_FALSE(e1) << e1.Error();
  EXPECT_EQ(c1.Bekle(100ms).Sorun, ErrZamanAsimi);
  auto [c2, e2] = k->Iste("b", "[2]");
  ASSERT_FALSE(e2) << e2.Error();
  EXPECT_EQ(c2.Bekle(uzun).Deger.Result, "2");
  EXPECT_EQ(c1.Bekle(0s).Deger.Result, "1");
}

TEST(KonakYanit, AReplyWaitedForAfterItsHostHasGoneEndsWithAnError) {
  Yanit c;
  {
    Secenekler s;
    s.Komut = {"/bin/sh", "-c", "cat >/dev/null"};
    s.KapanisSuresi = 0s;
    auto k = baslat(std::move(s));
    ASSERT_NE(k, nullptr);
    auto [yeni, err] = k->Iste("zelmun/ping");
    ASSERT_FALSE(err) << err.Error();
    c = yeni;
    EXPECT_EQ(c.Bekle(10ms).Sorun, ErrZamanAsimi);
  }
  auto [m, err] = c.Bekle(uzun);
  EXPECT_TRUE(err);
  EXPECT_NE(err, ErrZamanAsimi);
}

}  // namespace
}  // namespace zelmun::konak
