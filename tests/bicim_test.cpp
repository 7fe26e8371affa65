// The formatter behind log lines and error texts: every kind of argument, every
// marker for a mistake, and text without directives left alone.
#include "zelmun/sdk/bicim.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>

namespace zelmun::sdk {
namespace {

struct Nokta {
  int x;
  int y;
};
std::ostream& operator<<(std::ostream& o, const Nokta& n) { return o << "(" << n.x << "," << n.y << ")"; }

struct Durum {
  std::string gelen;
  std::string beklenen;
};

void hepsi(const std::vector<Durum>& durumlar) {
  for (const auto& d : durumlar) EXPECT_EQ(d.gelen, d.beklenen);
}

TEST(Bicim, ArgumentsOfEveryKind) {
  hepsi({
      {Bicimle("%d", 42), "42"},
      {Bicimle("%d|%v", std::numeric_limits<std::int64_t>::min(), -1), "-9223372036854775808|-1"},
      {Bicimle("%d", std::numeric_limits<std::uint64_t>::max()), "18446744073709551615"},
      {Bicimle("%d %d %d %d", short{-3}, static_cast<unsigned char>(200), std::int8_t{-5}, std::size_t{7}),
       "-3 200 -5 7"},
      {Bicimle("%v %s", true, false), "true false"},
      {Bicimle("%v %v %v %v", 1.5, 0.1, 1e21, 100.0), "1.5 0.1 1e+21 100"},
      {Bicimle("%v %v", 0.1f, -0.0), "0.1 -0"},
      {Bicimle("%v %v", std::nan(""), -HUGE_VAL), "nan -inf"},
      {Bicimle("%s|%v|%s", "c", std::string("std"), std::string_view("sv")), "c|std|sv"},
      {Bicimle("%s%v", 'x', 'y'), "xy"},
      {Bicimle("%s", static_cast<const char*>(nullptr)), "(null)"},
      {Bicimle("%v", Sorun::Yeni("bozuk")), "bozuk"},
      {Bicimle("[%v]", Sorun()), "[]"},
      {Bicimle("%v", Sorun(std::make_shared<const Hata>(-32000, "x"))), "rpc -32000: x"},
      {Bicimle("%v", std::runtime_error("patladi")), "patladi"},
      {Bicimle("%s %v", Nokta{1, 2}, Nokta{-3, 4}), "(1,2) (-3,4)"},
      {Bicimle("%d%%", 50), "50%"},
      {Bicimle("rpc %d: %s", -32000, "olmadi"), "rpc -32000: olmadi"},
  });
  // Appends to what is already there.
  std::string cikti = "on:";
  const BicimArg a[] = {BicimArg(1)};
  BicimleEkle(cikti, "%d", a);
  EXPECT_EQ(cikti, "on:1");
}

// Every mistake leaves a visible marker where the directive stood; the rest of the
// text is still formatted.
TEST(Bicim, MistakesLeaveMarkers) {
  hepsi({
      {Bicimle("%d"), "%!d(EKSIK)"},
      {Bicimle("%s ve %v", 1), "1 ve %!v(EKSIK)"},
      {Bicimle("a", 1), "a%!(FAZLA=1)"},
      {Bicimle("%d", 1, "x", true), "1%!(FAZLA=x, true)"},
      {Bicimle("%q", 1), "%!q(1)"},
      {Bicimle("%q"), "%!q(EKSIK)"},
      {Bicimle("%d", "x"), "%!d(x)"},
      {Bicimle("%d|%d|%d", 1.5, true, Nokta{1, 2}), "%!d(1.5)|%!d(true)|%!d((1,2))"},
      {Bicimle("50%"), "50%!(SON)"},
      {Bicimle("%", 1), "%!(SON)%!(FAZLA=1)"},
      // Widths and flags are not understood: the first byte after % is the
      // directive and the rest is plain text.
      {Bicimle("%5d", 3), "%!5(3)d"},
      // A directive that is a multi-byte character is shown whole.
      {Bicimle("%\xC3\xA7", 1), "%!\xC3\xA7(1)"},
      {Bicimle("%\xE2\x82\xAC"), "%!\xE2\x82\xAC(EKSIK)"},
  });
}

// Text without directives comes out unchanged. A '%' always starts a directive,
// with or without arguments: "%%" becomes "%", and "%d" without an argument
// becomes its marker.
TEST(Bicim, TextWithoutDirectivesIsUnchanged) {
  hepsi({
      {Bicimle(""), ""},
      {Bicimle("merhaba islemi cagrildi"), "merhaba islemi cagrildi"},
      {Bicimle("\xC3\xA7"
               "al\xC4\xB1\xC5\x9F\xC4\xB1yor\n\t{\"a\":1} \\ \xFF"),
       "\xC3\xA7"
       "al\xC4\xB1\xC5\x9F\xC4\xB1yor\n\t{\"a\":1} \\ \xFF"},
      {Bicimle(std::string_view("a\0b", 3)), std::string("a\0b", 3)},
      {Bicimle("%%"), "%"},
      {Bicimle("100%d"), "100%!d(EKSIK)"},
      {Bicimle("%s%%d"), "%!s(EKSIK)%d"},
  });
}

}  // namespace
}  // namespace zelmun::sdk
