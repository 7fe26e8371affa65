// The host library against small stand-in plugins: cat, and shell one-liners.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "yardimci.h"
#include "zelmun/sdk/cozucu.h"
#include "zelmun/konak/konak.h"

namespace zelmun::konak {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using sdk::test::cerceveMetni;

// Long enough never to be reached when things work; the tests stay bounded when not.
constexpr auto uzun = 10s;
// The grace period for plugins that never read their input, and so never see it end:
// the default would make each such test wait it out when its host is destroyed.
constexpr auto kisaKapanis = 20ms;

std::unique_ptr<Konak> baslat(Secenekler s) {
  auto [k, err] = Konak::Baslat(std::move(s));
  EXPECT_FALSE(err) << err.Error();
  return std::move(k);
}

Secenekler kabuk(std::string betik) {
  Secenekler s;
  s.Komut = {"/bin/sh", "-c", std::move(betik)};
  return s;
}

// Every line of the plugin's standard error, until the stream ends cleanly.
std::vector<std::string> stderrSatirlari(konak::Konak& k) {
  std::vector<std::string> satirlar;
  for (;;) {
    auto [satir, err] = k.StderrSatiri(uzun);
    if (err) {
      EXPECT_EQ(err, sdk::ErrGirdiSonu);
      return satirlar;
    }
    satirlar.push_back(satir);
  }
}

TEST(KonakBaslat, AProgramThatCannotBeStartedIsNamedInTheError) {
  Secenekler s;
  s.Komut = {"/yok/boyle-bir-eklenti", "-x"};
  auto [k, err] = Konak::Baslat(std::move(s));
  EXPECT_EQ(k, nullptr);
  EXPECT_EQ(err.Error(), "konak: /yok/boyle-bir-eklenti baslatilamadi: No such file or directory");

  auto [k2, err2] = Konak::Baslat(Secenekler{});
  EXPECT_EQ(k2, nullptr);
  EXPECT_TRUE(err2);
}

TEST(KonakBaslat, TheChildHasItsThreePipesAndNothingElse) {
  // A descriptor of the host without close-on-exec must not reach the plugin.
  const int bos = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(bos, 0);
  ASSERT_EQ(::dup2(bos, 200), 200);
  ::close(bos);
  auto k = baslat(kabuk("exec >&2; ls /proc/$$/fd"));
  ::close(200);
  const std::vector<std::string> satirlar = stderrSatirlari(*k);
  EXPECT_THAT(satirlar, ::testing::ElementsAre("0\n", "1\n", "2\n"));
}

TEST(KonakBaslat, TheChildGetsDefaultSignalsEvenWhenTheHostIgnoresSigpipe) {
  // The host ignores SIGPIPE once a Konak exists; the plugin must not inherit that.
  auto k = baslat(kabuk("grep SigIgn /proc/self/status >&2"));
  auto [satir, err] = k->StderrSatiri(uzun);
  ASSERT_FALSE(err) << err.Error();
  ASSERT_THAT(satir, ::testing::StartsWith("SigIgn:\t"));
  const unsigned long long yoksayilan = std::stoull(satir.substr(8), nullptr, 16);
  EXPECT_EQ(yoksayilan & (1ull << (SIGPIPE - 1)), 0u) << satir;
}

TEST(KonakCagri, RepliesFindTheirRequestsByIdInAnyOrder) {
  // cat sends back every frame: a reply the host writes comes back as the plugin's.
  Secenekler s;
  s.Komut = {"cat"};
  std::vector<std::string> giden;
  std::vector<std::string> gelen;
  std::mutex mu;
  s.Iz = [&](Yon y, std::string_view c, const sdk::Mesaj*) {
    std::lock_guard lk(mu);
    (y == Yon::Giden ? giden : gelen).emplace_back(c);
  };
  auto k = baslat(std::move(s));

  std::vector<Yanit> cevaplar;
  for (const char* ad : {"a", "b", "c"}) {
    auto [c, err] = k->Iste(ad, R"({"x":1})");
    ASSERT_FALSE(err) << err.Error();
    cevaplar.push_back(c);
  }
  EXPECT_EQ(cevaplar[0].Id(), "1");
  EXPECT_EQ(cevaplar[2].Id(), "3");
  ASSERT_FALSE(k->Yanitla("3", "30"));
  ASSERT_FALSE(k->Yanitla("1", "10"));
  ASSERT_FALSE(k->Yanitla("2", "20"));
  for (std::size_t i = 0; i < 3; ++i) {
    auto [m, err] = cevaplar[i].Bekle(uzun);
    ASSERT_FALSE(err) << err.Error();
    EXPECT_EQ(m.Id, std::to_string(i + 1));
    EXPECT_EQ(m.Result, std::to_string((i + 1) * 10));
  }
  // Every copy of a Yanit sees the same reply, as often as it asks.
  EXPECT_EQ(Yanit(cevaplar[1]).Bekle(0s).Deger.Result, "20");

  ASSERT_FALSE(k->GirdiyiKapat());
  EXPECT_EQ(k->Bekle(uzun).Deger, (Cikis{0, 0}));
  std::lock_guard lk(mu);
  EXPECT_EQ(gelen, giden);
  EXPECT_EQ(giden.front(), cerceveMetni(R"({"jsonrpc":"2.0","id":1,"method":"a","params":{"x":1}})"));
}

TEST(KonakIz, EveryFrameComesWithItsMessageAndRawBytesWithoutOne) {
  Secenekler s;
  s.Komut = {"cat"};
  std::mutex mu;
  std::vector<std::string> giden;
  std::vector<std::string> gelen;
  s.Iz = [&](Yon y, std::string_view c, const sdk::Mesaj* m) {
    sdk::Mesaj kendi;
    const bool var = !sdk::CerceveCoz(c, kendi);
    std::lock_guard lk(mu);
    EXPECT_EQ(m != nullptr, var) << c;
    if (m && var) {
      EXPECT_EQ(m->Id, kendi.Id);
      EXPECT_EQ(m->Method, kendi.Method);
      EXPECT_EQ(m->Params, kendi.Params);
      EXPECT_EQ(m->Result, kendi.Result);
    }
    (y == Yon::Giden ? giden : gelen).push_back(m ? m->Method + "#" + m->Id : "-");
  };
  auto k = baslat(std::move(s));
  auto [c, err] = k->Iste("a", R"({ "x" : 1 })");
  ASSERT_FALSE(err) << err.Error();
  ASSERT_FALSE(k->Yanitla("1", "10"));
  ASSERT_FALSE(c.Bekle(uzun).Sorun);
  ASSERT_FALSE(k->Bildir("b"));
  ASSERT_FALSE(k->HamGonder("Content-Length: 2\r\n\r\n[]"));  // a frame, but no message
  ASSERT_FALSE(k->GirdiyiKapat());
  (void)k->Bekle(uzun);
  std::lock_guard lk(mu);
  EXPECT_EQ(giden, (std::vector<std::string>{"a#1", "#1", "b#", "-"}));
  // cat sends each back. The request and the reply were read before the reply was
  // waited for; the notification may still be on its way when the process has
  // ended, and the last bytes end the reading, so they are never traced as read.
  ASSERT_GE(gelen.size(), 2u);
  EXPECT_EQ(gelen[0], "a#1");
  EXPECT_EQ(gelen[1], "#1");
  if (gelen.size() > 2) {
    EXPECT_EQ(gelen, (std::vector<std::string>{"a#1", "#1", "b#"}));
  }
}

TEST(KonakCagri, TheCallbacksGetNotificationsAndRequestsAndTheQueueGetsEveryFrame) {
  Secenekler s;
  s.Komut = {"cat"};
  s.CerceveKuyrugu = true;
  s.HamBayt = true;
  std::vector<std::string> bildirimler;
  std::vector<std::string> istekler;
  s.Bildirim = [&](const sdk::Mesaj& m) { bildirimler.push_back(m.Method + m.Params); };
  s.Istek = [&](const sdk::Mesaj& m) { istekler.push_back(m.Id + m.Method); };
  auto k = baslat(std::move(s));

  ASSERT_FALSE(k->Bildir("zelmun/parca", R"({"sira":0})"));
  sdk::Mesaj istek;
  istek.Id = R"("a")";
  istek.Method = "onay.iste";
  ASSERT_FALSE(k->Gonder(istek));
  // Header lines of any form come back as they were sent.
  const std::string tuhaf = "X-Ek: 1\ncontent-length:  36 \r\n\n{\"jsonrpc\":\"2.0\",\"id\":9,\"result\":{}}";
  ASSERT_FALSE(k->HamGonder(tuhaf));
  ASSERT_FALSE(k->GirdiyiKapat());

  std::vector<std::string> bayt;
  for (;;) {
    auto [g, err] = k->SonrakiCerceve(uzun);
    if (err) {
      EXPECT_EQ(err, sdk::ErrGirdiSonu);
      break;
    }
    bayt.push_back(g.Bayt);
  }
  EXPECT_THAT(bayt, ::testing::ElementsAre(cerceveMetni(R"({"jsonrpc":"2.0","method":"zelmun/parca","params":{"sira":0}})"),
                                           cerceveMetni(R"({"jsonrpc":"2.0","id":"a","method":"onay.iste"})"), tuhaf));
  // The reader thread has finished with the callbacks once the queue has ended.
  EXPECT_THAT(bildirimler, ::testing::ElementsAre(R"(zelmun/parca{"sira":0})"));
  EXPECT_THAT(istekler, ::testing::ElementsAre(R"("a"onay.iste)"));
  EXPECT_EQ(k->AlinanBayt(), bayt[0].size() + bayt[1].size() + bayt[2].size());
}

TEST(KonakCagri, RawMembersArriveByteForByteAndInvalidOnesAreNotSent) {
  // The library's message writer would compact this and escape <, > and &.
  const std::string ham = "{ \"a\" :\t\"<&>\\u00e9\xC3\xA9\" ,\n \"b\" : [ 1 , 2.50 ] }\r\n";
  Secenekler s;
  s.Komut = {"cat"};
  s.CerceveKuyrugu = true;
  s.HamBayt = true;
  auto k = baslat(std::move(s));

  auto [c, err] = k->Iste("a\"\x01", ham);
  ASSERT_FALSE(err) << err.Error();
  ASSERT_FALSE(k->Bildir("b", ham));
  ASSERT_FALSE(k->Yanitla(" \"x\" ", ham));
  sdk::Mesaj hata;
  hata.Id = "7";
  hata.Error = std::make_shared<sdk::Hata>(-5, "<yok>\"");
  ASSERT_FALSE(k->Gonder(hata));
  // Nothing is sent for a raw member that is not one JSON value.
  for (const std::string bozuk : {"{", "1 2", "\xEF\xBB\xBF{}", " "}) {
    EXPECT_EQ(k->Iste("c", bozuk).Sorun, sdk::ErrJsonGecersiz) << bozuk;
    EXPECT_EQ(k->Yanitla(bozuk, "1"), sdk::ErrJsonGecersiz) << bozuk;
    EXPECT_EQ(k->Yanitla("1", bozuk), sdk::ErrJsonGecersiz) << bozuk;
  }
  EXPECT_EQ(k->Bildir("c", "["), sdk::ErrJsonGecersiz);
  // An empty raw member is an absent one: a reply without an id goes out.
  ASSERT_FALSE(k->Yanitla("", "1"));
  ASSERT_FALSE(k->GirdiyiKapat());

  std::vector<std::string> gelen;
  for (;;) {
    auto [g, err2] = k->SonrakiCerceve(uzun);
    if (err2) break;
    gelen.push_back(g.Bayt);
  }
  EXPECT_THAT(gelen, ::testing::ElementsAre(
                         cerceveMetni(R"({"jsonrpc":"2.0","id":1,"method":"a\"\u0001","params":)" + ham + "}"),
                         cerceveMetni(R"({"jsonrpc":"2.0","method":"b","params":)" + ham + "}"),
                         cerceveMetni(R"({"jsonrpc":"2.0","id": "x" ,"result":)" + ham + "}"),
                         cerceveMetni(R"({"jsonrpc":"2.0","id":7,"error":{"code":-5,"message":"<yok>\""}})"),
                         cerceveMetni(R"({"jsonrpc":"2.0","result":1})")));
}

