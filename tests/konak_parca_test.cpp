// Chunk streams put back together by the host library, without a process: chunk
// sequences that a plugin may get wrong, and the limits that hold one that floods.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "zelmun/konak/parca.h"

namespace zelmun::konak {
namespace {

using D = ParcaDurumu;

std::string parca(const std::string& id, std::int64_t sira, std::int64_t toplam, const std::string& veri) {
  return nlohmann::json{{"id", id}, {"sira", sira}, {"toplam", toplam}, {"veri", veri}}.dump();
}

struct Adim {
  std::string params;
  D durum;
  std::int64_t gelen;     // the stream's positions arrived after this chunk
  std::string metin = {};  // with Tamamlandi: the stream's whole text
};

struct Durum {
  const char* ad;
  ParcaSinirlari sinir;
  std::vector<Adim> adimlar;
  std::size_t acik;  // streams open at the end
};

TEST(ParcaBirlestirici, ChunkSequencesGiveTheirOutcomeAndProgress) {
  const std::string u = "\xEF\xBF\xBD";
  const Durum durumlar[] = {
      {"any order",
       {},
       {{parca("a", 2, 3, "C"), D::Eklendi, 1},
        {parca("b", 0, 1, "x"), D::Tamamlandi, 1, "x"},
        {parca("a", 0, 3, "A"), D::Eklendi, 2},
        {parca("a", 1, 3, "B"), D::Tamamlandi, 3, "ABC"},
        {parca("a", 0, 1, "yeni"), D::Tamamlandi, 1, "yeni"}},  // a finished id opens a new stream
       0},
      {"duplicates, in order and held past a gap",
       {},
       {{parca("s", 0, 3, "a"), D::Eklendi, 1},
        {parca("s", 0, 3, "x"), D::Tekrar, 1},
        {parca("s", 2, 3, "c"), D::Eklendi, 2},
        {parca("s", 2, 3, "y"), D::Tekrar, 2},
        {parca("s", 1, 3, "b"), D::Tamamlandi, 3, "abc"}},
       0},
      {"positions out of range",
       {},
       {{parca("s", 3, 3, "z"), D::AralikDisi, 0},
        {parca("s", -1, 3, "z"), D::AralikDisi, 0},
        {parca("u", 0, 0, "z"), D::AralikDisi, 0},
        {parca("s", 0, 2, "a"), D::Eklendi, 1},
        {parca("s", 2, 2, "z"), D::AralikDisi, 1}},
       1},
      {"a total that changes",
       {},
       {{parca("s", 0, 3, "a"), D::Eklendi, 1},
        {parca("s", 1, 4, "b"), D::ToplamFarkli, 1},
        {parca("s", 1, 3, "b"), D::Eklendi, 2}},
       1},
      {"not a chunk",
       {},
       {{"{", D::ParcaDegil, 0},
        {"", D::ParcaDegil, 0},
        {"[1]", D::ParcaDegil, 0},
        {R"({"id":"s","sira":"1","toplam":3,"veri":"z"})", D::ParcaDegil, 0},
        {R"({"id":"s","sira":1.0,"toplam":3,"veri":"z"})", D::ParcaDegil, 0},
        {R"({"id":"s","sira":9223372036854775808,"toplam":3,"veri":"z"})", D::ParcaDegil, 0},
        {R"({"id":"s","sira":0,"toplam":1})", D::ParcaDegil, 0},
        {R"({"id":1,"sira":0,"toplam":1,"veri":""})", D::ParcaDegil, 0},
        // Text is read by the library's rules, not refused.
        {"{\"id\":\"v\",\"sira\":0,\"toplam\":1,\"veri\":\"x\\ud800\xFE\",\"ek\":[]}", D::Tamamlandi, 1, "x" + u + u}},
       0},
      {"too many streams",
       {2, 100, 1000},
       {{parca("a", 0, 2, "a"), D::Eklendi, 1},
        {parca("b", 0, 2, "b"), D::Eklendi, 1},
        {parca("c", 0, 2, "c"), D::AkisSiniri, 0},
        {parca("a", 1, 2, "A"), D::Tamamlandi, 2, "aA"},
        {parca("c", 0, 2, "c"), D::Eklendi, 1}},  // room again
       2},
      {"too many chunks past a gap",
       {10, 1, 1000},
       {{parca("a", 1, 2, "A"), D::Eklendi, 1},
        {parca("b", 1, 2, "B"), D::IleriSiniri, 0},
        {parca("b", 0, 2, "b"), D::Eklendi, 1},  // in order: held by nobody
        {parca("a", 0, 2, "a"), D::Tamamlandi, 2, "aA"},
        {parca("b", 1, 2, "B"), D::Tamamlandi, 2, "bB"}},
       0},
      {"too much text",
       {10, 100, 4},
       {{parca("a", 0, 2, "aaa"), D::Eklendi, 1},
        {parca("b", 0, 1, "bb"), D::BaytSiniri, 0},
        {parca("a", 1, 2, "a"), D::Tamamlandi, 2, "aaaa"},
        {parca("b", 0, 1, "bb"), D::Tamamlandi, 1, "bb"}},
       0},
  };
  for (const Durum& d : durumlar) {
    SCOPED_TRACE(d.ad);
    ParcaBirlestirici b(true, d.sinir);
    for (const Adim& a : d.adimlar) {
      SCOPED_TRACE(a.params);
      const ParcaSonucu r = b.Al(a.params);
      EXPECT_EQ(r.Durum, a.durum);
      EXPECT_EQ(r.Gelen, a.gelen);
      EXPECT_EQ(r.Metin, a.metin);
      if (r.Durum == D::ParcaDegil) {
        EXPECT_EQ(r.Id, "");
      }
    }
    EXPECT_EQ(b.AcikAkis(), d.acik);
  }
}

TEST(ParcaBirlestirici, TheOutcomeNamesTheStreamAndBothTotals) {
  ParcaBirlestirici b;
  (void)b.Al(parca("s", 0, 3, "a"));
  const ParcaSonucu r = b.Al(parca("s", 2, 5, "c"));
  EXPECT_EQ(r.Durum, D::ToplamFarkli);
  EXPECT_EQ(r.Id, "s");
  EXPECT_EQ(r.Sira, 2);
  EXPECT_EQ(r.ParcaToplam, 5);
  EXPECT_EQ(r.Toplam, 3);
}

TEST(ParcaBirlestirici, TheEndHandsBackOpenStreamsInOrderWithTheirGaps) {
  ParcaBirlestirici b;
  (void)b.Al(parca("ilk", 0, 4, "a"));
  (void)b.Al(parca("ilk", 2, 4, "c"));
  // A total a plugin got wrong may be huge: only the gaps asked for are named.
  (void)b.Al(parca("dev", 3, 1'000'000'000'000, "d"));
  (void)b.Al(parca("tam", 0, 1, "t"));
  const std::vector<YarimAkis> y = b.Bitir(3);
  ASSERT_EQ(y.size(), 2u);
  EXPECT_EQ(y[0].Id, "ilk");
  EXPECT_EQ(y[0].Gelen, 2);
  EXPECT_EQ(y[0].Toplam, 4);
  EXPECT_THAT(y[0].Eksik, ::testing::ElementsAre(1, 3));
  EXPECT_EQ(y[0].Metin, "ac");
  EXPECT_EQ(y[1].Id, "dev");
  EXPECT_THAT(y[1].Eksik, ::testing::ElementsAre(0, 1, 2));
  EXPECT_EQ(b.AcikAkis(), 0u);
  // Everything held was let go: the limits start afresh, and the id opens anew.
  EXPECT_EQ(b.Al(parca("ilk", 0, 1, "x")).Durum, D::Tamamlandi);
}

TEST(ParcaBirlestirici, WithoutTextOnlyPositionsAreTracked) {
  ParcaBirlestirici b(false, {10, 100, 1});  // the byte limit holds text only
  EXPECT_EQ(b.Al(parca("a", 1, 2, "uzun bir metin")).Durum, D::Eklendi);
  const ParcaSonucu r = b.Al(parca("a", 0, 2, "daha da uzun"));
  EXPECT_EQ(r.Durum, D::Tamamlandi);
  EXPECT_EQ(r.Metin, "");
}

}  // namespace
}  // namespace zelmun::konak
