// One pass over one JSON value: validating it (to keep it as raw text) or copying
// it compacted (to write raw text). Nesting is tracked with an explicit stack of
// bits, so deep input never consumes the call stack.
#include <bitset>

#include "json.h"
#include "json_tara.h"

namespace zelmun::sdk::json {
namespace {

// Writing raw text: everything but white space between tokens is copied, and the
// characters that must never reach the host bare are escaped even inside strings.
struct Kopyala {
  std::string& cikti;
  static constexpr bool kopyalar = true;
  void ekle(const char* a, const char* b) { cikti.append(a, static_cast<std::size_t>(b - a)); }
  void ekle(char c) { cikti.push_back(c); }
  void ekle(std::string_view s) { cikti.append(s); }
};

// Validating only.
struct Atla {
  static constexpr bool kopyalar = false;
  void ekle(const char*, const char*) noexcept {}
  void ekle(char) noexcept {}
  void ekle(std::string_view) noexcept {}
};

inline bool hex(char c) noexcept {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

inline const char* boslukAtla(const char* p, const char* son) noexcept {
  while (p < son && bosluk(*p)) ++p;
  return p;
}

// p is just past the opening quote. Returns just past the closing quote.
template <class Y>
const char* dizgiTara(const char* p, const char* son, Y& y) {
  const char* parca = p;  // start of bytes not yet copied
  for (;;) {
    if constexpr (swar::var) {
      while (son - p >= 8) {
        const std::uint64_t x = swar::yukle(p);
        std::uint64_t m = swar::esit(x, '"') | swar::esit(x, '\\') | swar::kucuk(x, 0x20);
        if constexpr (Y::kopyalar) {
          m |= swar::esit(x, '<') | swar::esit(x, '>') | swar::esit(x, '&') | swar::esit(x, 0xE2);
        }
        if (m) {
          p += swar::ilk(m);
          break;
        }
        p += 8;
      }
    }
    if (p >= son) return nullptr;
    const auto c = static_cast<unsigned char>(*p);
    if (c == '"') {
      y.ekle(parca, p + 1);
      return p + 1;
    }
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
      const char* kacis = nullptr;
      std::size_t atla = 1;
      if (c == '<') kacis = "\\u003c";
      else if (c == '>') kacis = "\\u003e";
      else if (c == '&') kacis = "\\u0026";
      else if (c == 0xE2 && son - p >= 3 && static_cast<unsigned char>(p[1]) == 0x80 &&
               (static_cast<unsigned char>(p[2]) == 0xA8 || static_cast<unsigned char>(p[2]) == 0xA9)) {
        kacis = static_cast<unsigned char>(p[2]) == 0xA8 ? "\\u2028" : "\\u2029";
        atla = 3;
      }
      if (kacis) {
        y.ekle(parca, p);
        y.ekle(std::string_view(kacis, 6));
        p += atla;
        parca = p;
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
  // One bit per open container: set for an object, clear for an array.
  std::bitset<maksDerinlik + 1> nesneMi;  // 1.25 KiB on the stack, no allocation
  int derinlik = 0;

  for (;;) {
    // A value is expected at p.
    p = boslukAtla(p, son);
    if (p >= son) return nullptr;
    bool bitti = true;  // false when a container opened and its first member is next
    switch (*p) {
      case '{':
      case '[': {
        if (++derinlik > maks) return nullptr;
        const bool nesne = *p == '{';
        nesneMi.set(static_cast<std::size_t>(derinlik), nesne);
        y.ekle(*p);
        p = boslukAtla(p + 1, son);
        if (p >= son) return nullptr;
        if (*p == (nesne ? '}' : ']')) {
          y.ekle(*p++);
          --derinlik;
          break;
        }
        if (nesne) {
          if (*p != '"') return nullptr;
          y.ekle(*p);
          if (!(p = dizgiTara(p + 1, son, y))) return nullptr;
          p = boslukAtla(p, son);
          if (p >= son || *p != ':') return nullptr;
          y.ekle(*p++);
        }
        bitti = false;
        break;
      }
      case '"': {
        y.ekle(*p);
        if (!(p = dizgiTara(p + 1, son, y))) return nullptr;
        break;
      }
      case 't':
        if (!(p = sabitTara(p, son, "true"))) return nullptr;
        y.ekle("true");
        break;
      case 'f':
        if (!(p = sabitTara(p, son, "false"))) return nullptr;
        y.ekle("false");
        break;
      case 'n':
        if (!(p = sabitTara(p, son, "null"))) return nullptr;
        y.ekle("null");
        break;
      default: {
        const char* b = p;
        if (!(p = sayiTara(p, son))) return nullptr;
        y.ekle(b, p);
      }
    }
    if (!bitti) continue;

    // A value has ended: close containers or move to the next member.
    for (;;) {
      if (derinlik == 0) return p;
      p = boslukAtla(p, son);
      if (p >= son) return nullptr;
      const bool nesne = nesneMi.test(static_cast<std::size_t>(derinlik));
      if (*p == (nesne ? '}' : ']')) {
        y.ekle(*p++);
        --derinlik;
        continue;
      }
      if (*p != ',') return nullptr;
      y.ekle(*p++);
      if (nesne) {
        p = boslukAtla(p, son);
        if (p >= son || *p != '"') return nullptr;
        y.ekle(*p);
        if (!(p = dizgiTara(p + 1, son, y))) return nullptr;
        p = boslukAtla(p, son);
        if (p >= son || *p != ':') return nullptr;
        y.ekle(*p++);
      }
      break;
    }
  }
}

}  // namespace

const Sorun ErrHamGecersiz = Sorun::Yeni("sdk: json: ham metin tek bir gecerli deger degil");

const char* degerAtla(const char* p, const char* son, int maks) noexcept {
  Atla y;
  return degerTara(p, son, y, maks);
}

Sorun hamYaz(std::string& cikti, std::string_view ham) {
  Kopyala y{cikti};
  const char* son = ham.data() + ham.size();
  const char* p = degerTara(ham.data(), son, y, maksDerinlik);
  if (!p || boslukAtla(p, son) != son) return ErrHamGecersiz;
  return {};
}

}  // namespace zelmun::sdk::json