TEST(KonakCagri, TheTraceShowsARequestBeforeTheFrameItBringsBack) {
  // The trace of a sent frame is slow here: were it written after the frame, cat's
  // echo would be traced first.
  Secenekler s;
  s.Komut = {"cat"};
  std::mutex mu;
  std::vector<Yon> yonler;
  sdk::test::Sayac gelen;
  s.Iz = [&](Yon y, std::string_view, const sdk::Mesaj*) {
    if (y == Yon::Giden) std::this_thread::sleep_for(20ms);
    {
      std::lock_guard lk(mu);
      yonler.push_back(y);
    }
    if (y == Yon::Gelen) gelen.arttir();
  };
  auto k = baslat(std::move(s));
  for (int i = 0; i < 3; ++i) ASSERT_FALSE(k->Bildir("x"));
  ASSERT_TRUE(gelen.bekle(3, uzun));
  std::lock_guard lk(mu);
  EXPECT_THAT(yonler, ::testing::ElementsAre(Yon::Giden, Yon::Gelen, Yon::Giden, Yon::Gelen, Yon::Giden, Yon::Gelen));
}

TEST(KonakCagri, AWaitRunsOutAndALateReplyIsDropped) {
  Secenekler s;
  s.Komut = {"cat"};
  s.CerceveKuyrugu = true;
  auto k = baslat(std::move(s));
  auto [m, err] = k->Cagir("a", "", 50ms);
  EXPECT_EQ(err, ErrZamanAsimi);
  // cat echoes the request itself: a request, not a reply.
  auto [g, err2] = k->SonrakiCerceve(uzun);
  ASSERT_FALSE(err2) << err2.Error();
  EXPECT_EQ(g.Mesaj.Method, "a");
  ASSERT_FALSE(k->Yanitla("1", "true"));  // too late: nobody waits for id 1 now
  auto [g2, err3] = k->SonrakiCerceve(uzun);
  ASSERT_FALSE(err3) << err3.Error();
  EXPECT_EQ(g2.Mesaj.Result, "true");
}

