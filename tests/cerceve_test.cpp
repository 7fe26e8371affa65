// Frames: the header block read by `oku`, the limits, and whole frames as `cerceve` writes them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "cerceve_ic.h"
#include "json.h"
#include "yardimci.h"
#include "zelmun/sdk/cozucu.h"

namespace zelmun::sdk {
namespace {

// 36 bytes: the liveness reply.
constexpr std::string_view govde36 = R"({"jsonrpc":"2.0","id":2,"result":{}})";

// Serves `bayt`, in pieces of at most `parca` bytes (0: no cap), then fails every
// further read with `sonra` (or reports the end of input when it is empty).
class KesikGirdi final : public Girdi {
 public:
  KesikGirdi(std::string bayt, Sorun sonra, std::size_t parca = 0)
      : bayt_(std::move(bayt)), sonra_(std::move(sonra)), parca_(parca) {}
  Sonuclu<std::size_t> Oku(std::span<char> t) override {
    if (konum_ == bayt_.size()) {
      // Reads made once the bytes have run out are counted, so a test can show that the reader
      // stopped by itself and did not merely run into sonra_.
      ++sonrakiOkumalar;
      return {0, sonra_};
    }
    std::size_t n = std::min(t.size(), bayt_.size() - konum_);
    // The cap comes after the bounds of the target and of what is left, so it can only shrink n.
    // With parca_ 7, a target of 4096 bytes and 58 bytes left, the reads give 7 bytes eight times,
    // then 2.
    if (parca_) n = std::min(n, parca_);
    std::memcpy(t.data(), bayt_.data() + konum_, n);
    konum_ += n;
    return {n, {}};
  }
  int sonrakiOkumalar = 0;

