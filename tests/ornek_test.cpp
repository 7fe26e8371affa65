// The example plugin run as a real process: its frames byte for byte, its standard
// error, and how it ends.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <deque>
#include <set>
#include <string>
#include <vector>

#include "yardimci.h"
#include "zelmun/konak/konak.h"

namespace zelmun::konak {
namespace {

using namespace std::chrono_literals;
using sdk::test::cerceveMetni;

// Never reached when the plugin behaves; keeps a test bounded when it does not.
constexpr auto uzun = 10s;

constexpr std::string_view merhabaSatiri = "merhaba islemi cagrildi\n";
constexpr std::string_view butceNotu = "sdk: gunluk butcesi asildi, sonraki satirlar yazilmayacak\n";

std::unique_ptr<Konak> ornekBaslat() {
  Secenekler s;
  s.Komut = {ZELMUN_ORNEK};
  s.CerceveKuyrugu = true;
  s.HamBayt = true;
  auto [k, err] = Konak::Baslat(std::move(s));
  EXPECT_FALSE(err) << err.Error();
  return std::move(k);
}

// The three chunks of "parca", frame by frame, and its reply to id 2.
std::string parcaCercevesi(int sira) {
  static constexpr std::string_view govdeler[] = {
      R"({"jsonrpc":"2.0","method":"zelmun/parca","params":{"id":"p1","sira":0,"toplam":3,"veri":"{\"sonuc\":\""}})",
      R"({"jsonrpc":"2.0","method":"zelmun/parca","params":{"id":"p1","sira":1,"toplam":3,"veri":"dosya"}})",
      R"({"jsonrpc":"2.0","method":"zelmun/parca","params":{"id":"p1","sira":2,"toplam":3,"veri":"\"}"}})",
  };
  return cerceveMetni(govdeler[sira]);
}
constexpr std::string_view parcaYaniti = R"({"jsonrpc":"2.0","id":2,"result":{"parcaId":"p1"}})";

class Ornek : public ::testing::Test {
 protected:
  void SetUp() override {
    k = ornekBaslat();
    ASSERT_NE(k, nullptr);
  }

  // The next frame exactly as the plugin wrote it, or the error in angle brackets.
  std::string sonraki() {
    auto [g, err] = k->SonrakiCerceve(uzun);
    return err ? "<" + err.Error() + ">" : g.Bayt;
  }
  void gonder(std::string_view govde) { ASSERT_FALSE(k->GovdeGonder(govde)); }
  // Ends the plugin's input: its output must end there, with no frame still to come,
  // and the process must exit with status 0.
  void bitir() {
    ASSERT_FALSE(k->GirdiyiKapat());
    auto [g, err] = k->SonrakiCerceve(uzun);
    EXPECT_EQ(err, sdk::ErrGirdiSonu) << "frame: " << g.Bayt << " error: " << err.Error();
    EXPECT_EQ(k->Bekle(uzun).Deger, (Cikis{0, 0}));
  }
  // Every line of standard error until it ends.
  std::vector<std::string> stderrSatirlari() {
    std::vector<std::string> v;
    for (;;) {
      auto [satir, err] = k->StderrSatiri(uzun);
      if (err) {
        EXPECT_EQ(err, sdk::ErrGirdiSonu) << err.Error();
        return v;
      }
      v.push_back(std::move(satir));
    }
  }

  std::unique_ptr<Konak> k;
};

// --- The worked exchanges ----------------------------------------------------------

TEST_F(Ornek, HandshakeThenParcaByteForByte) {
  gonder(R"({"jsonrpc":"2.0","id":1,"method":"zelmun/merhaba"})");
  EXPECT_EQ(sonraki(), cerceveMetni(R"({"jsonrpc":"2.0","id":1,"result":{"eklenti":"ornek","protokol":2}})"));
  gonder(R"({"jsonrpc":"2.0","id":2,"method":"parca"})");
  EXPECT_EQ(sonraki(), parcaCercevesi(0));
  EXPECT_EQ(sonraki(), parcaCercevesi(1));
  EXPECT_EQ(sonraki(), parcaCercevesi(2));
  EXPECT_EQ(sonraki(), cerceveMetni(parcaYaniti));
  bitir();
  EXPECT_THAT(stderrSatirlari(), ::testing::IsEmpty());
}

