// Chunk notifications: the exact frames, the size limit in bytes, escaping, failed
// writes, and whole frames when several handlers send at once.
#include <gtest/gtest.h>

#include <limits>
#include <thread>

#include "eklenti_ic.h"
#include "yardimci.h"

namespace zelmun::sdk {
namespace {

constexpr std::string_view sinirMetni = "sdk: parca boyutu sinirini asiyor";

// The body of a chunk; the members are given already encoded.
std::string parcaGovdesi(std::string_view idJson, std::string_view sira, std::string_view toplam,
                         std::string_view veriJson) {
  return R"({"jsonrpc":"2.0","method":"zelmun/parca","params":{"id":)" + std::string(idJson) + R"(,"sira":)" +
         std::string(sira) + R"(,"toplam":)" + std::string(toplam) + R"(,"veri":)" + std::string(veriJson) + "}}";
}

class ParcaTest : public ::testing::Test {
 protected:
  ParcaTest() { EklentiIc::cikti(*e, out); }
  std::shared_ptr<Eklenti> e = Yeni("t");
  test::BellekCikti out;
  Cagri c = EklentiIc::cagri(*e);
};

TEST_F(ParcaTest, DocumentedFramesByteForByte) {
  ASSERT_FALSE(c.ParcaGonder("p1", 0, 3, R"({"sonuc":")"));
  ASSERT_FALSE(c.ParcaGonder("p1", 1, 1, "a<b&c"));
  EXPECT_EQ(
      out.metin(),
      "Content-Length: 105\r\n\r\n"
      R"({"jsonrpc":"2.0","method":"zelmun/parca","params":{"id":"p1","sira":0,"toplam":3,"veri":"{\"sonuc\":\""}})"
      "Content-Length: 107\r\n\r\n"
      R"({"jsonrpc":"2.0","method":"zelmun/parca","params":{"id":"p1","sira":1,"toplam":1,"veri":"a\u003cb\u0026c"}})");
  EXPECT_EQ(out.yazmaSayisi(), 2);  // one write per frame
}

TEST_F(ParcaTest, LimitCountsTheBytesOfVeri) {
  const std::string tam(static_cast<std::size_t>(MaksParca), 'a');
  ASSERT_FALSE(c.ParcaGonder("p", 0, 1, tam));
  EXPECT_EQ(out.metin(), test::cerceveMetni(parcaGovdesi(R"("p")", "0", "1", '"' + tam + '"')));

  // One byte more: refused before anything is encoded or written, with a new
  // error value each time.
  const std::string metin = out.metin();
  const Sorun s1 = c.ParcaGonder("p", 0, 1, tam + "a");
  const Sorun s2 = c.ParcaGonder("p", 0, 1, tam + "a");
  ASSERT_TRUE(s1);
  EXPECT_EQ(s1.Error(), sinirMetni);
  EXPECT_EQ(s2.Error(), sinirMetni);
  EXPECT_FALSE(s1 == s2);
  EXPECT_FALSE(s1 == ErrCerceve);
  EXPECT_EQ(out.metin(), metin);
  EXPECT_EQ(out.yazmaSayisi(), 1);

  // Two-byte characters: 131072 of them are 262144 bytes and pass; one byte more
  // does not, though it is far fewer characters than the limit.
  std::string cift;
  for (int i = 0; i < MaksParca / 2; ++i) cift += "\xC3\xA7";
  EXPECT_FALSE(c.ParcaGonder("p", 1, 2, cift));
  EXPECT_EQ(c.ParcaGonder("p", 1, 2, cift + "a").Error(), sinirMetni);
  EXPECT_EQ(test::govdeler(out.metin()).back(), parcaGovdesi(R"("p")", "1", "2", '"' + cift + '"'));

  // The limit is on veri before escaping: six bytes out for every byte in stays
  // within the frame limit.
  const std::string kacisli(static_cast<std::size_t>(MaksParca), '<');
  EXPECT_FALSE(c.ParcaGonder("p", 2, 2, kacisli));
  std::string beklenen = "\"";
  for (int i = 0; i < MaksParca; ++i) beklenen += "\\u003c";
  EXPECT_EQ(test::govdeler(out.metin()).back(), parcaGovdesi(R"("p")", "2", "2", beklenen + '"'));

  // parcaId has no limit of its own, only the frame's.
  const std::string uzunId(static_cast<std::size_t>(MaksParca) * 2, 'i');
  EXPECT_FALSE(c.ParcaGonder(uzunId, 0, 1, ""));
  const int yazma = out.yazmaSayisi();
  EXPECT_TRUE(c.ParcaGonder(std::string(static_cast<std::size_t>(MaksMesaj), 'i'), 0, 1, "") == ErrCerceve);
  EXPECT_EQ(out.yazmaSayisi(), yazma);
}

// Whatever the caller passes is sent unchanged; strings are escaped as the JSON
// writer does everywhere.
TEST_F(ParcaTest, ValuesAreSentUnchangedAndEscaped) {
  struct Satir {
    std::string id;
    std::int64_t sira;
    std::int64_t toplam;
    std::string veri;
    std::string params;  // expected, without the braces
  };
  const std::int64_t enKucuk = std::numeric_limits<std::int64_t>::min();
  const std::int64_t enBuyuk = std::numeric_limits<std::int64_t>::max();
  const std::vector<Satir> satirlar = {
      {"p", 5, 3, "x", R"("id":"p","sira":5,"toplam":3,"veri":"x")"},
      {"p", -1, enKucuk, "", R"("id":"p","sira":-1,"toplam":-9223372036854775808,"veri":"")"},
      {"", enBuyuk, 0, "", R"("id":"","sira":9223372036854775807,"toplam":0,"veri":"")"},
      {"<a&b>", 0, 1, R"(q"b\)", R"("id":"\u003ca\u0026b\u003e","sira":0,"toplam":1,"veri":"q\"b\\")"},
      {"p", 0, 1, "\b\t\n\f\r\x01\x1f\x7f/",
       R"("id":"p","sira":0,"toplam":1,"veri":"\b\t\n\f\r\u0001\u001f)"
       "\x7f"
       R"(/")"},
      {"p", 0, 1, std::string("a\0b", 3), R"("id":"p","sira":0,"toplam":1,"veri":"a\u0000b")"},
      // Each byte outside valid UTF-8 becomes U+FFFD; a byte that breaks a sequence
      // is read again and may start a valid one.
      {"p", 0, 1, "\xFF", R"("id":"p","sira":0,"toplam":1,"veri":"\ufffd")"},
      {"p", 0, 1, "a\xC3", R"("id":"p","sira":0,"toplam":1,"veri":"a\ufffd")"},
      {"p", 0, 1, "\xC3(\xC3\xA7", "\"id\":\"p\",\"sira\":0,\"toplam\":1,\"veri\":\"\\ufffd(\xC3\xA7\""},
      {"p", 0, 1, "\xC0\x80", R"("id":"p","sira":0,"toplam":1,"veri":"\ufffd\ufffd")"},
      {"p", 0, 1, "\xED\xA0\x80", R"("id":"p","sira":0,"toplam":1,"veri":"\ufffd\ufffd\ufffd")"},
      {"p", 0, 1, "\xE2\x80\xA8\xE2\x80\xA9", R"("id":"p","sira":0,"toplam":1,"veri":"\u2028\u2029")"},
      {"p", 0, 1, "\xE2\x82\xAC\xF0\x9F\x98\x80",
       "\"id\":\"p\",\"sira\":0,\"toplam\":1,\"veri\":\"\xE2\x82\xAC\xF0\x9F\x98\x80\""},
  };
  for (const Satir& s : satirlar) {
    SCOPED_TRACE(s.params);
    const std::string once = out.metin();
    ASSERT_FALSE(c.ParcaGonder(s.id, s.sira, s.toplam, s.veri));
    EXPECT_EQ(out.metin().substr(once.size()),
              test::cerceveMetni(R"({"jsonrpc":"2.0","method":"zelmun/parca","params":{)" + s.params + "}}"));
  }
}