 private:
  std::string bayt_;
  Sorun sonra_;
  std::size_t parca_;
  std::size_t konum_ = 0;
};

// How a source hands out its bytes: all it can, one at a time, or in odd pieces.
const std::size_t parcalar[] = {0, 1, 7};

// ---------------------------------------------------------------------------
// Reading the header block

struct BaslikVakasi {
  // Becomes part of the gtest test name, so it must be unique in the table and hold only letters,
  // digits and underscores.
  const char* ad;
  std::string girdi;  // the whole input
  // Compared by identity, not by text: put the fixed error value itself here, since a new Sorun
  // with the same words would not match.
  Sorun beklenen;     // empty: the liveness reply is read
};
// gtest finds this by its name and prints the case as its short name; without it a failure would
// show the raw bytes of the struct.
void PrintTo(const BaslikVakasi& v, std::ostream* os) { *os << v.ad; }

// The filler goes in just before the line end, and boy counts the whole line with its line end.
// The line must not be longer than boy already: the subtraction is unsigned and would wrap.
std::string pad(std::string satir, std::size_t boy, char dolgu = 'a') {
  // Pads `satir` (which ends in the given line end) to `boy` bytes before its line end.
  const std::size_t son = satir.find_last_not_of("\r\n") + 1;
  // For "X-Pad: \r\n" and 1024: son is 7, the line has 9 bytes, so 1015 fillers go in and the
  // result is 1024 bytes long, the longest line the table expects to be accepted.
  satir.insert(son, boy - satir.size(), dolgu);
  return satir;
}

// Inputs that are to be read end right behind the 36-byte body, because the tests also check that
// nothing is left over. Literals such as "\xC2\xA0" "36" are split on purpose: a hex escape takes
// all hex digits that follow, so joined to the 36 it would be another, too large, character.
std::vector<BaslikVakasi> baslikVakalari() {
  const std::string g(govde36);
  const std::string cl = "Content-Length: 36\r\n";
  // The end cases differ by where the input stops: before the first body byte it is ErrGirdiSonu,
  // after 10 or 35 of the 36 bytes ErrBeklenmedikSon. A bad length is not healed by a good one
  // after it, while of two good ones the later counts. With a length of 35 the body lacks its
  // closing brace, so the frame is refused for its body.
  return {
      {"BareLfAndLowerCase", "content-length:36\n\n" + g, {}},
      {"CrLf", cl + "\r\n" + g, {}},
      {"PlusSignAndSpaces", "CONTENT-LENGTH:   +36   \r\n\r\n" + g, {}},
      {"TabsAroundValue", "Content-Length:\t+36\t \r\n\r\n" + g, {}},
      {"VerticalTabFormFeed", "\x0b" "Content-Length\x0c:\x0b" "36\x0c\r\n\r\n" + g, {}},
      {"NoBreakSpaceAroundValue", "Content-Length:\xC2\xA0" "36\xC2\xA0\r\n\r\n" + g, {}},
      {"IdeographicAndParagraphSpace", "Content-Length:\xE3\x80\x80" "36\xE2\x80\xA9\r\n\r\n" + g, {}},
      {"UnicodeSpaceAroundName", "\xC2\x85" "Content-Length\xE2\x80\x80 : 36\r\n\r\n" + g, {}},
      {"ManyCrBeforeLf", "Content-Length: 36\r\r\r\n\r\r\n" + g, {}},
      {"LfCrMixAtLineEnd", "Content-Length: 36\n\r\n" + g, {}},
      {"TwoLengthsLastWins", "Content-Length: 5\r\nContent-Length: 36\r\n\r\n" + g, {}},
      {"OtherHeadersSkipped",
       "X-Other: 1\r\nno colon here\r\n   \r\n: 9\r\nContent-Type: x\r\nXContent-Length: 1\r\n"
       "Content-Length-X: 2\r\n" + cl + "\r\n" + g,
       {}},
      {"OnlySpacesLineDoesNotEndBlock", cl + "    \r\n\r\n" + g, {}},
      {"LeadingZeros", "Content-Length: 0036\r\n\r\n" + g, {}},
      {"SpaceAfterSign", "Content-Length: + 36\r\n\r\n" + g, ErrCerceve},
      {"Hex", "Content-Length: 0x24\r\n\r\n" + g, ErrCerceve},
      {"InnerSpace", "Content-Length: 3 6\r\n\r\n" + g, ErrCerceve},
      {"TrailingLetters", "Content-Length: 36abc\r\n\r\n" + g, ErrCerceve},
      {"MinusOne", "Content-Length: -1\r\n\r\n" + g, ErrCerceve},
      {"EmptyValue", "Content-Length:\r\n\r\n" + g, ErrCerceve},
      {"OnlySpacesValue", "Content-Length:   \r\n\r\n" + g, ErrCerceve},
      {"SignOnly", "Content-Length: +\r\n\r\n" + g, ErrCerceve},
      {"TwoSigns", "Content-Length: +-36\r\n\r\n" + g, ErrCerceve},
      {"MinusZeroIsZero", "Content-Length: -0\r\n\r\n" + g, ErrCerceve},
      {"Zero", "Content-Length: 0\r\n\r\n" + g, ErrCerceve},
      {"Int64Max", "Content-Length: 9223372036854775807\r\n\r\n" + g, ErrCerceve},
      {"Int64Overflow", "Content-Length: 9223372036854775808\r\n\r\n" + g, ErrCerceve},
      {"Uint64Overflow", "Content-Length: 99999999999999999999999\r\n\r\n" + g, ErrCerceve},
      {"Int64Min", "Content-Length: -9223372036854775808\r\n\r\n" + g, ErrCerceve},
      {"FullWidthDigits", "Content-Length: \xEF\xBC\x93\xEF\xBC\x96\r\n\r\n" + g, ErrCerceve},
      // Neither a lone 0xA0 byte, nor U+200B, nor the information separators are white space.
      {"LoneA0Byte", "Content-Length: 36\xA0\r\n\r\n" + g, ErrCerceve},
      {"ZeroWidthSpace", "Content-Length: \xE2\x80\x8B" "36\r\n\r\n" + g, ErrCerceve},
      {"UnitSeparator", "Content-Length: \x1f" "36\r\n\r\n" + g, ErrCerceve},
      {"BadFirstGoodSecond", "Content-Length: x\r\n" + cl + "\r\n" + g, ErrCerceve},
      {"NoLength", "X-Other: 1\r\n\r\n" + g, ErrCerceve},
      {"EmptyLineFirst", "\r\n" + cl + "\r\n" + g, ErrCerceve},
      {"BareLfFirst", "\n" + cl + "\r\n" + g, ErrCerceve},
      {"LengthTooSmallForBody", "Content-Length: 35\r\n\r\n" + g, ErrCerceve},
      {"Line1024", pad("X-Pad: \r\n", 1024) + cl + "\r\n" + g, {}},
      {"Line1025", pad("X-Pad: \r\n", 1025) + cl + "\r\n" + g, ErrCerceve},
      {"LengthLine1024", pad(cl, 1024, ' ') + "\r\n" + g, {}},
      {"LengthLine1025", pad(cl, 1025, ' ') + "\r\n" + g, ErrCerceve},
      {"ZeroPaddedLengthLine1024", "Content-Length: " + std::string(1004, '0') + "36\r\n\r\n" + g, {}},
      {"ZeroPaddedLengthLine1025", "Content-Length: " + std::string(1005, '0') + "36\r\n\r\n" + g, ErrCerceve},
      {"LineOfCr1024", cl + std::string(1023, '\r') + "\n" + g, {}},
      {"LineOfCr1025", cl + std::string(1024, '\r') + "\n" + g, ErrCerceve},
      {"BareLfLine1024", pad("X-Pad: \n", 1024) + cl + "\r\n" + g, {}},
      {"BareLfLine1025", pad("X-Pad: \n", 1025) + cl + "\r\n" + g, ErrCerceve},
      {"EndOfInput", "", ErrGirdiSonu},
      {"EndMidHeaderLine", "Content-Len", ErrGirdiSonu},
      {"EndAfterHeaderLine", cl, ErrGirdiSonu},
      {"EndBeforeBody", cl + "\r\n", ErrGirdiSonu},
      {"EndInsideBody", cl + "\r\n" + g.substr(0, 10), ErrBeklenmedikSon},
      {"EndOneByteShort", cl + "\r\n" + g.substr(0, 35), ErrBeklenmedikSon},
  };
}

// The case's frame, the piece size of the source's reads, and whether a plain frame
// comes first: then, with whole reads, the case is already buffered when its turn
// comes, as frames after the first usually are, and is read where it lies.
class Baslik : public ::testing::TestWithParam<std::tuple<BaslikVakasi, std::size_t, bool>> {};

TEST_P(Baslik, ReadsOrFails) {
  const auto& [v, parca, oncesi] = GetParam();
  // The frame put in front must itself be good, or the case behind it would not be reached.
  const std::string onceki = oncesi ? "Content-Length: 36\r\n\r\n" + std::string(govde36) : "";
  BellekGirdi in(onceki + v.girdi, parca);
  TamponluOkuyucu r(in);
  if (oncesi) {
    auto [ilk, err] = oku(r);
    ASSERT_FALSE(err) << err.Error();
  }
  auto [m, err] = oku(r);
  // The error is checked before the message, whose members mean something only when the read
  // succeeded.
  ASSERT_EQ(err, v.beklenen) << err.Error();
  if (!err) {
    EXPECT_EQ(m.JSONRPC, "2.0");
    EXPECT_EQ(m.Id, "2");
    EXPECT_EQ(m.Result, "{}");
    // The body ended exactly where the frame did.
    auto [m2, err2] = oku(r);
    // Had the reader taken too few bytes, the rest would be read as a header and give ErrCerceve
    // instead of the end of input.
    EXPECT_EQ(err2, ErrGirdiSonu);
  }
}

// The product of the table, three piece sizes and both positions. A new row in the table therefore
// adds six tests.
INSTANTIATE_TEST_SUITE_P(Tablo, Baslik,
                         ::testing::Combine(::testing::ValuesIn(baslikVakalari()), ::testing::ValuesIn(parcalar),
                                            ::testing::Bool()),
                         [](const auto& i) {
                           // For example CrLf, pieces of 7 bytes and a frame in front give
                           // CrLf_Parca7_Ikinci.
                           return std::string(std::get<0>(i.param).ad) + "_Parca" + std::to_string(std::get<1>(i.param)) +
                                  (std::get<2>(i.param) ? "_Ikinci" : "_Ilk");
                         });

// The same table through the decoder alone, the input handed over in two pieces
// split at every point: the answer is the reader's, wherever the split falls.
struct Cozulen {
  Sorun sorun;          // empty: a frame
  std::string govde;    // its body
  std::size_t kalan;    // bytes left unused behind it
};

// Plays the caller of the decoder: it holds the unused bytes in eldeki, asks, drops what was used
// and adds the rest. The loop runs at most twice, since after the second turn the whole input has
// been handed over. In the 58-byte CrLf case cut at 40, the first turn uses the 22 header bytes
// and leaves 18 of the body; the second completes the 36.
Cozulen parcaParcaCoz(std::string_view girdi, std::size_t kesim) {
  CerceveCozucu c;
  std::string eldeki(girdi.substr(0, kesim));
  std::size_t verilen = kesim;
  for (;;) {
    const CerceveCozucu::Sonuc s = c.Coz(eldeki);
    if (s.Hal == CerceveCozucu::Hal::Bozuk) return {s.Sorun, {}, 0};
    if (s.Hal == CerceveCozucu::Hal::Tam) {
      // What is left is counted in two places: bytes held but not used by the frame, and bytes not
      // handed over yet. The second part matters when the frame is already whole in the first
      // piece. The body is copied because eldeki ends with this function.
      Cozulen z{{}, std::string(s.Govde), eldeki.size() - s.Kullanilan + (girdi.size() - verilen)};
      Mesaj m;
      // A whole frame can still carry a body that is no message, so the answer is the body's own
      // error, as it is for the reader.
      z.sorun = GovdeOku(s.Govde, m);
      return z;
    }
    // This has to come before the append: Kullanilan counts from the start of eldeki, and the
    // decoder has already taken in these lines, so they must not be given to it a second time.
    eldeki.erase(0, s.Kullanilan);  // header lines read may be dropped
    // Everything was handed over and no frame came of it, so the decoder names the kind of end.
    // The count alone does not decide: 11 bytes held of a cut header line are to give
    // ErrGirdiSonu, 10 bytes held of a body ErrBeklenmedikSon.
    if (verilen == girdi.size()) return {c.Son(eldeki.size()), {}, 0};
    eldeki.append(girdi.substr(verilen));
    verilen = girdi.size();
  }
}

TEST(Cozucu, TheHeaderTableGivesTheReadersAnswerAtEverySplitPoint) {
  for (const BaslikVakasi& v : baslikVakalari()) {
    // Both ends are included: at 0 the first piece is empty, at the full size the input comes in
    // one piece and there is no second turn.
    for (std::size_t kesim = 0; kesim <= v.girdi.size(); ++kesim) {
      const Cozulen z = parcaParcaCoz(v.girdi, kesim);
      ASSERT_EQ(z.sorun, v.beklenen) << v.ad << " split at " << kesim << ": " << z.sorun.Error();
      if (!z.sorun) {
        EXPECT_EQ(z.govde, govde36) << v.ad << " split at " << kesim;
        EXPECT_EQ(z.kalan, 0u) << v.ad << " split at " << kesim;
      }
    }
  }
}

// A frame already whole in memory, as a trace or a session keeps it: the reader's
// answer, but that a frame cut short is refused for what it is, not for the end.
TEST(Cozucu, CerceveCozReadsAFrameInMemoryAsTheReaderDoes) {
  Mesaj beklenen;
  ASSERT_FALSE(GovdeOku(govde36, beklenen));
  for (const BaslikVakasi& v : baslikVakalari()) {
    Mesaj m;
    const Sorun s = CerceveCoz(v.girdi, m);
    // With no source to wait for, both kinds of end turn into ErrCerceve; the other rows keep the
    // answer they have in the table.
    const bool eksik = v.beklenen == ErrGirdiSonu || v.beklenen == ErrBeklenmedikSon;
    ASSERT_EQ(s, eksik ? ErrCerceve : v.beklenen) << v.ad;
    if (!s) {
      EXPECT_EQ(m.Id, beklenen.Id) << v.ad;
      EXPECT_EQ(m.Result, beklenen.Result) << v.ad;
    }
  }
  // What follows the frame is not looked at; a message read before is gone.
  Mesaj m;
  // Planted so that a member left over from an earlier message would show: the reply read next has
  // no method and must leave this one empty.
  m.Method = "eski";
  // The tail would be a bad header if it were read as one, so success shows that reading stops at
  // the end of the first frame.
  ASSERT_FALSE(CerceveCoz(test::cerceveMetni(govde36) + "Content-Length: x", m));
  EXPECT_EQ(m.Method, "");
  EXPECT_EQ(m.Result, "{}");
  EXPECT_EQ(CerceveCoz("Content-Length: 2\r\n\r\n[]", m), ErrCerceve);  // a body that is no message
}

TEST(Cozucu, FramesFollowEachOtherAndALongHeaderIsUsedAsItIsRead) {
  // Two frames in one piece: the first one's use ends where the second begins.
  const std::string iki = test::cerceveMetni(govde36) + test::cerceveMetni(R"({"method":"b"})");
  CerceveCozucu c;
  const CerceveCozucu::Sonuc s1 = c.Coz(iki);
  ASSERT_EQ(s1.Hal, CerceveCozucu::Hal::Tam);
  EXPECT_EQ(s1.Govde, govde36);
  // The same decoder goes on without a reset; the caller only has to start at the first unused
  // byte. Here the first frame takes 58 of the 94 bytes and the second the other 36.
  const CerceveCozucu::Sonuc s2 = c.Coz(std::string_view(iki).substr(s1.Kullanilan));
  ASSERT_EQ(s2.Hal, CerceveCozucu::Hal::Tam);
  EXPECT_EQ(s2.Govde, R"({"method":"b"})");
  EXPECT_EQ(s1.Kullanilan + s2.Kullanilan, iki.size());

  // Header lines without number: each call uses the whole lines it is given and
  // keeps only the length they said, so a caller holds one line at most.
  CerceveCozucu u;
  const std::string satir = "X-Dolgu: 1\r\n";
  // The length line is 18 characters and its line end, and is used up at once. From here on the 36
  // lives in the decoder alone, so the loop below also shows that a thousand other lines do not
  // disturb it.
  EXPECT_EQ(u.Coz("Content-Length: 36\r\n").Kullanilan, 20u);
  for (int i = 0; i < 1000; ++i) {
    // Each turn gives one whole line of 12 bytes and 5 bytes of an unfinished one. Only the 12 are
    // used; a real caller would keep the 5 and give them again with the rest of their line.
    const CerceveCozucu::Sonuc s = u.Coz(satir + "X-Yar");
    ASSERT_EQ(s.Hal, CerceveCozucu::Hal::Eksik);
    ASSERT_EQ(s.Kullanilan, satir.size());
  }
  // The length was read long ago, but it is not reported while the header block is open, since a
  // later length line could still replace it.
  EXPECT_EQ(u.GovdeBoyu(), -1);
  const CerceveCozucu::Sonuc son = u.Coz("\r\n" + std::string(govde36.substr(0, 10)));
  EXPECT_EQ(son.Hal, CerceveCozucu::Hal::Eksik);
  // Only the blank line is used. Body bytes stay with the caller until the body is whole, which is
  // why the last call below gives all 36 again and not just the missing 26.
  EXPECT_EQ(son.Kullanilan, 2u);
  EXPECT_EQ(u.GovdeBoyu(), 36);
  // Now that the header block is closed, the number of body bytes held decides: some mean a body
  // cut short, none the plain end of input.
  EXPECT_EQ(u.Son(10), ErrBeklenmedikSon);
  EXPECT_EQ(u.Son(0), ErrGirdiSonu);
  EXPECT_EQ(u.Coz(govde36).Govde, govde36);
  EXPECT_EQ(u.GovdeBoyu(), -1);  // ready for the next frame
}

// ---------------------------------------------------------------------------
// Read errors, limits and the frame boundaries

class Okuma : public ::testing::TestWithParam<std::size_t> {};

TEST_P(Okuma, ReadErrorsArePassedOnUnchanged) {
  const Sorun hata = Sorun::Yeni("test: okuma hatasi");
  const std::string cl = "Content-Length: 36\r\n\r\n";
  // The source fails at four places: before anything, inside a header line, at the start of the
  // body and inside the body. An end of input there gives one of the two end errors, so this shows
  // that a source's own error is not replaced by them.
  for (const std::string& onceki : {std::string(), std::string("Content-Len"), cl, cl + std::string(govde36.substr(0, 10))}) {
    KesikGirdi in(onceki, hata, GetParam());
    TamponluOkuyucu r(in);
    auto [m, err] = oku(r);
    EXPECT_EQ(err, hata) << "after " << onceki.size() << " bytes: " << err.Error();
  }
}

TEST_P(Okuma, LengthOverLimitFailsBeforeAnyBodyByteIsRead) {
  const Sorun okunmamali = Sorun::Yeni("test: govde okunmamaliydi");
  // The first length is one more than MaksMesaj, the second the largest 64-bit signed number,
  // which must be refused before anything tries to make room for it.
  for (const char* uzunluk : {"4194305", "9223372036854775807"}) {
    // The source holds the header alone, so any attempt at the body would be counted and would
    // bring back okunmamali in place of ErrCerceve.
    KesikGirdi in(std::string("Content-Length: ") + uzunluk + "\r\n\r\n", okunmamali, GetParam());
    TamponluOkuyucu r(in);
    auto [m, err] = oku(r);
    EXPECT_EQ(err, ErrCerceve) << uzunluk << ": " << err.Error();
    EXPECT_EQ(in.sonrakiOkumalar, 0) << uzunluk;
  }
}

TEST_P(Okuma, BodyOfMaksMesajBytesIsRead) {
  std::string govde = R"({"id":1,"params":")";
  // The 2 leaves room for the closing quote and brace, so that the body comes to exactly MaksMesaj
  // bytes.
  govde.append(static_cast<std::size_t>(MaksMesaj) - govde.size() - 2, 'a');
  govde.append("\"}");
  ASSERT_EQ(govde.size(), static_cast<std::size_t>(MaksMesaj));
  BellekGirdi in(test::cerceveMetni(govde), GetParam());
  TamponluOkuyucu r(in);
  auto [m, err] = oku(r);
  ASSERT_FALSE(err) << err.Error();
  // Params is kept as raw text with its quotes. The 18 bytes outside it are the 17 before the
  // opening quote and the last brace.
  EXPECT_EQ(m.Params.size(), govde.size() - 18);
  EXPECT_EQ(m.Params.front(), '"');
  EXPECT_EQ(m.Params.back(), '"');
}

TEST_P(Okuma, FramesFollowEachOtherWithoutGaps) {
  // The value looks like a header block, but its line ends are written as escapes within a JSON
  // string. Taking it for a header would break the frame that follows.
  const std::string a = R"({"jsonrpc":"2.0","id":1,"method":"a","params":"Content-Length: 9\r\n\r\n"})";
  const std::string b = R"({"method":"b"})";
  // A good frame stands behind the stray blank line on purpose: the reader is to fail there and
  // not skip ahead to it.
  BellekGirdi in(test::cerceveMetni(a) + test::cerceveMetni(b) + "\r\n" + test::cerceveMetni(a), GetParam());
  TamponluOkuyucu r(in);
  auto [m1, e1] = oku(r);
  ASSERT_FALSE(e1) << e1.Error();
  EXPECT_EQ(m1.Method, "a");
  EXPECT_EQ(m1.Params, R"("Content-Length: 9\r\n\r\n")");
  auto [m2, e2] = oku(r);
  ASSERT_FALSE(e2) << e2.Error();
  EXPECT_EQ(m2.Method, "b");
  // A stray blank line between frames ends the header block without a length.
  auto [m3, e3] = oku(r);
  EXPECT_EQ(e3, ErrCerceve);
}

TEST_P(Okuma, BadBodiesGiveErrCerceve) {
  // The headers of these frames are right, so the refusal comes from the body: values that are no
  // object, members of the wrong type, a byte order mark, a second value, and an object that is
  // not closed.
  for (std::string_view govde : {"[1]", "\"x\"", R"({"method":5})", R"({"error":{"code":1.5}})", R"({"error":{"code":"1"}})",
                                 "\xEF\xBB\xBF{}", "{} {}", "{"}) {
    BellekGirdi in(test::cerceveMetni(govde), GetParam());
    TamponluOkuyucu r(in);
    auto [m, err] = oku(r);
    EXPECT_EQ(err, ErrCerceve) << govde;
  }
}

TEST_P(Okuma, DeepBodyIsRejectedWithoutExhaustingTheStack) {
  // The brackets are met in three places: as the body itself, inside a member the message knows
  // and inside one it does not. Each may be walked by different code, and a walk that calls itself
  // for each bracket would need about four million levels.
  for (const std::string& bas : {std::string(), std::string(R"({"params":)"), std::string(R"({"x":)")}) {
    BellekGirdi in(test::cerceveMetni(bas + std::string(static_cast<std::size_t>(MaksMesaj) - bas.size(), '[')), GetParam());
    TamponluOkuyucu r(in);
    auto [m, err] = oku(r);
    EXPECT_EQ(err, ErrCerceve) << bas;
  }
}

INSTANTIATE_TEST_SUITE_P(Parca, Okuma, ::testing::ValuesIn(parcalar));

// A header line that never ends must not be buffered without bound.
TEST(OkumaSinir, EndlessHeaderLineFailsEarly) {
  class Sonsuz final : public Girdi {
   public:
    Sonuclu<std::size_t> Oku(std::span<char> t) override {
      verilen += t.size();
      // Stops a reader without a limit after 1 MiB asked for. Its error is not ErrCerceve, so the
      // test then fails instead of filling memory.
      if (verilen > (1u << 20)) return {0, Sorun::Yeni("test: satir sinirsiz okundu")};
      std::memset(t.data(), 'a', t.size());
      return {t.size(), {}};
    }
    std::size_t verilen = 0;
  } in;
  TamponluOkuyucu r(in);
  auto [m, err] = oku(r);
  EXPECT_EQ(err, ErrCerceve) << err.Error();
}

// ---------------------------------------------------------------------------
// Writing frames

Mesaj yanit(HamJSON id, HamJSON sonuc) {
  Mesaj m;
  m.Id = std::move(id);
  m.Result = std::move(sonuc);
  return m;
}

std::string cerceveYaz(const Mesaj& m) {
  auto [c, err] = cerceve(m);
  // EXPECT and not ASSERT, because gtest's ASSERT macros return without a value and so do not
  // compile in a function that returns one.
  EXPECT_FALSE(err) << err.Error();
  // Copied out, because c ends here and its block may serve the thread's next frame.
  return std::string(c.bayt());
}

TEST(CerceveYaz, RepliesAreWrittenByteForByte) {
  Mesaj hata;
  hata.Id = "3";
  hata.Error = std::make_shared<const Hata>(-32601, "islem desteklenmiyor");
  EXPECT_EQ(cerceveYaz(yanit("1", R"({"eklenti":"ornek","protokol":2})")),
            "Content-Length: 66\r\n\r\n" R"({"jsonrpc":"2.0","id":1,"result":{"eklenti":"ornek","protokol":2}})");
  EXPECT_EQ(cerceveYaz(yanit("2", "{}")), "Content-Length: 36\r\n\r\n" R"({"jsonrpc":"2.0","id":2,"result":{}})");
  EXPECT_EQ(cerceveYaz(hata),
            "Content-Length: 81\r\n\r\n" R"({"jsonrpc":"2.0","id":3,"error":{"code":-32601,"message":"islem desteklenmiyor"}})");
  // A result of null is the text "null", which is written like any other value. An empty Result is
  // a different thing: the member is then left out.
  EXPECT_EQ(cerceveYaz(yanit(R"("a")", "null")), "Content-Length: 40\r\n\r\n" R"({"jsonrpc":"2.0","id":"a","result":null})");
}

TEST(CerceveYaz, JsonrpcIsAlwaysFirstAndTwoPointZero) {
  // What the caller put in JSONRPC is not looked at, so a message read from a peer with another
  // version can be written again as it is.
  for (const char* surum : {"", "1.0", "2.0"}) {
    Mesaj m;
    m.JSONRPC = surum;
    m.Method = "zelmun/parca";
    EXPECT_EQ(cerceveYaz(m), test::cerceveMetni(R"({"jsonrpc":"2.0","method":"zelmun/parca"})")) << surum;
  }
  Mesaj bos;
  EXPECT_EQ(cerceveYaz(bos), test::cerceveMetni(R"({"jsonrpc":"2.0"})"));
}

TEST(CerceveYaz, MembersComeInFieldOrderAndRawOnesCompacted) {
  // The members are set in the reverse of the order they are written in, so the expected text
  // cannot come from the order of assignment. Spaces go only between tokens: the one in "x y"
  // stays. The characters <, > and & are escaped in raw members as well as in the message of the
  // error.
  Mesaj m;
  m.Error = std::make_shared<const Hata>(INT64_MIN, "a<b\n");
  m.Result = " true ";
  m.Params = "\n[ 1 , { \"a\" : \"x y\" } ]\t";
  m.Method = "onay.iste";
  m.Id = R"({ "k" : "<&>" })";
  m.JSONRPC = "x";
  EXPECT_EQ(cerceveYaz(m), test::cerceveMetni(
                               R"({"jsonrpc":"2.0","id":{"k":"\u003c\u0026\u003e"},"method":"onay.iste",)"
                               R"("params":[1,{"a":"x y"}],"result":true,)"
                               R"("error":{"code":-9223372036854775808,"message":"a\u003cb\n"}})"));
}

TEST(CerceveYaz, InvalidRawTextFailsWithTheWritersError) {
  // The lone space belongs here although an empty text does not: it is not empty, so it counts as
  // a member that is present, and it holds no value.
  for (const char* ham : {"{", "1 2", "NaN", "'a'", " "}) {
    Mesaj m;
    m.Result = ham;
    auto [c, err] = cerceve(m);
    EXPECT_EQ(err, ErrJsonGecersiz) << ham;
    EXPECT_TRUE(c.bayt().empty()) << ham;
  }
}

TEST(CerceveYaz, BodyOfMaksMesajBytesIsTheLargestWritten) {
  Mesaj m;
  m.Params = "\"\"";
  // Only the size of this header text is used, 22 bytes with any two-digit length. That leaves bos
  // at 29, the body's size with an empty string in params.
  const std::size_t bos = cerceveYaz(m).size() - std::string_view("Content-Length: 31\r\n\r\n").size();
  // The quotes are already part of bos, so MaksMesaj less bos letters fill the body to the limit:
  // 4194304 - 29 = 4194275.
  m.Params = "\"" + std::string(static_cast<std::size_t>(MaksMesaj) - bos, 'a') + "\"";
  {
    auto [c, err] = cerceve(m);
    ASSERT_FALSE(err) << err.Error();
    EXPECT_TRUE(c.bayt().starts_with("Content-Length: 4194304\r\n\r\n{\"jsonrpc\":\"2.0\",\"params\":\"aaa"));
    // The header is 27 bytes: 16 up to the number, 7 digits and 4 for the two line ends.
    EXPECT_EQ(c.bayt().size(), 27 + static_cast<std::size_t>(MaksMesaj));
    EXPECT_TRUE(c.bayt().ends_with("aaa\"}"));
  }
  // One letter more makes the body 4194305 bytes, one past the limit.
  m.Params.insert(1, "a");
  auto [c, err] = cerceve(m);
  EXPECT_EQ(err, ErrCerceve);
}

// A thread builds each frame in the block of its last one: frames of every size in
// turn, and two alive at once, must still be exactly their own bytes.
TEST(CerceveYaz, FramesOfOneThreadNeverShareBytes) {
  auto mesaj = [](std::size_t n, char c) {
    Mesaj m;
    m.Params = "\"" + std::string(n, c) + "\"";
    return m;
  };
  auto beklenen = [](std::size_t n, char c) {
    return test::cerceveMetni(R"({"jsonrpc":"2.0","params":")" + std::string(n, c) + "\"}");
  };
  // Small frames follow large ones, so bytes left in a reused block would show behind the shorter
  // frame. The letter changes each time, which tells old bytes from new ones.
  const std::size_t boylar[] = {1, 200000, 3, 40000, 0, 70000, 10};
  char c = 'a';
  for (const std::size_t n : boylar) {
    EXPECT_EQ(cerceveYaz(mesaj(n, c)), beklenen(n, c)) << n;
    ++c;
  }
  auto [bir, e1] = cerceve(mesaj(5, 'x'));
  // Made while bir is still held. Both are compared only after this, so a second frame built over
  // the first would be seen.
  auto [iki, e2] = cerceve(mesaj(50, 'y'));
  ASSERT_FALSE(e1 || e2);
  EXPECT_EQ(bir.bayt(), beklenen(5, 'x'));
  EXPECT_EQ(iki.bayt(), beklenen(50, 'y'));
}

