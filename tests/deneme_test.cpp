// The test harness driving a plugin object in process: the example plugin's three
// operations, settings, every kind of approval answer, errors and crashes, chunks,
// log lines, calls from several threads, and how the harness ends.
#include "zelmun/sdk/deneme.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <latch>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "eklenti_ic.h"
#include "islemler.h"
#include "yardimci.h"

// Outside an unnamed namespace: the to_json the macros also define is unused here.
namespace zelmun::sdk::deneme_test {
struct Tanitim {
  std::string eklenti;
  int protokol = 0;
};
ZELMUN_TIP(Tanitim, eklenti, protokol)
struct YanlisTanitim {
  bool protokol = false;
};
ZELMUN_TIP(YanlisTanitim, protokol)
}  // namespace zelmun::sdk::deneme_test

namespace zelmun::sdk {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

constexpr std::string_view butceNotu = "sdk: gunluk butcesi asildi, sonraki satirlar yazilmayacak";

// The example plugin's handlers, as its program registers them.
std::shared_ptr<Eklenti> ornek() {
  auto e = Yeni("ornek");
  zelmun::ornek::Kaydet(*e);
  return e;
}

// The reply's error object as "code message", or what else the call returned.
std::string hatasi(const Sonuclu<HamJSON>& r) {
  if (!r.Sorun) return "result " + r.Deger;
  const auto h = r.Sorun.HataMi();
  if (!h) return "not an error object: " + r.Sorun.Error();
  return std::to_string(h->Kod) + " " + h->Mesaj;
}

// The result, or the error in angle brackets, so a failed call shows why.
std::string sonucu(const Sonuclu<HamJSON>& r) { return r.Sorun ? "<" + r.Sorun.Error() + ">" : r.Deger; }

TEST(DenemeOrnek, HandshakeAndPingAreCallsLikeAnyOther) {
  Deneme d(ornek());
  EXPECT_EQ(sonucu(d.Cagir("zelmun/merhaba")), R"({"eklenti":"ornek","protokol":2})");
  EXPECT_EQ(sonucu(d.Cagir("zelmun/ping")), "{}");
  // The operation "merhaba" is not the handshake.
  EXPECT_EQ(sonucu(d.Cagir("merhaba")), R"({"ayar":"","mesaj":"merhaba","veri":""})");
}

TEST(DenemeOrnek, ATypedCallReadsTheResultStrictlyAndPassesTheCallsErrorsOn) {
  Deneme d(ornek());
  auto [t, err] = d.Cagir<deneme_test::Tanitim>("zelmun/merhaba");
  ASSERT_FALSE(err) << err.Error();
  EXPECT_EQ(t.eklenti, "ornek");
  EXPECT_EQ(t.protokol, 2);
  EXPECT_EQ(d.Cagir<deneme_test::YanlisTanitim>("zelmun/merhaba").Sorun.Error(),
            "sdk: result okunamadi: result.protokol: beklenen true ya da false, gelen 2");
  EXPECT_EQ(d.Cagir<deneme_test::Tanitim>("zelmun/ping").Sorun.Error(), "sdk: result okunamadi: result.eklenti: yok");
  auto [j, err2] = d.Cagir<nlohmann::json>("merhaba", R"({"a":1})");
  ASSERT_FALSE(err2) << err2.Error();
  EXPECT_EQ(j["veri"], R"({"a":1})");
  const auto h = d.Cagir<deneme_test::Tanitim>("yok").Sorun.HataMi();
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->Kod, KodIslemYok);
}

TEST(DenemeOrnek, MerhabaEchoesParamsByteForByteAndLogsOneLineEach) {
  struct Durum {
    std::string_view params;
    std::string_view sonuc;
  };
  const Durum durumlar[] = {
      {"", R"({"ayar":"","mesaj":"merhaba","veri":""})"},
      {R"({"a":1})", R"({"ayar":"","mesaj":"merhaba","veri":"{\"a\":1}"})"},
      // Inner spacing reaches the handler as written; outer spacing is not part of
      // the value.
      {R"({"a": 1})", R"({"ayar":"","mesaj":"merhaba","veri":"{\"a\": 1}"})"},
      {" \t[1, 2]\r\n", R"({"ayar":"","mesaj":"merhaba","veri":"[1, 2]"})"},
      {"null", R"({"ayar":"","mesaj":"merhaba","veri":"null"})"},
      {R"("<&>")", R"({"ayar":"","mesaj":"merhaba","veri":"\"\u003c\u0026\u003e\""})"},
  };
  Deneme d(ornek());
  for (const Durum& c : durumlar) {
    EXPECT_EQ(sonucu(d.Cagir("merhaba", c.params)), c.sonuc) << "params " << test::alinti(c.params);
  }
  EXPECT_EQ(d.Gunluk(), std::vector<std::string>(std::size(durumlar), "merhaba islemi cagrildi"));
}

