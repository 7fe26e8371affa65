// The host library's built-in methods and the plugin's approval requests, against
// the example plugin and small stand-ins written in the shell.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "yardimci.h"
#include "zelmun/konak/konak.h"
#include "zelmun/sdk/sdk.h"

namespace zelmun::konak {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;

// Long enough never to be reached when things work; the tests stay bounded when not.
constexpr auto uzun = 10s;

std::unique_ptr<Konak> baslat(Secenekler s) {
  auto [k, err] = Konak::Baslat(std::move(s));
  EXPECT_FALSE(err) << err.Error();
  return std::move(k);
}

std::unique_ptr<Konak> ornek(Secenekler s = {}) {
  s.Komut = {ZELMUN_ORNEK};
  return baslat(std::move(s));
}

// A plugin that answers its first request, whatever it is, with the members `uyeler`
// after the id. It reads part of the request first: the host registers a request
// before writing it, so a reply sent before that could find no request to answer.
std::unique_ptr<Konak> tekYanit(const std::string& uyeler) {
  const std::string govde = R"({"jsonrpc":"2.0","id":1)" + uyeler + "}";
  Secenekler s;
  s.Komut = {"/bin/sh", "-c", R"(head -c 1 >/dev/null; printf '%s' "$1"; exec cat >/dev/null)", "sh",
             sdk::test::cerceveMetni(govde)};
  return baslat(std::move(s));
}

TEST(KonakElSikis, TheReplyIsReadByShapeAndAnotherVersionIsAWarningWithTheData) {
  struct Durum {
    std::string sonuc;
    sdk::Sorun beklenen;
    std::string eklenti;
    std::int64_t protokol;
  };
  const std::string u = "\xEF\xBF\xBD";
  const Durum durumlar[] = {
      {R"({"protokol":2,"eklenti":"a","baska":[1]})", {}, "a", 2},
      {R"({"eklenti":"v\ud800","protokol":2})", {}, "v" + u, 2},
      {R"({"eklenti":"eski","protokol":3})", ErrProtokolSurumu, "eski", 3},
      {R"({"eklenti":"a","protokol":-1})", ErrProtokolSurumu, "a", -1},
      {R"({"eklenti":"a"})", ErrTanitimGecersiz, "a", 0},
      {R"({"eklenti":"a","protokol":2.0})", ErrTanitimGecersiz, "a", 0},
      {R"({"eklenti":"a","protokol":"2"})", ErrTanitimGecersiz, "a", 0},
      {R"({"eklenti":"a","protokol":9223372036854775808})", ErrTanitimGecersiz, "a", 0},
      {R"({"eklenti":7,"protokol":2})", ErrTanitimGecersiz, "", 2},
      {R"([2])", ErrTanitimGecersiz, "", 0},
      {R"(null)", ErrTanitimGecersiz, "", 0},
      {"", ErrTanitimGecersiz, "", 0},
  };
  for (const Durum& d : durumlar) {
    SCOPED_TRACE(d.sonuc);
    sdk::Mesaj m;
    m.Id = "1";
    m.Result = d.sonuc;
    auto [t, err] = TanitimOku(m);
    EXPECT_EQ(err, d.beklenen) << err.Error();
    EXPECT_EQ(t.Eklenti, d.eklenti);
    EXPECT_EQ(t.Protokol, d.protokol);
    EXPECT_EQ(t.Ham, d.sonuc);
  }
  // An error reply is the plugin's error, and nothing else.
  sdk::Mesaj m;
  m.Error = std::make_shared<sdk::Hata>(-32601, "islem desteklenmiyor");
  auto [t, err] = TanitimOku(m);
  ASSERT_TRUE(err.HataMi());
  EXPECT_EQ(err.HataMi()->Kod, -32601);
}

TEST(KonakElSikis, AgainstTheExamplePluginAndStandIns) {
  {
    auto k = ornek();
    auto [t, err] = k->ElSikis(uzun);
    ASSERT_FALSE(err) << err.Error();
    EXPECT_EQ(t.Eklenti, "ornek");
    EXPECT_EQ(t.Protokol, 2);
  }
  {
    auto k = tekYanit(R"(,"result":{"eklenti":"eski","protokol":3})");
    auto [t, err] = k->ElSikis(uzun);
    EXPECT_EQ(err, ErrProtokolSurumu);
    EXPECT_EQ(t.Eklenti, "eski");
    EXPECT_EQ(t.Protokol, 3);
  }
  {
    auto k = tekYanit(R"(,"result":{"eklenti":"surumsuz"})");
    auto [t, err] = k->ElSikis(uzun);
    EXPECT_EQ(err, ErrTanitimGecersiz);
    EXPECT_EQ(t.Ham, R"({"eklenti":"surumsuz"})");
  }
  {
    // A plugin that reads and never answers: the handshake keeps to its deadline.
    Secenekler s;
    s.Komut = {"/bin/sh", "-c", "while read -r x; do :; done"};
    auto k = baslat(std::move(s));
    const sdk::Sorun hata = k->ElSikis(50ms).Sorun;
    EXPECT_EQ(hata, ErrZamanAsimi) << hata.Error();
  }
}

TEST(KonakAyarPing, SettingsReachThePluginAsGivenAndAPingTakesItsTime) {
  auto k = ornek();
  ASSERT_FALSE(k->AyarGonder("{\"dil\":\t\"tr<\"}"));
  // The example's "merhaba" echoes the settings' raw text: they arrived as they were.
  auto [m, err] = k->Cagir("merhaba", "", uzun);
  ASSERT_FALSE(err) << err.Error();
  EXPECT_THAT(m.Result, HasSubstr(R"("ayar":"{\"dil\":\t\"tr\u003c\"}")"));
  EXPECT_EQ(k->AyarGonder("{", uzun), sdk::ErrJsonGecersiz);

  auto [sure, err2] = k->Ping(uzun);
  ASSERT_FALSE(err2) << err2.Error();
  EXPECT_GT(sure, Sure::zero());
  EXPECT_LT(sure, uzun);
}

TEST(KonakAyarPing, APingAnsweredWithAnErrorOrWithNothingFails) {
  {
    auto k = tekYanit(R"(,"error":{"code":-32601,"message":"yok"})");
    auto [sure, err] = k->Ping(uzun);
    ASSERT_TRUE(err.HataMi()) << err.Error();
    EXPECT_EQ(err.HataMi()->Mesaj, "yok");
  }
  {
    auto k = tekYanit("");
    auto [sure, err] = k->Ping(uzun);
    EXPECT_THAT(err.Error(), HasSubstr("zelmun/ping"));
  }
}

// Approval requests of the example plugin's "onay", kept for the test to answer.
struct Onaylar {
  std::mutex mu;
  std::condition_variable cv;
  std::deque<OnayIstegi> gelen;

  std::function<void(OnayIstegi)> geriCagri() {
    return [this](OnayIstegi o) {
      {
        std::lock_guard lk(mu);
        gelen.push_back(std::move(o));
      }
      cv.notify_all();
    };
  }
  std::optional<OnayIstegi> al() {
    std::unique_lock lk(mu);
    if (!cv.wait_for(lk, uzun, [&] { return !gelen.empty(); })) return std::nullopt;
    OnayIstegi o = gelen.front();
    gelen.pop_front();
    return o;
  }
};

TEST(KonakOnay, EachWayOfAnsweringReachesThePluginsOnayIste) {
  struct Durum {
    const char* ad;
    std::function<sdk::Sorun(const OnayIstegi&)> cevap;
    std::string sonuc;  // the reply to "onay": its result, or its error's message
  };
  const Durum durumlar[] = {
      {"yes", [](const OnayIstegi& o) { return o.Evet(); }, R"({"izin":true})"},
      {"no", [](const OnayIstegi& o) { return o.Hayir(); }, R"({"izin":false})"},
      {"error", [](const OnayIstegi& o) { return o.Hata(-7, "olmaz"); }, "rpc -7: olmaz"},
  };
  for (const Durum& d : durumlar) {
    SCOPED_TRACE(d.ad);
    Onaylar onaylar;
    Secenekler s;
    s.Onay = onaylar.geriCagri();
    std::atomic<int> istekler{0};
    s.Istek = [&](const sdk::Mesaj&) { ++istekler; };
    auto k = ornek(std::move(s));
    auto [c, err] = k->Iste("onay", "");
    ASSERT_FALSE(err) << err.Error();
    auto o = onaylar.al();
    ASSERT_TRUE(o.has_value());
    EXPECT_EQ(o->Id(), "1");
    EXPECT_EQ(o->Tur(), "demo");
    EXPECT_EQ(o->Params(), R"({"tur":"demo"})");
    EXPECT_TRUE(o->Ayrinti().is_null());
    // Answered from another thread than the reader's, after the callback returned.
    std::thread([&] { EXPECT_FALSE(d.cevap(*o)); }).join();
    EXPECT_EQ(o->Evet(), ErrOnayCevaplandi);
    EXPECT_EQ(o->Cevapsiz(), ErrOnayCevaplandi);
    auto [m, err2] = c.Bekle(uzun);
    ASSERT_FALSE(err2) << err2.Error();
    EXPECT_EQ(m.Error ? m.Error->Mesaj : m.Result, d.sonuc);
    EXPECT_EQ(istekler.load(), 0);  // the approvals went to their own callback
  }
}

TEST(KonakOnay, WhatIsToBeApprovedIsReadBesideTheKind) {
  struct Durum {
    const char* params;
    const char* tur;
    nlohmann::json ayrinti;
  };
  const Durum durumlar[] = {
      {R"({"tur":"dosya-yaz","ayrinti":{"yol":"a\ud800.txt","boyut":3}})", "dosya-yaz",
       {{"yol", "a\xEF\xBF\xBD.txt"}, {"boyut", 3}}},
      {R"({"tur":"s","ayrinti":[1,"iki"]})", "s", {1, "iki"}},
      {R"({"tur":"yok"})", "yok", nullptr},
      {R"({"ayrinti":true})", "", true},
      {"[1]", "", nullptr},
  };
  Onaylar onaylar;
  Secenekler s;
  s.Komut = {"cat"};  // each request comes back as the plugin's own
  s.Onay = onaylar.geriCagri();
  auto [k, err] = Konak::Baslat(std::move(s));
  ASSERT_FALSE(err) << err.Error();
  for (const Durum& d : durumlar) {
    SCOPED_TRACE(d.params);
    sdk::Mesaj m;
    m.Id = "1";
    m.Method = "onay.iste";
    m.Params = d.params;
    ASSERT_FALSE(k->Gonder(m));
    auto o = onaylar.al();
    ASSERT_TRUE(o.has_value());
    EXPECT_EQ(o->Tur(), d.tur);
    EXPECT_EQ(o->Ayrinti(), d.ayrinti);
    EXPECT_EQ(o->Params(), d.params);
  }
}

TEST(KonakOnay, NeverAnsweringFreesItsPlaceAndRequestsPastTheCapAreTurnedAway) {
  Onaylar onaylar;
  Secenekler s;
  s.Onay = onaylar.geriCagri();
  s.MaksBekleyenOnay = 1;
  s.KapanisSuresi = Sure::zero();  // the plugin still waits for the request never answered
  auto k = ornek(std::move(s));
  auto iste = [&] {
    auto [c, err] = k->Iste("onay", "");
    EXPECT_FALSE(err) << err.Error();
    return c;
  };

  Yanit hic = iste();
  auto o1 = onaylar.al();
  ASSERT_TRUE(o1.has_value());
  EXPECT_FALSE(o1->Cevapsiz());
  EXPECT_EQ(o1->Evet(), ErrOnayCevaplandi);  // given up: nothing goes out any more

  Yanit evet = iste();  // takes the one place, now free
  auto o2 = onaylar.al();
  ASSERT_TRUE(o2.has_value());

  Yanit fazla = iste();  // past the cap: answered at once by the host library
  auto [m, err] = fazla.Bekle(uzun);
  ASSERT_FALSE(err) << err.Error();
  ASSERT_TRUE(m.Error);
  EXPECT_THAT(m.Error->Mesaj, HasSubstr("cok fazla onay istegi cevap bekliyor"));
  EXPECT_EQ(k->GeriCevrilenOnay(), 1u);

  ASSERT_FALSE(o2->Evet());
  EXPECT_EQ(evet.Bekle(uzun).Deger.Result, R"({"izin":true})");
  // The request given up is still waiting in the plugin: nobody answered it.
  EXPECT_EQ(hic.Bekle(100ms).Sorun, ErrZamanAsimi);

  // A request dropped unanswered frees its place as well; one kept past the host's
  // end can no longer be answered.
  iste();
  onaylar.al().reset();
  iste();
  auto o4 = onaylar.al();
  ASSERT_TRUE(o4.has_value());
  EXPECT_EQ(k->GeriCevrilenOnay(), 1u);
  k.reset();
  EXPECT_EQ(o4->Evet(), ErrGirdiKapali);
}

TEST(KonakOnay, AnAnswerInTheCallbackNeverWaitsForAPluginThatStopsReading) {
  // The plugin asks for an approval, sends a notification behind it, and never reads
  // its input again, while another thread of the host is stuck writing to it. An
  // answer given in the callback returns at once without an error, and the reader
  // thread goes on to the notification; past its bound, the queue refuses a send.
  const std::string cikti =
      sdk::test::cerceveMetni(R"({"jsonrpc":"2.0","id":1,"method":"onay.iste","params":{"tur":"x"}})") +
      sdk::test::cerceveMetni(R"({"jsonrpc":"2.0","method":"sonra"})");
  sdk::test::Sayac tikandi;  // the other thread holds the turn to write
  sdk::test::Sayac okundu;   // the notification behind the approval was read
  std::promise<sdk::Sorun> tikaliSonuc;
  std::thread tikali;
  sdk::Sorun evet;
  sdk::Sorun fazla;
  std::atomic<Konak*> kp{nullptr};
  Secenekler s;
  // It waits for one byte, so that the host has its `Konak` before the request comes.
  s.Komut = {"/bin/sh", "-c", R"(head -c 1 >/dev/null; printf '%s' "$1"; exec sleep 1000)", "sh", cikti};
  s.YazmaSuresi = uzun;
  s.KapanisSuresi = Sure::zero();
  // The answer's 69 bytes fit; a second frame of 118 bytes does not.
  s.MaksBekleyenGidenBayti = 128;
  s.Iz = [&](Yon y, std::string_view c, const sdk::Mesaj*) {
    if (y == Yon::Giden && c.size() > 100000) tikandi.arttir();
  };
  s.Onay = [&](OnayIstegi o) {
    tikali = std::thread([&] { tikaliSonuc.set_value(kp.load()->HamGonder(std::string(std::size_t{1} << 20, ' '))); });
    ASSERT_TRUE(tikandi.bekle(1));
    evet = o.Evet();
    fazla = kp.load()->Yanitla("2", '"' + std::string(60, 'a') + '"');
  };
  s.Bildirim = [&](const sdk::Mesaj& m) {
    if (m.Method == "sonra") okundu.arttir();
  };
  auto k = baslat(std::move(s));
  ASSERT_NE(k, nullptr);
  kp = k.get();
  ASSERT_FALSE(k->HamGonder("x"));

  ASSERT_TRUE(okundu.bekle(1));
  EXPECT_FALSE(evet) << evet.Error();
  EXPECT_EQ(fazla, ErrGidenKuyrukDolu);
  // The stuck write is still stuck: the reader thread went on without it.
  auto sonuc = tikaliSonuc.get_future();
  EXPECT_EQ(sonuc.wait_for(0s), std::future_status::timeout);
  EXPECT_FALSE(k->GirdiyiKapat());
  tikali.join();
  EXPECT_EQ(sonuc.get(), ErrGirdiKapali);
}

}  // namespace
}  // namespace zelmun::konak
