// The strict frame splitter the other tests read the library's output with: every
// stream that is not exactly whole frames as the library writes them fails, once,
// naming the frame and the fault.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "yardimci.h"

namespace zelmun::sdk {
namespace {

using test::cerceveMetni;

TEST(SikiAyirici, WholeFramesSplitIntoTheirBodies) {
  struct Durum {
    const char* ad;
    std::string akis;
    std::vector<std::string> govdeler;
  };
  const Durum durumlar[] = {
      {"empty stream", "", {}},
      {"one frame", cerceveMetni("{}"), {"{}"}},
      {"an empty body", "Content-Length: 0\r\n\r\n" + cerceveMetni("{}"), {"", "{}"}},
      // A body may hold what looks like a header; only the length says where it ends.
      {"header text inside a body", cerceveMetni("Content-Length: 9\r\n\r\n") + cerceveMetni("[1]"),
       {"Content-Length: 9\r\n\r\n", "[1]"}},
      {"a length of several digits", cerceveMetni(std::string(1234, 'x')), {std::string(1234, 'x')}},
  };
  for (const auto& d : durumlar) {
    SCOPED_TRACE(d.ad);
    EXPECT_EQ(test::govdeler(d.akis), d.govdeler);
  }
  EXPECT_EQ(test::govdesi(cerceveMetni("[1]")), "[1]");
}

TEST(SikiAyirici, EachFaultFailsOnceNamingTheFrame) {
  const std::string iyi = cerceveMetni("{}");  // 23 bytes
  struct Durum {
    std::string akis;
    std::string mesaj;                   // part of the one failure
    std::vector<std::string> oncekiler;  // bodies before the bad frame
  };
  const Durum durumlar[] = {
      // The header name and its one space, exactly.
      {"content-length: 2\r\n\r\n{}", R"(frame 1 at byte 0: expected "Content-Length: ", found "content-length)", {}},
      {"Content-Length:2\r\n\r\n{}", R"(found "Content-Length:2\r\n\r\n{}")", {}},
      {"X-Ek: 1\r\n" + iyi, R"(found "X-Ek: 1\r\nContent-Length)", {}},
      // The length: decimal digits only, no sign, no padding, no leading zero.
      {"Content-Length:  2\r\n\r\n{}", R"(the length is not a decimal number: " 2\r\n)", {}},
      {"Content-Length: +2\r\n\r\n{}", "not a decimal number", {}},
      {"Content-Length: x\r\n\r\n{}", "not a decimal number", {}},
      {"Content-Length: 02\r\n\r\n{}", R"(the length "02" has a leading zero)", {}},
      {"Content-Length: 99999999999999999999\r\n\r\n{}", "has too many digits", {}},
      // Then CR LF and the blank line, and nothing else.
      {"Content-Length: 2 \r\n\r\n{}", R"(the length 2 is followed by " \r\n\r\n{}" instead of "\r\n\r\n")", {}},
      {"Content-Length: 2\n\n{}", R"(followed by "\n\n{}")", {}},
      {"Content-Length: 2\r\nContent-Type: x\r\n\r\n{}", R"(followed by "\r\nContent-Type)", {}},
      {"Content-Length: 2\r\n\r\r\n{}", "followed by", {}},
      // The body: exactly as long as the length says.
      {iyi + "Content-Length: 5\r\n\r\n{}", "frame 2 at byte 23: the length is 5 but only 2 bytes follow", {"{}"}},
      {"Content-Length: 1\r\n\r\n{}", R"(frame 2 at byte 22: expected "Content-Length: ", found "}")", {"{"}},
      // The end of the stream: only where a body ends.
      {iyi + iyi + "\r\n", R"(frame 3 at byte 46: expected "Content-Length: ", found "\r\n")", {"{}", "{}"}},
      {iyi + "Content-Len", "frame 2 at byte 23: the stream ends inside the header", {"{}"}},
      {iyi + "Content-Length: ", "frame 2 at byte 23: the stream ends inside the header", {"{}"}},
      {iyi + "Content-Length: 2", "the stream ends inside the header", {"{}"}},
      {iyi + "Content-Length: 2\r\n", "the stream ends inside the header", {"{}"}},
      {"\x01\xff", R"(found "\x01\xff")", {}},
  };
  for (const auto& d : durumlar) {
    SCOPED_TRACE(test::alinti(d.akis));
    std::vector<std::string> g;
    EXPECT_NONFATAL_FAILURE(g = test::govdeler(d.akis), d.mesaj);
    EXPECT_EQ(g, d.oncekiler);
    // The same fault in a stream read as a single frame.
    if (d.oncekiler.empty()) EXPECT_NONFATAL_FAILURE(test::govdesi(d.akis), d.mesaj);
  }
}

TEST(SikiAyirici, OneFrameMeansExactlyOne) {
  EXPECT_NONFATAL_FAILURE(test::govdesi(""), "expected one frame, found 0");
  EXPECT_NONFATAL_FAILURE(test::govdesi(cerceveMetni("{}") + cerceveMetni("{}")), "expected one frame, found 2");
}

}  // namespace
}  // namespace zelmun::sdk