TEST(DenemeOrnek, ParamsThatAreNotOneValueAreRefusedAndNothingIsSent) {
  Deneme d(ornek());
  for (std::string_view bozuk : {"{", "1 2", R"({"a":1}x)", "nul", "\"acik"}) {
    auto r = d.Cagir("merhaba", bozuk);
    EXPECT_EQ(r.Sorun, ErrCerceve) << test::alinti(bozuk) << ": " << sonucu(r);
    EXPECT_EQ(d.Bildir("merhaba", bozuk), ErrCerceve) << test::alinti(bozuk);
    EXPECT_EQ(d.AyarGonder(bozuk), ErrCerceve) << test::alinti(bozuk);
  }
  // Had any of them reached the plugin, its run would have ended on a bad frame.
  EXPECT_EQ(sonucu(d.Cagir("zelmun/ping")), "{}");
  EXPECT_THAT(d.Gunluk(), IsEmpty());
}

TEST(DenemeOrnek, PushedSettingsAreWhatLaterHandlersRead) {
  Deneme d(ornek());
  ASSERT_FALSE(d.AyarGonder(R"({"dil": "tr"})"));
  EXPECT_EQ(sonucu(d.Cagir("merhaba", "1")), R"({"ayar":"{\"dil\": \"tr\"}","mesaj":"merhaba","veri":"1"})");
  ASSERT_FALSE(d.AyarGonder("[]"));
  EXPECT_EQ(sonucu(d.Cagir("merhaba")), R"({"ayar":"[]","mesaj":"merhaba","veri":""})");
  // A push without params clears them.
  ASSERT_FALSE(d.AyarGonder(""));
  EXPECT_EQ(sonucu(d.Cagir("merhaba")), R"({"ayar":"","mesaj":"merhaba","veri":""})");
}

TEST(DenemeOrnek, ParcaChunksAreCollectedInOrderBeforeTheReplyReturns) {
  Deneme d(ornek());
  EXPECT_EQ(sonucu(d.Cagir("parca")), R"({"parcaId":"p1"})");
  const std::vector<GelenParca> p = d.Parcalar("p1");
  ASSERT_EQ(p.size(), 3u);
  std::string birlesik;
  for (std::size_t i = 0; i < p.size(); ++i) {
    EXPECT_EQ(p[i].Sira, static_cast<std::int64_t>(i));
    EXPECT_EQ(p[i].Toplam, 3);
    birlesik += p[i].Veri;
  }
  EXPECT_EQ(birlesik, R"({"sonuc":"dosya"})");
  EXPECT_THAT(d.Parcalar("p2"), IsEmpty());

  // A second run of the same stream name is appended after the first.
  EXPECT_EQ(sonucu(d.Cagir("parca")), R"({"parcaId":"p1"})");
  EXPECT_EQ(d.Parcalar("p1").size(), 6u);
  EXPECT_EQ(d.Parcalar("p1")[3].Veri, R"({"sonuc":")");
}

TEST(DenemeOnay, EachAnswerKindReachesTheHandlerAndCanChangeBetweenCalls) {
  struct Durum {
    const char* ad;
    OnayCevabi cevap;
    std::string beklenen;  // the result, or "code message" of the error reply
  };
  const Durum durumlar[] = {
      {"yes", OnayCevabi::Evet(), R"(result {"izin":true})"},
      {"no", OnayCevabi::Hayir(), R"(result {"izin":false})"},
      {"error", OnayCevabi::HataIle(-5, "reddedildi"), "-32000 rpc -5: reddedildi"},
      {"yes again", OnayCevabi::Evet(), R"(result {"izin":true})"},
  };
  Deneme d(ornek());
  for (const Durum& c : durumlar) {
    d.OnayCevabiAyarla(c.cevap);
    EXPECT_EQ(hatasi(d.Cagir("onay")), c.beklenen) << c.ad;
  }
  EXPECT_EQ(d.OnayTurleri(), std::vector<std::string>(std::size(durumlar), "demo"));
}

TEST(DenemeOnay, UnansweredRequestEndsWithTheTimeoutErrorAfterTheShortDeadline) {
  DenemeSecenekleri s;
  s.OnaySuresi = 100ms;
  s.Onay = OnayCevabi::Cevapsiz();
  Deneme d(ornek(), s);
  // Two, to show the deadline is the harness's each time and the plugin carries on.
  EXPECT_EQ(hatasi(d.Cagir("onay")), "-32000 sdk: zaman asimi");
  d.OnayCevabiAyarla(OnayCevabi::Evet());
  EXPECT_EQ(hatasi(d.Cagir("onay")), R"(result {"izin":true})");
  EXPECT_EQ(d.OnayTurleri(), (std::vector<std::string>{"demo", "demo"}));
}

