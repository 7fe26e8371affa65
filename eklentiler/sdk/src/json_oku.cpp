// The JSON reader: frame bodies into messages, the host's approval answers, and raw
// text into values for the handlers.
#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <optional>

#if !defined(__cpp_lib_to_chars)
#include <locale.h>  // newlocale, strtod_l: POSIX and GNU, for the fallback below
#include <stdlib.h>
#endif

#include "json.h"
#include "json_tara.h"

namespace zelmun::sdk::json {
namespace {

constexpr std::string_view yerine = "\xEF\xBF\xBD";  // U+FFFD

void utf8Ekle(std::string& s, std::uint32_t k) {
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

int hexDeger(char c) noexcept {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads \uXXXX at p (p at the backslash); -1 when it is not one.
std::int32_t uKacis(const char* p, const char* son) noexcept {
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
bool katlaEsit(std::string_view ad, std::string_view alt) noexcept {
  std::size_t i = 0;
  for (const char h : alt) {
    if (i >= ad.size()) return false;
    const auto c = static_cast<unsigned char>(ad[i]);
    if (c < 0x80) {
      const char k = (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : static_cast<char>(c);
      if (k != h) return false;
      ++i;
    } else if (h == 's' && ad.substr(i, 2) == "\xC5\xBF") {
      i += 2;
    } else if (h == 'k' && ad.substr(i, 3) == "\xE2\x84\xAA") {
      i += 3;
    } else {
      return false;
    }
  }
  return i == ad.size();
}

// A double from the whole of [b, e), which holds a JSON number: std::errc() on
// success, result_out_of_range past a double's range either way.
std::errc ondalikOku(const char* b, const char* e, double& d) {
#if defined(__cpp_lib_to_chars)
  const auto [son, hata] = std::from_chars(b, e, d);
  return hata == std::errc() && son != e ? std::errc::invalid_argument : hata;
#else
  // Standard libraries without a floating-point from_chars: strtod in the "C"
  // locale, whatever locale the plugin set, on a terminated copy.
  static const locale_t c = ::newlocale(LC_ALL_MASK, "C", locale_t{});
  const std::string metin(b, e);
  char* son = nullptr;
  errno = 0;
  d = ::strtod_l(metin.c_str(), &son, c);
  if (son != metin.c_str() + metin.size()) return std::errc::invalid_argument;
  // ERANGE also comes with a subnormal result, which is a value; past either end
  // (infinity or zero) is out of range, as from_chars has it.
  return errno == ERANGE && (d == 0 || std::isinf(d)) ? std::errc::result_out_of_range : std::errc();
#endif
}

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

  // A number as nlohmann's own parser would store it: an integer that fits 64 bits
  // signed, else unsigned, else a double. A double past the largest finite one has
  // no JSON form to give back, so it fails; one too small to hold becomes zero.
  bool sayi(nlohmann::json& j) {
    const char* b = p;
    if (p < son && *p == '-') ++p;
    const char* rakam = p;
    while (p < son && *p >= '0' && *p <= '9') ++p;
    if (p == rakam || (*rakam == '0' && p - rakam > 1)) return false;
    bool kesir = false;
    if (p < son && *p == '.') {
      kesir = true;
      const char* k = ++p;
      while (p < son && *p >= '0' && *p <= '9') ++p;
      if (p == k) return false;
    }
    if (p < son && (*p == 'e' || *p == 'E')) {
      kesir = true;
      ++p;
      if (p < son && (*p == '+' || *p == '-')) ++p;
      const char* k = p;
      while (p < son && *p >= '0' && *p <= '9') ++p;
      if (p == k) return false;
    }
    if (!kesir) {
      std::int64_t i = 0;
      if (auto [e, h] = std::from_chars(b, p, i); h == std::errc() && e == p) {
        j = i;
        return true;
      }
      std::uint64_t u = 0;
      if (auto [e, h] = std::from_chars(b, p, u); h == std::errc() && e == p) {
        j = u;
        return true;
      }
    }
    double d = 0;
    const std::errc h = ondalikOku(b, p, d);
    if (h == std::errc()) {
      j = d;
      return true;
    }
    if (h != std::errc::result_out_of_range) return false;
    // Out of range: too large, or too small. The digits before any point and the
    // exponent tell which.
    long us = 0;
    const char* q = rakam;
    while (q < p && (*q == '0' || *q == '.')) ++q;  // leading zeros
    const char* nokta = std::find(rakam, p, '.');
    const char* ussu = std::find_if(rakam, p, [](char c) { return c == 'e' || c == 'E'; });
    if (ussu != p) {
      const char* u = ussu + 1;
      const bool eksiUs = u < p && *u == '-';
      if (u < p && (*u == '+' || *u == '-')) ++u;
      long n = 0;
      for (; u < p && n < 100000; ++u) n = n * 10 + (*u - '0');
      us = eksiUs ? -n : n;
    }
    const long tamHane = q < nokta && q < ussu ? static_cast<long>(std::min(nokta, ussu) - q) : 0;
    if (tamHane + us > 0) return false;
    j = *b == '-' ? -0.0 : 0.0;
    return true;
  }

  // Any value, built as a nlohmann::json; strings as `dizgi` reads them. Nesting
  // was bounded by `degerAtla` before this is called.
  bool deger(nlohmann::json& j) {
    bosluk();
    if (p >= son) return false;
    switch (*p) {
      case '{': {
        j = nlohmann::json::object();
        std::string tampon;
        std::string anahtar;
        ++p;
        if (gor('}')) return true;
        do {
          bosluk();
          if (!dizgi(anahtar) || !gor(':')) return false;
          // A repeated name keeps its last value, as nlohmann's own parser does.
          if (!deger(j[anahtar])) return false;
        } while (gor(','));
        return gor('}');
      }
      case '[': {
        j = nlohmann::json::array();
        ++p;
        if (gor(']')) return true;
        do {
          if (!deger(j.emplace_back())) return false;
        } while (gor(','));
        return gor(']');
      }
      case '"': {
        std::string t;
        if (!dizgi(t)) return false;
        j = std::move(t);
        return true;
      }
      case 't':
        j = true;
        return sabit("true");
      case 'f':
        j = false;
        return sabit("false");
      case 'n':
        j = nullptr;
        return sabit("null");
      default:
        return sayi(j);
    }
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

enum class Alan { yok, jsonrpc, id, method, params, result, error };

Alan alanBul(std::string_view ad) noexcept {
  // Exact names first: they are what every sane host sends.
  if (ad == "jsonrpc") return Alan::jsonrpc;
  if (ad == "id") return Alan::id;
  if (ad == "method") return Alan::method;
  if (ad == "params") return Alan::params;
  if (ad == "result") return Alan::result;
  if (ad == "error") return Alan::error;
  if (katlaEsit(ad, "jsonrpc")) return Alan::jsonrpc;
  if (katlaEsit(ad, "id")) return Alan::id;
  if (katlaEsit(ad, "method")) return Alan::method;
  if (katlaEsit(ad, "params")) return Alan::params;
  if (katlaEsit(ad, "result")) return Alan::result;
  if (katlaEsit(ad, "error")) return Alan::error;
  return Alan::yok;
}

// A string member, or null, which leaves the field as it was.
bool dizgiAlani(Ayristirici& a, std::string& alan) {
  if (a.nullMu()) return a.sabit("null");
  return a.dizgi(alan);
}

bool hataOku(Ayristirici& a, std::string& ad, Hata& h) {
  return a.nesne(ad, [&](std::string_view uye) {
    if (katlaEsit(uye, "code")) {
      if (a.nullMu()) return a.sabit("null");
      return a.tamsayi(h.Kod);
    }
    if (katlaEsit(uye, "message")) {
      std::string metin;
      if (a.nullMu()) return a.sabit("null");
      if (!a.dizgi(metin)) return false;
      h.Mesaj = std::move(metin);
      return true;
    }
    return a.atla(maksDerinlik - 2);
  });
}

}  // namespace

Sorun mesajOku(std::string_view govde, Mesaj& m) {
  Ayristirici a{govde.data(), govde.data() + govde.size()};
  if (a.nullMu()) return a.sabit("null") && a.sonda() ? Sorun() : ErrCerceve;

  std::string ad;
  std::optional<Hata> hata;
  const bool tamam = a.nesne(ad, [&](std::string_view uye) {
    switch (alanBul(uye)) {
      case Alan::jsonrpc: return dizgiAlani(a, m.JSONRPC);
      case Alan::method: return dizgiAlani(a, m.Method);
      case Alan::id: return a.ham(m.Id, maksDerinlik - 1);
      case Alan::params: return a.ham(m.Params, maksDerinlik - 1);
      case Alan::result: return a.ham(m.Result, maksDerinlik - 1);
      case Alan::error:
        if (a.nullMu()) {
          hata.reset();
          return a.sabit("null");
        }
        // A repeated "error" is read into the object the earlier one filled.
        if (!hata) hata.emplace();
        {
          std::string icAd;
          return hataOku(a, icAd, *hata);
        }
      case Alan::yok:
        break;
    }
    return a.atla(maksDerinlik - 1);
  });
  if (!tamam || !a.sonda()) return ErrCerceve;
  if (hata) m.Error = std::make_shared<const Hata>(std::move(*hata));
  return {};
}

const Sorun ErrSayiSiniri = Sorun::Yeni("sdk: json: sayi double sinirlarini asiyor");

Sorun degerOku(std::string_view ham, nlohmann::json& j) {
  const char* son = ham.data() + ham.size();
  const char* e = degerAtla(ham.data(), son);
  if (!e || boslukAtla(e, son) != son) return ErrHamGecersiz;
  Ayristirici a{ham.data(), son};
  if (!a.deger(j)) return ErrSayiSiniri;  // only an out-of-range number fails after degerAtla
  return {};
}

Sonuclu<bool> izinOku(std::string_view ham) {
  Ayristirici a{ham.data(), ham.data() + ham.size()};
  if (a.nullMu()) {
    if (a.sabit("null") && a.sonda()) return {false, {}};
    return {false, ErrCerceve};
  }
  bool izin = false;
  std::string ad;
  const bool tamam = a.nesne(ad, [&](std::string_view uye) {
    if (!katlaEsit(uye, "izin")) return a.atla(maksDerinlik - 1);
    if (a.sabit("true")) {
      izin = true;
      return true;
    }
    if (a.sabit("false")) {
      izin = false;
      return true;
    }
    return a.sabit("null");
  });
  if (!tamam || !a.sonda()) return {false, ErrCerceve};
  return {izin, {}};
}

}  // namespace zelmun::sdk::json
