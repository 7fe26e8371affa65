// The JSON conventions the host sees: decoding frame bodies, escaping strings,
// compacting raw text, writing values.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "json.h"

namespace zelmun::sdk {
namespace {

constexpr std::string_view fffd = "\xEF\xBF\xBD";

// ---------------------------------------------------------------------------
// Independent references for the properties below

// Length of the well-formed UTF-8 sequence at s[i], or 0: the table of well-formed
// byte sequences, lead byte by lead byte.
std::size_t iyiBicimli(std::string_view s, std::size_t i) {
  struct Aralik {
    unsigned char alt, ust;
  };
  const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[i + k]); };
  const unsigned char c = b(0);
  std::vector<Aralik> devam;
  if (c <= 0x7F) return 1;
  if (c >= 0xC2 && c <= 0xDF) devam = {{0x80, 0xBF}};
  else if (c == 0xE0) devam = {{0xA0, 0xBF}, {0x80, 0xBF}};
  else if ((c >= 0xE1 && c <= 0xEC) || c == 0xEE || c == 0xEF) devam = {{0x80, 0xBF}, {0x80, 0xBF}};
  else if (c == 0xED) devam = {{0x80, 0x9F}, {0x80, 0xBF}};
  else if (c == 0xF0) devam = {{0x90, 0xBF}, {0x80, 0xBF}, {0x80, 0xBF}};
  else if (c >= 0xF1 && c <= 0xF3) devam = {{0x80, 0xBF}, {0x80, 0xBF}, {0x80, 0xBF}};
  else if (c == 0xF4) devam = {{0x80, 0x8F}, {0x80, 0xBF}, {0x80, 0xBF}};
  else return 0;
  if (i + devam.size() >= s.size()) return 0;
  for (std::size_t k = 0; k < devam.size(); ++k) {
    if (b(k + 1) < devam[k].alt || b(k + 1) > devam[k].ust) return 0;
  }
  return devam.size() + 1;
}

// `s` with each byte that is not part of valid UTF-8 replaced by U+FFFD.
std::string utf8Duzelt(std::string_view s) {
  std::string r;
  for (std::size_t i = 0; i < s.size();) {
    const std::size_t n = iyiBicimli(s, i);
    if (n == 0) {
      r.append(fffd);
      ++i;
    } else {
      r.append(s.substr(i, n));
      i += n;
    }
  }
  return r;
}

// The writer's escaping, character by character.
std::string dizgiBeklenen(std::string_view s) {
  std::string r = "\"";
  for (std::size_t i = 0; i < s.size();) {
    const std::size_t n = iyiBicimli(s, i);
    const std::string_view k = s.substr(i, n ? n : 1);
    i += k.size();
    static const char* const kisa[] = {"\\b", "\\t", "\\n", nullptr, "\\f", "\\r"};
    const auto c = static_cast<unsigned char>(k[0]);
    char b[8];
    if (n == 0) r += "\\ufffd";
    else if (k == "\"") r += "\\\"";
    else if (k == "\\") r += "\\\\";
    else if (c >= 8 && c <= 13 && kisa[c - 8]) r += kisa[c - 8];
    else if (c < 0x20 || k == "<" || k == ">" || k == "&") r += (std::snprintf(b, sizeof b, "\\u%04x", c), b);
    else if (k == "\xE2\x80\xA8") r += "\\u2028";
    else if (k == "\xE2\x80\xA9") r += "\\u2029";
    else r += k;
  }
  return r + "\"";
}

