// The host library's post-mortem record: the last frames and the requests in flight.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>
#include <string>

#include "yardimci.h"
#include "zelmun/konak/konak.h"

namespace zelmun::konak {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using sdk::test::cerceveMetni;

constexpr auto uzun = 10s;

TEST(KonakGecmis, KeepsTheLastFramesAndTheCallsInFlightAfterThePluginDies) {
  std::promise<OnayIstegi> onay;
  Secenekler s;
  s.Komut = {ZELMUN_ORNEK};
  s.GecmisSayisi = 3;
  s.KapanisSuresi = 0s;
  s.Onay = [&onay](OnayIstegi o) { onay.set_value(std::move(o)); };  // held, never answered
  auto [k, err] = Konak::Baslat(std::move(s));
  ASSERT_FALSE(err) << err.Error();
  ASSERT_FALSE(k->ElSikis(uzun).Sorun);
  auto [yanit, err2] = k->Cagir("merhaba", R"({"a":1})", uzun);
  ASSERT_FALSE(err2) << err2.Error();
  auto [cevap, err3] = k->Iste("onay");
  ASSERT_FALSE(err3) << err3.Error();
  auto gelen = onay.get_future();
  ASSERT_EQ(gelen.wait_for(uzun), std::future_status::ready);
  const OnayIstegi istek = gelen.get();  // the plugin's request is read: its call is in flight

  ASSERT_FALSE(k->Oldur());
  ASSERT_FALSE(k->Bekle(uzun).Sorun);

  // Of handshake, call, reply, "onay" and the plugin's approval request, the last three.
  const auto cerceveler = k->SonCerceveler();
  ASSERT_EQ(cerceveler.size(), 3u);
  EXPECT_EQ(cerceveler[0].Yon, Yon::Gelen);
  EXPECT_THAT(cerceveler[0].Cerceve, HasSubstr(R"("mesaj":"merhaba")"));
  EXPECT_EQ(cerceveler[1].Yon, Yon::Giden);
  EXPECT_EQ(cerceveler[1].Cerceve, cerceveMetni(R"({"jsonrpc":"2.0","id":3,"method":"onay"})"));
  EXPECT_EQ(cerceveler[1].Bayt, cerceveler[1].Cerceve.size());
  EXPECT_EQ(cerceveler[2].Yon, Yon::Gelen);
  EXPECT_THAT(cerceveler[2].Cerceve, HasSubstr(R"("method":"onay.iste")"));
  EXPECT_LE(cerceveler[0].An, cerceveler[2].An);

  // The handshake and "merhaba" were answered; "onay" never was.
  const auto surenler = k->SurenCagrilar();
  ASSERT_EQ(surenler.size(), 1u);
  EXPECT_EQ(surenler[0].Id, "3");
  EXPECT_EQ(surenler[0].Method, "onay");
  EXPECT_GE(surenler[0].Yas, Sure::zero());
}

TEST(KonakGecmis, CutsLongFramesAndListsCallsOldestFirst) {
  Secenekler s;
  // Reads everything and answers nothing; the shell keeps the output open meanwhile.
  s.Komut = {"/bin/sh", "-c", "cat >/dev/null; exit 0"};
  s.GecmisSayisi = 8;
  s.KapanisSuresi = 0s;
  auto [k, err] = Konak::Baslat(std::move(s));
  ASSERT_FALSE(err) << err.Error();
  const std::string uzunMetin(MaksGecmisCerceveBayti, 'x');
  ASSERT_FALSE(k->Iste("ilk", '"' + uzunMetin + '"').Sorun);
  std::vector<Istek> toplu = {{"ikinci", ""}, {"ucuncu", "[1]"}};
  const auto hepsi = k->IsteHepsi(toplu);
  ASSERT_FALSE(hepsi.Sorun) << hepsi.Sorun.Error();
  ASSERT_FALSE(k->Bildir("bildirim"));  // no id: nothing to wait for
  ASSERT_FALSE(k->Yanitla("99", "true"));  // a reply of the host's: not a call

  const auto cerceveler = k->SonCerceveler();
  ASSERT_EQ(cerceveler.size(), 5u);
  EXPECT_EQ(cerceveler[0].Cerceve.size(), MaksGecmisCerceveBayti);
  EXPECT_GT(cerceveler[0].Bayt, MaksGecmisCerceveBayti);
  EXPECT_EQ(cerceveler[2].Cerceve, cerceveMetni(R"({"jsonrpc":"2.0","id":3,"method":"ucuncu","params":[1]})"));

  const auto surenler = k->SurenCagrilar();
  ASSERT_EQ(surenler.size(), 3u);
  EXPECT_EQ(surenler[0].Method, "ilk");
  EXPECT_EQ(surenler[1].Id, "2");
  EXPECT_EQ(surenler[2].Method, "ucuncu");
}

TEST(KonakGecmis, IsEmptyWhenNotAskedFor) {
  Secenekler s;
  s.Komut = {ZELMUN_ORNEK};
  auto [k, err] = Konak::Baslat(std::move(s));
  ASSERT_FALSE(err) << err.Error();
  ASSERT_FALSE(k->ElSikis(uzun).Sorun);
  EXPECT_TRUE(k->SonCerceveler().empty());
  EXPECT_TRUE(k->SurenCagrilar().empty());
}

}  // namespace
}  // namespace zelmun::konak