TEST(CerceveYaz, FrameReadsBackAsTheSameMessage) {
  Mesaj m;
  // Id and Params are raw JSON: the escapes come back as they were written, not decoded. Method is
  // a decoded string, so its escapes are undone on reading.
  m.Id = "\"i\\u003cd\"";
  m.Method = "a\xff\xE2\x80\xA8<b>\"\\\x01";
  // Only the white space is lost on the way; the spelling of the number and the escaped letter
  // must survive unchanged.
  m.Params = R"({"x": [1, 2.5e-3, "\u00e9"]})";
  m.Error = std::make_shared<const Hata>(-1, "e");
  // The frame is there twice and comes one byte at a time, so the second round also shows that the
  // first took exactly its own bytes.
  BellekGirdi in(cerceveYaz(m) + cerceveYaz(m), 1);
  TamponluOkuyucu r(in);
  for (int i = 0; i < 2; ++i) {
    auto [g, err] = oku(r);
    ASSERT_FALSE(err) << err.Error();
    EXPECT_EQ(g.JSONRPC, "2.0");
    EXPECT_EQ(g.Id, "\"i\\u003cd\"");
    // The byte FF is not valid UTF-8 and comes back as U+FFFD, the three bytes EF BF BD. The other
    // characters, the control byte 01 among them, return as they were.
    EXPECT_EQ(g.Method, "a\xEF\xBF\xBD\xE2\x80\xA8<b>\"\\\x01");
    EXPECT_EQ(g.Params, R"({"x":[1,2.5e-3,"\u00e9"]})");
    ASSERT_TRUE(g.Error);
    EXPECT_EQ(g.Error->Kod, -1);
    EXPECT_EQ(g.Error->Mesaj, "e");
  }
}

