// The cursor the JSON readers share: white space, literals, strings with their
// escapes resolved, raw values and member names, all by the library's rules.
#pragma once

#include <charconv>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "cerceve_ic.h"
#include "json.h"
#include "json_tara.h"

namespace zelmun::sdk::json {

inline constexpr std::string_view yerine = "\xEF\xBF\xBD";  // U+FFFD

inline void utf8Ekle(std::string& s, std::uint32_t k) {
  if (k < 0x80) {
    s.push_back(static_cast<char>(k));
  } else if (k < 0x800) {
    s.push_back(static_cast<char>(0xC0 | (k >> 6)));
    s.push_back(static_cast<char>(0x80 | (k & 0x3F)));
  } else if (k < 0x10000) {
    s.push_back(static_cast<char>(0xE0 | (k >> 12)));
    s.push_back(static_cast<char>(0x80 | ((k >> 6) & 0x3F)));
    s.push_back(static_cast<char>(0x80 | (k & 0x3F)));
  } else {
    s.push_back(static_cast<char>(0xF0 | (k >> 18)));
    s.push_back(static_cast<char>(0x80 | ((k >> 12) & 0x3F)));
    s.push_back(static_cast<char>(0x80 | ((k >> 6) & 0x3F)));
    s.push_back(static_cast<char>(0x80 | (k & 0x3F)));
  }
}

inline int hexDeger(char c) noexcept {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads \uXXXX at p (p at the backslash); -1 when it is not one.
inline std::int32_t uKacis(const char* p, const char* son) noexcept {
  if (son - p < 6 || p[0] != '\\' || p[1] != 'u') return -1;
  std::int32_t k = 0;
  for (int i = 2; i < 6; ++i) {
    const int h = hexDeger(p[i]);
    if (h < 0) return -1;
    k = k * 16 + h;
  }
  return k;
}

// True when `ad`, a decoded member name, equals `alt` (lower-case ASCII) under
// simple case folding. Besides ASCII letters, only U+017F folds to "s" and U+212A
// (the Kelvin sign) to "k" among the letters our names use.
// A cursor over one body. Every step returns false on a syntax or kind error.
struct Ayristirici {
  const char* p;
  const char* son;

  void bosluk() noexcept { p = boslukAtla(p, son); }
  bool gor(char c) noexcept {
    bosluk();
    if (p < son && *p == c) {
      ++p;
      return true;
    }
    return false;
  }
  bool sonda() noexcept {
    bosluk();
    return p == son;
  }
  bool sabit(std::string_view s) noexcept {
    if (static_cast<std::size_t>(son - p) < s.size() || std::memcmp(p, s.data(), s.size()) != 0) return false;
    p += s.size();
    return true;
  }
  bool nullMu() noexcept {
    bosluk();
    return p < son && *p == 'n';
  }

  // A string with its escapes resolved; invalid UTF-8 and lone surrogates become
  // U+FFFD, one per offending byte or escape.
  bool dizgi(std::string& s) {
    s.clear();
    if (!gor('"')) return false;
    const char* parca = p;
    for (;;) {
      p = ozelAtla<ozelAsciiDisi>(p, son);
      if (p >= son) return false;
      const auto c = static_cast<unsigned char>(*p);
      if (c == '"') {
        s.append(parca, p);
        ++p;
        return true;
      }
      if (c < 0x20) return false;
      if (c >= 0x80) {
        const int n = utf8Uzunluk(reinterpret_cast<const unsigned char*>(p),
                                  reinterpret_cast<const unsigned char*>(son));
        if (n) {
          p += n;
        } else {
          s.append(parca, p);
          s.append(yerine);
          parca = ++p;
        }
        continue;
      }
      if (c != '\\') {
        ++p;
        continue;
      }
      s.append(parca, p);
      if (son - p < 2) return false;
      switch (p[1]) {
        case '"': s.push_back('"'); p += 2; break;
        case '\\': s.push_back('\\'); p += 2; break;
        case '/': s.push_back('/'); p += 2; break;
        case 'b': s.push_back('\b'); p += 2; break;
        case 'f': s.push_back('\f'); p += 2; break;
        case 'n': s.push_back('\n'); p += 2; break;
        case 'r': s.push_back('\r'); p += 2; break;
        case 't': s.push_back('\t'); p += 2; break;
        case 'u': {
          std::int32_t k = uKacis(p, son);
          if (k < 0) return false;
          p += 6;
          if (k >= 0xD800 && k <= 0xDBFF) {
            // A high surrogate counts only with a low one right after it; otherwise
            // it alone is replaced and what follows is read on its own.
            const std::int32_t d = uKacis(p, son);
            if (d >= 0xDC00 && d <= 0xDFFF) {
              k = 0x10000 + ((k - 0xD800) << 10) + (d - 0xDC00);
              p += 6;
            } else {
              k = 0xFFFD;
            }
          } else if (k >= 0xDC00 && k <= 0xDFFF) {
            k = 0xFFFD;
          }
          utf8Ekle(s, static_cast<std::uint32_t>(k));
          break;
        }
        default:
          return false;
      }
      parca = p;
    }
  }

  // A raw value: its own bytes, without the white space around it.
  bool ham(std::string& hedef, int derinlik) {
    bosluk();
    const char* b = p;
    const char* e = degerAtla(p, son, derinlik);
    if (!e) return false;
    // A member of a large frame, its params as a rule, goes into a block an earlier
    // one gave back.
    const auto n = static_cast<std::size_t>(e - b);
    if (n > yedekSiniri) alanAyir(hedef, n, 0);
    hedef.assign(b, e);
    p = e;
    return true;
  }

  bool atla(int derinlik) {
    const char* e = degerAtla(p, son, derinlik);
    if (!e) return false;
    p = e;
    return true;
  }

  // An integer without fraction or exponent, within 64 bits.
  bool tamsayi(std::int64_t& n) noexcept {
    bosluk();
    const char* b = p;
    if (p < son && *p == '-') ++p;
    if (p >= son) return false;
    if (*p == '0') {
      ++p;
    } else if (*p >= '1' && *p <= '9') {
      while (p < son && *p >= '0' && *p <= '9') ++p;
    } else {
      return false;
    }
    if (p < son && (*p == '.' || *p == 'e' || *p == 'E')) return false;
    const auto [e, hata] = std::from_chars(b, p, n);
    return hata == std::errc() && e == p;
  }

  // A member name: a view of the body when it is plain ASCII without escapes, as
  // names almost always are; otherwise decoded into `tampon`.
  bool ad(std::string& tampon, std::string_view& sonuc) {
    bosluk();
    const char* tirnak = p;
    if (p >= son || *p != '"') return false;
    ++p;
    for (;;) {
      p = ozelAtla<ozelAsciiDisi>(p, son);
      if (p >= son) return false;
      const auto c = static_cast<unsigned char>(*p);
      if (c == '"') {
        sonuc = std::string_view(tirnak + 1, static_cast<std::size_t>(p - tirnak - 1));
        ++p;
        return true;
      }
      if (c < 0x20 || c >= 0x80 || c == '\\') break;
      ++p;
    }
    p = tirnak;
    if (!dizgi(tampon)) return false;
    sonuc = tampon;
    return true;
  }

  // Walks the members of an object: `uye(ad)` reads the value of each. An opening
  // brace must be next.
  template <class F>
  bool nesne(std::string& tampon, F&& uye) {
    if (!gor('{')) return false;
    if (gor('}')) return true;
    std::string_view uyeAdi;
    do {
      if (!ad(tampon, uyeAdi) || !gor(':')) return false;
      bosluk();
      if (!uye(uyeAdi)) return false;
    } while (gor(','));
    return gor('}');
  }
};

}  // namespace zelmun::sdk::json
