// The reader loop over memory streams: built-in methods, routing, settings and the
// replies it writes itself, compared frame by frame and byte for byte.
#include <gtest/gtest.h>

#include <atomic>
#include <limits>
#include <string>
#include <vector>

#include "eklenti_ic.h"
#include "yardimci.h"
#include "zelmun/sdk/sdk.h"

namespace zelmun::sdk {
namespace {

using test::cerceveler;

struct Kosu {
  Sorun sorun;
  std::string metin;
  int yazma = 0;
};

// One whole run of the reader loop over the given bodies, then the end of input.
Kosu kos(Eklenti& e, const std::vector<std::string>& girdi, test::BellekCikti& out) {
  BellekGirdi in(cerceveler(girdi));
  Sorun s = e.Calistir(in, out);
  return {s, out.metin(), out.yazmaSayisi()};
}

Kosu kos(Eklenti& e, const std::vector<std::string>& girdi) {
  test::BellekCikti out;
  return kos(e, girdi, out);
}

std::string islemYok(std::string_view id) {
  return R"({"jsonrpc":"2.0","id":)" + std::string(id) + R"(,"error":{"code":-32601,"message":"islem desteklenmiyor"}})";
}

std::string ping(std::string_view id) { return R"({"jsonrpc":"2.0","id":)" + std::string(id) + R"(,"result":{}})"; }

TEST(OkuyucuDongusu, AnswersWhatItOwnsByteForByteInRequestOrder) {
  struct Durum {
    const char* ad;
    std::vector<std::string> girdi;
    std::vector<std::string> cikti;
  };
  const Durum durumlar[] = {
      {"handshake",
       {R"({"jsonrpc":"2.0","id":1,"method":"zelmun/merhaba"})"},
       {R"({"jsonrpc":"2.0","id":1,"result":{"eklenti":"ornek","protokol":2}})"}},
      {"ping", {R"({"jsonrpc":"2.0","id":2,"method":"zelmun/ping"})"}, {ping("2")}},
      {"built-ins without an id get nothing",
       {R"({"method":"zelmun/ping"})", R"({"method":"zelmun/merhaba","params":{}})"},
       {}},
      {"unregistered, string id", {R"({"jsonrpc":"2.0","id":"x","method":"yok"})"}, {islemYok(R"("x")")}},
      {"unregistered notification", {R"({"method":"yok","params":[1]})"}, {}},
      {"settings push with an id gets nothing", {R"({"id":5,"method":"zelmun/ayar","params":{"a": 1}})"}, {}},
      {"version text is never examined",
       {R"({"jsonrpc":"1.0","id":1,"method":"zelmun/ping"})", R"({"id":2,"method":"zelmun/ping"})"},
       {ping("1"), ping("2")}},
      {"member names in any letter case", {R"({"ID":3,"Method":"zelmun/ping"})"}, {ping("3")}},
      // Ids travel as raw text: echoed compacted, with "<" escaped, never re-read
      // as numbers.
      {"id null", {R"({"id":null,"method":"zelmun/ping"})"}, {ping("null")}},
      {"id the empty string", {R"({"id":"","method":"zelmun/ping"})"}, {ping(R"("")")}},
      {"id with <", {R"({"id":"a<b>&c","method":"zelmun/ping"})"}, {ping(R"("a\u003cb\u003e\u0026c")")}},
      {"id object with white space", {R"({"id": { "k" : [ 1, 2 ] , "s":"a b" } ,"method":"yok"})"},
       {islemYok(R"({"k":[1,2],"s":"a b"})")}},
      {"longest integer ids copied as they are",
       {R"({"id":-99999999999999999999,"method":"zelmun/ping"})", R"({"id":0,"method":"zelmun/ping"})"},
       {ping("-99999999999999999999"), ping("0")}},
      {"id beyond 64 bits and with exponent",
       {R"({"id":123456789012345678901234,"method":"zelmun/ping"})", R"({"id":1.5e3,"method":"zelmun/ping"})"},
       {ping("123456789012345678901234"), ping("1.5e3")}},
      // No method and an id: a response of the host. Nothing waits for it, so it is
      // dropped without a word, and the loop carries on.
      {"unmatched responses dropped",
       {R"({"id":7,"result":1})", R"({"id":null})", R"({"id":"1","error":{"code":1,"message":"x"}})",
        R"({"id":8,"method":null,"result":1})", R"({"id":9,"method":"zelmun/ping"})"},
       {ping("9")}},
      {"a method makes it a request even with a result",
       {R"({"id":4,"method":"zelmun/ping","result":1,"error":{"code":1,"message":"x"}})"},
       {ping("4")}},
      {"neither method nor id", {"{}", "null", R"({"params":[1]})"}, {}},
      {"replies follow the order of the requests",
       {R"({"id":1,"method":"yok"})", R"({"id":2,"method":"zelmun/ping"})", R"({"id":3,"method":"zelmun/ayar"})",
        R"({"id":4,"method":"zelmun/merhaba"})", R"({"id":5,"method":"yok2"})"},
       {islemYok("1"), ping("2"), R"({"jsonrpc":"2.0","id":4,"result":{"eklenti":"ornek","protokol":2}})",
        islemYok("5")}},
  };
  for (const auto& d : durumlar) {
    SCOPED_TRACE(d.ad);
    auto e = Yeni("ornek");
    const Kosu k = kos(*e, d.girdi);
    EXPECT_EQ(k.sorun, ErrGirdiSonu);
    EXPECT_EQ(k.metin, cerceveler(d.cikti));
    // Each frame leaves in exactly one write.
    EXPECT_EQ(k.yazma, static_cast<int>(d.cikti.size()));
  }
}

TEST(OkuyucuDongusu, HandshakeEscapesThePluginName) {
  auto e = Yeni("a<b>&c\"d");
  const Kosu k = kos(*e, {R"({"id":1,"method":"zelmun/merhaba"})"});
  EXPECT_EQ(k.metin,
            test::cerceveMetni(
                R"({"jsonrpc":"2.0","id":1,"result":{"eklenti":"a\u003cb\u003e\u0026c\"d","protokol":2}})"));
}

// With a long plugin name, an id can leave room for the error reply but not for the
// handshake result: the host then gets the error, as for a handler's result.
TEST(OkuyucuDongusu, HandshakeTooLargeForAFrameBecomesAnError) {
  auto e = Yeni(std::string(2000, 'n'));
  const std::string id = '"' + std::string(static_cast<std::size_t>(MaksMesaj) - 100, 'i') + '"';
  const Kosu k = kos(*e, {R"({"id":)" + id + R"(,"method":"zelmun/merhaba"})"});
  EXPECT_EQ(k.metin, test::cerceveMetni(R"({"jsonrpc":"2.0","id":)" + id +
                                        R"(,"error":{"code":-32000,"message":"sonuc kodlanamadi"}})"));
}

TEST(OkuyucuDongusu, MethodNamesMatchExactlyAndBuiltInsWin) {
  auto e = Yeni("ornek");
  std::atomic<int> cagri{0};
  const auto say = [&cagri](Cagri&) -> Sonuc {
    ++cagri;
    return {};
  };
  e->Kayit("kayitli", say);
  // A handler under a built-in name is stored but never reached.
  for (const char* ad : {"zelmun/ping", "zelmun/merhaba", "zelmun/ayar"}) e->Kayit(ad, say);

  const Kosu k = kos(*e, {
                             R"({"id":1,"method":"Zelmun/ping"})",
                             R"({"id":2,"method":"ZELMUN/MERHABA"})",
                             R"({"id":3,"method":"zelmun/Ayar","params":1})",
                             R"({"id":4,"method":"Kayitli"})",
                             R"({"id":5,"method":"kayitli "})",
                             R"({"id":6,"method":"zelmun/ping"})",
                             R"({"id":7,"method":"zelmun/ayar","params":2})",
                             R"({"id":8,"method":"zelmun/merhaba"})",
                         });
  EXPECT_EQ(k.metin, cerceveler({islemYok("1"), islemYok("2"), islemYok("3"), islemYok("4"), islemYok("5"), ping("6"),
                                 R"({"jsonrpc":"2.0","id":8,"result":{"eklenti":"ornek","protokol":2}})"}));
  EXPECT_EQ(cagri.load(), 0);
  EXPECT_EQ(EklentiIc::ayarOku(*e), "2");
}

TEST(OkuyucuDongusu, EmptyMethodIsLookedUpAsTheEmptyName) {
  // Bodies with no method and no id name the operation "". Unregistered, they get
  // nothing (there is no id to answer); registered, the handler runs.
  const std::vector<std::string> girdi = {"{}", "null", R"({"method":null,"params":[1]})", R"({"method":""})",
                                          // with an id it is a response, whatever handler exists
                                          R"({"id":1})", R"({"id":2,"method":""})"};
  {
    auto e = Yeni("ornek");
    const Kosu k = kos(*e, girdi);
    EXPECT_EQ(k.sorun, ErrGirdiSonu);
    EXPECT_EQ(k.metin, "");
  }
  auto e = Yeni("ornek");
  std::atomic<int> cagri{0};
  e->Kayit("", [&cagri](Cagri&) -> Sonuc {
    ++cagri;
    return 1;
  });
  const Kosu k = kos(*e, girdi);
  EXPECT_EQ(k.sorun, ErrGirdiSonu);
  EXPECT_EQ(k.metin, "");
  EXPECT_EQ(cagri.load(), 4);
}

TEST(Ayarlar, LastPushIsKeptAsRawBytes) {
  struct Durum {
    const char* ad;
    std::vector<std::string> girdi;
    HamJSON beklenen;
  };
  const Durum durumlar[] = {
      {"none pushed", {}, ""},
      {"inner spaces kept, outer dropped", {R"({"method":"zelmun/ayar","params":  {"a": 1, "b" : [ 2 ]}  })"},
       R"({"a": 1, "b" : [ 2 ]})"},
      {"replaced, not merged",
       {R"({"method":"zelmun/ayar","params":{"a":1}})", R"({"method":"zelmun/ayar","params":{"b":2}})"},
       R"({"b":2})"},
      {"any JSON value", {R"({"method":"zelmun/ayar","params":"x<y"})"}, R"("x<y")"},
      {"push without params empties",
       {R"({"method":"zelmun/ayar","params":{"a":1}})", R"({"id":3,"method":"zelmun/ayar"})"},
       ""},
      {"params null is null", {R"({"method":"zelmun/ayar","params":{"a":1}})", R"({"method":"zelmun/ayar","params":null})"},
       "null"},
  };
  for (const auto& d : durumlar) {
    SCOPED_TRACE(d.ad);
    auto e = Yeni("ornek");
    const Kosu k = kos(*e, d.girdi);
    EXPECT_EQ(k.metin, "");  // a push is never answered, id or not
    EXPECT_EQ(EklentiIc::ayarOku(*e), d.beklenen);
  }
}

TEST(Ayarlar, EachReadIsAPrivateCopy) {
  auto e = Yeni("ornek");
  EklentiIc::ayarAyarla(*e, R"({"a":1})");
  HamJSON kopya = EklentiIc::ayarOku(*e);
  kopya[2] = 'b';
  EXPECT_EQ(EklentiIc::ayarOku(*e), R"({"a":1})");
}

TEST(OkuyucuDongusu, StoppedObjectKeepsItsSettingsAndHandlersForANewRun) {
  auto e = Yeni("ornek");
  e->Kayit("ayar", [](Cagri& c) -> Sonuc { return c.Ayar; });
  EXPECT_EQ(kos(*e, {R"({"method":"zelmun/ayar","params":[1]})"}).sorun, ErrGirdiSonu);
  const Kosu k = kos(*e, {R"({"id":1,"method":"ayar"})"});
  EXPECT_EQ(k.sorun, ErrGirdiSonu);
  EXPECT_EQ(k.metin, test::cerceveMetni(R"({"jsonrpc":"2.0","id":1,"result":"[1]"})"));
}

TEST(Yanit, BodiesUpToTheLimitFitLargerOnesBecomeAnError) {
  // {"jsonrpc":"2.0","id":1,"result":"<n bytes>"} is n + 36 bytes.
  constexpr std::size_t cerceveDisi = 36;
  const std::size_t sinir = static_cast<std::size_t>(MaksMesaj) - cerceveDisi;
  const std::string kodlanamadi =
      test::cerceveMetni(R"({"jsonrpc":"2.0","id":1,"error":{"code":-32000,"message":"sonuc kodlanamadi"}})");

  auto e = Yeni("ornek");
  {
    test::BellekCikti out;
    EklentiIc::cikti(*e, out);
    EklentiIc::yanitla(*e, "1", std::string(sinir, 'x'));
    const std::string g = test::govdesi(out.metin());
    ASSERT_EQ(g.size(), static_cast<std::size_t>(MaksMesaj));
    EXPECT_TRUE(g.starts_with(R"({"jsonrpc":"2.0","id":1,"result":"xxxx)")) << g.substr(0, 40);
    EXPECT_TRUE(g.ends_with("x\"}"));
  }
  // One byte over, whether as a result or as raw text: the host still gets an answer.
  for (const Sonuc& v : {Sonuc(std::string(sinir + 1, 'x')), Sonuc::Ham('"' + std::string(sinir + 1, 'y') + '"')}) {
    test::BellekCikti out;
    EklentiIc::cikti(*e, out);
    EklentiIc::yanitla(*e, "1", v);
    EXPECT_EQ(out.metin(), kodlanamadi);
    EXPECT_EQ(out.yazmaSayisi(), 1);
  }
  // The same boundary reached by an escape at the very end, which takes six bytes
  // for one: the last escape lands on the limit, or one byte past it.
  for (const bool ham : {false, true}) {
    for (const std::size_t fazla : {0, 1}) {
      SCOPED_TRACE(std::to_string(fazla) + (ham ? " raw" : " value"));
      const std::string d = std::string(sinir - 6 + fazla, 'x') + "<";
      test::BellekCikti out;
      EklentiIc::cikti(*e, out);
      EklentiIc::yanitla(*e, "1", ham ? Sonuc::Ham('"' + d + '"') : Sonuc(d));
      if (fazla) {
        EXPECT_EQ(out.metin(), kodlanamadi);
      } else {
        const std::string g = test::govdesi(out.metin());
        EXPECT_EQ(g.size(), static_cast<std::size_t>(MaksMesaj));
        EXPECT_TRUE(g.ends_with("x\\u003c\"}")) << g.substr(g.size() - 20);
      }
    }
  }
}

// Results many times the limit, however they reach it: one long string of bytes
// escaped six times over, many strings, raw text, an error's text. Each gives the
// error reply exactly, in one write.
TEST(Yanit, ResultsFarOverTheLimitGiveTheErrorReply) {
  const std::string kodlanamadi =
      test::cerceveMetni(R"({"jsonrpc":"2.0","id":7,"error":{"code":-32000,"message":"sonuc kodlanamadi"}})");
  const std::string kucukler(static_cast<std::size_t>(MaksMesaj), '<');
  nlohmann::json dizi = nlohmann::json::array();
  for (int i = 0; i < 1000; ++i) dizi.push_back(std::string(5000, '&'));
  const Sonuc durumlar[] = {
      Sonuc(kucukler),
      Sonuc(nlohmann::json{{"a", 1}, {"veri", kucukler}}),
      Sonuc(std::move(dizi)),
      Sonuc::Ham('"' + kucukler + '"'),
      Sonuc::Ham("[\"" + std::string(static_cast<std::size_t>(MaksMesaj) / 3, '>') + "\", 1]"),
  };
  auto e = Yeni("ornek");
  for (const Sonuc& v : durumlar) {
    test::BellekCikti out;
    EklentiIc::cikti(*e, out);
    EklentiIc::yanitla(*e, "7", v);
    EXPECT_EQ(out.metin(), kodlanamadi) << (v.HamMi() ? v.HamMetin() : v.Deger().dump()).substr(0, 40);
    EXPECT_EQ(out.yazmaSayisi(), 1);
  }
}

TEST(Yanit, ValuesWithoutJsonFormBecomeAnError) {
  const std::string kodlanamadi =
      test::cerceveMetni(R"({"jsonrpc":"2.0","id":"a","error":{"code":-32000,"message":"sonuc kodlanamadi"}})");
  auto e = Yeni("ornek");
  const Sonuc durumlar[] = {
      Sonuc(std::numeric_limits<double>::quiet_NaN()),
      Sonuc(nlohmann::json{{"a", 1}, {"b", {1.0, std::numeric_limits<double>::infinity()}}}),
      Sonuc::Ham("{bozuk"),
      Sonuc::Ham("1 2"),
      Sonuc::Ham(""),
  };
  for (const Sonuc& v : durumlar) {
    test::BellekCikti out;
    EklentiIc::cikti(*e, out);
    EklentiIc::yanitla(*e, R"("a")", v);
    EXPECT_EQ(out.metin(), kodlanamadi) << (v.HamMi() ? v.HamMetin() : v.Deger().dump());
  }
}

TEST(Yanit, NothingIsWrittenWithoutAnId) {
  auto e = Yeni("ornek");
  test::BellekCikti out;
  EklentiIc::cikti(*e, out);
  EklentiIc::yanitla(*e, "", 1);
  EklentiIc::yanitla(*e, "", std::numeric_limits<double>::quiet_NaN());
  EXPECT_EQ(out.yazmaSayisi(), 0);
}

TEST(OkuyucuDongusu, FailingOutputDropsRepliesAndReadingGoesOn) {
  auto e = Yeni("ornek");
  std::atomic<int> cagri{0};
  e->Kayit("islem", [&cagri](Cagri&) -> Sonuc {
    ++cagri;
    return 1;
  });
  test::BellekCikti out;
  out.boz();
  const Kosu k = kos(*e,
                     {R"({"id":1,"method":"zelmun/ping"})", R"({"id":2,"method":"islem"})", R"({"id":3,"method":"yok"})",
                      R"({"method":"zelmun/ayar","params":[3]})", R"({"id":4,"method":"zelmun/merhaba"})"},
                     out);
  EXPECT_EQ(k.sorun, ErrGirdiSonu);
  EXPECT_EQ(k.metin, "");
  EXPECT_EQ(k.yazma, 4);  // every reply was tried once, none twice
  EXPECT_EQ(cagri.load(), 1);
  EXPECT_EQ(EklentiIc::ayarOku(*e), "[3]");
}

TEST(OkuyucuDongusu, EndsOnTheFirstBadFrameAndReadsNoFurther) {
  struct Durum {
    const char* ad;
    std::string son;
    Sorun hata;
  };
  // Frames after a bad one are never read.
  const std::string sonraki = test::cerceveMetni(R"({"id":2,"method":"zelmun/ping"})");
  const Durum durumlar[] = {
      {"bad length", "Content-Length: x\r\n\r\n" + sonraki, ErrCerceve},
      {"stray blank line", "\r\n" + sonraki, ErrCerceve},
      {"body not a message", test::cerceveMetni("[1]") + sonraki, ErrCerceve},
      {"input ends inside a header line", "Content-Len", ErrGirdiSonu},
      {"input ends inside the body", "Content-Length: 40\r\n\r\n{\"id\":", ErrBeklenmedikSon},
  };
  for (const auto& d : durumlar) {
    SCOPED_TRACE(d.ad);
    auto e = Yeni("ornek");
    BellekGirdi in(test::cerceveMetni(R"({"id":1,"method":"zelmun/ping"})") + d.son);
    test::BellekCikti out;
    EXPECT_EQ(e->Calistir(in, out), d.hata);
    EXPECT_EQ(out.metin(), test::cerceveMetni(ping("1")));
  }
}

}  // namespace
}  // namespace zelmun::sdk