TEST(KonakCagri, TheEndOfThePluginsOutputEndsEveryWait) {
  struct Durum {
    const char* betik;
    sdk::Sorun beklenen;
  };
  const Durum durumlar[] = {
      {"read x; exit 0", sdk::ErrGirdiSonu},
      {R"(read x; printf 'Content-Length: 9x\r\n\r\n'; exec cat >/dev/null)", sdk::ErrCerceve},
      {R"(read x; printf 'Content-Length: 50\r\n\r\n{"id"'; exit 0)", sdk::ErrBeklenmedikSon},
  };
  for (const Durum& d : durumlar) {
    SCOPED_TRACE(d.betik);
    Secenekler s = kabuk(d.betik);
    s.CerceveKuyrugu = true;
    auto k = baslat(std::move(s));
    auto [m, err] = k->Cagir("a", "", uzun);
    EXPECT_EQ(err, d.beklenen) << err.Error();
    EXPECT_EQ(k->SonrakiCerceve(uzun).Sorun, d.beklenen);
    EXPECT_EQ(k->Iste("b").Sorun, d.beklenen);
  }
}

TEST(KonakCagri, ClosingThePluginsOutputEndsWaitsAndKeepsThePluginRunning) {
  // The plugin reads and never writes, yet keeps its output open: an echo could
  // reach the frame queue before the output is closed and would rightly come out
  // first, and an output that ends on its own would end the waits with the wrong error.
  Secenekler s = kabuk("while read -r x; do :; done");
  s.CerceveKuyrugu = true;
  auto k = baslat(std::move(s));
  auto [c, err] = k->Iste("a");
  ASSERT_FALSE(err) << err.Error();
  ASSERT_FALSE(k->CiktiyiKapat());
  ASSERT_FALSE(k->CiktiyiKapat());
  EXPECT_EQ(c.Bekle(uzun).Sorun, ErrCiktiKapali);
  EXPECT_EQ(k->SonrakiCerceve(uzun).Sorun, ErrCiktiKapali);
  EXPECT_EQ(k->Bekle(0s).Sorun, ErrZamanAsimi);
  ASSERT_FALSE(k->GirdiyiKapat());
  EXPECT_EQ(k->Bildir("x"), ErrGirdiKapali);
  EXPECT_EQ(k->Bekle(uzun).Deger, (Cikis{0, 0}));
}

