// The JSON writer: compact text, escapes the host relies on, members in a fixed order.
#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>

#include "cerceve_ic.h"
#include "cerceve_yazimi.h"
#include "json.h"
#include "json_tara.h"

namespace zelmun::sdk::json {

const Sorun ErrDegerYazilamaz = Sorun::Yeni("sdk: json: deger json olarak yazilamaz");

namespace {

constexpr char onalti[] = "0123456789abcdef";

// Writes the escape of an ASCII byte that may not stand bare at w; returns its end.
char* kacisYaz(char* w, unsigned char c) noexcept {
  char k = 0;
  switch (c) {
    case '"': k = '"'; break;
    case '\\': k = '\\'; break;
    case '\b': k = 'b'; break;
    case '\t': k = 't'; break;
    case '\n': k = 'n'; break;
    case '\f': k = 'f'; break;
    case '\r': k = 'r'; break;
    default: break;
  }
  w[0] = '\\';
  if (k != 0) {
    w[1] = k;
    return w + 2;
  }
  w[1] = 'u';
  w[2] = '0';
  w[3] = '0';
  w[4] = onalti[c >> 4];
  w[5] = onalti[c & 0xF];
  return w + 6;
}

// ASCII bytes written as they are: printable, and none of '"', '\\', '<', '>', '&'.
constexpr auto duzBayt = [] {
  std::array<bool, 256> t{};
  for (unsigned c = 0x20; c < 0x80; ++c) t[c] = c != '"' && c != '\\' && c != '<' && c != '>' && c != '&';
  return t;
}();

// The non-ASCII sequence at u: how many bytes it takes, and what to write for them
// when not the bytes themselves. A byte that starts no valid sequence is replaced
// alone, since the next one may start one; U+2028 and U+2029 end lines in some
// hosts' parsers and are escaped.
struct Utf8Adim {
  int n;
  std::string_view yerine;
};
Utf8Adim utf8Adim(const unsigned char* u, const unsigned char* son) noexcept {
  const int n = utf8Uzunluk(u, son);
  if (n == 0) return {1, "\\ufffd"};
  if (n == 3 && u[0] == 0xE2 && u[1] == 0x80 && (u[2] == 0xA8 || u[2] == 0xA9)) {
    return {3, u[2] == 0xA8 ? "\\u2028" : "\\u2029"};
  }
  return {n, {}};
}

// Strings up to this long are written a byte at a time into room for the worst
// case; a block scanner costs more than it saves on them.
constexpr std::size_t kisaDizgi = 64;

void kisaDizgiYaz(std::string& cikti, std::string_view s) {
  const std::size_t eski = cikti.size();
  cikti.resize(eski + 6 * s.size() + 2);  // no byte takes more than six
  char* const bas = cikti.data() + eski;
  char* w = bas;
  *w++ = '"';
  const auto* u = reinterpret_cast<const unsigned char*>(s.data());
  const auto* const son = u + s.size();
  while (u < son) {
    const unsigned char c = *u;
    if (duzBayt[c]) {
      *w++ = static_cast<char>(c);
      ++u;
    } else if (c < 0x80) {
      w = kacisYaz(w, c);
      ++u;
    } else {
      const Utf8Adim a = utf8Adim(u, son);
      if (a.yerine.empty()) {
        std::memcpy(w, u, static_cast<std::size_t>(a.n));
        w += a.n;
      } else {
        std::memcpy(w, a.yerine.data(), a.yerine.size());
        w += a.yerine.size();
      }
      u += a.n;
    }
  }
  *w++ = '"';
  cikti.resize(eski + static_cast<std::size_t>(w - bas));
}

template <class T>
void tamsayiYaz(std::string& cikti, T n) {
  char b[24];
  const auto [son, hata] = std::to_chars(b, b + sizeof b, n);
  (void)hata;
  cikti.append(b, son);
}

// The shortest text that reads back as the same double, as JavaScript prints it:
// plain digits from 1e-6 up to 1e21 (1000000, not 1e+06), an exponent outside.
void ondalikYaz(std::string& cikti, double d) {
  char b[64];
  const double m = std::fabs(d);
  if (m == 0 || (m >= 1e-6 && m < 1e21)) {
    const auto r = std::to_chars(b, b + sizeof b, d, std::chars_format::fixed);
    cikti.append(b, r.ptr);
    return;
  }
  const auto r = std::to_chars(b, b + sizeof b, d, std::chars_format::scientific);
  // "1e-07" becomes "1e-7": the exponent without leading zeros.
  std::string_view s(b, static_cast<std::size_t>(r.ptr - b));
  const std::size_t e = s.find('e');
  cikti.append(s.substr(0, e + 2));
  std::string_view us = s.substr(e + 2);
  while (us.size() > 1 && us.front() == '0') us.remove_prefix(1);
  cikti.append(us);
}

// A long string is written a block of input at a time. Between blocks the writer
// checks the limit and makes room for the block's worst case, so that it can write
// through a pointer with no check per byte, and the string's own growth, which at
// least doubles the block, never runs.
constexpr std::size_t dizgiBlogu = 16 * 1024;

// Room a block of `n` input bytes may take: six bytes per byte, a sequence that
// starts in it may end up to three bytes past it, the overhang of one step's
// store, and the closing quote.
constexpr std::size_t blokEnCok(std::size_t n) { return 6 * n + 24 + 16 + 1; }

// The step of the writer's scan: it copies a step of input bytes to the output
// whole, then moves past the plain ones. Most of them are, and a valid multi-byte
// character is written as it is, so between escapes nothing is copied twice and
// no copy is called.
#if defined(__SSE2__)
constexpr std::size_t adim = 16;
#else
constexpr std::size_t adim = swar::var ? 8 : 0;
#endif

// Copies `adim` bytes from p to w; returns how many of them stand as they are up
// to the first that needs writing otherwise. Valid multi-byte characters whole in
// the step stand as they are: the scan goes on past them within the step.
inline std::size_t adimKopyala(char* w, const char* p, const char* son) noexcept {
  constexpr unsigned K = ozelHtml | ozelAsciiDisi;
#if defined(__SSE2__)
  const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(w), x);
  unsigned m = sseOzel<K>(x);
  while (m != 0) {
    const auto k = static_cast<std::size_t>(std::countr_zero(m));
    if (static_cast<unsigned char>(p[k]) < 0x80) return k;
    const Utf8Adim a = utf8Adim(reinterpret_cast<const unsigned char*>(p + k), reinterpret_cast<const unsigned char*>(son));
    if (!a.yerine.empty() || k + static_cast<std::size_t>(a.n) > adim) return k;
    m &= ~0u << (k + static_cast<std::size_t>(a.n));
  }
  return adim;
#else
  // A word's mask is exact only up to its first match.
  (void)son;
  std::memcpy(w, p, 8);
  const std::uint64_t m = swarOzel<K>(p);
  return m ? swar::ilk(m) : adim;
#endif
}

// Writes the byte or sequence at p, which may need care, at w; moves both on.
inline void ozelYaz(const char*& p, char*& w, const char* son) noexcept {
  const auto c = static_cast<unsigned char>(*p);
  if (c < 0x80) {
    if (duzBayt[c]) {
      *w++ = static_cast<char>(c);
    } else {
      w = kacisYaz(w, c);
    }
    ++p;
    return;
  }
  const Utf8Adim a = utf8Adim(reinterpret_cast<const unsigned char*>(p), reinterpret_cast<const unsigned char*>(son));
  if (a.yerine.empty()) {
    // Two to four bytes, some of which the step's copy may not have reached.
    w[0] = p[0];
    w[1] = p[1];
    if (a.n > 2) w[2] = p[2];
    if (a.n > 3) w[3] = p[3];
  } else {
    std::memcpy(w, a.yerine.data(), 6);
  }
  w += a.yerine.empty() ? a.n : 6;
  p += a.n;
}

// Not inlined into its callers: the short strings' path, which nearly every string
// takes, stays small.
[[gnu::noinline]] bool uzunDizgiYaz(std::string& cikti, std::string_view s, std::size_t sinir) {
  const std::size_t eski = cikti.size();
  // Every byte takes one byte at least, and the quotes two: a string that cannot
  // fit is not looked at.
  if (sinir < 2 || s.size() > sinir - 2 || eski > sinir - 2 - s.size()) return false;
  // Never more room than it takes to see the limit passed.
  const std::size_t tavan =
      sinir > sinirsiz - blokEnCok(dizgiBlogu) ? sinirsiz : sinir + blokEnCok(dizgiBlogu);
  const char* const bas = s.data();
  const char* p = bas;
  const char* const son = p + s.size();
  // Room for the likely size: the string and a sixteenth more for escapes. After
  // the first block, the room is made for what that block's share of escapes says.
  alanAyir(cikti, std::min(tavan, eski + s.size() + s.size() / 16 + blokEnCok(std::min(s.size(), dizgiBlogu))), eski);
  cikti.push_back('"');
  char* w = cikti.data() + cikti.size();
  bool tahminli = false;
  while (p < son) {
    const auto yazilan = static_cast<std::size_t>(w - cikti.data());
    if (yazilan + static_cast<std::size_t>(son - p) + 1 > sinir) {
      cikti.resize(yazilan);
      return false;
    }
    const std::size_t blok = std::min(static_cast<std::size_t>(son - p), dizgiBlogu);
    const std::size_t gerek = yazilan + blokEnCok(blok);
    if (gerek > cikti.capacity() || (!tahminli && p != bas)) {
      // What is left, at the rate of escapes seen so far, a little more, and the
      // room of a block.
      const auto girilen = static_cast<std::size_t>(p - bas);
      const double oran = girilen ? static_cast<double>(yazilan - eski) / static_cast<double>(girilen) : 1.0;
      const std::size_t kalan =
          static_cast<std::size_t>(oran * static_cast<double>(son - p)) + static_cast<std::size_t>(son - p) / 32;
      const std::size_t tahmin = yazilan + kalan + blokEnCok(blok);
      tahminli = p != bas;
      if (std::max(gerek, tahmin) > cikti.capacity()) {
        // At least an eighth more, so that a poor guess costs few copies.
        alanAyir(cikti, std::min(tavan, std::max({gerek, tahmin, cikti.capacity() + cikti.capacity() / 8})), yazilan);
      }
    }
    // The length runs ahead of the output by a block's worst case; within the
    // capacity, so the pointer into it stays good.
    if (gerek > cikti.size()) cikti.resize(gerek);
    w = cikti.data() + yazilan;
    const char* const blokSonu = p + blok;
    if constexpr (adim != 0) {
      while (blokSonu - p >= static_cast<std::ptrdiff_t>(adim)) {
        const std::size_t k = adimKopyala(w, p, son);
        p += k;
        w += k;
        if (k != adim) ozelYaz(p, w, son);
      }
    }
    while (p < blokSonu) ozelYaz(p, w, son);
  }
  const auto yazilan = static_cast<std::size_t>(w - cikti.data());
  cikti.resize(yazilan + 1);
  cikti[yazilan] = '"';
  return cikti.size() <= sinir;
}

}  // namespace