TEST_F(Ornek, MerhabaWithParamsByteForByte) {
  gonder(R"({"jsonrpc":"2.0","id":3,"method":"merhaba","params":{"a":1}})");
  EXPECT_EQ(sonraki(), cerceveMetni(R"({"jsonrpc":"2.0","id":3,"result":{"ayar":"","mesaj":"merhaba","veri":"{\"a\":1}"}})"));
  bitir();
  EXPECT_THAT(stderrSatirlari(), ::testing::ElementsAre(merhabaSatiri));
}

TEST_F(Ornek, OnayByteForByte) {
  gonder(R"({"jsonrpc":"2.0","id":4,"method":"onay"})");
  EXPECT_EQ(sonraki(), cerceveMetni(R"({"jsonrpc":"2.0","id":1,"method":"onay.iste","params":{"tur":"demo"}})"));
  gonder(R"({"jsonrpc":"2.0","id":1,"result":{"izin":true}})");
  EXPECT_EQ(sonraki(), cerceveMetni(R"({"jsonrpc":"2.0","id":4,"result":{"izin":true}})"));
  bitir();
}

// --- Through the process -------------------------------------------------------------

TEST_F(Ornek, InputEndingRightAfterParcaStillGetsAllFourFrames) {
  gonder(R"({"jsonrpc":"2.0","id":2,"method":"parca"})");
  ASSERT_FALSE(k->GirdiyiKapat());
  EXPECT_EQ(sonraki(), parcaCercevesi(0));
  EXPECT_EQ(sonraki(), parcaCercevesi(1));
  EXPECT_EQ(sonraki(), parcaCercevesi(2));
  EXPECT_EQ(sonraki(), cerceveMetni(parcaYaniti));
  bitir();
}

TEST_F(Ornek, OperationsCalledAsNotificationsRunButGetNoReply) {
  gonder(R"({"jsonrpc":"2.0","method":"parca"})");
  EXPECT_EQ(sonraki(), parcaCercevesi(0));
  EXPECT_EQ(sonraki(), parcaCercevesi(1));
  EXPECT_EQ(sonraki(), parcaCercevesi(2));
  gonder(R"({"jsonrpc":"2.0","method":"onay"})");
  EXPECT_EQ(sonraki(), cerceveMetni(R"({"jsonrpc":"2.0","id":1,"method":"onay.iste","params":{"tur":"demo"}})"));
  gonder(R"({"jsonrpc":"2.0","id":1,"result":{"izin":true}})");
  bitir();  // the plugin waits for both handlers before it ends: a reply would show here
}

TEST_F(Ornek, MerhabaEchoesParamsExactlyAsWritten) {
  const struct {
    const char* istek;
    const char* yanit;
  } durumlar[] = {
      {R"({"jsonrpc":"2.0","id":1,"method":"merhaba","params":null})",
       R"({"jsonrpc":"2.0","id":1,"result":{"ayar":"","mesaj":"merhaba","veri":"null"}})"},
      {R"({"jsonrpc":"2.0","id":2,"method":"merhaba"})",
       R"({"jsonrpc":"2.0","id":2,"result":{"ayar":"","mesaj":"merhaba","veri":""}})"},
      {R"({"jsonrpc":"2.0","id":3,"method":"merhaba","params":{"a": 1}})",
       R"({"jsonrpc":"2.0","id":3,"result":{"ayar":"","mesaj":"merhaba","veri":"{\"a\": 1}"}})"},
  };
  for (const auto& d : durumlar) {
    SCOPED_TRACE(d.istek);
    gonder(d.istek);
    EXPECT_EQ(sonraki(), cerceveMetni(d.yanit));
  }
  bitir();
}