TEST(KonakYazma, APluginThatDoesNotReadCannotHoldTheHost) {
  Secenekler s = kabuk("exec sleep 30");
  s.YazmaSuresi = 100ms;
  s.KapanisSuresi = kisaKapanis;
  auto k = baslat(std::move(s));
  const std::string buyuk(4 << 20, 'x');
  EXPECT_EQ(k->HamGonder(buyuk), ErrZamanAsimi);
  // Part of that is in the pipe: the input can no longer carry a frame.
  sdk::Sorun sonraki = k->Bildir("x");
  EXPECT_THAT(sonraki.Error(), HasSubstr("yarim"));
}

// Runs `f` on a thread of its own; its result, or nothing if it is still running
// when `uzun` has passed (the thread is then left to finish behind the test). What
// `f` holds is let go on that thread, before this returns.
template <class F>
auto sinirli(F f) -> std::optional<decltype(f())> {
  auto p = std::make_shared<std::promise<decltype(f())>>();
  auto sonuc = p->get_future();
  std::thread t([p, f = std::move(f)]() mutable { p->set_value(f()); });
  if (sonuc.wait_for(uzun) != std::future_status::ready) {
    t.detach();
    return std::nullopt;
  }
  t.join();
  return sonuc.get();
}

TEST(KonakYazma, ACallsDeadlineCoversTheWriteOfItsRequest) {
  // The plugin never reads, and the host's own bound on a write is far away: only
  // the call's deadline can end the write of a request larger than the pipe.
  const std::string buyuk = "\"" + std::string(1 << 20, 'x') + "\"";
  using Yol = std::function<sdk::Sorun(Konak&)>;
  const std::vector<std::pair<const char*, Yol>> yollar = {
      {"Cagir", [buyuk](Konak& k) { return k.Cagir("a", buyuk, 100ms).Sorun; }},
      {"Iste", [buyuk](Konak& k) { return k.Iste("a", buyuk, 100ms).Sorun; }},
  };
  for (const auto& [ad, yol] : yollar) {
    SCOPED_TRACE(ad);
    Secenekler s = kabuk("exec sleep 30");
    s.YazmaSuresi = 1h;
    s.KapanisSuresi = kisaKapanis;
    std::shared_ptr<Konak> k = baslat(std::move(s));
    const auto sorun = sinirli([k, yol = yol] { return yol(*k); });
    ASSERT_TRUE(sorun.has_value()) << "the call outlived its deadline";
    EXPECT_EQ(*sorun, ErrZamanAsimi);
  }
}