// The public framing calls are the library's own framing: same bytes, same rules.
TEST(GenelCerceve, CerceveleAndCerceveOkuAreTheLibrarysOwnFraming) {
  Mesaj istek;
  istek.Id = "7";
  istek.Method = "merhaba";
  istek.Params = R"({"ad": "<Ay\u015fe>"})";
  Mesaj hata;
  hata.Id = R"("x")";
  hata.Error = std::make_shared<const Hata>(-32601, "islem desteklenmiyor");
  for (const Mesaj& m : {istek, hata, yanit("1", "{}")}) {
    auto [bayt, err] = Cercevele(m);
    ASSERT_FALSE(err) << err.Error();
    EXPECT_EQ(bayt, cerceveYaz(m));
  }
  Mesaj buyuk;
  // The letters alone already reach MaksMesaj, so the quotes and the members around them push the
  // body over the limit.
  buyuk.Params = "\"" + std::string(static_cast<std::size_t>(MaksMesaj), 'a') + "\"";
  EXPECT_EQ(Cercevele(buyuk).Sorun, ErrCerceve);
  Mesaj bozuk;
  bozuk.Params = "{";
  EXPECT_TRUE(Cercevele(bozuk).Sorun);

  BellekGirdi in(cerceveYaz(istek) + cerceveYaz(hata) + "Content-Length: x\r\n\r\n{}", 1);
  TamponluOkuyucu r(in);
  Mesaj m;
  ASSERT_FALSE(CerceveOku(r, m));
  EXPECT_EQ(m.Method, "merhaba");
  EXPECT_EQ(m.Params, R"({"ad":"\u003cAy\u015fe\u003e"})");  // written by the library's rules
  ASSERT_FALSE(CerceveOku(r, m));
  // m is used again without being cleared. The error reply has no method, so the one of the
  // request before it must be gone.
  EXPECT_TRUE(m.Method.empty());
  ASSERT_TRUE(m.Error);
  EXPECT_EQ(m.Error->Kod, -32601);
  EXPECT_EQ(CerceveOku(r, m), ErrCerceve);
  BellekGirdi bos("");
  TamponluOkuyucu rb(bos);
  EXPECT_EQ(CerceveOku(rb, m), ErrGirdiSonu);
}