TEST_F(Ornek, PushedSettingsComeBackInAyarUntilAnEmptyPush) {
  gonder(R"({"jsonrpc":"2.0","method":"zelmun/ayar","params":{"tema": "koyu","n":[1, 2]}})");
  gonder(R"({"jsonrpc":"2.0","id":1,"method":"merhaba"})");
  EXPECT_EQ(sonraki(), cerceveMetni(R"({"jsonrpc":"2.0","id":1,"result":{"ayar":"{\"tema\": \"koyu\",\"n\":[1, 2]}","mesaj":"merhaba","veri":""}})"));
  // A push is never answered, not even when it carries an id.
  gonder(R"({"jsonrpc":"2.0","id":7,"method":"zelmun/ayar"})");
  gonder(R"({"jsonrpc":"2.0","id":2,"method":"merhaba"})");
  EXPECT_EQ(sonraki(), cerceveMetni(R"({"jsonrpc":"2.0","id":2,"result":{"ayar":"","mesaj":"merhaba","veri":""}})"));
  bitir();
}

TEST_F(Ornek, TheLogBudgetEndsWithOneNoticeWhileEveryReplyIsSent) {
  // 2730 lines of 24 bytes fit in 65536; call 2731 writes the notice; later ones nothing.
  constexpr int cagrilar = 2733;
  constexpr std::size_t enCok = 64;  // in flight at once, so the plugin's tasks stay few
  std::deque<Yanit> yolda;
  int yanitlar = 0;
  auto birBekle = [&] {
    auto [m, err] = yolda.front().Bekle(uzun);
    ASSERT_FALSE(err) << err.Error();
    EXPECT_EQ(m.Id, yolda.front().Id());
    EXPECT_EQ(m.Result, R"({"ayar":"","mesaj":"merhaba","veri":""})");
    EXPECT_EQ(m.Error, nullptr);
    yolda.pop_front();
    ++yanitlar;
  };
  for (int i = 0; i < cagrilar; ++i) {
    auto [c, err] = k->Iste("merhaba");
    ASSERT_FALSE(err) << err.Error();
    yolda.push_back(c);
    if (yolda.size() == enCok) birBekle();
  }
  while (!yolda.empty()) birBekle();
  EXPECT_EQ(yanitlar, cagrilar);

  ASSERT_FALSE(k->GirdiyiKapat());
  EXPECT_EQ(k->Bekle(uzun).Deger, (Cikis{0, 0}));
  const std::vector<std::string> satirlar = stderrSatirlari();
  ASSERT_EQ(satirlar.size(), 2731u);
  for (std::size_t i = 0; i < 2730; ++i) ASSERT_EQ(satirlar[i], merhabaSatiri) << "line " << i;
  EXPECT_EQ(satirlar[2730], butceNotu);
  EXPECT_EQ(butceNotu.size(), 58u);
}

TEST(OrnekBozukCerceve, ABadFrameEndsThePluginWithStatusZeroAndNothingWritten) {
  const std::string ping = cerceveMetni(R"({"jsonrpc":"2.0","id":1,"method":"zelmun/ping"})");
  const struct {
    const char* ad;
    std::string bayt;
    bool girdiyiKapat;  // only a frame cut short needs the end of input to be seen
  } durumlar[] = {
      {"length zero", "Content-Length: 0\r\n\r\n", false},
      {"length not a number", "Content-Length: 36abc\r\n\r\n{\"jsonrpc\":\"2.0\",\"id\":2,\"result\":{}}", false},
      {"blank line before any length", "\r\n", false},
      {"length over the limit", "Content-Length: 4194305\r\n\r\n", false},
      {"header line of 1025 bytes", "X-Dolgu: " + std::string(1025 - 11, 'a') + "\r\n", false},
      {"body not an object", cerceveMetni("[1]"), false},
      {"member of the wrong kind", cerceveMetni(R"({"method":5})"), false},
      {"body cut short by the end of input", "Content-Length: 60\r\n\r\n{\"jsonrpc\":\"2.0\"", true},
  };
  for (const auto& d : durumlar) {
    SCOPED_TRACE(d.ad);
    auto k = ornekBaslat();
    ASSERT_NE(k, nullptr);
    // The ping after the bad frame is never read, so never answered.
    ASSERT_FALSE(k->HamGonder(d.bayt + (d.girdiyiKapat ? "" : ping)));
    if (d.girdiyiKapat) {
      ASSERT_FALSE(k->GirdiyiKapat());
    }
    EXPECT_EQ(k->Bekle(uzun).Deger, (Cikis{0, 0}));
    EXPECT_EQ(k->SonrakiCerceve(uzun).Sorun, sdk::ErrGirdiSonu);
    EXPECT_EQ(k->AlinanBayt(), 0u);
    EXPECT_EQ(k->StderrSatiri(uzun).Sorun, sdk::ErrGirdiSonu);
  }
}