TEST(KonakYazma, ClosingTheInputEndsSendsWaitingOnAPluginThatDoesNotRead) {
  Secenekler s = kabuk("exec sleep 30");
  s.YazmaSuresi = 1h;
  s.KapanisSuresi = kisaKapanis;
  auto basladi = std::make_shared<sdk::test::Sayac>();
  s.Iz = [basladi](Yon, std::string_view, const sdk::Mesaj*) { basladi->arttir(); };
  std::shared_ptr<Konak> k = baslat(std::move(s));
  // One send blocks on the full pipe, the next waits for its turn behind it.
  auto buyuk = std::async(std::launch::async, [k] { return k->HamGonder(std::string(4 << 20, 'x')); });
  ASSERT_TRUE(basladi->bekle(1, uzun));
  auto sirada = std::async(std::launch::async, [k] { return k->Bildir("x"); });
  std::this_thread::sleep_for(50ms);  // let both reach their wait; either order is a pass
  const auto kapat = sinirli([k] { return k->GirdiyiKapat(); });
  ASSERT_TRUE(kapat.has_value()) << "closing waited for a blocked write";
  EXPECT_FALSE(*kapat);
  ASSERT_EQ(buyuk.wait_for(uzun), std::future_status::ready);
  ASSERT_EQ(sirada.wait_for(uzun), std::future_status::ready);
  EXPECT_EQ(buyuk.get(), ErrGirdiKapali);
  EXPECT_EQ(sirada.get(), ErrGirdiKapali);
  EXPECT_EQ(k->Bildir("y"), ErrGirdiKapali);
}

TEST(KonakYazma, WritingToAPluginThatHasEndedFailsWithoutKillingTheHost) {
  auto k = baslat(kabuk("exit 0"));
  EXPECT_EQ(k->Bekle(uzun).Deger, (Cikis{0, 0}));
  sdk::Sorun s = k->HamGonder("Content-Length: 2\r\n\r\n{}");
  EXPECT_THAT(s.Error(), HasSubstr("Broken pipe"));
}

