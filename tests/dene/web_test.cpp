// The web inspector's pieces with logic of their own: the address, the key, the request checks, the state.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <string>

#include "web/adres.h"
#include "web/gozlem.h"
#include "yardimci.h"
#include "zelmun/sdk/cozucu.h"

namespace zelmun::dene::web {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using sdk::test::cerceveMetni;

// A frame handed to the inspector as the host library hands it: with its message.
template <class... Zaman>
void cerceveVer(Gozlem& g, konak::Yon yon, std::string_view c, Zaman... zaman) {
  sdk::Mesaj m;
  const bool var = !sdk::CerceveCoz(c, m);
  g.Cerceve(yon, c, var ? &m : nullptr, zaman...);
}

TEST(WebAdres, TakesLoopbackAddressesOnly) {
  struct Durum {
    const char* metin;
    bool kabul;
    const char* ip;
    int port;
  };
  const Durum durumlar[] = {
      {"127.0.0.1:0", true, "127.0.0.1", 0},
      {"127.1.2.3:8080", true, "127.1.2.3", 8080},
      {"[::1]:65535", true, "::1", 65535},
      // Other spellings of ::1 are kept in the one form a browser sends back.
      {"[0:0:0:0:0:0:0:1]:0", true, "::1", 0},
      {"[0000:0000:0000:0000:0000:0000:0000:0001]:0", true, "::1", 0},
      {"[0::1]:0", true, "::1", 0},
      {"[::0001]:0", true, "::1", 0},
      {"[0:0::0:1]:0", true, "::1", 0},
      {"[::0.0.0.1]:0", true, "::1", 0},
      // IPv4 has one spelling only: no leading zeros, no short or hex forms.
      {"127.000.000.001:0", false, "", 0},
      {"127.1:0", false, "", 0},
      {"0x7f.0.0.1:0", false, "", 0},
      {"0.0.0.0:0", false, "", 0},
      {"192.168.1.10:80", false, "", 0},
      {"128.0.0.1:80", false, "", 0},
      {"[::]:0", false, "", 0},
      {"[::ffff:127.0.0.1]:0", false, "", 0},  // loopback only through an IPv4 socket
      {"localhost:80", false, "", 0},
      {"127.0.0.1", false, "", 0},
      {"127.0.0.1:65536", false, "", 0},
      {"127.0.0.1:-1", false, "", 0},
      {"127.0.0.1:8o", false, "", 0},
      {"::1:80", false, "", 0},
  };
  for (const Durum& d : durumlar) {
    std::string hata;
    const auto a = AdresOku(d.metin, hata);
    EXPECT_EQ(a.has_value(), d.kabul) << d.metin;
    if (a) {
      EXPECT_EQ(a->ip, d.ip);
      EXPECT_EQ(a->port, d.port);
    } else {
      EXPECT_THAT(hata, HasSubstr("--web")) << d.metin;
    }
  }
  std::string hata;
  (void)AdresOku("10.0.0.1:80", hata);
  EXPECT_THAT(hata, HasSubstr("not a loopback address"));
}

// Browsers send `Host` in canonical form whatever the address was typed as: the page
// at the printed address must be served.
TEST(WebAdres, ALongFormServesTheBrowsersHost) {
  for (const char* yazilan : {"[::1]:0", "[0:0:0:0:0:0:0:1]:0", "[0000:0000:0000:0000:0000:0000:0000:0001]:0",
                              "[::0.0.0.1]:0"}) {
    std::string hata;
    const auto a = AdresOku(yazilan, hata);
    ASSERT_TRUE(a) << yazilan << ": " << hata;
    EXPECT_EQ(a->HostMetni(4000), "[::1]:4000") << yazilan;
    EXPECT_EQ(IstekDenetle({"k", "[::1]:4000", "http://[::1]:4000"}, *a, 4000, "k"), 0) << yazilan;
  }
}

TEST(WebAnahtar, IsFreshEachTimeAndUrlSafe) {
  std::set<std::string> goruldu;
  for (int i = 0; i < 8; ++i) {
    const std::string k = AnahtarUret();
    ASSERT_EQ(k.size(), 43u);
    EXPECT_EQ(k.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_-"), std::string::npos);
    EXPECT_TRUE(goruldu.insert(k).second);
  }
}

TEST(WebIstekDenetle, KeyHostAndOrigin) {
  std::string hata;
  const Adres a4 = *AdresOku("127.0.0.1:0", hata);
  const Adres a6 = *AdresOku("[::1]:0", hata);
  const std::string k = "anahtar";
  using O = std::optional<std::string_view>;
  struct Durum {
    const Adres* adres;
    O anahtar, host, origin;
    int beklenen;
  };
  const Durum durumlar[] = {
      {&a4, "anahtar", "127.0.0.1:4000", O{}, 0},
      {&a4, "anahtar", "localhost:4000", O{}, 0},
      {&a4, "anahtar", "127.0.0.1:4000", "http://127.0.0.1:4000", 0},
      {&a4, "anahtar", "localhost:4000", "http://localhost:4000", 0},
      {&a6, "anahtar", "[::1]:4000", "http://[::1]:4000", 0},
      {&a4, O{}, "127.0.0.1:4000", O{}, 401},
      {&a4, "anahtaR", "127.0.0.1:4000", O{}, 403},
      {&a4, "", "127.0.0.1:4000", O{}, 403},
      {&a4, "anahtar2", "127.0.0.1:4000", O{}, 403},
      {&a4, "anahtar", O{}, O{}, 403},
      {&a4, "anahtar", "evil.example:4000", O{}, 403},  // DNS rebinding
      {&a4, "anahtar", "127.0.0.1:4001", O{}, 403},
      {&a4, "anahtar", "127.0.0.1", O{}, 403},
      {&a4, "anahtar", "[::1]:4000", O{}, 403},
      {&a4, "anahtar", "127.0.0.1:4000", "http://evil.example", 403},
      {&a4, "anahtar", "127.0.0.1:4000", "null", 403},
      {&a4, "anahtar", "127.0.0.1:4000", "http://localhost:4000", 403},  // another origin than the page's
      {&a4, "anahtar", "127.0.0.1:4000", "https://127.0.0.1:4000", 403},
      {&a4, O{}, "evil.example:4000", O{}, 403},  // a foreign page learns nothing, not even that a key is asked for
  };
  for (const Durum& d : durumlar) {
    EXPECT_EQ(IstekDenetle({d.anahtar, d.host, d.origin}, *d.adres, 4000, k), d.beklenen)
        << (d.anahtar ? *d.anahtar : "(no key)") << " " << (d.host ? *d.host : "(no host)") << " "
        << (d.origin ? *d.origin : "(no origin)");
  }
}

std::string istek(int id, std::string_view method) {
  return cerceveMetni(R"({"jsonrpc":"2.0","id":)" + std::to_string(id) + R"(,"method":")" + std::string(method) + "\"}");
}
std::string yanit(int id) { return cerceveMetni(R"({"jsonrpc":"2.0","id":)" + std::to_string(id) + R"(,"result":{}})"); }

// The frames' exact bytes reach the page in base64; the tests below compare with it.
TEST(WebGozlem, Base64OfKnownBytes) {
  const std::pair<std::string_view, std::string_view> durumlar[] = {
      {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="},
      {std::string_view("\xff\x00\xfe", 3), "/wD+"}};
  for (const auto& [bayt, beklenen] : durumlar) EXPECT_EQ(Base64(bayt), beklenen) << bayt;
}

TEST(WebGozlem, KeepsABoundedWindowOfFramesAndCountsTheDropped) {
  Sinirlar s;
  s.cerceve = 3;
  Gozlem g(s);
  for (int i = 1; i <= 5; ++i) cerceveVer(g, konak::Yon::Giden, istek(i, "m" + std::to_string(i)));
  const Json d = g.Durum();
  ASSERT_EQ(d["cerceveler"].size(), 3u);
  EXPECT_EQ(d["cerceveler"][0]["method"], "m3");
  EXPECT_EQ(d["cerceveler"][2]["no"], 5);
  EXPECT_EQ(d["dusenCerceve"], 2);
  EXPECT_EQ(d["cerceveler"][2]["ham"], Base64(istek(5, "m5")));
}

TEST(WebGozlem, CutsLongFramesAndTellsTheirWholeSize) {
  Sinirlar s;
  s.cerceveKesimi = 10;
  Gozlem g(s);
  const std::string c = istek(1, "uzun");
  cerceveVer(g, konak::Yon::Giden, c);
  const Json f = g.Durum()["cerceveler"][0];
  EXPECT_EQ(f["bayt"], c.size());
  EXPECT_EQ(f["ham"], Base64(c.substr(0, 10)));
  EXPECT_EQ(f["kesik"], true);
}

TEST(WebGozlem, LinksRepliesToRequestsAndFinishesTheCallsOfThePage) {
  Gozlem g;
  cerceveVer(g, konak::Yon::Giden, istek(7, "merhaba"));
  g.CagriGonderildi("7", "merhaba", "", 5s);
  // A reply read before its sender entered the call is kept for it.
  cerceveVer(g, konak::Yon::Giden, istek(8, "erken"));
  cerceveVer(g, konak::Yon::Gelen, yanit(8));
  g.CagriGonderildi("8", "erken", "", 5s);
  cerceveVer(g, konak::Yon::Gelen, yanit(7));
  cerceveVer(g, konak::Yon::Gelen, yanit(99));  // answers nothing that was sent
  const Json d = g.Durum();
  EXPECT_EQ(d["cerceveler"][3]["istek"], 1);
  EXPECT_EQ(d["cerceveler"][3]["tur"], "yanit");
  EXPECT_EQ(d["cerceveler"][2]["istek"], 2);
  EXPECT_FALSE(d["cerceveler"][4].contains("istek"));
  ASSERT_EQ(d["cagrilar"].size(), 2u);
  EXPECT_EQ(d["cagrilar"][0]["durum"], "tamam");
  EXPECT_EQ(d["cagrilar"][0]["yanit"], "{}");
  EXPECT_EQ(d["cagrilar"][1]["durum"], "tamam");
}

TEST(WebGozlem, LatencyPerMethodOverItsLatestRepliesOnTheFramesClock) {
  Sinirlar s;
  s.gecikmeOrnegi = 100;
  s.gecikmeYontemi = 2;
  s.nokta = 50;
  Gozlem g(s);
  const Saat::time_point t0{};
  int id = 0;
  const auto cagri = [&](const char* method, int ms) {
    ++id;
    cerceveVer(g, konak::Yon::Giden, istek(id, method), t0, 0);
    cerceveVer(g, konak::Yon::Gelen, yanit(id), t0 + std::chrono::milliseconds(ms), ms);
  };
  // 1..200 ms: the percentiles are of the last 100 (101..200); the slowest of all.
  for (int ms = 1; ms <= 200; ++ms) cagri("a", ms);
  cagri("a", 5);  // the sample moves on: 102..200 and 5
  cagri("zelmun/ping", 7);
  cagri("c", 9);  // a third method is past the limit
  g.Tik();
  const Json d = g.Durum();
  const Json& y = d["gecikme"]["yontemler"];
  ASSERT_EQ(y.size(), 2u) << y.dump();
  EXPECT_EQ(y[0]["method"], "a");
  EXPECT_EQ(y[0]["sayi"], 201);
  EXPECT_EQ(y[0]["ornek"], 100);
  EXPECT_DOUBLE_EQ(y[0]["p50"].get<double>(), 150.0);
  EXPECT_DOUBLE_EQ(y[0]["p99"].get<double>(), 199.0);
  EXPECT_DOUBLE_EQ(y[0]["enYavas"].get<double>(), 200.0);
  EXPECT_EQ(y[0]["enYavasCerceve"], 399);  // the request's frame
  EXPECT_EQ(y[1]["method"], "zelmun/ping");
  EXPECT_DOUBLE_EQ(y[1]["p50"].get<double>(), 7.0);
  ASSERT_EQ(d["noktalar"].size(), 50u);
  EXPECT_EQ(d["noktalar"].back(), Json({{"an", 7}, {"ms", 7.0}, {"ping", true}}));

  // One update per tick, with the points since the last, and none when nothing changed.
  const auto son = d["son"].get<std::uint64_t>();
  cagri("a", 3);
  g.Tik();
  g.Tik();
  std::atomic<bool> dur{false};
  const Json o = Json::parse(g.OlayBekle(son, 0s, dur).veri);
  std::vector<Json> gecikmeler;
  for (const auto& e : o) {
    if (e["tur"] == "gecikme") gecikmeler.push_back(e);
  }
  ASSERT_EQ(gecikmeler.size(), 1u) << o.dump();
  EXPECT_EQ(gecikmeler[0]["noktalar"], Json::array({{{"an", 3}, {"ms", 3.0}, {"ping", false}}}));
}

TEST(WebGozlem, ACallWithoutAReplyEndsAtItsDeadline) {
  Gozlem g;
  cerceveVer(g, konak::Yon::Giden, istek(1, "yavas"));
  g.CagriGonderildi("1", "yavas", "", 0s);
  g.Tik();
  EXPECT_EQ(g.Durum()["cagrilar"][0]["durum"], "zamanAsimi");
}

TEST(WebGozlem, UpdatesComeTogetherAndAPageTooFarBehindReloads) {
  Sinirlar s;
  s.olay = 4;
  Gozlem g(s);
  std::atomic<bool> dur{false};
  const std::uint64_t bas = g.Durum()["son"];
  g.StderrSatiri("bir\n");
  g.StderrSatiri("iki\n");
  auto o = g.OlayBekle(bas, 0s, dur);
  EXPECT_FALSE(o.yenile);
  EXPECT_EQ(o.son, bas + 2);
  const Json olaylar = Json::parse(o.veri);
  ASSERT_EQ(olaylar.size(), 2u);
  EXPECT_EQ(olaylar[1]["satir"], "iki");
  EXPECT_EQ(olaylar[1]["bayt"], 8);
  // Nothing new: an empty answer once the wait is over.
  EXPECT_TRUE(g.OlayBekle(o.son, 0s, dur).veri.empty());
  for (int i = 0; i < 5; ++i) g.StderrSatiri("x\n");
  EXPECT_TRUE(g.OlayBekle(o.son, 0s, dur).yenile);
}

TEST(WebGozlem, OneMessageOfUpdatesIsBoundedAndTheRestComesNext) {
  Sinirlar s;
  s.olayMesaji = 200;
  Gozlem g(s);
  std::atomic<bool> dur{false};
  std::uint64_t son = g.Durum()["son"];
  for (int i = 0; i < 6; ++i) g.StderrSatiri(std::string(40, static_cast<char>('a' + i)) + "\n");
  std::string satirlar;
  for (int mesaj = 0; mesaj < 6; ++mesaj) {
    const auto o = g.OlayBekle(son, 0s, dur);
    ASSERT_FALSE(o.yenile);
    if (o.veri.empty()) break;
    EXPECT_LE(o.veri.size(), s.olayMesaji);
    EXPECT_GT(o.son, son);
    for (const Json& j : Json::parse(o.veri)) satirlar += j["satir"].get<std::string>().substr(0, 1);
    son = o.son;
  }
  EXPECT_EQ(satirlar, "abcdef");  // each once, in order, over several messages
  // An update larger than a message on its own: the page reloads, past it.
  g.StderrSatiri(std::string(300, 'z') + "\n");
  const auto o = g.OlayBekle(son, 0s, dur);
  EXPECT_TRUE(o.yenile);
  EXPECT_EQ(o.son, son + 1);
}

TEST(WebGozlem, ChunkStreamsShowProgressTextAndProblems) {
  Gozlem g;
  g.Parca(R"({"id":"p","sira":1,"toplam":2,"veri":"b"})");
  EXPECT_EQ(g.Durum()["akislar"][0]["gelen"], 1);
  g.Parca(R"({"id":"p","sira":1,"toplam":2,"veri":"b"})");
  g.Parca(R"({"id":"p","sira":0,"toplam":2,"veri":"a"})");
  const Json a = g.Durum()["akislar"][0];
  EXPECT_EQ(a["bitti"], true);
  EXPECT_EQ(a["metin"], "ab");
  ASSERT_EQ(a["sorunlar"].size(), 1u);
  EXPECT_THAT(a["sorunlar"][0].get<std::string>(), HasSubstr("arrived already"));
}

}  // namespace
}  // namespace zelmun::dene::web
