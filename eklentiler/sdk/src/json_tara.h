// Byte-level helpers shared by the JSON reader and writer: word-at-a-time scanning
// and UTF-8 sequence checks.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

namespace zelmun::sdk::json {

// Eight bytes at a time: a mask with the high bit set in each byte that matches.
// The lowest set bit always marks a true match; bits above it may be false
// positives (a borrow runs upward only from a true match), so only the first match
// of a word is used.
namespace swar {
inline constexpr bool var = std::endian::native == std::endian::little;
inline constexpr std::uint64_t bir = 0x0101010101010101ULL;
inline constexpr std::uint64_t yuksek = 0x8080808080808080ULL;

inline std::uint64_t yukle(const char* p) noexcept {
  std::uint64_t x;
  std::memcpy(&x, p, 8);
  return x;
}
inline std::uint64_t esit(std::uint64_t x, unsigned char c) noexcept {
  const std::uint64_t y = x ^ (bir * c);
  return (y - bir) & ~y & yuksek;
}
// Bytes below n (n at most 128).
inline std::uint64_t kucuk(std::uint64_t x, unsigned char n) noexcept {
  return (x - bir * n) & ~x & yuksek;
}
inline std::uint64_t asciiDisi(std::uint64_t x) noexcept { return x & yuksek; }
inline unsigned ilk(std::uint64_t maske) noexcept {
  return static_cast<unsigned>(std::countr_zero(maske)) / 8;
}
}  // namespace swar

// Length of the valid UTF-8 sequence of two to four bytes that starts at p, or 0
// when the bytes there are not one: overlong forms, encoded surrogates, values
// above U+10FFFF and truncated sequences are all invalid.
inline int utf8Uzunluk(const unsigned char* p, const unsigned char* son) noexcept {
  const unsigned c = p[0];
  const auto kalan = son - p;
  auto devam = [](unsigned b) { return (b & 0xC0) == 0x80; };
  if (c >= 0xC2 && c <= 0xDF) return kalan >= 2 && devam(p[1]) ? 2 : 0;
  if (c >= 0xE0 && c <= 0xEF) {
    if (kalan < 3) return 0;
    const unsigned d = p[1];
    const unsigned alt = c == 0xE0 ? 0xA0 : 0x80;
    const unsigned ust = c == 0xED ? 0x9F : 0xBF;
    return d >= alt && d <= ust && devam(p[2]) ? 3 : 0;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    if (kalan < 4) return 0;
    const unsigned d = p[1];
    const unsigned alt = c == 0xF0 ? 0x90 : 0x80;
    const unsigned ust = c == 0xF4 ? 0x8F : 0xBF;
    return d >= alt && d <= ust && devam(p[2]) && devam(p[3]) ? 4 : 0;
  }
  return 0;
}

inline bool bosluk(char c) noexcept { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

}  // namespace zelmun::sdk::json