// Header lines of exactly `n` bytes (at least 12), none longer than the reader takes.
std::string dolgu(std::size_t n) {
  std::string d;
  while (n > 0) {
    const std::size_t satir = n > 1000 + 12 ? 1000 : n;
    d += "X-Dolgu: " + std::string(satir - 11, 'a') + "\r\n";
    n -= satir;
  }
  return d;
}

TEST(KonakOkuma, AFrameMayTakeItsLimitHeaderIncludedAndNotAByteMore) {
  // The largest body, and header lines up to the limit; cat sends the frame back.
  const std::string bas = R"({"jsonrpc":"2.0","method":"m","params":")";
  const std::string govde = bas + std::string(static_cast<std::size_t>(sdk::MaksMesaj) - bas.size() - 2, 'x') + "\"}";
  ASSERT_EQ(govde.size(), static_cast<std::size_t>(sdk::MaksMesaj));
  const std::string ilkSatir = "Content-Length: " + std::to_string(govde.size()) + "\r\n";
  for (const std::size_t fazla : {0, 1}) {
    SCOPED_TRACE(fazla);
    const std::string cerceve = ilkSatir + dolgu(MaksBaslikBayti - ilkSatir.size() - 2 + fazla) + "\r\n" + govde;
    ASSERT_EQ(cerceve.size(), MaksCerceveBayti + fazla);
    Secenekler s;
    s.Komut = {"cat"};
    s.CerceveKuyrugu = true;
    s.HamBayt = true;
    auto k = baslat(std::move(s));
    ASSERT_FALSE(k->HamGonder(cerceve));
    auto [g, err] = k->SonrakiCerceve(uzun);
    if (fazla == 0) {
      ASSERT_FALSE(err) << err.Error();
      EXPECT_EQ(g.Mesaj.Method, "m");
      EXPECT_TRUE(g.Bayt == cerceve);
    } else {
      EXPECT_EQ(err, sdk::ErrCerceve);
    }
  }
}

TEST(KonakOkuma, AHeaderWithoutEndIsABadFrameAndIsNotKept) {
  // Bare-LF header lines without end, with every frame's bytes kept for the trace.
  Secenekler s = kabuk("exec yes 'X-Dolgu: abc'");
  s.KapanisSuresi = kisaKapanis;
  s.CerceveKuyrugu = true;
  s.Iz = [](Yon, std::string_view, const sdk::Mesaj*) {};
  auto k = baslat(std::move(s));
  // Over 300 000 header lines come before the limit: a slow sanitizer build on a busy
  // machine needs far longer than `uzun`, which would end the wait first.
  EXPECT_EQ(k->SonrakiCerceve(std::chrono::minutes(5)).Sorun, sdk::ErrCerceve);
  // Reading stopped at the limit, give or take one read ahead.
  EXPECT_LE(k->AlinanBayt(), MaksCerceveBayti + 65536);
}

TEST(KonakStderr, LinesKeepTheirLineFeedAndLongOnesComeInPieces) {
  auto k = baslat(kabuk("printf 'bir\\n\\niki' >&2; sleep 0.05; printf 'uc\\n' >&2; "
                        "head -c 70000 /dev/zero | tr '\\000' a >&2"));
  const std::vector<std::string> satirlar = stderrSatirlari(*k);
  EXPECT_THAT(satirlar, ::testing::ElementsAre("bir\n", "\n", "iki" "uc\n", std::string(65536, 'a'),
                                               std::string(70000 - 65536, 'a')));
}

TEST(KonakStderr, TheCallbackGetsTheLinesInstead) {
  Secenekler s = kabuk("printf 'a\\nb\\n' >&2");
  std::mutex mu;
  std::vector<std::string> satirlar;  // guarded by mu
  sdk::test::Sayac gelen;
  s.StderrSatiri = [&](std::string_view satir) {
    {
      std::lock_guard lk(mu);
      satirlar.emplace_back(satir);
    }
    gelen.arttir();
  };
  auto k = baslat(std::move(s));
  ASSERT_TRUE(gelen.bekle(2, uzun));
  {
    std::lock_guard lk(mu);
    EXPECT_THAT(satirlar, ::testing::ElementsAre("a\n", "b\n"));
  }
  EXPECT_EQ(k->StderrSatiri(uzun).Sorun, sdk::ErrGirdiSonu);
}

