// One pass over one JSON value: validating it (to keep it as raw text) or copying
// it compacted (to write raw text). Nesting is tracked with an explicit stack of
// bits, so deep input never consumes the call stack.
#include <algorithm>
#include <cstdint>

#include "json.h"
#include "json_tara.h"

namespace zelmun::sdk::json {
namespace {

// Writing raw text: everything but white space between tokens is copied, and the
// characters that must never reach the host bare are escaped even inside strings.
// Bytes are not copied one by one: a run is kept pending and copied whole when white
// space or an escape interrupts it, straight into room made in advance.
struct Kopyala {
  static constexpr bool kopyalar = true;
  std::string& cikti;
  const char* bas;  // first input byte not yet copied
  const char* son;  // end of the input
  char* w;          // next output byte
  std::size_t sinir;
  bool asildi = false;  // the output passed `sinir`: nothing more is written

  Kopyala(std::string& c, std::string_view ham, std::size_t s)
      : cikti(c), bas(ham.data()), son(ham.data() + ham.size()), sinir(s) {
    const std::size_t eski = cikti.size();
    // Compacting seldom drops much: room for the input, and for one fixed-size copy.
    alanAc(std::min(eski + ham.size(), std::max(sinir, eski)) + 16);
    w = cikti.data() + eski;
  }
  void alanAc(std::size_t n) {
    if (n > cikti.capacity()) {
      // Exactly n: reserve would at least double a block of megabytes.
      std::string yeni;
      yeni.reserve(n);
      yeni.append(cikti);
      cikti.swap(yeni);
    }
    cikti.resize(n);
  }
  // Room for n bytes at w and 16 more behind them; false once they pass the limit.
  bool yer(std::size_t n) {
    const auto konum = static_cast<std::size_t>(w - cikti.data());
    if (konum + n > sinir) {
      asildi = true;
      return false;
    }
    if (cikti.size() - konum >= n + 16) return true;
    std::size_t yeni = std::max(konum + n + 16, cikti.size() + cikti.size() / 2);
    // Never more than it takes to see the limit passed.
    if (sinir < sinirsiz - 16) yeni = std::min(yeni, sinir + 16);
    alanAc(yeni);
    w = cikti.data() + konum;
    return true;
  }
  // [a, b) is left out.
  void birak(const char* a, const char* b) {
    const auto n = static_cast<std::size_t>(a - bas);
    if (!asildi && yer(n)) {
      if (n <= 16 && son - bas >= 16) {
        // Most runs between white space are short: one fixed-size copy, and the
        // bytes past the run are overwritten later or cut off by `bitir`.
        std::memcpy(w, bas, 16);
      } else if (n != 0) {
        std::memcpy(w, bas, n);
      }
      w += n;
    }
    bas = b;
  }
  // [a, b) is written as `yerine`; false once the output passes the limit.
  bool degistir(const char* a, const char* b, std::string_view yerine) {
    birak(a, b);
    if (asildi || !yer(yerine.size())) return false;
    std::memcpy(w, yerine.data(), yerine.size());
    w += yerine.size();
    return true;
  }
  // Copies what is pending and gives `cikti` its final length; false when the
  // output passed the limit.
  bool bitir() {
    birak(son, son);
    if (asildi) return false;
    cikti.resize(static_cast<std::size_t>(w - cikti.data()));
    return true;
  }
};

// Validating only.
struct Atla {
  static constexpr bool kopyalar = false;
  void birak(const char*, const char*) noexcept {}
  bool degistir(const char*, const char*, std::string_view) noexcept { return true; }
};

inline bool hex(char c) noexcept {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Skips white space, leaving it out of a copy.
template <class Y>
inline const char* boslukGec(const char* p, const char* son, Y& y) {
  const char* q = boslukAtla(p, son);
  if (q != p) y.birak(p, q);
  return q;
}

// Validating, a step of sixteen bytes goes on past the two-byte escapes in it
// (text with quotes and line breaks has one every few dozen bytes), and stops at
// anything else the caller must look at: the closing quote, a control byte, a \u
// escape or one that is not valid, or an escape cut by the step's end.
inline const char* kacislariAtla(const char* p, const char* son) noexcept {
#if defined(__SSE2__)
  while (son - p >= 16) {
    unsigned m = sseOzel<0>(p);
    while (m != 0) {
      const auto k = static_cast<unsigned>(std::countr_zero(m));
      if (p[k] != '\\' || k == 15) return p + k;
      switch (p[k + 1]) {
        case '"': case '\\': case '/': case 'b': case 'f': case 'n': case 'r': case 't':
          m &= ~0u << (k + 2);
          continue;
        default:
          return p + k;
      }
    }
    p += 16;
  }
  return p;
#else
  return ozelAtla<0u>(p, son);
#endif
}

// p is just past the opening quote. Returns just past the closing quote.
template <class Y>
const char* dizgiTara(const char* p, const char* son, Y& y) {
  for (;;) {
    if constexpr (Y::kopyalar) {
      p = ozelAtla<ozelHtml | ozelE2>(p, son);
    } else {
      p = kacislariAtla(p, son);
    }
    if (p >= son) return nullptr;
    const auto c = static_cast<unsigned char>(*p);
    if (c == '"') return p + 1;
    if (c < 0x20) return nullptr;
    if (c == '\\') {
      if (son - p < 2) return nullptr;
      switch (p[1]) {
        case '"': case '\\': case '/': case 'b': case 'f': case 'n': case 'r': case 't':
          p += 2;
          break;
        case 'u':
          if (son - p < 6 || !hex(p[2]) || !hex(p[3]) || !hex(p[4]) || !hex(p[5])) return nullptr;
          p += 6;
          break;
        default:
          return nullptr;
      }
      continue;
    }
    if constexpr (Y::kopyalar) {
      if (c == '<' || c == '>' || c == '&') {
        if (!y.degistir(p, p + 1, c == '<' ? "\\u003c" : c == '>' ? "\\u003e" : "\\u0026")) return nullptr;
        ++p;
        continue;
      }
      if (c == 0xE2 && son - p >= 3 && static_cast<unsigned char>(p[1]) == 0x80 &&
          (static_cast<unsigned char>(p[2]) == 0xA8 || static_cast<unsigned char>(p[2]) == 0xA9)) {
        if (!y.degistir(p, p + 3, static_cast<unsigned char>(p[2]) == 0xA8 ? "\\u2028" : "\\u2029")) return nullptr;
        p += 3;
        continue;
      }
    }
    ++p;
  }
}

inline const char* sabitTara(const char* p, const char* son, std::string_view sabit) noexcept {
  if (static_cast<std::size_t>(son - p) < sabit.size() || std::memcmp(p, sabit.data(), sabit.size()) != 0) {
    return nullptr;
  }
  return p + sabit.size();
}

inline const char* rakamlar(const char* p, const char* son) noexcept {
  const char* b = p;
  while (p < son && *p >= '0' && *p <= '9') ++p;
  return p == b ? nullptr : p;
}

inline const char* sayiTara(const char* p, const char* son) noexcept {
  if (p < son && *p == '-') ++p;
  if (p >= son) return nullptr;
  if (*p == '0') {
    ++p;
  } else if (!(p = rakamlar(p, son))) {
    return nullptr;
  }
  if (p < son && *p == '.') {
    if (!(p = rakamlar(p + 1, son))) return nullptr;
  }
  if (p < son && (*p == 'e' || *p == 'E')) {
    ++p;
    if (p < son && (*p == '+' || *p == '-')) ++p;
    if (!(p = rakamlar(p, son))) return nullptr;
  }
  return p;
}

template <class Y>
const char* degerTara(const char* p, const char* son, Y& y, int maks) {
  // One bit per open container, set for an object and clear for an array: 1.25 KiB
  // on the stack, no allocation. Left uninitialised, since most values are shallow:
  // a word is cleared when the depth first reaches it, and a bit is only read while
  // its container is open, after it was written.
  std::uint64_t nesneMi[MaksJsonDerinlik / 64 + 1];
  nesneMi[0] = 0;
  int derinlik = 0;

  for (;;) {
    // A value is expected at p.
    p = boslukGec(p, son, y);
    if (p >= son) return nullptr;
    bool bitti = true;  // false when a container opened and its first member is next
    switch (*p) {
      case '{':
      case '[': {
        if (++derinlik > maks) return nullptr;
        const bool nesne = *p == '{';
        const auto d = static_cast<unsigned>(derinlik);
        if (d % 64 == 0) nesneMi[d / 64] = 0;
        const std::uint64_t bit = std::uint64_t{1} << (d % 64);
        nesneMi[d / 64] = nesne ? nesneMi[d / 64] | bit : nesneMi[d / 64] & ~bit;
        p = boslukGec(p + 1, son, y);
        if (p >= son) return nullptr;
        if (*p == (nesne ? '}' : ']')) {
          ++p;
          --derinlik;
          break;
        }
        if (nesne) {
          if (*p != '"' || !(p = dizgiTara(p + 1, son, y))) return nullptr;
          p = boslukGec(p, son, y);
          if (p >= son || *p != ':') return nullptr;
          ++p;
        }
        bitti = false;
        break;
      }
      case '"':
        if (!(p = dizgiTara(p + 1, son, y))) return nullptr;
        break;
      case 't':
        if (!(p = sabitTara(p, son, "true"))) return nullptr;
        break;
      case 'f':
        if (!(p = sabitTara(p, son, "false"))) return nullptr;
        break;
      case 'n':
        if (!(p = sabitTara(p, son, "null"))) return nullptr;
        break;
      default:
        if (!(p = sayiTara(p, son))) return nullptr;
    }
    if (!bitti) continue;

    // A value has ended: close containers or move to the next member.
    for (;;) {
      if (derinlik == 0) return p;
      p = boslukGec(p, son, y);
      if (p >= son) return nullptr;
      const auto d = static_cast<unsigned>(derinlik);
      const bool nesne = (nesneMi[d / 64] >> (d % 64)) & 1;
      if (*p == (nesne ? '}' : ']')) {
        ++p;
        --derinlik;
        continue;
      }
      if (*p != ',') return nullptr;
      ++p;
      if (nesne) {
        p = boslukGec(p, son, y);
        if (p >= son || *p != '"' || !(p = dizgiTara(p + 1, son, y))) return nullptr;
        p = boslukGec(p, son, y);
        if (p >= son || *p != ':') return nullptr;
        ++p;
      }
      break;
    }
  }
}

}  // namespace

const char* degerAtla(const char* p, const char* son, int maks) noexcept {
  Atla y;
  return degerTara(p, son, y, maks);
}

Sorun hamYaz(std::string& cikti, std::string_view ham, std::size_t sinir) {
  const std::size_t eski = cikti.size();
  const char* son = ham.data() + ham.size();
  Kopyala y(cikti, ham, sinir);
  const char* p = degerTara(ham.data(), son, y, MaksJsonDerinlik);
  Sorun s;
  if (y.asildi) {
    s = ErrCerceve;
  } else if (!p || boslukAtla(p, son) != son) {
    s = ErrJsonGecersiz;
  } else {
    y.birak(p, son);
    if (y.bitir()) return {};
    s = ErrCerceve;
  }
  cikti.resize(eski);
  return s;
}

}  // namespace zelmun::sdk::json