TEST(DenemeOnay, TheDeadlineDefaultsToTheHarnessOwnAndIsGivenBackOnClose) {
  auto e = ornek();
  Eklenti::Ic& ic = Eklenti::Ic::Of(*e);
  ASSERT_EQ(ic.onaySuresi.load(), OnayBeklemeSuresi);
  {
    Deneme d(e);
    EXPECT_EQ(ic.onaySuresi.load(), DenemeSecenekleri().OnaySuresi);
    EXPECT_LT(DenemeSecenekleri().OnaySuresi, DenemeSecenekleri().CagriSuresi);
  }
  EXPECT_EQ(ic.onaySuresi.load(), OnayBeklemeSuresi);
}

TEST(DenemeOnay, OtherRequestsOfThePluginAreRefusedAsUnknown) {
  auto e = Yeni("istekci");
  e->Kayit("sor", [&e](Cagri& c) -> Sonuc {
    auto [sonuc, s] = EklentiIc::istekGonder(*e, c.Ctx.SureIle(10s), "baska/istek", nlohmann::json::object());
    if (s) return s;
    return Sonuc::Ham(sonuc);
  });
  Deneme d(e);
  EXPECT_EQ(hatasi(d.Cagir("sor")), "-32000 rpc -32601: islem desteklenmiyor");
  EXPECT_THAT(d.OnayTurleri(), IsEmpty());
}

TEST(DenemeHata, ErrorsReachTheCallAsTheHostSeesThem) {
  auto e = ornek();
  e->Kayit("hata", [](Cagri&) -> Sonuc { return Sorun::Yeni("bozuk girdi"); });
  e->Kayit("cokus", [](Cagri&) -> Sonuc { throw std::runtime_error("patladi"); });
  e->Kayit("ham", [](Cagri&) -> Sonuc { return Sonuc::Ham(R"({ "b" : [1, 2], "a" : null })"); });
  Deneme d(e);
  EXPECT_EQ(hatasi(d.Cagir("hata")), "-32000 bozuk girdi");
  EXPECT_EQ(hatasi(d.Cagir("cokus")), "-32000 islem cokustu: patladi");
  EXPECT_EQ(hatasi(d.Cagir("yok")), "-32601 islem desteklenmiyor");
  // The result as the plugin wrote it: compacted, members in the handler's order.
  EXPECT_EQ(hatasi(d.Cagir("ham")), R"(result {"b":[1,2],"a":null})");
  // The plugin lives on after the crash.
  EXPECT_EQ(sonucu(d.Cagir("zelmun/ping")), "{}");
}

TEST(DenemeHata, NoReplyInTimeIsTheHarnessTimeoutAndTheLateReplyIsDropped) {
  auto e = Yeni("yavas");
  std::latch birak(1);
  e->Kayit("bekle", [&birak](Cagri&) -> Sonuc {
    birak.wait();
    return nlohmann::json(1);
  });
  Deneme d(e);
  auto r = d.Cagir("bekle", {}, 20ms);
  EXPECT_EQ(r.Sorun, ErrZamanAsimi) << sonucu(r);
  EXPECT_FALSE(r.Sorun.HataMi());
  birak.count_down();
  // The next reply is this call's own, not the late one of the first.
  EXPECT_EQ(sonucu(d.Cagir("bekle")), "1");
}

TEST(DenemeGunluk, LinesAreCollectedUnderTheBudgetAndNotWrittenToStderr) {
  auto e = Yeni("gunlukcu");
  e->Kayit("yaz", [](Cagri& c) -> Sonuc {
    c.Gunlukle("sayi %d, metin %s", 7, "x");
    c.Gunlukle("iki\nsatir");
    c.Gunlukle("%s", std::string(70000, 'u'));  // over the budget: the notice instead
    c.Gunlukle("sonra");                          // past the budget: nothing
    return {};
  });
  test::StderrYakala yakala;
  {
    Deneme d(e);
    EXPECT_EQ(sonucu(d.Cagir("yaz")), "null");
    EXPECT_THAT(d.Gunluk(), ElementsAre("sayi 7, metin x", "iki\nsatir", butceNotu));
  }
  EXPECT_EQ(yakala.bitir(), "");
}