// Valid UTF-8 comes back to the host exactly as it was sent.
TEST_F(ParcaTest, HostDecodesTheSameText) {
  std::string veri;
  for (int b = 0; b < 0x80; ++b) veri.push_back(static_cast<char>(b));
  veri += "\xC3\xA7\xE2\x82\xAC\xF0\x9F\x98\x80\xE2\x80\xA8 </script> & \\u0041";
  ASSERT_FALSE(c.ParcaGonder("akis", 7, 9, veri));
  const auto j = nlohmann::json::parse(test::govdeler(out.metin()).at(0));
  EXPECT_EQ(j["params"]["veri"].get<std::string>(), veri);
  EXPECT_EQ(j["params"]["id"], "akis");
  EXPECT_FALSE(j.contains("id"));  // a notification
}

TEST_F(ParcaTest, FailedWriteReturnsTheOutputsError) {
  const Sorun kapandi = Sorun::Yeni("test: cikti kapandi");
  out.boz(kapandi);
  EXPECT_TRUE(c.ParcaGonder("p", 0, 1, "x") == kapandi);
  EXPECT_EQ(out.yazmaSayisi(), 1);
}

// Chunks larger than a pipe's buffer from four handlers at once: every frame
// arrives whole, and each sender's chunks in the order it sent them.
TEST(Parca, ConcurrentChunksNeverInterleave) {
  auto e = Yeni("t");
  test::Boru boru;
  FdCikti out(boru.yaz);
  EklentiIc::cikti(*e, out);
  std::string alinan;
  std::thread okuyucu([&] {
    char b[65536];
    for (;;) {
      const ssize_t n = ::read(boru.oku, b, sizeof b);
      if (n <= 0) return;
      alinan.append(b, static_cast<std::size_t>(n));
    }
  });
  constexpr int gonderen = 4;
  constexpr int adet = 8;
  constexpr std::size_t boy = 100000;
  std::vector<std::thread> t;
  std::atomic<int> hata{0};
  for (int k = 0; k < gonderen; ++k) {
    t.emplace_back([&, k] {
      Cagri c = EklentiIc::cagri(*e);
      const std::string veri(boy, static_cast<char>('a' + k));
      for (int i = 0; i < adet; ++i) {
        if (c.ParcaGonder(std::to_string(k), i, adet, veri)) ++hata;
      }
    });
  }
  for (auto& x : t) x.join();
  boru.kapatYaz();
  okuyucu.join();
  EXPECT_EQ(hata.load(), 0);

  const auto g = test::govdeler(alinan);
  ASSERT_EQ(g.size(), static_cast<std::size_t>(gonderen * adet));
  std::vector<int> sonraki(gonderen, 0);
  for (const auto& govde : g) {
    const auto j = nlohmann::json::parse(govde, nullptr, false);
    ASSERT_FALSE(j.is_discarded());
    const int k = std::stoi(j["params"]["id"].get<std::string>());
    EXPECT_EQ(j["params"]["sira"], sonraki[k]++);
    EXPECT_EQ(j["params"]["veri"], std::string(boy, static_cast<char>('a' + k)));
  }
}

}  // namespace
}  // namespace zelmun::sdk
