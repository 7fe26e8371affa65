// Raw JSON text into values for the handlers, by the library's own reading rules.
#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#if !defined(__cpp_lib_to_chars)
#include <locale.h>  // newlocale, strtod_l: POSIX and GNU, for the fallback below
#include <stdlib.h>
#endif

#include "json_ayristirici.h"

namespace zelmun::sdk::json {
namespace {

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

// The shared cursor, taught to build values.
struct DegerOkuyucu : Ayristirici {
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

  // Any value, built as a nlohmann::json; strings as `dizgi` reads them. The open
  // containers are kept on a stack of their own, not in recursion, and at most
  // `MaksDegerDerinlik` of them: what is built here is copied by recursion later.
  // Only a text that `degerAtla` accepted comes here, so a syntax error cannot.
  Sorun deger(nlohmann::json& kok) {
    // Each element points into its parent, which gets no further element until
    // this one is closed, so the pointers stay valid.
    std::vector<nlohmann::json*> acik;
    nlohmann::json* hedef = &kok;
    std::string anahtar;
    // Reads the name of the next member of the object `ust` and points `hedef` at it.
    const auto uye = [&](nlohmann::json& ust) {
      bosluk();
      if (!dizgi(anahtar) || !gor(':')) return false;
      // A repeated name keeps its last value, as nlohmann's own parser does.
      hedef = &ust[anahtar];
      return true;
    };
    for (;;) {
      bosluk();
      if (p >= son) return ErrJsonGecersiz;
      if ((*p == '{' || *p == '[') && acik.size() >= static_cast<std::size_t>(MaksDegerDerinlik)) {
        return ErrJsonDerinlik;
      }
      switch (*p) {
        case '{':
          ++p;
          *hedef = nlohmann::json::object();
          if (!gor('}')) {
            acik.push_back(hedef);
            if (!uye(*hedef)) return ErrJsonGecersiz;
            continue;
          }
          break;
        case '[':
          ++p;
          *hedef = nlohmann::json::array();
          if (!gor(']')) {
            acik.push_back(hedef);
            hedef = &hedef->emplace_back();
            continue;
          }
          break;
        case '"': {
          std::string t;
          if (!dizgi(t)) return ErrJsonGecersiz;
          *hedef = std::move(t);
          break;
        }
        case 't':
          *hedef = true;
          if (!sabit("true")) return ErrJsonGecersiz;
          break;
        case 'f':
          *hedef = false;
          if (!sabit("false")) return ErrJsonGecersiz;
          break;
        case 'n':
          *hedef = nullptr;
          if (!sabit("null")) return ErrJsonGecersiz;
          break;
        default:
          // After degerAtla, only a number out of range fails here.
          if (!sayi(*hedef)) return ErrJsonSayiSiniri;
      }
      // A value is complete: go on to the next element, or close what is done.
      for (;;) {
        if (acik.empty()) return {};
        nlohmann::json& ust = *acik.back();
        if (gor(',')) {
          if (ust.is_object()) {
            if (!uye(ust)) return ErrJsonGecersiz;
          } else {
            hedef = &ust.emplace_back();
          }
          break;
        }
        if (!gor(ust.is_object() ? '}' : ']')) return ErrJsonGecersiz;
        acik.pop_back();
      }
    }
  }
};

}  // namespace

Sorun degerOku(std::string_view ham, nlohmann::json& j) {
  const char* son = ham.data() + ham.size();
  const char* e = degerAtla(ham.data(), son);
  if (!e || boslukAtla(e, son) != son) {
    j = nullptr;
    return ErrJsonGecersiz;
  }
  DegerOkuyucu a{{ham.data(), son}};
  if (Sorun s = a.deger(j)) {
    j = nullptr;  // what was built so far is freed now, not handed on
    return s;
  }
  return {};
}

}  // namespace zelmun::sdk::json

namespace zelmun::sdk {

const Sorun ErrJsonGecersiz = Sorun::Yeni("sdk: json: ham metin tek bir gecerli deger degil");
const Sorun ErrJsonSayiSiniri = Sorun::Yeni("sdk: json: sayi double sinirlarini asiyor");
const Sorun ErrJsonDerinlik =
    Sorun::Yeni("sdk: json: ic ice diziler ve nesneler MaksDegerDerinlik (" + std::to_string(MaksDegerDerinlik) +
                ") seviyesini asiyor");

Sonuclu<nlohmann::json> JsonOku(std::string_view ham) {
  Sonuclu<nlohmann::json> r;
  if (Sorun s = json::degerOku(ham, r.Deger)) return {nullptr, s};
  return r;
}

Sorun JsonDenetle(std::string_view ham) noexcept {
  const char* son = ham.data() + ham.size();
  const char* e = json::degerAtla(ham.data(), son);
  if (!e || json::boslukAtla(e, son) != son) return ErrJsonGecersiz;
  return {};
}

}  // namespace zelmun::sdk