TEST_F(Ornek, AHostThatStopsReadingDoesNotEndThePlugin) {
  ASSERT_FALSE(k->CiktiyiKapat());
  // Every frame the plugin writes from here on fails; it goes on reading regardless,
  // as its log lines show.
  gonder(R"({"jsonrpc":"2.0","id":1,"method":"merhaba"})");
  EXPECT_EQ(k->StderrSatiri(uzun).Deger, merhabaSatiri);
  gonder(R"({"jsonrpc":"2.0","id":2,"method":"parca"})");
  gonder(R"({"jsonrpc":"2.0","id":3,"method":"zelmun/ping"})");
  gonder(R"({"jsonrpc":"2.0","id":4,"method":"merhaba"})");
  EXPECT_EQ(k->StderrSatiri(uzun).Deger, merhabaSatiri);
  ASSERT_FALSE(k->GirdiyiKapat());
  // Not killed by a signal: every failed write happened before this normal exit.
  EXPECT_EQ(k->Bekle(uzun).Deger, (Cikis{0, 0}));
}

TEST_F(Ornek, FiveApprovalsWaitingHoldAllFourSlots) {
  std::vector<Yanit> cevaplar;
  for (int i = 0; i < 5; ++i) {
    auto [c, err] = k->Iste("onay");
    ASSERT_FALSE(err) << err.Error();
    cevaplar.push_back(c);
  }
  auto onayIstegi = [&]() -> std::string {
    auto [g, err] = k->SonrakiCerceve(uzun);
    if (err) return "<" + err.Error() + ">";
    EXPECT_EQ(g.Mesaj.Method, "onay.iste");
    EXPECT_EQ(g.Mesaj.Params, R"({"tur":"demo"})");
    return g.Mesaj.Id;
  };
  std::vector<std::string> istekler;
  for (int i = 0; i < 4; ++i) istekler.push_back(onayIstegi());
  // The fifth operation has no slot while four wait for the host.
  auto [fazla, err] = k->SonrakiCerceve(200ms);
  EXPECT_EQ(err, ErrZamanAsimi) << "frame: " << fazla.Bayt;

  ASSERT_FALSE(k->Yanitla(istekler[0], R"({"izin":true})"));
  // A slot frees: the answered operation replies and the fifth asks in turn.
  std::string besinci;
  int yanit = 0;
  for (int i = 0; i < 2; ++i) {
    auto [g, err2] = k->SonrakiCerceve(uzun);
    ASSERT_FALSE(err2) << err2.Error();
    if (g.Mesaj.Method == "onay.iste") {
      besinci = g.Mesaj.Id;
    } else {
      EXPECT_EQ(g.Mesaj.Result, R"({"izin":true})");
      ++yanit;
    }
  }
  EXPECT_EQ(yanit, 1);
  ASSERT_FALSE(besinci.empty());
  istekler.push_back(besinci);
  EXPECT_EQ(std::set<std::string>(istekler.begin(), istekler.end()).size(), 5u) << "ids are never reused";

  for (std::size_t i = 1; i < istekler.size(); ++i) ASSERT_FALSE(k->Yanitla(istekler[i], R"({"izin":false})"));
  int evet = 0;
  for (Yanit& c : cevaplar) {
    auto [m, err3] = c.Bekle(uzun);
    ASSERT_FALSE(err3) << err3.Error();
    evet += m.Result == R"({"izin":true})";
    EXPECT_TRUE(m.Result == R"({"izin":true})" || m.Result == R"({"izin":false})") << m.Result;
  }
  EXPECT_EQ(evet, 1);
  for (int i = 0; i < 4; ++i) ASSERT_FALSE(k->SonrakiCerceve(uzun).Sorun);  // the other replies
  bitir();
}

}  // namespace
}  // namespace zelmun::konak
