// The printed form of a thrown value: messages, texts in UTF-8, numbers in digits.
#include "firlatilan.h"

#include <charconv>
#include <cstdint>
#include <exception>
#include <string_view>
#include <type_traits>

#include "json_ayristirici.h"
#include "zelmun/sdk/cerceve.h"

namespace zelmun::sdk {
namespace {

template <class T>
std::string sayiMetni(T n) {
  // Room for the longest shortest form of a long double (about 30 characters).
  char b[128];
  std::to_chars_result r;
  if constexpr (std::is_floating_point_v<T>) {
    r = std::to_chars(b, b + sizeof b, n);
  } else {
    // std::to_chars takes no char8_t, char16_t, char32_t or wchar_t: widen them,
    // keeping the sign of those that have one.
    using Genis = std::conditional_t<std::is_signed_v<T>, long long, unsigned long long>;
    r = std::to_chars(b, b + sizeof b, static_cast<Genis>(n));
  }
  return std::string(b, r.ptr);
}

// Appends code point k in UTF-8 with the JSON reader's encoder; a surrogate or a
// value past U+10FFFF is no character and becomes U+FFFD.
void kodNoktasiEkle(std::string& c, char32_t k) {
  if (k > 0x10FFFF || (k >= 0xD800 && k <= 0xDFFF)) k = 0xFFFD;
  json::utf8Ekle(c, static_cast<std::uint32_t>(k));
}

// A NUL-terminated UTF-16 text; a surrogate without its partner becomes U+FFFD.
template <class B>
std::string utf16Metni(const B* s) {
  std::string c;
  for (; *s; ++s) {
    char32_t k = static_cast<std::uint16_t>(*s);
    // s[1] may be the terminator, never past it: *s is not NUL.
    const char32_t sonraki = static_cast<std::uint16_t>(s[1]);
    if (k >= 0xD800 && k <= 0xDBFF && sonraki >= 0xDC00 && sonraki <= 0xDFFF) {
      k = 0x10000 + ((k - 0xD800) << 10) + (sonraki - 0xDC00);
      ++s;
    }
    kodNoktasiEkle(c, k);
  }
  return c;
}

// A NUL-terminated UTF-32 text; a negative unit (from a signed wchar_t) is no
// code point either.
template <class B>
std::string utf32Metni(const B* s) {
  std::string c;
  for (; *s; ++s) kodNoktasiEkle(c, static_cast<char32_t>(static_cast<std::uint32_t>(*s)));
  return c;
}

}  // namespace

std::string firlatilanMetni() {
  constexpr const char* bos = "(null)";
  // A handler for const T* also takes a thrown T* and a thrown nullptr. A char is
  // a character of text, as %v prints it; every other character type prints as
  // the number it holds.
  try {
    throw;
  } catch (const std::exception& e) {
    return e.what();
  } catch (const SorunNesnesi& s) {
    return s.Error();
  } catch (const Sorun& s) {
    return s.Error();
  } catch (const std::string& s) {
    return s;
  } catch (const std::string_view& s) {
    return std::string(s);
  } catch (const char* s) {
    return s ? s : bos;
  } catch (const char8_t* s) {
    // Already UTF-8; the JSON writer replaces any byte that is not.
    return s ? std::string(reinterpret_cast<const char*>(s)) : bos;
  } catch (const char16_t* s) {
    return s ? utf16Metni(s) : bos;
  } catch (const char32_t* s) {
    return s ? utf32Metni(s) : bos;
  } catch (const wchar_t* s) {
    if (!s) return bos;
    if constexpr (sizeof(wchar_t) == 2) {
      return utf16Metni(s);
    } else {
      return utf32Metni(s);
    }
  } catch (char c) {
    return std::string(1, c);
  } catch (bool b) {
    return b ? "true" : "false";
  } catch (signed char n) {
    return sayiMetni(n);
  } catch (unsigned char n) {
    return sayiMetni(n);
  } catch (wchar_t n) {
    return sayiMetni(n);
  } catch (char8_t n) {
    return sayiMetni(n);
  } catch (char16_t n) {
    return sayiMetni(n);
  } catch (char32_t n) {
    return sayiMetni(n);
  } catch (short n) {
    return sayiMetni(n);
  } catch (unsigned short n) {
    return sayiMetni(n);
  } catch (int n) {
    return sayiMetni(n);
  } catch (unsigned n) {
    return sayiMetni(n);
  } catch (long n) {
    return sayiMetni(n);
  } catch (unsigned long n) {
    return sayiMetni(n);
  } catch (long long n) {
    return sayiMetni(n);
  } catch (unsigned long long n) {
    return sayiMetni(n);
  } catch (float d) {
    return sayiMetni(d);
  } catch (double d) {
    return sayiMetni(d);
  } catch (long double d) {
    return sayiMetni(d);
  } catch (...) {
    return "bilinmeyen bir deger firlatildi";
  }
}

}  // namespace zelmun::sdk
