// The frame decoder: the header rules, applied to bytes already in memory.
#include "zelmun/sdk/cozucu.h"

#include <charconv>
#include <cstring>

#include "cerceve_ic.h"

namespace zelmun::sdk {
namespace {

// Length of the white space character (as Unicode defines it) that starts `s`, or 0.
std::size_t boslukBasta(std::string_view s) noexcept {
  if (s.empty()) return 0;
  const auto c = static_cast<unsigned char>(s[0]);
  if (c == ' ' || (c >= '\t' && c <= '\r')) return 1;
  if (s.size() >= 2 && c == 0xC2 && (static_cast<unsigned char>(s[1]) == 0x85 || static_cast<unsigned char>(s[1]) == 0xA0)) {
    return 2;
  }
  if (s.size() >= 3) {
    const auto d = static_cast<unsigned char>(s[1]);
    const auto e = static_cast<unsigned char>(s[2]);
    if (c == 0xE1 && d == 0x9A && e == 0x80) return 3;                       // U+1680
    if (c == 0xE2 && d == 0x80 && ((e >= 0x80 && e <= 0x8A) || e == 0xA8 || e == 0xA9 || e == 0xAF)) {
      return 3;                                                                // U+2000..200A, 2028, 2029, 202F
    }
    if (c == 0xE2 && d == 0x81 && e == 0x9F) return 3;                       // U+205F
    if (c == 0xE3 && d == 0x80 && e == 0x80) return 3;                       // U+3000
  }
  return 0;
}

std::string_view kirp(std::string_view s) noexcept {
  // The usual case, a printable ASCII byte at each end, has nothing to trim.
  auto duz = [](char c) { return static_cast<unsigned char>(c) > ' ' && static_cast<unsigned char>(c) < 0x7F; };
  if (!s.empty() && duz(s.front()) && duz(s.back())) return s;
  while (std::size_t n = boslukBasta(s)) s.remove_prefix(n);
  for (bool devam = true; devam && !s.empty();) {
    devam = false;
    for (std::size_t n = 1; n <= 3 && n <= s.size(); ++n) {
      if (boslukBasta(s.substr(s.size() - n)) == n) {
        s.remove_suffix(n);
        devam = true;
        break;
      }
    }
  }
  return s;
}

bool adEsit(std::string_view a, std::string_view b) noexcept {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i];
    char y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y + 32);
    if (x != y) return false;
  }
  return true;
}

// Reads a frame length from the text at [p, son): an optional sign, then one or more
// decimal digits, within 64 bits unsigned and not negative ("-0" is 0). Returns the
// end of the digits and sets `n`, or null when the text there is no such length; the
// caller decides what may follow and how large is too large.
const char* uzunlukOku(const char* p, const char* son, std::uint64_t& n) noexcept {
  bool eksi = false;
  if (p != son && static_cast<unsigned char>(*p - '0') > 9) [[unlikely]] {
    // from_chars takes no sign: a leading one is read here.
    if (*p != '+' && *p != '-') return nullptr;
    eksi = *p++ == '-';
    if (p == son || static_cast<unsigned char>(*p - '0') > 9) return nullptr;
  }
  const auto [sonra, hata] = std::from_chars(p, son, n);
  if (hata != std::errc() || (eksi && n != 0)) return nullptr;
  return sonra;
}

}  // namespace

CerceveCozucu::Sonuc CerceveCozucu::Coz(std::string_view bayt) noexcept {
  std::size_t p = 0;
  if (!govdede_ && uzunluk_ < 0) {
    // The usual header, exactly as this library writes it, read in one go. Anything
    // else takes the line-by-line path below, which reads the same header the same
    // way. Fixed-size compares, which the compiler turns into a few loads.
    if (bayt.size() > baslikAdi.size() && std::memcmp(bayt.data(), baslikAdi.data(), baslikAdi.size()) == 0) {
      std::uint64_t n = 0;
      if (const char* son = uzunlukOku(bayt.data() + baslikAdi.size(), bayt.data() + bayt.size(), n)) {
        const auto baslik = static_cast<std::size_t>(son - bayt.data()) + baslikBitisi.size();
        if (n <= static_cast<std::uint64_t>(MaksMesaj) && baslik - 2 <= maksBaslikSatiri && bayt.size() >= baslik &&
            std::memcmp(bayt.data() + baslik - 4, baslikBitisi.data(), baslikBitisi.size()) == 0) {
          uzunluk_ = static_cast<std::int64_t>(n);
          govdede_ = true;
          p = baslik;
        }
      }
    }
  }
  while (!govdede_) {
    const std::string_view kalan = bayt.substr(p);
    const auto* lf = static_cast<const char*>(std::memchr(kalan.data(), '\n', kalan.size()));
    if (lf == nullptr) {
      // A line fails as soon as it is seen to be too long, without waiting for its LF.
      if (kalan.size() > maksBaslikSatiri) return {Hal::Bozuk, p, {}, ErrCerceve};
      return {Hal::Eksik, p, {}, {}};
    }
    const auto boy = static_cast<std::size_t>(lf - kalan.data()) + 1;
    if (boy > maksBaslikSatiri) return {Hal::Bozuk, p, {}, ErrCerceve};
    p += boy;
    std::string_view v = kalan.substr(0, boy);
    while (!v.empty() && (v.back() == '\n' || v.back() == '\r')) v.remove_suffix(1);
    if (v.empty()) {
      // Unset is -1, so one unsigned comparison rejects it along with lengths too large.
      if (static_cast<std::uint64_t>(uzunluk_) > static_cast<std::uint64_t>(MaksMesaj)) {
        return {Hal::Bozuk, p, {}, ErrCerceve};
      }
      govdede_ = true;
      break;
    }
    const std::size_t iki = v.find(':');
    if (iki == std::string_view::npos) continue;
    if (!adEsit(kirp(v.substr(0, iki)), "content-length")) continue;
    // A bad length fails at once, even if a later line would be valid.
    const std::string_view deger = kirp(v.substr(iki + 1));
    std::uint64_t n = 0;
    const char* son = uzunlukOku(deger.data(), deger.data() + deger.size(), n);
    if (!son || son != deger.data() + deger.size() || n > static_cast<std::uint64_t>(INT64_MAX)) {
      return {Hal::Bozuk, p, {}, ErrCerceve};
    }
    uzunluk_ = static_cast<std::int64_t>(n);
  }
  const auto n = static_cast<std::size_t>(uzunluk_);
  if (bayt.size() - p < n) return {Hal::Eksik, p, {}, {}};
  const std::string_view govde = bayt.substr(p, n);
  uzunluk_ = -1;
  govdede_ = false;
  return {Hal::Tam, p + n, govde, {}};
}

Sorun CerceveCozucu::Son(std::size_t eldeki) const noexcept {
  return govdede_ && eldeki > 0 ? ErrBeklenmedikSon : ErrGirdiSonu;
}

}  // namespace zelmun::sdk