TEST(KonakBitis, ExitStatusAndSignalAreReported) {
  auto k = baslat(kabuk("exit 3"));
  EXPECT_EQ(k->Bekle(uzun).Deger, (Cikis{3, 0}));
  EXPECT_EQ(k->Bekle(0s).Deger, (Cikis{3, 0}));

  auto u = baslat(kabuk("exec sleep 30"));
  EXPECT_EQ(u->Bekle(20ms).Sorun, ErrZamanAsimi);
  ASSERT_FALSE(u->Oldur(SIGTERM));
  EXPECT_EQ(u->Bekle(uzun).Deger, (Cikis{-1, SIGTERM}));
  EXPECT_FALSE(u->Oldur());  // reaped: nothing to signal, and no other process hit
}

TEST(KonakBitis, DestroyingTheHostKillsAndReapsThePlugin) {
  Secenekler s = kabuk("exec sleep 30");
  s.KapanisSuresi = kisaKapanis;
  auto k = baslat(std::move(s));
  const int pid = k->Pid();
  k.reset();
  EXPECT_EQ(::kill(pid, 0), -1);
  EXPECT_EQ(errno, ESRCH);
}


TEST(KonakToplu, ABatchTakesConsecutiveIdsInOrderAndEachReplyFindsItsRequest) {
  // cat sends every frame back: the requests come back as the plugin's requests,
  // the replies the host writes as the plugin's replies.
  Secenekler s;
  s.Komut = {"cat"};
  std::vector<std::string> giden;
  std::mutex mu;
  s.Iz = [&](Yon y, std::string_view c, const sdk::Mesaj*) {
    std::lock_guard lk(mu);
    if (y == Yon::Giden) giden.emplace_back(c);
  };
  auto k = baslat(std::move(s));
  ASSERT_FALSE(k->Iste("once").Sorun);  // id 1

  // The requests the fast path writes and those it leaves to the general writer:
  // both send the params byte for byte and escape in the method only what JSON
  // requires.
  const std::vector<Istek> istekler = {{"zelmun/ping", ""}, {"a", R"({ "x" : 1 })"}, {"b<&", ""}, {"c\"", "[1]"}};
  const std::vector<std::string> govdeler = {
      R"({"jsonrpc":"2.0","id":2,"method":"zelmun/ping"})", R"({"jsonrpc":"2.0","id":3,"method":"a","params":{ "x" : 1 }})",
      R"({"jsonrpc":"2.0","id":4,"method":"b<&"})", R"({"jsonrpc":"2.0","id":5,"method":"c\"","params":[1]})"};
  auto [cevaplar, err] = k->IsteHepsi(istekler, uzun);
  ASSERT_FALSE(err) << err.Error();
  ASSERT_EQ(cevaplar.size(), istekler.size());
  {
    std::lock_guard lk(mu);
    ASSERT_EQ(giden.size(), 1 + istekler.size());
    for (std::size_t i = 0; i < istekler.size(); ++i) {
      SCOPED_TRACE(istekler[i].Method);
      EXPECT_EQ(cevaplar[i].Id(), std::to_string(i + 2));
      EXPECT_EQ(giden[i + 1], cerceveMetni(govdeler[i]));
    }
  }
  // Answered out of order, with ids the host never issued in between.
  for (const char* id : {"5", "3", "9", "\"3\"", "4", "2"}) ASSERT_FALSE(k->Yanitla(id, id[0] == '"' ? "0" : id));
  for (std::size_t i = 0; i < cevaplar.size(); ++i) {
    auto [m, e] = cevaplar[i].Bekle(uzun);
    ASSERT_FALSE(e) << e.Error();
    EXPECT_EQ(m.Result, std::to_string(i + 2));
  }
  EXPECT_EQ(k->Iste("sonra").Deger.Id(), "6");
  EXPECT_FALSE(k->IsteHepsi({}).Sorun);
}