void dizgiYaz(std::string& cikti, std::string_view s) { (void)dizgiYaz(cikti, s, sinirsiz); }

bool dizgiYaz(std::string& cikti, std::string_view s, std::size_t sinir) {
  if (s.size() <= kisaDizgi) {
    kisaDizgiYaz(cikti, s);
    return cikti.size() <= sinir;
  }
  return uzunDizgiYaz(cikti, s, sinir);
}

namespace {

// `derinlik` containers enclose `deger`. One frame per level, so no deeper than
// values are read: whatever `degerOku` gives is written, and a value built deeper
// by a handler is refused instead of overflowing the stack.
Sorun degerYaz(std::string& cikti, const nlohmann::json& deger, std::size_t sinir, int derinlik) {
  using T = nlohmann::json::value_t;
  if (deger.is_structured() && derinlik >= MaksDegerDerinlik) return ErrJsonDerinlik;
  // A scalar is short: the limit is looked at once it is written.
  const auto sigdi = [&]() -> Sorun { return cikti.size() <= sinir ? Sorun() : ErrCerceve; };
  switch (deger.type()) {
    case T::null:
      cikti.append("null");
      return sigdi();
    case T::boolean:
      cikti.append(deger.get_ref<const bool&>() ? "true" : "false");
      return sigdi();
    case T::number_integer:
      tamsayiYaz(cikti, deger.get_ref<const std::int64_t&>());
      return sigdi();
    case T::number_unsigned:
      tamsayiYaz(cikti, deger.get_ref<const std::uint64_t&>());
      return sigdi();
    case T::number_float: {
      const double d = deger.get_ref<const double&>();
      if (!std::isfinite(d)) return ErrDegerYazilamaz;
      ondalikYaz(cikti, d);
      return sigdi();
    }
    case T::string:
      return dizgiYaz(cikti, deger.get_ref<const std::string&>(), sinir) ? Sorun() : ErrCerceve;
    case T::array: {
      cikti.push_back('[');
      bool ilk = true;
      for (const auto& e : deger) {
        if (!ilk) cikti.push_back(',');
        ilk = false;
        if (Sorun s = degerYaz(cikti, e, sinir, derinlik + 1)) return s;
      }
      cikti.push_back(']');
      return sigdi();
    }
    case T::object: {
      // The object is a std::map: its keys already come in byte order.
      cikti.push_back('{');
      bool ilk = true;
      for (const auto& [ad, e] : deger.items()) {
        if (!ilk) cikti.push_back(',');
        ilk = false;
        if (!dizgiYaz(cikti, ad, sinir)) return ErrCerceve;
        cikti.push_back(':');
        if (Sorun s = degerYaz(cikti, e, sinir, derinlik + 1)) return s;
      }
      cikti.push_back('}');
      return sigdi();
    }
    case T::binary:
    case T::discarded:
      break;
  }
  return ErrDegerYazilamaz;
}

}  // namespace

Sorun degerYaz(std::string& cikti, const nlohmann::json& deger, std::size_t sinir) {
  return degerYaz(cikti, deger, sinir, 0);
}

Sorun mesajYaz(std::string& cikti, const Mesaj& m) {
  cikti.append(jsonrpcBasi);
  if (!m.Id.empty()) {
    cikti.append(R"(,"id":)");
    if (Sorun s = hamYaz(cikti, m.Id)) return s;
  }
  if (!m.Method.empty()) {
    cikti.append(R"(,"method":)");
    dizgiYaz(cikti, m.Method);
  }
  if (!m.Params.empty()) {
    cikti.append(R"(,"params":)");
    if (Sorun s = hamYaz(cikti, m.Params)) return s;
  }
  if (!m.Result.empty()) {
    cikti.append(R"(,"result":)");
    if (Sorun s = hamYaz(cikti, m.Result)) return s;
  }
  if (m.Error) {
    cikti.append(R"(,"error":{"code":)");
    tamsayiYaz(cikti, m.Error->Kod);
    cikti.append(R"(,"message":)");
    dizgiYaz(cikti, m.Error->Mesaj);
    cikti.push_back('}');
  }
  cikti.push_back('}');
  return {};
}

}  // namespace zelmun::sdk::json