std::string utf8(std::uint32_t k) {
  std::string s;
  if (k < 0x80) {
    s += static_cast<char>(k);
  } else if (k < 0x800) {
    s += static_cast<char>(0xC0 | (k >> 6));
    s += static_cast<char>(0x80 | (k & 0x3F));
  } else if (k < 0x10000) {
    s += static_cast<char>(0xE0 | (k >> 12));
    s += static_cast<char>(0x80 | ((k >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (k & 0x3F));
  } else {
    s += static_cast<char>(0xF0 | (k >> 18));
    s += static_cast<char>(0x80 | ((k >> 12) & 0x3F));
    s += static_cast<char>(0x80 | ((k >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (k & 0x3F));
  }
  return s;
}

Mesaj okunan(std::string_view govde) {
  Mesaj m;
  Sorun s = json::mesajOku(govde, m);
  EXPECT_FALSE(s) << govde;
  return m;
}

// ---------------------------------------------------------------------------
// Decoding bodies

TEST(MesajOku, NullIsAnEmptyMessage) {
  for (std::string_view g : {"null", " \t\r\nnull\r\n "}) {
    Mesaj m;
    m.Method = "onceki";
    EXPECT_FALSE(json::mesajOku(g, m)) << g;
    EXPECT_EQ(m.Method, "onceki") << g;
    EXPECT_TRUE(m.Id.empty() && m.Params.empty() && m.Result.empty() && !m.Error) << g;
  }
}

TEST(MesajOku, SyntaxAndKindErrorsGiveErrCerceve) {
  const std::string_view kotu[] = {
      // not one object
      "", " ", "nul", "nullnull", "null x", "[1]", "\"x\"", "5", "true", "[]",
      // framing of the value
      "\xEF\xBB\xBF{}", "{} x", "{}{}", "{},", "{", "}", "\x0b{}", "\xC2\xA0{}", "{\"id\":1", "{\"id\":1,}", "{,}",
      "{\"id\" 1}", "{\"id\":1 \"method\":\"a\"}", "{'id':1}", "{id:1}", "{\"id\":}",
      // bad values anywhere, also in members nobody reads
      "{\"id\":01}", "{\"id\":1.}", "{\"id\":.5}", "{\"id\":-}", "{\"id\":+1}", "{\"id\":1e}", "{\"id\":tru}",
      "{\"id\":NaN}", "{\"id\":[1,]}", "{\"id\":{\"a\":1,}}", "{\"id\":\"\x01\"}", "{\"id\":\"\\q\"}",
      "{\"id\":\"\\u12\"}", "{\"id\":\"a}", "{\"x\":[1 2]}", "{\"x\":\"\\x\"}", "{\"method\":\"\\u12g4\"}",
      "{\"method\":\"a\tb\"}", "{\"x\":{\"a\"}}", std::string_view("{\"id\":1}\0", 9),
      // wrong kinds
      "{\"method\":5}", "{\"method\":true}", "{\"method\":[\"a\"]}", "{\"jsonrpc\":2.0}", "{\"jsonrpc\":{}}",
      "{\"error\":5}", "{\"error\":[]}", "{\"error\":\"x\"}", "{\"error\":true}",
      "{\"error\":{\"code\":1.5}}", "{\"error\":{\"code\":\"1\"}}", "{\"error\":{\"code\":1e2}}",
      "{\"error\":{\"code\":1.0}}", "{\"error\":{\"code\":1E2}}", "{\"error\":{\"code\":true}}",
      "{\"error\":{\"code\":[1]}}", "{\"error\":{\"code\":9223372036854775808}}",
      "{\"error\":{\"code\":-9223372036854775809}}", "{\"error\":{\"code\":01}}", "{\"error\":{\"code\":-}}",
      "{\"error\":{\"message\":5}}", "{\"error\":{\"Message\":{}}}", "{\"ERROR\":1}", "{\"Method\":1}",
  };
  for (std::string_view g : kotu) {
    Mesaj m;
    EXPECT_EQ(json::mesajOku(g, m), ErrCerceve) << testing::PrintToString(std::string(g));
  }
}

TEST(MesajOku, FieldsAreFilled) {
  const Mesaj m = okunan(
      " {\"jsonrpc\" : \"1.0\", \"id\" : 5 , \"method\":\"zelmun/ping\",\"params\":[ 1, \"<\" ] ,"
      "\"result\": {\"a\" :\tnull}, \"error\":{\"code\":-32000,\"message\":\"m\",\"data\":{\"x\":[1,{}]}}}\n");
  EXPECT_EQ(m.JSONRPC, "1.0");
  EXPECT_EQ(m.Id, "5");
  EXPECT_EQ(m.Method, "zelmun/ping");
  EXPECT_EQ(m.Params, "[ 1, \"<\" ]");
  EXPECT_EQ(m.Result, "{\"a\" :\tnull}");
  ASSERT_TRUE(m.Error);
  EXPECT_EQ(m.Error->Kod, -32000);
  EXPECT_EQ(m.Error->Mesaj, "m");
}

TEST(MesajOku, NamesMatchWithoutRegardToCase) {
  const Mesaj m = okunan(R"({"ID":7,"Method":"x","extra":[1,2]})");
  EXPECT_EQ(m.Id, "7");
  EXPECT_EQ(m.Method, "x");

  // U+017F (long s) folds to "s"; escapes in names are resolved before matching.
  const Mesaj u = okunan("{\"JSONRPC\":\"v\",\"PARAM\xC5\xBF\":1,\"re\\u017Fult\":2,\"\\u0069d\":3,"
                         "\"error\":{\"CODE\":4,\"me\xC5\xBF\\u017fAGE\":\"e\"}}");
  EXPECT_EQ(u.JSONRPC, "v");
  EXPECT_EQ(u.Params, "1");
  EXPECT_EQ(u.Result, "2");
  EXPECT_EQ(u.Id, "3");
  ASSERT_TRUE(u.Error);
  EXPECT_EQ(u.Error->Kod, 4);
  EXPECT_EQ(u.Error->Mesaj, "e");

  // Only simple case folding counts: the Turkish dotted capital I and dotless small i
  // do not fold to "i", the Kelvin sign is no "d", and no letter is dropped or added.
  const Mesaj yok = okunan("{\"\xC4\xB0" "D\":1,\"\xC4\xB1" "d\":2,\"i\xE2\x84\xAA\":3,\"ids\":4,\"i\":5,"
                           "\"i d\":6,\"method\\u0000\":\"x\",\"jsonrpc \":\"y\",\"er\xC5\xBF" "or\":5}");
  EXPECT_TRUE(yok.Id.empty());
  EXPECT_TRUE(yok.Method.empty());
  EXPECT_TRUE(yok.JSONRPC.empty());
  EXPECT_FALSE(yok.Error);
}

TEST(MesajOku, RawMembersAreKeptByteForByte) {
  EXPECT_EQ(okunan(R"({"id":null,"method":"a"})").Id, "null");
  EXPECT_EQ(okunan(R"({"id":""})").Id, "\"\"");
  EXPECT_EQ(okunan("{\"id\":\t{ \"a\" : [ 1 ,\r\n2 ] }\n}").Id, "{ \"a\" : [ 1 ,\r\n2 ] }");
  EXPECT_EQ(okunan(R"({"result":"x\u0041\/<"})").Result, R"("x\u0041\/<")");
  EXPECT_EQ(okunan("{\"params\":\"\xff\xE2\x80\xA8\"}").Params, "\"\xff\xE2\x80\xA8\"");
  EXPECT_EQ(okunan(R"({"params":-0.5e+7})").Params, "-0.5e+7");
  EXPECT_EQ(okunan(R"({"result":false})").Result, "false");
}

// Validation passes over two-byte escapes inside a step of sixteen bytes: every
// escape, good or bad, at every offset of the step and across its end, and the
// byte after an escaped backslash or quote read for what it is.
TEST(MesajOku, EscapesInRawStringsAtEveryOffset) {
  const std::string_view iyi[] = {"\\\"", "\\\\", "\\/", "\\b", "\\f", "\\n", "\\r", "\\t", "\\u00e7", "\\\\\\\"",
                                  "\\\\n"};
  const std::string_view kotu[] = {"\\x", "\\u00g7", "\\u0z", "\\\\\"", "\x01", "\\\x01", "\\a"};
  for (std::size_t i = 0; i < 40; ++i) {
    for (const std::string_view k : iyi) {
      const std::string d = '"' + std::string(i, 'a') + std::string(k) + std::string(40, 'b') + '"';
      EXPECT_EQ(json::degerAtla(d.data(), d.data() + d.size()), d.data() + d.size()) << i << " " << d;
    }
    for (const std::string_view k : kotu) {
      const std::string d = '"' + std::string(i, 'a') + std::string(k) + std::string(40, 'b') + '"';
      const char* son = json::degerAtla(d.data(), d.data() + d.size());
      // \\\" closes the string early, leaving text behind it
      EXPECT_TRUE(son == nullptr || son != d.data() + d.size()) << i << " " << d;
    }
  }
}

TEST(MesajOku, LastOccurrenceWins) {
  EXPECT_EQ(okunan(R"({"id":1,"id":[2]})").Id, "[2]");
  EXPECT_EQ(okunan(R"({"id":1,"ID":2})").Id, "2");
  EXPECT_EQ(okunan(R"({"ID":2,"id":1})").Id, "1");
  EXPECT_EQ(okunan(R"({"method":"a","Method":"b"})").Method, "b");
  EXPECT_EQ(okunan(R"({"error":{"code":1,"code":2}})").Error->Kod, 2);
}

TEST(MesajOku, RepeatedErrorIsReadIntoTheEarlierObject) {
  const Mesaj m = okunan(R"({"error":{"code":1,"message":"a"},"error":{"message":"b"}})");
  ASSERT_TRUE(m.Error);
  EXPECT_EQ(m.Error->Kod, 1);
  EXPECT_EQ(m.Error->Mesaj, "b");
  const Mesaj n = okunan(R"({"error":{"code":1,"message":"a"},"error":{"code":null,"message":null}})");
  ASSERT_TRUE(n.Error);
  EXPECT_EQ(n.Error->Kod, 1);
  EXPECT_EQ(n.Error->Mesaj, "a");
  EXPECT_FALSE(okunan(R"({"error":{"code":1},"error":null})").Error);
  const Mesaj s = okunan(R"({"error":null,"error":{"code":3}})");
  ASSERT_TRUE(s.Error);
  EXPECT_EQ(s.Error->Kod, 3);
  EXPECT_EQ(s.Error->Mesaj, "");
}

TEST(MesajOku, NullAndEmptyErrorObjects) {
  EXPECT_FALSE(okunan(R"({"error":null})").Error);
  const Mesaj bos = okunan(R"({"error":{}})");
  ASSERT_TRUE(bos.Error);
  EXPECT_EQ(bos.Error->Kod, 0);
  EXPECT_EQ(bos.Error->Mesaj, "");
  const Mesaj m = okunan(R"({"method":null,"jsonrpc":null,"error":{"code":-0,"message":null}})");
  EXPECT_EQ(m.Method, "");
  EXPECT_EQ(m.JSONRPC, "");
  ASSERT_TRUE(m.Error);
  EXPECT_EQ(m.Error->Kod, 0);
}

TEST(MesajOku, CodeTakesTheWholeInt64Range) {
  EXPECT_EQ(okunan(R"({"error":{"code":9223372036854775807}})").Error->Kod, INT64_MAX);
  EXPECT_EQ(okunan(R"({"error":{"code":-9223372036854775808}})").Error->Kod, INT64_MIN);
}

TEST(MesajOku, StringsAreDecoded) {
  struct {
    std::string_view dizgi, beklenen;
  } const vakalar[] = {
      {R"(a\"\\\/\b\f\n\r\t)", "a\"\\/\b\f\n\r\t"},
      {R"(\u0041\u00e9\u00E9\u20ac\u0000)", std::string_view("A\xC3\xA9\xC3\xA9\xE2\x82\xAC\0", 9)},
      {R"(\ud83d\ude00)", "\xF0\x9F\x98\x80"},
      {R"(\uD83D\uDE00x)", "\xF0\x9F\x98\x80x"},
      {R"(\ud83d)", fffd},
      {R"(\ude00)", fffd},
      {R"(\ud83dx)", "\xEF\xBF\xBDx"},
      {R"(\ud83d\u0041)", "\xEF\xBF\xBD" "A"},
      {R"(\ud83d\ud83d\ude00)", "\xEF\xBF\xBD\xF0\x9F\x98\x80"},
      {R"(\ude00\ud83d)", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"\xC5\x9F\xE2\x80\xA8\xF0\x9F\x98\x80", "\xC5\x9F\xE2\x80\xA8\xF0\x9F\x98\x80"},
      {"a\xff" "b", "a\xEF\xBF\xBD" "b"},
      {"\xE2\x82", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"\xC0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"\xE2\x28\xA1", "\xEF\xBF\xBD(\xEF\xBF\xBD"},
      {"\xC3\xC3\xA9", "\xEF\xBF\xBD\xC3\xA9"},
      {"<>&/\x7f", "<>&/\x7f"},
  };
  for (const auto& v : vakalar) {
    const std::string g = "{\"method\":\"" + std::string(v.dizgi) + "\",\"error\":{\"message\":\"" + std::string(v.dizgi) + "\"}}";
    const Mesaj m = okunan(g);
    EXPECT_EQ(m.Method, v.beklenen) << v.dizgi;
    ASSERT_TRUE(m.Error);
    EXPECT_EQ(m.Error->Mesaj, v.beklenen) << v.dizgi;
  }
}

// Nesting is counted from the outer object as level 1, wherever the deep value is.
TEST(MesajOku, NestingOf10000IsAcceptedAnd10001Rejected) {
  const auto dizi = [](std::size_t n) { return std::string(n, '[') + std::string(n, ']'); };
  std::string nesne;
  for (int i = 0; i < 9999; ++i) nesne += "{\"a\":";
  nesne += "1" + std::string(9999, '}');
  for (const char* ad : {"params", "id", "result", "x"}) {
    const std::string bas = std::string("{\"") + ad + "\":";
    Mesaj m;
    EXPECT_FALSE(json::mesajOku(bas + dizi(9999) + "}", m)) << ad;
    EXPECT_EQ(json::mesajOku(bas + dizi(10000) + "}", m), ErrCerceve) << ad;
    EXPECT_FALSE(json::mesajOku(bas + nesne + "}", m)) << ad;
    EXPECT_EQ(json::mesajOku(bas + "[" + nesne + "]}", m), ErrCerceve) << ad;
  }
  Mesaj m;
  EXPECT_FALSE(json::mesajOku("{\"error\":{\"data\":" + dizi(9998) + "}}", m));
  EXPECT_EQ(json::mesajOku("{\"error\":{\"data\":" + dizi(9999) + "}}", m), ErrCerceve);
}

// The host's answer to an approval request.
TEST(IzinOku, BooleanMemberOrNothing) {
  struct {
    std::string_view ham;
    bool izin;
    bool hatali;
  } const vakalar[] = {
      {R"({"izin":true})", true, false},     {R"( { "izin" : false } )", false, false},
      {R"({"IZIN":true})", true, false},     {R"({"izin":true,"Izin":false})", false, false},
      {R"({"izin":false,"izin":true})", true, false},
      {R"({})", false, false},               {R"({"izin":null})", false, false},
      {"null", false, false},                {R"({"x":{"izin":true},"y":[true]})", false, false},
      {"", false, true},                     {"true", false, true},
      {"[true]", false, true},               {R"("izin")", false, true},
      {"1", false, true},                    {R"({"izin":"true"})", false, true},
      {R"({"izin":1})", false, true},        {R"({"izin":{}})", false, true},
      {R"({"izin":[]})", false, true},       {R"({"izin":tru})", false, true},
      {R"({"izin":true} x)", false, true},   {R"({"izin":true)", false, true},
  };
  for (const auto& v : vakalar) {
    auto [izin, err] = json::izinOku(v.ham);
    EXPECT_EQ(err, v.hatali ? ErrCerceve : Sorun()) << v.ham;
    EXPECT_EQ(izin, v.izin) << v.ham;
  }
}

// ---------------------------------------------------------------------------
// Escaping strings

std::string dizgi(std::string_view s) {
  std::string c;
  json::dizgiYaz(c, s);
  return c;
}

TEST(DizgiYaz, EscapesWhatTheHostMustNotSeeBare) {
  struct {
    std::string_view girdi, beklenen;
  } const vakalar[] = {
      {"", R"("")"},
      {"\"\\", R"("\"\\")"},
      {"\b\t\n\f\r", R"("\b\t\n\f\r")"},
      {std::string_view("\x00\x01\x0b\x1b\x1f", 5), R"("\u0000\u0001\u000b\u001b\u001f")"},
      {"<>&", R"("\u003c\u003e\u0026")"},
      {"\xE2\x80\xA8\xE2\x80\xA9", R"("\u2028\u2029")"},
      // unchanged: DEL, solidus, neighbours of U+2028, valid characters of every length
      {"\x7f/ ~'", "\"\x7f/ ~'\""},
      {"\xE2\x80\xA7\xE2\x80\xAA\xE2\x82\xAC", "\"\xE2\x80\xA7\xE2\x80\xAA\xE2\x82\xAC\""},
      {"\xC3\xA9\xC5\x9F\xC4\xB0\xEF\xBF\xBD\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF", "\"\xC3\xA9\xC5\x9F\xC4\xB0\xEF\xBF\xBD\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF\""},
      // one replacement per byte that is not part of valid UTF-8
      {"\xff", R"("\ufffd")"},
      {"\x80\xbf", R"("\ufffd\ufffd")"},
      {"\xC3", R"("\ufffd")"},
      {"\xE2\x82", R"("\ufffd\ufffd")"},
      {"\xE2\x82 ", R"("\ufffd\ufffd ")"},
      {"\xF0\x9F\x98", R"("\ufffd\ufffd\ufffd")"},
      {"\xC0\x80\xC1\xBF", R"("\ufffd\ufffd\ufffd\ufffd")"},
      {"\xE0\x80\x80", R"("\ufffd\ufffd\ufffd")"},
      {"\xF0\x80\x80\x80", R"("\ufffd\ufffd\ufffd\ufffd")"},
      {"\xED\xA0\x80\xED\xBF\xBF", R"("\ufffd\ufffd\ufffd\ufffd\ufffd\ufffd")"},
      {"\xF4\x90\x80\x80", R"("\ufffd\ufffd\ufffd\ufffd")"},
      {"\xF5\x80\x80\x80", R"("\ufffd\ufffd\ufffd\ufffd")"},
      // a byte that breaks a sequence is read again on its own
      {"\xE2\x28\xA1", R"("\ufffd(\ufffd")"},
      {"\xC3\xC3\xA9", "\"\\ufffd\xC3\xA9\""},
      {"\xE2\x82\xE2\x82\xAC", "\"\\ufffd\\ufffd\xE2\x82\xAC\""},
      {"\xF0\x9F\xE2\x80\xA8", R"("\ufffd\ufffd\u2028")"},
      {"\xE2\x80<", R"("\ufffd\ufffd\u003c")"},
  };
  for (const auto& v : vakalar) EXPECT_EQ(dizgi(v.girdi), v.beklenen) << testing::PrintToString(std::string(v.girdi));
}

// The block-at-a-time scan must see a special byte at every offset of a block.
// Short strings are written a byte at a time and long ones a block at a time: both
// lengths, with each special byte at every offset.
TEST(DizgiYaz, SpecialCharacterAtEveryOffset) {
  for (std::string_view ozel : {"\"", "\n", "<", "&", "\x01", "\x7f", "\xE2\x80\xA8", "\xC3\xA9", "\xff", "\xE2\x82"}) {
    for (const std::size_t boy : {40, 100}) {
      for (std::size_t i = 0; i < boy; ++i) {
        const std::string s = std::string(i, 'a') + std::string(ozel) + std::string(boy - i, 'b');
        EXPECT_EQ(dizgi(s), dizgiBeklenen(s)) << i << " " << testing::PrintToString(std::string(ozel));
      }
    }
  }
}

TEST(DizgiYaz, AppendsToWhatIsThere) {
  std::string c = "x:";
  json::dizgiYaz(c, "a<");
  EXPECT_EQ(c, "x:\"a\\u003c\"");
}

// Pieces that random strings are made of, chosen to meet at block boundaries.
const std::vector<std::string> parcalar = {
    "a", "bcdefgh", "0123456789abcdef", " ", "\"", "\\", "/", "<", ">", "&", "\n", "\t", "\x01", "\x1f", "\x7f",
    "\xC3\xA9", "\xC5\x9F", "\xE2\x82\xAC", "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xA7", "\xF0\x9F\x98\x80",
    "\xff", "\x80", "\xC3", "\xE2", "\xE2\x80", "\xF0\x9F\x98", "\xC0\x80", "\xED\xA0\x80", "\xF4\x90\x80\x80",
};

TEST(DizgiYaz, RandomStringsMatchTheReferenceAndReadBack) {
  std::mt19937 rng(12345);
  for (int n = 0; n < 20000; ++n) {
    std::string s;
    const int adet = static_cast<int>(rng() % 24);
    for (int i = 0; i < adet; ++i) s += parcalar[rng() % parcalar.size()];
    const std::string yazilan = dizgi(s);
    ASSERT_EQ(yazilan, dizgiBeklenen(s)) << testing::PrintToString(s);
    Mesaj m;
    ASSERT_FALSE(json::mesajOku("{\"method\":" + yazilan + "}", m)) << yazilan;
    ASSERT_EQ(m.Method, utf8Duzelt(s)) << testing::PrintToString(s);
  }
}

// Escapes and raw bytes in a string literal, with what the reader must make of them.
TEST(MesajOku, RandomStringLiteralsDecode) {
  std::mt19937 rng(777);
  const auto hex4 = [](std::uint32_t k, bool buyuk) {
    char b[8];
    std::snprintf(b, sizeof b, buyuk ? "\\u%04X" : "\\u%04x", static_cast<unsigned>(k));
    return std::string(b);
  };
  for (int n = 0; n < 5000; ++n) {
    std::string lit;
    std::string beklenen;
    const int adet = static_cast<int>(rng() % 20);
    for (int i = 0; i < adet; ++i) {
      switch (rng() % 9) {
        case 0: {
          static const char* const kisa[][2] = {{"\\\"", "\""}, {"\\\\", "\\"}, {"\\/", "/"}, {"\\b", "\b"},
                                                {"\\f", "\f"},  {"\\n", "\n"},  {"\\r", "\r"}, {"\\t", "\t"}};
          const auto& k = kisa[rng() % 8];
          lit += k[0];
          beklenen += k[1];
          break;
        }
        case 1: {  // a BMP character that is not a surrogate
          std::uint32_t k = rng() % 0x10000;
          if (k >= 0xD800 && k <= 0xDFFF) k -= 0x800;
          lit += hex4(k, rng() % 2);
          beklenen += utf8(k);
          break;
        }
        case 2: {  // a pair
          const std::uint32_t k = 0x10000 + rng() % 0x100000;
          lit += hex4(0xD800 + ((k - 0x10000) >> 10), rng() % 2) + hex4(0xDC00 + ((k - 0x10000) & 0x3FF), rng() % 2);
          beklenen += utf8(k);
          break;
        }
        case 3:  // a lone high surrogate, then something that is not a low one
          lit += hex4(0xD800 + rng() % 0x400, rng() % 2) + "z";
          beklenen += std::string(fffd) + "z";
          break;
        case 4:  // a lone low surrogate
          lit += hex4(0xDC00 + rng() % 0x400, rng() % 2);
          beklenen += fffd;
          break;
        case 5:
        case 6: {  // raw bytes, valid or not; never a control byte, quote or backslash
          std::string p = parcalar[rng() % parcalar.size()];
          if (static_cast<unsigned char>(p[0]) < 0x20 || p == "\"" || p == "\\") p = "q";
          lit += p + "y";
          beklenen += utf8Duzelt(p) + "y";
          break;
        }
        default:
          lit += "plain text ";
          beklenen += "plain text ";
      }
    }
    const Mesaj m = okunan("{\"method\":\"" + lit + "\"}");
    ASSERT_EQ(m.Method, beklenen) << testing::PrintToString(lit);
  }
}

// ---------------------------------------------------------------------------
// Compacting raw text

std::string ham(std::string_view h) {
  std::string c;
  Sorun s = json::hamYaz(c, h);
  EXPECT_FALSE(s) << testing::PrintToString(std::string(h));
  return c;
}

TEST(HamYaz, CompactsAndEscapes) {
  struct {
    std::string_view girdi, beklenen;
  } const vakalar[] = {
      {" { \"a\" : [ 1 , 2 ] ,\r\n\t\"b\" : { } , \"c\" : [ ] } ", R"({"a":[1,2],"b":{},"c":[]})"},
      {"\"<>&\"", R"("\u003c\u003e\u0026")"},
      {"{\"<\":\"\xE2\x80\xA8\xE2\x80\xA9\"}", R"({"\u003c":"\u2028\u2029"})"},
      {"\"a b\\n\\u003c\\\"\\\\ \"", "\"a b\\n\\u003c\\\"\\\\ \""},
      {"\"\xff\xE2\x82\xC3\xA9\xE2\x80\"", "\"\xff\xE2\x82\xC3\xA9\xE2\x80\""},
      {"\n-0\n", "-0"},
      {"[0,-1.5e+10,2E-3,1e999]", "[0,-1.5e+10,2E-3,1e999]"},
      {"[ true , false , null ]", "[true,false,null]"},
      {"\"\"", "\"\""},
  };
  for (const auto& v : vakalar) EXPECT_EQ(ham(v.girdi), v.beklenen) << testing::PrintToString(std::string(v.girdi));
}

// Escapes are longer than what they replace: the output must grow past the input.
TEST(HamYaz, OutputGrowsForManyEscapes) {
  std::string beklenen = "ab\"";
  for (int i = 0; i < 30000; ++i) beklenen += "\\u003c\\u2028\\u0026";
  std::string girdi = "\"";
  for (int i = 0; i < 30000; ++i) girdi += "<\xE2\x80\xA8&";
  std::string c = "ab";
  ASSERT_FALSE(json::hamYaz(c, " " + girdi + "\" "));
  EXPECT_EQ(c, beklenen + "\"");
}

TEST(HamYaz, InvalidTextFailsAndAppendsNothing) {
  const std::string_view kotu[] = {
      "", " ", "{", "}", "[1,]", "{\"a\"}", "{\"a\":}", "{\"a\":1,}", "01", "-01", "1.", ".5", "+1", "-", "1e", "1e+",
      "NaN", "nan", "Infinity", "-Infinity", "inf", "tru", "nulll", "True", "1 2", "[1]]", "{}}", "\"a", "\"\\x\"",
      "\"\\u12g4\"", "\"\x01\"", "\"\t\"", "\xEF\xBB\xBF" "1", "\xC2\xA0" "1", "\x0b" "1", "'a'", "[1;2]", "{1:2}",
      "{\"a\" 1}", "\"a\"\"b\"", std::string_view("1\0", 2),
  };
  for (std::string_view h : kotu) {
    std::string c = "onceki";
    EXPECT_EQ(json::hamYaz(c, h), ErrJsonGecersiz) << testing::PrintToString(std::string(h));
    EXPECT_EQ(c, "onceki");
  }
}

// Objects and arrays alternate for 300 levels, each with a member after the nested
// one, so every closing bracket is checked against the kind of its own container,
// across many words of the nesting record.
TEST(HamYaz, EachContainerClosesWithItsOwnBracketAtAnyDepth) {
  std::string v = "1";
  for (int d = 300; d > 0; --d) v = d % 3 == 0 ? R"({"a": )" + v + R"(, "b": []})" : "[ " + v + ", {} ]";
  std::string sikisik = v;
  std::erase(sikisik, ' ');
  EXPECT_EQ(ham(v), sikisik);
  Mesaj m;
  ASSERT_FALSE(json::mesajOku(R"({"params":)" + v + "}", m));
  EXPECT_EQ(m.Params, v);
  // The closer of the 150th container swapped for the other kind.
  std::string yanlis = v;
  std::size_t kapanis = 0;
  int derinlik = 0;
  for (std::size_t k = 0; k < yanlis.size(); ++k) {
    if (yanlis[k] == '{' || yanlis[k] == '[') ++derinlik;
    if (yanlis[k] == '}' || yanlis[k] == ']') {
      if (derinlik == 150) {
        kapanis = k;
        break;
      }
      --derinlik;
    }
  }
  ASSERT_NE(kapanis, 0u);
  yanlis[kapanis] = yanlis[kapanis] == '}' ? ']' : '}';
  std::string c;
  EXPECT_EQ(json::hamYaz(c, yanlis), ErrJsonGecersiz);
  EXPECT_EQ(json::mesajOku(R"({"params":)" + yanlis + "}", m), ErrCerceve);
}

TEST(HamYaz, NestingOf10000IsTheLimit) {
  const std::string derin = std::string(10000, '[') + std::string(10000, ']');
  EXPECT_EQ(ham(" " + derin + " "), derin);
  std::string c;
  EXPECT_EQ(json::hamYaz(c, "[" + derin + "]"), ErrJsonGecersiz);
  EXPECT_EQ(json::hamYaz(c, std::string(1 << 20, '[')), ErrJsonGecersiz);
}

// Random JSON text with random white space, built together with its compact form.
struct JsonUretici {
  std::mt19937 rng;
  std::string yazili, sikisik;

  void bosluk() {
    static constexpr char b[] = {' ', '\t', '\r', '\n'};
    for (auto n = rng() % 3; n > 0; --n) yazili += b[rng() % 4];
  }
  void ekle(std::string_view s) {
    yazili += s;
    sikisik += s;
  }
  void dizgi() {
    ekle("\"");
    for (auto n = rng() % 12; n > 0; --n) {
      static const char* const bolumler[][2] = {
          {"a", "a"}, {"kelime ", "kelime "}, {"<", "\\u003c"}, {">", "\\u003e"}, {"&", "\\u0026"},
          {"\xE2\x80\xA8", "\\u2028"}, {"\xE2\x80\xA9", "\\u2029"}, {"\xE2\x82\xAC", "\xE2\x82\xAC"},
          {"\xC5\x9F", "\xC5\x9F"}, {"\\n", "\\n"}, {"\\\"", "\\\""}, {"\\\\", "\\\\"}, {"\\u003C", "\\u003C"},
          {"\\ud83d\\ude00", "\\ud83d\\ude00"}, {"\xff", "\xff"}, {"\xE2\x80", "\xE2\x80"}, {"/", "/"},
          {"0123456789abcdef", "0123456789abcdef"},
      };
      const auto& b = bolumler[rng() % std::size(bolumler)];
      yazili += b[0];
      sikisik += b[1];
    }
    ekle("\"");
  }
  void deger(int derinlik) {
    const auto tur = derinlik > 4 ? rng() % 4 : rng() % 6;
    switch (tur) {
      case 0: dizgi(); break;
      case 1: {
        static const char* const sayilar[] = {"0", "-0", "7", "-12", "3.25", "1e5", "-2.5E-3", "1E+2", "123456789012345678901"};
        ekle(sayilar[rng() % std::size(sayilar)]);
        break;
      }
      case 2: ekle(rng() % 2 ? "true" : "false"); break;
      case 3: ekle("null"); break;
      case 4:
      case 5: {
        const bool nesne = tur == 4;
        ekle(nesne ? "{" : "[");
        const auto n = rng() % 4;
        for (unsigned i = 0; i < n; ++i) {
          if (i) {
            bosluk();
            ekle(",");
          }
          bosluk();
          if (nesne) {
            dizgi();
            bosluk();
            ekle(":");
            bosluk();
          }
          deger(derinlik + 1);
        }
        bosluk();
        ekle(nesne ? "}" : "]");
      }
    }
  }
};

TEST(HamYaz, RandomTextIsCompactedAndReadBackByteForByte) {
  JsonUretici u{std::mt19937(99), {}, {}};
  for (int n = 0; n < 5000; ++n) {
    u.yazili.clear();
    u.sikisik.clear();
    u.deger(0);
    std::string c = "x";
    ASSERT_FALSE(json::hamYaz(c, "\n " + u.yazili + " \t")) << u.yazili;
    ASSERT_EQ(c, "x" + u.sikisik) << u.yazili;
    EXPECT_EQ(ham(u.sikisik), u.sikisik);  // compacting twice changes nothing
    const Mesaj m = okunan("{\"params\":\r\n" + u.yazili + "\t,\"id\":" + u.sikisik + "}");
    ASSERT_EQ(m.Params, u.yazili);
    ASSERT_EQ(m.Id, u.sikisik);
    // A string or container cut short anywhere is not a value.
    if (u.yazili.size() > 1 && std::string_view("[{\"").find(u.yazili[0]) != std::string_view::npos) {
      const std::string kisa = u.yazili.substr(0, 1 + static_cast<std::size_t>(n) % (u.yazili.size() - 1));
      std::string d;
      EXPECT_EQ(json::hamYaz(d, kisa), ErrJsonGecersiz) << testing::PrintToString(kisa);
      EXPECT_EQ(json::degerAtla(kisa.data(), kisa.data() + kisa.size()), nullptr);
    }
  }
}

// ---------------------------------------------------------------------------
// Writing values

// Each writer with a limit: the output of the unlimited writer when it is exactly
// that long, a failure when it is one byte longer. Long strings are written in
// blocks of 16 KiB, so the cases put escapes and sequences across block boundaries
// and at the very end.
TEST(YazmaSiniri, OutputUpToTheLimitIsTheSameAndOneByteOverFails) {
  constexpr std::size_t blok = 16 * 1024;
  std::mt19937 rng(99);
  std::string karisik;
  while (karisik.size() < 3 * blok) karisik += parcalar[rng() % parcalar.size()];
  const std::string dizgiler[] = {
      std::string(64, 'a'),
      std::string(65, 'a'),
      std::string(3 * blok, 'a') + "<",
      std::string(blok - 1, 'a') + "\xE2\x80\xA8" + std::string(100, 'b'),
      std::string(blok - 2, 'a') + "\xC3\xA9\xff" + std::string(100, 'b'),
      std::string(blok - 1, 'a') + "\xE2\x80",
      std::string(5 * blok, '<'),
      karisik,
  };
  const std::string on = "x:";  // what the output holds already
  for (const std::string& d : dizgiler) {
    SCOPED_TRACE(testing::PrintToString(d.substr(0, 20)) + " size " + std::to_string(d.size()));
    const std::string beklenen = on + dizgi(d);
    std::string c = on;
    EXPECT_TRUE(json::dizgiYaz(c, d, beklenen.size()));
    EXPECT_EQ(c, beklenen);
    c = on;
    EXPECT_FALSE(json::dizgiYaz(c, d, beklenen.size() - 1));

    const nlohmann::json deger = {{"b", {d, 1, nullptr}}, {"a", d}};
    std::string tam = on;
    ASSERT_FALSE(json::degerYaz(tam, deger));
    c = on;
    EXPECT_FALSE(json::degerYaz(c, deger, tam.size()));
    EXPECT_EQ(c, tam);
    c = on;
    EXPECT_EQ(json::degerYaz(c, deger, tam.size() - 1), ErrCerceve);
  }

  // Raw text: escapes inside strings, and white space that compacting drops, so
  // that the input is longer than the output.
  const std::string hamlar[] = {
      "[\"" + std::string(3 * blok, '<') + "\", 1]",
      "{\"a\":\"" + std::string(blok, 'a') + "\xE2\x80\xA9\"}",
      "[" + std::string(3 * blok, ' ') + "\"<&>\"" + std::string(blok, '\n') + ",2]",
      "[\"" + std::string(2 * blok, '>') + "\"" + std::string(2 * blok, ' ') + ",\"" + std::string(blok, 'z') + "\"]",
  };
  for (const std::string& h : hamlar) {
    SCOPED_TRACE(testing::PrintToString(h.substr(0, 20)) + " size " + std::to_string(h.size()));
    std::string tam = on;
    ASSERT_FALSE(json::hamYaz(tam, h));
    std::string c = on;
    EXPECT_FALSE(json::hamYaz(c, h, tam.size()));
    EXPECT_EQ(c, tam);
    c = on;
    EXPECT_EQ(json::hamYaz(c, h, tam.size() - 1), ErrCerceve);
    EXPECT_EQ(c, on);  // nothing appended
  }
}

TEST(DegerYaz, CompactWithKeysInByteOrder) {
  const nlohmann::json d = {{"b", 1}, {"a", {true, false, nullptr, "x<\xE2\x80\xA8\xff"}}, {"", -5}, {"B", 2.5},
                            {"\xC5\x9F", nlohmann::json::object()}, {"e", nlohmann::json::array()}};
  std::string c;
  ASSERT_FALSE(json::degerYaz(c, d));
  EXPECT_EQ(c, "{\"\":-5,\"B\":2.5,\"a\":[true,false,null,\"x\\u003c\\u2028\\ufffd\"],\"b\":1,\"e\":[],"
               "\"\xC5\x9F\":{}}");
  c.clear();
  ASSERT_FALSE(json::degerYaz(c, {std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::uint64_t>::max()}));
  EXPECT_EQ(c, "[-9223372036854775808,18446744073709551615]");
}

TEST(DegerYaz, NonFiniteNumbersHaveNoJsonForm) {
  for (double d : {std::nan(""), HUGE_VAL, -HUGE_VAL}) {
    std::string c;
    EXPECT_EQ(json::degerYaz(c, d), json::ErrDegerYazilamaz);
    EXPECT_EQ(json::degerYaz(c, {{"a", {1, d}}}), json::ErrDegerYazilamaz);
  }
  std::string c;
  EXPECT_EQ(json::degerYaz(c, nlohmann::json::binary({1, 2})), json::ErrDegerYazilamaz);
}

TEST(DegerYaz, FloatsReadBackAsTheSameNumber) {
  for (double d : {0.1, -2.5e-300, 1e21, 123456.789, 5e-324, 1.7976931348623157e308, -0.0}) {
    std::string c;
    ASSERT_FALSE(json::degerYaz(c, d));
    EXPECT_NE(json::degerAtla(c.data(), c.data() + c.size()), nullptr) << c;
    EXPECT_EQ(nlohmann::json::parse(c).get<double>(), d) << c;
  }
}

TEST(DegerYaz, FloatsArePlainDigitsBetweenOneMillionthAndTenToTheTwentyFirst) {
  const std::pair<double, std::string_view> tablo[] = {
      {1e6, "1000000"}, {2.0, "2"},       {0.1, "0.1"},       {-0.0, "-0"},     {1e-6, "0.000001"},
      {1e-7, "1e-7"},   {1.5e-7, "1.5e-7"}, {1e21, "1e+21"}, {1e20, "100000000000000000000"},
      {-2.5e300, "-2.5e+300"},
  };
  for (const auto& [d, beklenen] : tablo) {
    std::string c;
    ASSERT_FALSE(json::degerYaz(c, d));
    EXPECT_EQ(c, beklenen);
  }
}

}  // namespace
}  // namespace zelmun::sdk

namespace zelmun::sdk {
namespace {

// Raw text into values for the handlers: the library's own reading rules, the
// number kinds nlohmann's parser would choose.
TEST(DegerOku, ReadsTextByTheLibrarysRules) {
  struct Durum {
    std::string ham;
    nlohmann::json beklenen;
  };
  const std::string u = std::string(fffd);
  const Durum durumlar[] = {
      {R"( {"b":[1,-2,true,null],"a":{"c":"d"}} )", {{"a", {{"c", "d"}}}, {"b", {1, -2, true, nullptr}}}},
      {R"("\ud800x")", u + "x"},                      // a lone high surrogate
      {R"("\udc00")", u},                              // a lone low surrogate
      {R"("\ud83d\ude00")", "\xF0\x9F\x98\x80"},      // a pair
      {"\"a\xFF" "b\"", "a" + u + "b"},               // a byte that is not UTF-8
      {R"({"a":1,"a":2})", {{"a", 2}}},                // the last of a repeated name
      {"-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
      {"18446744073709551615", std::numeric_limits<std::uint64_t>::max()},
      {"18446744073709551616", 18446744073709551616.0},
      {"1.5e3", 1500.0},
      {"-0", 0},
      {"1e-400", 0.0},
      {"[]", nlohmann::json::array()},
      {"{}", nlohmann::json::object()},
  };
  for (const Durum& d : durumlar) {
    nlohmann::json j;
    ASSERT_FALSE(json::degerOku(d.ham, j)) << d.ham;
    EXPECT_EQ(j, d.beklenen) << d.ham;
    EXPECT_EQ(j.type(), d.beklenen.type()) << d.ham;
  }
}

TEST(DegerOku, FailsOnTextThatIsNotOneValueAndOnNumbersPastADouble) {
  for (const std::string ham : {"", " ", "{", "1 2", "[1,]", "\"a", "tru", "01", "1.", "-"}) {
    nlohmann::json j;
    EXPECT_EQ(json::degerOku(ham, j), ErrJsonGecersiz) << ham;
  }
  for (const std::string ham : {"1e400", "-1e400", "[1, 123456789e305]"}) {
    nlohmann::json j;
    EXPECT_EQ(json::degerOku(ham, j), ErrJsonSayiSiniri) << ham;
  }
}

// A value read into a tree nests at most MaksDegerDerinlik levels, whatever the
// containers and however they are spread; the text alone may nest deeper.
TEST(DegerOku, NestingOfMaksDegerDerinlikIsTheLimit) {
  const auto n = static_cast<std::size_t>(MaksDegerDerinlik);
  auto diziler = [](std::size_t k) { return std::string(k, '[') + std::string(k, ']'); };
  auto nesneler = [](std::size_t k) {
    std::string t;
    for (std::size_t i = 0; i < k; ++i) t += R"({"a":)";
    return t + "null" + std::string(k, '}');
  };
  const std::string sonraDerin = "[1,{\"b\":" + diziler(n - 1) + "},2]";  // level n + 1 after a shallow start
  struct Durum {
    std::string ham;
    Sorun beklenen;
  };
  const Durum durumlar[] = {
      {diziler(n), {}},
      {nesneler(n), {}},
      {"[[" + diziler(n - 2) + "],[]]", {}},
      {diziler(n + 1), ErrJsonDerinlik},
      {nesneler(n + 1), ErrJsonDerinlik},
      {"[" + diziler(n - 1) + ",[]]", {}},
      {sonraDerin, ErrJsonDerinlik},
      {diziler(9998), ErrJsonDerinlik},
      {diziler(10000), ErrJsonDerinlik},
      {diziler(10001), ErrJsonGecersiz},  // not even a text the library reads
  };
  for (const Durum& d : durumlar) {
    SCOPED_TRACE(d.ham.substr(0, 40) + " (" + std::to_string(d.ham.size()) + " bytes)");
    nlohmann::json j = 1;
    EXPECT_EQ(json::degerOku(d.ham, j), d.beklenen);
    if (d.beklenen) {
      EXPECT_TRUE(j.is_null());
    } else {
      // What was read is written back the same, and survives a copy.
      const nlohmann::json kopya = j;
      std::string c;
      ASSERT_FALSE(json::degerYaz(c, kopya));
      EXPECT_EQ(c, d.ham);
    }
  }
  EXPECT_THAT(ErrJsonDerinlik.Error(), ::testing::HasSubstr("MaksDegerDerinlik (" + std::to_string(n) + ")"));
}

// The writer recurses one frame a level, so it writes what the reader gives and
// refuses a deeper value a handler built itself, however deep, without recursing
// into it.
TEST(DegerYaz, NestingDeeperThanMaksDegerDerinlikIsRefused) {
  auto derin = [](int k, bool nesne) {
    nlohmann::json j = 1;
    for (int i = 0; i < k; ++i) {
      nlohmann::json u = nesne ? nlohmann::json::object() : nlohmann::json::array();
      if (nesne) {
        u["a"] = std::move(j);
      } else {
        u.push_back(std::move(j));
      }
      j = std::move(u);
    }
    return j;
  };
  for (const bool nesne : {false, true}) {
    SCOPED_TRACE(nesne);
    std::string c;
    EXPECT_FALSE(json::degerYaz(c, derin(MaksDegerDerinlik, nesne)));
    EXPECT_EQ(json::degerYaz(c, derin(MaksDegerDerinlik + 1, nesne)), ErrJsonDerinlik);
    EXPECT_EQ(json::degerYaz(c, derin(100000, nesne)), ErrJsonDerinlik);
  }
}

}  // namespace
}  // namespace zelmun::sdk

// The public reading of <zelmun/sdk/json.h>: the same rules, the same error values.
namespace zelmun::sdk {
namespace {

TEST(JsonOku, PublicReadingFollowsTheLibrarysRules) {
  struct Durum {
    std::string ham;
    nlohmann::json beklenen;  // when it reads
    Sorun okuma;              // JsonOku's error
    Sorun denetim;            // JsonDenetle's error
  };
  const std::string u(fffd);
  const Durum durumlar[] = {
      {" \t\r\n{\"a\":[1,\"\\ud800\"]}\n ", {{"a", {1, u}}}, {}, {}},
      {"\"a\xFF" "b\"", "a" + u + "b", {}, {}},
      {"\"\\u00e9<&>\"", "\xC3\xA9<&>", {}, {}},
      {"1e400", nullptr, ErrJsonSayiSiniri, {}},  // a valid text whose value cannot be held
      {"", nullptr, ErrJsonGecersiz, ErrJsonGecersiz},
      {" \n", nullptr, ErrJsonGecersiz, ErrJsonGecersiz},
      {"\xEF\xBB\xBF{}", nullptr, ErrJsonGecersiz, ErrJsonGecersiz},  // a byte order mark is not white space
      {"\f1", nullptr, ErrJsonGecersiz, ErrJsonGecersiz},             // nor is a form feed
      {std::string("1\0", 2), nullptr, ErrJsonGecersiz, ErrJsonGecersiz},
      {"{} {}", nullptr, ErrJsonGecersiz, ErrJsonGecersiz},
      {"\"a\tb\"", nullptr, ErrJsonGecersiz, ErrJsonGecersiz},  // a bare control byte in a string
      {std::string(MaksJsonDerinlik + 1, '[') + std::string(MaksJsonDerinlik + 1, ']'), nullptr, ErrJsonGecersiz,
       ErrJsonGecersiz},
      // Valid text, but too deep a value to hand out as a tree.
      {std::string(MaksDegerDerinlik + 1, '[') + std::string(MaksDegerDerinlik + 1, ']'), nullptr, ErrJsonDerinlik,
       {}},
  };
  for (const Durum& d : durumlar) {
    SCOPED_TRACE(d.ham.substr(0, 40));
    auto [j, s] = JsonOku(d.ham);
    EXPECT_EQ(s, d.okuma) << s.Error();
    EXPECT_EQ(j, d.beklenen);
    EXPECT_EQ(JsonDenetle(d.ham), d.denetim);
  }
  // The writer's refusal is the same error object, so a host can tell it too.
  std::string c;
  EXPECT_EQ(json::hamYaz(c, "{"), ErrJsonGecersiz);
}

}  // namespace
}  // namespace zelmun::sdk

// The writer a handler uses for a result of a fixed shape.
namespace zelmun::sdk {
namespace {

TEST(JsonYazici, WritesWhatDegerYazWouldAndRefusesCallsOutOfPlace) {
  using Adim = std::function<void(JsonYazici&)>;
  struct Durum {
    const char* ad;
    Adim yaz;
    std::string beklenen;  // empty: the writer is not Tamam
  };
  const Durum durumlar[] = {
      {"object in the order written",
       [](JsonYazici& y) { y.NesneAc().Ad("b").Sayi(1).Ad("a").Dizgi("<\"\xff\n").NesneKapat(); },
       "{\"b\":1,\"a\":\"\\u003c\\\"\\ufffd\\n\"}"},
      {"every kind of value in an array",
       [](JsonYazici& y) {
         y.DiziAc().Bos().Mantik(true).Mantik(false).Sayi(-3).Sayi(18446744073709551615u).Sayi(2.5);
         y.Ham(" { \"x\" : [ 1 ] } ").Deger({{"z", 1}, {"y", nullptr}}).DiziAc().DiziKapat().NesneAc().NesneKapat();
         y.DiziKapat();
       },
       R"([null,true,false,-3,18446744073709551615,2.5,{"x":[1]},{"y":null,"z":1},[],{}])"},
      {"a scalar alone", [](JsonYazici& y) { y.Dizgi(""); }, R"("")"},
      {"nothing written", [](JsonYazici&) {}, ""},
      {"a container left open", [](JsonYazici& y) { y.NesneAc().Ad("a").Sayi(1); }, ""},
      {"a name outside an object", [](JsonYazici& y) { y.DiziAc().Ad("a").Sayi(1).DiziKapat(); }, ""},
      {"a value where a name is due", [](JsonYazici& y) { y.NesneAc().Sayi(1).NesneKapat(); }, ""},
      {"a name with no value", [](JsonYazici& y) { y.NesneAc().Ad("a").NesneKapat(); }, ""},
      {"two names in a row", [](JsonYazici& y) { y.NesneAc().Ad("a").Ad("b").Sayi(1).NesneKapat(); }, ""},
      {"a second value at the top", [](JsonYazici& y) { y.Sayi(1).Sayi(2); }, ""},
      {"closing the wrong container", [](JsonYazici& y) { y.DiziAc().NesneKapat(); }, ""},
      {"closing what is not open", [](JsonYazici& y) { y.Sayi(1).DiziKapat(); }, ""},
      {"raw text that is not one value", [](JsonYazici& y) { y.DiziAc().Ham("1 2").DiziKapat(); }, ""},
      {"a number with no JSON form", [](JsonYazici& y) { y.Sayi(std::nan("")); }, ""},
      // What follows a mistake does nothing: the calls after it would have made a
      // whole value.
      {"calls after a mistake", [](JsonYazici& y) { y.DiziAc().NesneKapat().DiziKapat(); }, ""},
      {"a text no reply can carry", [](JsonYazici& y) {
         y.DiziAc().Dizgi(std::string(static_cast<std::size_t>(MaksMesaj) / 6 + 1, '<')).DiziKapat();
       }, ""},
      {"a value too deep to write", [](JsonYazici& y) {
         nlohmann::json j = 1;
         for (int i = 0; i < MaksDegerDerinlik + 1; ++i) j = nlohmann::json::array({j});
         y.Deger(j);
       }, ""},
  };
  for (const Durum& d : durumlar) {
    SCOPED_TRACE(d.ad);
    JsonYazici y;
    d.yaz(y);
    EXPECT_EQ(y.Tamam(), !d.beklenen.empty());
    if (!d.beklenen.empty()) {
      EXPECT_EQ(y.Metin(), d.beklenen);
    }
    EXPECT_EQ(y.Al(), d.beklenen);
    EXPECT_TRUE(y.Metin().empty());
  }
}

}  // namespace
}  // namespace zelmun::sdk