TEST(KonakToplu, RepliesReadByTheWaitingThreadAreMatchedToo) {
  // Without a trace the thread that waits reads the replies itself.
  Secenekler s;
  s.Komut = {"cat"};
  s.Istek = [](const sdk::Mesaj&) {};
  auto k = baslat(std::move(s));
  const std::vector<Istek> istekler(100, Istek{"a", ""});
  auto [cevaplar, err] = k->IsteHepsi(istekler);
  ASSERT_FALSE(err) << err.Error();
  ASSERT_EQ(cevaplar.size(), 100u);
  std::string yanitlar;
  for (int i = 100; i >= 1; --i) {
    yanitlar += cerceveMetni(R"({"jsonrpc":"2.0","id":)" + std::to_string(i) + R"(,"result":)" + std::to_string(i) + "}");
  }
  ASSERT_FALSE(k->HamGonder(yanitlar));
  for (std::size_t i = 0; i < cevaplar.size(); ++i) {
    EXPECT_EQ(cevaplar[i].Bekle(uzun).Deger.Result, std::to_string(i + 1));
  }
}

TEST(KonakToplu, ADeadlineRunningOutMidBatchKeepsTheRequestsWrittenWhole) {
  // The plugin never reads: the pipe takes the first frames whole, part of the next,
  // and then the batch's deadline ends the write.
  Secenekler s = kabuk("exec sleep 30");
  s.YazmaSuresi = 1h;
  s.KapanisSuresi = kisaKapanis;
  std::shared_ptr<Konak> k = baslat(std::move(s));
  const std::string params = "\"" + std::string(20000, 'x') + "\"";
  const std::vector<Istek> istekler(16, Istek{"a", params});
  auto sonuc = sinirli([k, &istekler] { return k->IsteHepsi(istekler, 100ms); });
  ASSERT_TRUE(sonuc.has_value()) << "the batch outlived its deadline";
  auto& [cevaplar, err] = *sonuc;
  EXPECT_EQ(err, ErrZamanAsimi);
  ASSERT_GT(cevaplar.size(), 0u);
  ASSERT_LT(cevaplar.size(), istekler.size());
  for (std::size_t i = 0; i < cevaplar.size(); ++i) {
    EXPECT_EQ(cevaplar[i].Id(), std::to_string(i + 1));
    EXPECT_EQ(cevaplar[i].Bekle(0s).Sorun, ErrZamanAsimi);  // sent, and waiting for its reply
  }
  // A frame was cut short: the input carries no frame any more.
  EXPECT_THAT(k->IsteHepsi(istekler).Sorun.Error(), HasSubstr("yarim"));
}

TEST(KonakToplu, ABatchThatCannotGoOutSendsNothing) {
  struct Durum {
    const char* ad;
    std::vector<Istek> istekler;
    std::function<void(Konak&)> once;
    std::function<void(const sdk::Sorun&)> denetle;
  };
  const std::vector<Durum> durumlar = {
      {"params that are not JSON", {{"a", "1"}, {"b", "{bozuk"}}, [](Konak&) {},
       [](const sdk::Sorun& e) { EXPECT_TRUE(e); }},
      {"the input closed", {{"a", ""}}, [](Konak& k) { ASSERT_FALSE(k.GirdiyiKapat()); },
       [](const sdk::Sorun& e) { EXPECT_EQ(e, ErrGirdiKapali); }},
      {"the output closed", {{"a", ""}}, [](Konak& k) { ASSERT_FALSE(k.CiktiyiKapat()); },
       [](const sdk::Sorun& e) { EXPECT_EQ(e, ErrCiktiKapali); }},
  };
  for (const Durum& d : durumlar) {
    SCOPED_TRACE(d.ad);
    Secenekler s;
    s.Komut = {"cat"};
    s.CerceveKuyrugu = true;
    auto k = baslat(std::move(s));
    d.once(*k);
    auto [cevaplar, err] = k->IsteHepsi(d.istekler, uzun);
    d.denetle(err);
    EXPECT_TRUE(cevaplar.empty());
    (void)k->GirdiyiKapat();
    // Nothing came back from cat: nothing was written.
    auto [g, e] = k->SonrakiCerceve(uzun);
    EXPECT_TRUE(e) << g.Mesaj.Method;
  }
}

}  // namespace
}  // namespace zelmun::konak