// ---------------------------------------------------------------------------
// Error values

TEST(Sorunlar, FixedErrorsAreRecognisedByIdentity) {
  EXPECT_EQ(ErrCerceve.Error(), "sdk: gecersiz cerceve");
  // The same words do not make the same error: code that wants to recognise a fixed error has to
  // compare with the value itself.
  EXPECT_NE(Sorun::Yeni("sdk: gecersiz cerceve"), ErrCerceve);
  EXPECT_NE(ErrGirdiSonu, ErrBeklenmedikSon);
  EXPECT_EQ(Sorun(), Sorun());
  EXPECT_FALSE(Sorun());
  EXPECT_EQ(ErrCerceve.HataMi(), nullptr);
}

TEST(Sorunlar, HataIsAnErrorValueWithItsRpcText) {
  auto h = std::make_shared<const Hata>(-32601, "islem desteklenmiyor");
  const Sorun s(h);
  EXPECT_EQ(s.Error(), "rpc -32601: islem desteklenmiyor");
  // This compares the pointers: the error hands back the very object it was made from, not a copy
  // with the same content.
  EXPECT_EQ(s.HataMi(), h);
  EXPECT_EQ(Hata(INT64_MIN, "").Error(), "rpc -9223372036854775808: ");
  // The percent sign must come through as text. Were the message itself used as the format, a lone
  // % at its end would leave the marker %!(SON).
  EXPECT_EQ(Hata(7, "100%").Error(), "rpc 7: 100%");
}

}  // namespace
}  // namespace zelmun::sdk
