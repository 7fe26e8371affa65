// Byte-level helpers shared by the JSON reader and writer: block-at-a-time scanning
// (16 bytes with SSE2, else 8 in a 64-bit word) and UTF-8 sequence checks.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// Which bytes stop a string scanner. '"', '\\' and bytes below 0x20 always do.
enum Ozel : unsigned {
  ozelHtml = 1,       // '<', '>' and '&'
  ozelE2 = 2,         // 0xE2, the first byte of U+2028 and U+2029
  ozelAsciiDisi = 4,  // every byte from 0x80
};

// Eight bytes at p in one 64-bit word: a mask for `swar::ilk`, 0 when none stops.
template <unsigned K>
inline std::uint64_t swarOzel(const char* p) noexcept {
  const std::uint64_t x = swar::yukle(p);
  std::uint64_t m = swar::esit(x, '\\') | swar::kucuk(x, 0x20);
  if constexpr ((K & ozelHtml) != 0) {
    // '"' and '&' differ only in bit 2, '<' and '>' only in bit 1: one test each.
    m |= swar::esit(x | (swar::bir * 0x04), '&') | swar::esit(x | (swar::bir * 0x02), '>');
  } else {
    m |= swar::esit(x, '"');
  }
  if constexpr ((K & ozelE2) != 0) m |= swar::esit(x, 0xE2);
  if constexpr ((K & ozelAsciiDisi) != 0) m |= swar::asciiDisi(x);
  return m;
}

#if defined(__SSE2__)
// Sixteen bytes: one bit per byte, 0 when none stops.
template <unsigned K>
inline unsigned sseOzel(__m128i x) noexcept {
  const auto esit = [](__m128i v, char c) { return _mm_cmpeq_epi8(v, _mm_set1_epi8(c)); };
  __m128i m = esit(x, '\\');
  if constexpr ((K & ozelAsciiDisi) != 0) {
    // Compared as signed bytes, those from 0x80 are negative: one test for them and
    // for the control bytes.
    m = _mm_or_si128(m, _mm_cmplt_epi8(x, _mm_set1_epi8(0x20)));
  } else {
    m = _mm_or_si128(m, _mm_cmpeq_epi8(_mm_min_epu8(x, _mm_set1_epi8(0x1F)), x));  // x <= 0x1F
  }
  if constexpr ((K & ozelHtml) != 0) {
    // '"' and '&' differ only in bit 2, '<' and '>' only in bit 1: one test each.
    m = _mm_or_si128(m, esit(_mm_or_si128(x, _mm_set1_epi8(0x04)), '&'));
    m = _mm_or_si128(m, esit(_mm_or_si128(x, _mm_set1_epi8(0x02)), '>'));
  } else {
    m = _mm_or_si128(m, esit(x, '"'));
  }
  if constexpr ((K & ozelE2) != 0) m = _mm_or_si128(m, esit(x, static_cast<char>(0xE2)));
  return static_cast<unsigned>(_mm_movemask_epi8(m));
}

// Sixteen bytes at p.
template <unsigned K>
inline unsigned sseOzel(const char* p) noexcept {
  return sseOzel<K>(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}
#endif

// Skips the bytes at p that no scanner of kind K stops at, a block at a time, and
// returns the first byte that may stop it (or p when fewer than a block remain
// from there). The caller looks at that byte on its own.
template <unsigned K>
inline const char* ozelAtla(const char* p, const char* son) noexcept {
#if defined(__SSE2__)
  while (son - p >= 16) {
    if (const unsigned m = sseOzel<K>(p)) return p + std::countr_zero(m);
    p += 16;
  }
#endif
  if constexpr (swar::var) {
    while (son - p >= 8) {
      if (const std::uint64_t m = swarOzel<K>(p)) return p + swar::ilk(m);
      p += 8;
    }
  }
  return p;
}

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

// Almost every byte looked at is not white space, so one comparison rules most out.
inline bool bosluk(char c) noexcept {
  return static_cast<unsigned char>(c) <= ' ' && (c == ' ' || c == '\t' || c == '\n' || c == '\r');
}

// The first byte at or after p that is not JSON white space, or son.
inline const char* boslukAtla(const char* p, const char* son) noexcept {
  while (p < son && bosluk(*p)) ++p;
  return p;
}

}  // namespace zelmun::sdk::json