TEST(DenemeGunluk, AfterCloseThePluginLogsToStderrAgain) {
  auto e = ornek();
  test::StderrYakala yakala;
  Deneme d(e);
  EXPECT_EQ(sonucu(d.Cagir("zelmun/ping")), "{}");
  e->Gunlukle("icinde");
  EXPECT_EQ(d.Kapat(), ErrGirdiSonu);
  e->Gunlukle("disinda");
  EXPECT_EQ(yakala.bitir(), "disinda\n");
  EXPECT_THAT(d.Gunluk(), ElementsAre("icinde"));
}

TEST(DenemeEsZamanli, CallsFromSeveralThreadsEachGetTheirOwnReply) {
  constexpr int iplikSayisi = 6;
  constexpr int cagriSayisi = 25;
  Deneme d(ornek());
  std::vector<std::string> yanlislar[iplikSayisi];
  {
    std::vector<std::thread> iplikler;  // not jthread: libc++ 14 has none
    for (int t = 0; t < iplikSayisi; ++t) {
      iplikler.emplace_back([&d, &yanlislar, t] {
        for (int i = 0; i < cagriSayisi; ++i) {
          const std::string params = std::to_string(t * 1000 + i);
          const std::string beklenen = R"({"ayar":"","mesaj":"merhaba","veri":")" + params + R"("})";
          const std::string alinan = sonucu(d.Cagir("merhaba", params));
          if (alinan != beklenen) yanlislar[t].push_back(alinan + " for " + params);
          // Approvals and chunks in between, from every thread at once.
          if (i % 5 == 0 && sonucu(d.Cagir("onay")) != R"({"izin":true})") yanlislar[t].push_back("onay");
          if (i % 5 == 1 && sonucu(d.Cagir("parca")) != R"({"parcaId":"p1"})") yanlislar[t].push_back("parca");
        }
      });
    }
    for (std::thread& t : iplikler) t.join();
  }
  for (int t = 0; t < iplikSayisi; ++t) EXPECT_THAT(yanlislar[t], IsEmpty()) << "thread " << t;
  EXPECT_EQ(d.Gunluk().size(), static_cast<std::size_t>(iplikSayisi * cagriSayisi));
  EXPECT_EQ(d.OnayTurleri().size(), static_cast<std::size_t>(iplikSayisi * cagriSayisi / 5));
  EXPECT_EQ(d.Parcalar("p1").size(), static_cast<std::size_t>(3 * iplikSayisi * cagriSayisi / 5));
}

TEST(DenemeKapanis, CloseWaitsForHandlersAndTheirRepliesStillArrive) {
  DenemeSecenekleri s;
  s.OnaySuresi = 100ms;
  s.Onay = OnayCevabi::Cevapsiz();
  auto e = ornek();
  Deneme d(e, s);
  // A notification runs its handler but gets no reply: only the close shows it done.
  ASSERT_FALSE(d.Bildir("parca"));
  Sonuclu<HamJSON> onay;
  std::thread cagiran([&] { onay = d.Cagir("onay"); });
  for (int i = 0; i < 1000 && d.OnayTurleri().empty(); ++i) std::this_thread::sleep_for(10ms);
  ASSERT_THAT(d.OnayTurleri(), ElementsAre("demo"));

  // The approval can no longer be answered once the input is closed; the handler
  // waits out the short deadline, and its reply still reaches the waiting call.
  EXPECT_EQ(d.Kapat(), ErrGirdiSonu);
  cagiran.join();
  EXPECT_EQ(hatasi(onay), "-32000 sdk: zaman asimi");
  EXPECT_EQ(d.Parcalar("p1").size(), 3u);

  EXPECT_EQ(d.Kapat(), ErrGirdiSonu);
  EXPECT_EQ(d.Cagir("zelmun/ping").Sorun, ErrGirdiSonu);
  EXPECT_EQ(d.Bildir("parca"), ErrGirdiSonu);
  EXPECT_EQ(d.AyarGonder("{}"), ErrGirdiSonu);
  EXPECT_EQ(EklentiIc::gorevSayisi(*e), 0);
}

TEST(DenemeKapanis, APluginObjectCanBeDrivenAgainByANewHarness) {
  auto e = ornek();
  {
    Deneme d(e);
    ASSERT_FALSE(d.AyarGonder(R"({"k":1})"));
    EXPECT_EQ(sonucu(d.Cagir("zelmun/ping")), "{}");
  }
  Deneme d(e);
  // Settings belong to the plugin object and outlive the harness.
  EXPECT_EQ(sonucu(d.Cagir("merhaba")), R"({"ayar":"{\"k\":1}","mesaj":"merhaba","veri":""})");
  EXPECT_THAT(d.Gunluk(), ElementsAre("merhaba islemi cagrildi"));
}

}  // namespace
}  // namespace zelmun::sdk
