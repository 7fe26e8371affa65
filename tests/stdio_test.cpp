// A plugin run on its standard streams: stray prints land on stderr and the frames
// stay intact, children read nothing of the protocol, closed standard descriptors
// are filled, and the exit status and closing line say how the run ended.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "yardimci.h"
#include "zelmun/konak/konak.h"

namespace zelmun::konak {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::UnorderedElementsAre;

constexpr auto uzun = 10s;

std::unique_ptr<Konak> baslat(std::vector<std::string> komut) {
  Secenekler s;
  s.Komut = std::move(komut);
  s.CerceveKuyrugu = true;
  s.HamBayt = true;
  auto [k, err] = Konak::Baslat(std::move(s));
  EXPECT_FALSE(err) << err.Error();
  return std::move(k);
}

// Every line of the plugin's standard error, up to its end.
std::vector<std::string> stderrSatirlari(Konak& k) {
  std::vector<std::string> satirlar;
  for (;;) {
    auto [satir, err] = k.StderrSatiri(uzun);
    if (err) break;
    satirlar.push_back(std::move(satir));
  }
  return satirlar;
}

TEST(StdioIleCalistir, PrintsFromAHandlerGoToStderrAndTheReplyIsIntact) {
  auto k = baslat({ZELMUN_YAZAN});
  ASSERT_NE(k, nullptr);
  ASSERT_FALSE(k->GovdeGonder(R"({"jsonrpc":"2.0","id":1,"method":"yaz"})"));
  auto [g, err] = k->SonrakiCerceve(uzun);
  ASSERT_FALSE(err) << err.Error();
  EXPECT_EQ(g.Bayt, sdk::test::cerceveMetni(R"({"jsonrpc":"2.0","id":1,"result":{"tamam":true}})"));
  ASSERT_FALSE(k->GirdiyiKapat());
  // The output ends with the run, and nothing else was written on it.
  EXPECT_EQ(k->SonrakiCerceve(uzun).Sorun, sdk::ErrGirdiSonu);
  EXPECT_EQ(k->Bekle(uzun).Deger, (Cikis{0, 0}));
  EXPECT_THAT(stderrSatirlari(*k), ElementsAre("cout ile\n", "printf ile\n", "write ile\n"));
}

TEST(StdioIleCalistir, AChildOfAHandlerReadsNothingOfTheProtocol) {
  // The handler's child (`head -c 30`) reads the stdin it inherits while the ping
  // after its request is on the way: it must find nothing there, and the ping must
  // reach the plugin whole.
  auto k = baslat({ZELMUN_YAZAN});
  ASSERT_NE(k, nullptr);
  ASSERT_FALSE(k->GovdeGonder(R"({"jsonrpc":"2.0","id":1,"method":"cocuk"})"));
  ASSERT_FALSE(k->GovdeGonder(R"({"jsonrpc":"2.0","id":2,"method":"zelmun/ping"})"));
  std::vector<std::string> gelen;
  for (int i = 0; i < 2; ++i) {
    auto [g, err] = k->SonrakiCerceve(uzun);
    ASSERT_FALSE(err) << err.Error();
    gelen.push_back(std::move(g.Bayt));
  }
  EXPECT_THAT(gelen, UnorderedElementsAre(
                         sdk::test::cerceveMetni(R"({"jsonrpc":"2.0","id":1,"result":{"okunan":""}})"),
                         sdk::test::cerceveMetni(R"({"jsonrpc":"2.0","id":2,"result":{}})")));
  ASSERT_FALSE(k->GirdiyiKapat());
  EXPECT_EQ(k->Bekle(uzun).Deger, (Cikis{0, 0}));
}

TEST(StdioIleCalistir, StartsWithStderrClosedAndKeepsFd2FromFilesOpenedLater) {
  // As `plugin 2>&-`: fd 2 is filled before anything else is opened, so a file the
  // handler opens gets a number above 2 and no log line can land in it.
  auto k = baslat({ZELMUN_YAZAN, "2kapali"});
  ASSERT_NE(k, nullptr);
  ASSERT_FALSE(k->GovdeGonder(R"({"jsonrpc":"2.0","id":1,"method":"ac"})"));
  auto [g, err] = k->SonrakiCerceve(uzun);
  ASSERT_FALSE(err) << err.Error();
  ASSERT_FALSE(g.Mesaj.Result.empty()) << g.Bayt;
  const auto fd = nlohmann::json::parse(g.Mesaj.Result).at("fd").get<int>();
  EXPECT_GT(fd, 2);
  // The other handlers work as usual; what they print goes nowhere.
  ASSERT_FALSE(k->GovdeGonder(R"({"jsonrpc":"2.0","id":2,"method":"yaz"})"));
  auto [y, yerr] = k->SonrakiCerceve(uzun);
  ASSERT_FALSE(yerr) << yerr.Error();
  EXPECT_EQ(y.Bayt, sdk::test::cerceveMetni(R"({"jsonrpc":"2.0","id":2,"result":{"tamam":true}})"));
  ASSERT_FALSE(k->GirdiyiKapat());
  EXPECT_EQ(k->Bekle(uzun).Deger, (Cikis{0, 0}));
  EXPECT_THAT(stderrSatirlari(*k), ElementsAre());
}

TEST(StdioIleCalistir, AnUncleanEndIsANonZeroStatusWithOneLineSayingWhy) {
  struct Durum {
    std::vector<std::string> komut;
    std::vector<std::string> satirlar;
  };
  const Durum durumlar[] = {
      {{ZELMUN_YAZAN}, {"eklenti yazan durdu: sdk: gecersiz cerceve\n"}},
      {{ZELMUN_YAZAN, "sessiz"}, {}},
  };
  for (const Durum& d : durumlar) {
    SCOPED_TRACE(d.komut.size());
    auto k = baslat(d.komut);
    ASSERT_NE(k, nullptr);
    ASSERT_FALSE(k->HamGonder("Content-Length: x\r\n\r\n"));
    EXPECT_EQ(k->Bekle(uzun).Deger, (Cikis{1, 0}));
    EXPECT_EQ(stderrSatirlari(*k), d.satirlar);
  }
}

}  // namespace
}  // namespace zelmun::konak
