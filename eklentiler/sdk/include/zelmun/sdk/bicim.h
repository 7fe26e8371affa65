// Type-safe printf-style formatting for log lines and error texts.
#pragma once

#include <concepts>
#include <cstdint>
#include <exception>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

#include "zelmun/sdk/cerceve.h"
#include "zelmun/sdk/disa.h"

namespace zelmun::sdk {

/// One argument of `Bicimle`, held by reference: it lives only for the call.
class ZELMUN_SDK_API BicimArg {
 public:
  /// What kind of value the argument holds.
  enum class Tur {
    Tamsayi,    ///< a signed integer
    Isaretsiz,  ///< an unsigned integer
    Ondalik,    ///< a floating-point number
    Mantik,     ///< a bool
    Metin,      ///< text: a string, a string view, a C string or one char
    Diger,      ///< anything else: an error, an exception, or a type with operator<<
  };

  /// An integer; a char is text, and a bool is a bool.
  template <std::integral T>
    requires(!std::same_as<T, bool> && !std::same_as<T, char>)
  BicimArg(T n) noexcept {
    if constexpr (std::is_signed_v<T>) {
      tur_ = Tur::Tamsayi;
      d_.i = n;
    } else {
      tur_ = Tur::Isaretsiz;
      d_.u = n;
    }
  }
  /// A floating-point number, printed in the shortest form that reads back as the
  /// same value.
  template <std::floating_point T>
  BicimArg(T d) noexcept : tur_(Tur::Ondalik) {
    // A float keeps its own shortest form: 0.1f prints as 0.1, not as the digits
    // of the double it widens to.
    if constexpr (std::is_same_v<T, float>) {
      d_.f = d;
      tekDuyarlik_ = true;
    } else {
      d_.d = static_cast<double>(d);
    }
  }
  /// A bool: true or false.
  BicimArg(bool b) noexcept : tur_(Tur::Mantik) { d_.b = b; }
  /// One character, as text.
  BicimArg(const char& c) noexcept : BicimArg(std::string_view(&c, 1)) {}
  /// Text.
  BicimArg(std::string_view s) noexcept : tur_(Tur::Metin) { d_.s = {s.data(), s.size()}; }
  /// A C string; a null pointer prints as "(null)".
  BicimArg(const char* s) noexcept : BicimArg(std::string_view(s ? s : "(null)")) {}
  /// Text.
  BicimArg(const std::string& s) noexcept : BicimArg(std::string_view(s)) {}
  /// An error prints its text.
  BicimArg(const Sorun& s) noexcept : tur_(Tur::Diger) { diger(&s, [](std::string& c, const void* p) {
      c += static_cast<const Sorun*>(p)->Error(); }); }
  /// An exception prints its what().
  BicimArg(const std::exception& e) noexcept : tur_(Tur::Diger) { diger(&e, [](std::string& c, const void* p) {
      c += static_cast<const std::exception*>(p)->what(); }); }
  /// Anything else that can be written to a std::ostream prints as it would there.
  template <class T>
    requires(!std::is_arithmetic_v<T> && !std::is_array_v<T> && !std::is_pointer_v<T> &&
             !std::is_same_v<T, std::string> && !std::is_same_v<T, std::string_view> &&
             !std::is_base_of_v<std::exception, T> && !std::is_same_v<T, Sorun> &&
             requires(std::ostream& o, const T& t) { o << t; })
  BicimArg(const T& t) noexcept : tur_(Tur::Diger) {
    diger(&t, [](std::string& c, const void* p) { akisla(c, *static_cast<const T*>(p)); });
  }

  /// The kind of value held.
  Tur Turu() const noexcept { return tur_; }
  /// Appends the value's default printed form (the %v form).
  void Yaz(std::string& cikti) const;
  /// Appends the decimal digits; false when the value is not an integer.
  bool TamsayiYaz(std::string& cikti) const;

 private:
  using Yazici = void (*)(std::string&, const void*);
  void diger(const void* p, Yazici y) noexcept {
    d_.o.p = p;
    d_.o.y = y;
  }
  template <class T>
  static void akisla(std::string& cikti, const T& t);

  Tur tur_;
  bool tekDuyarlik_ = false;  // Tur::Ondalik held as a float
  union {
    std::int64_t i;
    std::uint64_t u;
    double d;
    float f;
    bool b;
    struct {
      const char* p;
      std::size_t n;
    } s;
    struct {
      const void* p;
      Yazici y;
    } o;
  } d_;
};

/// Formats `bicim` with the arguments of the span. Understands %d (an integer in
/// decimal), %s and %v (the value's default form) and %% (a percent sign). A
/// directive is the one character after the %: widths and flags are not understood.
/// Nothing is undefined: text without a % comes out unchanged, and every mistake
/// leaves a visible marker in place of the directive:
///
///     Bicimle("%d")          == "%!d(EKSIK)"       // no argument for it
///     Bicimle("a", 1)        == "a%!(FAZLA=1)"     // an argument without a directive
///     Bicimle("%q", 1)       == "%!q(1)"           // a directive it does not know
///     Bicimle("%d", "x")     == "%!d(x)"           // not an integer
///     Bicimle("50%")         == "50%!(SON)"        // a lone % at the end
///     Bicimle("%5d", 3)      == "%!5(3)d"          // no widths
ZELMUN_SDK_API void BicimleEkle(std::string& cikti, std::string_view bicim, std::span<const BicimArg> args);

/// Formats `bicim` with `args`, type-safely:
///
///     Bicimle("rpc %d: %s", -32000, "olmadi")   // "rpc -32000: olmadi"
template <class... A>
std::string Bicimle(std::string_view bicim, const A&... args) {
  std::string cikti;
  if constexpr (sizeof...(A) == 0) {
    BicimleEkle(cikti, bicim, {});
  } else {
    const BicimArg dizi[] = {BicimArg(args)...};
    BicimleEkle(cikti, bicim, dizi);
  }
  return cikti;
}

/// Called only by the compile-time check of a format literal: reaching it at compile
/// time is the error, and its name says what was wrong.
void bicim_hatasi_bilinmeyen_yonerge_ya_da_sonda_tek_yuzde();
/// See `bicim_hatasi_bilinmeyen_yonerge_ya_da_sonda_tek_yuzde`.
void bicim_hatasi_yonerge_sayisi_arguman_sayisina_esit_degil();
// The same for a %d directive whose argument, the one the name numbers from 1, is
// not an integer; the last stands for the ninth argument and every later one.
/// See `bicim_hatasi_bilinmeyen_yonerge_ya_da_sonda_tek_yuzde`: %d given a
/// non-integer as argument 1.
void bicim_hatasi_d_yonergesi_tamsayi_ister_arguman_1_tamsayi_degil();
/// %d given a non-integer as argument 2.
void bicim_hatasi_d_yonergesi_tamsayi_ister_arguman_2_tamsayi_degil();
/// %d given a non-integer as argument 3.
void bicim_hatasi_d_yonergesi_tamsayi_ister_arguman_3_tamsayi_degil();
/// %d given a non-integer as argument 4.
void bicim_hatasi_d_yonergesi_tamsayi_ister_arguman_4_tamsayi_degil();
/// %d given a non-integer as argument 5.
void bicim_hatasi_d_yonergesi_tamsayi_ister_arguman_5_tamsayi_degil();
/// %d given a non-integer as argument 6.
void bicim_hatasi_d_yonergesi_tamsayi_ister_arguman_6_tamsayi_degil();
/// %d given a non-integer as argument 7.
void bicim_hatasi_d_yonergesi_tamsayi_ister_arguman_7_tamsayi_degil();
/// %d given a non-integer as argument 8.
void bicim_hatasi_d_yonergesi_tamsayi_ister_arguman_8_tamsayi_degil();
/// %d given a non-integer as argument 9 or later.
void bicim_hatasi_d_yonergesi_tamsayi_ister_arguman_9_ya_da_sonraki_tamsayi_degil();

namespace ic {

/// True for the argument types that %d prints as integers: every integer type but
/// `bool` and `char`, which print as a truth value and as text.
template <class T>
inline constexpr bool bicimTamsayiMi =
    std::integral<std::remove_cvref_t<T>> && !std::same_as<std::remove_cvref_t<T>, bool> &&
    !std::same_as<std::remove_cvref_t<T>, char>;

/// Reached at compile time when argument `sira` (from 0) of a %d is not an integer.
constexpr void bicimTamsayiDegil(std::size_t sira) {
  switch (sira) {
    case 0: bicim_hatasi_d_yonergesi_tamsayi_ister_arguman_1_tamsayi_degil(); break;
    case 1: bicim_hatasi_d_yonergesi_tamsayi_ister_arguman_2_tamsayi_degil(); break;
    case 2: bicim_hatasi_d_yonergesi_tamsayi_ister_arguman_3_tamsayi_degil(); break;
    case 3: bicim_hatasi_d_yonergesi_tamsayi_ister_arguman_4_tamsayi_degil(); break;
    case 4: bicim_hatasi_d_yonergesi_tamsayi_ister_arguman_5_tamsayi_degil(); break;
    case 5: bicim_hatasi_d_yonergesi_tamsayi_ister_arguman_6_tamsayi_degil(); break;
    case 6: bicim_hatasi_d_yonergesi_tamsayi_ister_arguman_7_tamsayi_degil(); break;
    case 7: bicim_hatasi_d_yonergesi_tamsayi_ister_arguman_8_tamsayi_degil(); break;
    default: bicim_hatasi_d_yonergesi_tamsayi_ister_arguman_9_ya_da_sonraki_tamsayi_degil(); break;
  }
}

}  // namespace ic

/// A format for `Eklenti::Gunlukle` and `Cagri::Gunlukle`, checked against the
/// argument types `A` when it is a string literal: a directive other than %d, %s,
/// %v and %%, a lone % at the end, a number of directives that differs from the
/// number of arguments, or a %d given an argument that is not an integer (a string,
/// a floating-point number, a `bool`, a `char`, ...) does not compile; the error names
/// the directive and the argument's position. A format held in a variable (a
/// `std::string`, `std::string_view`, `const char*` or a `char` array) is not
/// checked and prints its mistakes as visible markers, as `BicimleEkle` describes.
///
///     c.Gunlukle("%d satir", n);       // checked
///     c.Gunlukle("%5.2f", x);          // does not compile: unknown directive
///     c.Gunlukle("%d", std::string()); // does not compile: %d, argument 1
///     c.Gunlukle(bicimMetni, n);       // unchecked
///
/// A `const char` array that is not `constexpr` is taken as a literal and cannot be
/// checked at compile time: pass it as a `std::string_view`.
template <class... A>
class BicimMetni {
 public:
  /// A string literal, checked while the call compiles.
  template <std::size_t N>
  consteval BicimMetni(const char (&s)[N]) : metin_(s, N - 1) {
    constexpr bool tamsayi[] = {ic::bicimTamsayiMi<A>..., false};
    std::size_t yonerge = 0;
    for (std::size_t i = 0; i + 1 < N; ++i) {
      if (s[i] != '%') continue;
      const char c = i + 2 < N ? s[i + 1] : '\0';
      if (c == '%') {
        ++i;
      } else if (c == 'd' || c == 's' || c == 'v') {
        if (c == 'd' && yonerge < sizeof...(A) && !tamsayi[yonerge]) ic::bicimTamsayiDegil(yonerge);
        ++yonerge;
        ++i;
      } else {
        bicim_hatasi_bilinmeyen_yonerge_ya_da_sonda_tek_yuzde();
      }
    }
    if (yonerge != sizeof...(A)) bicim_hatasi_yonerge_sayisi_arguman_sayisina_esit_degil();
  }
  /// A format in a `char` array, up to its first NUL; not checked.
  template <std::size_t N>
  BicimMetni(char (&s)[N]) noexcept : metin_(s) {}
  /// A format held in a variable; not checked.
  BicimMetni(std::string_view s) noexcept : metin_(s) {}
  /// A format held in a variable; not checked.
  BicimMetni(const std::string& s) noexcept : metin_(s) {}
  /// A format behind a pointer; not checked. A null pointer is the text "(null)".
  template <class P>
    requires(std::is_pointer_v<P> && std::is_convertible_v<P, const char*>)
  BicimMetni(P s) noexcept : metin_(s ? std::string_view(s) : std::string_view("(null)")) {}

  /// The format's text.
  constexpr std::string_view Metin() const noexcept { return metin_; }

 private:
  std::string_view metin_;
};

namespace ic {

/// Appends what `yaz` writes of `nesne` to a std::ostream: the %v form of a type
/// printed with operator<<. Called by `BicimArg`'s inline code, not meant for plugins.
ZELMUN_SDK_API void akisMetni(std::string& cikti, const void* nesne, void (*yaz)(std::ostream&, const void*));

}  // namespace ic

template <class T>
void BicimArg::akisla(std::string& cikti, const T& t) {
  ic::akisMetni(cikti, &t, [](std::ostream& o, const void* p) { o << *static_cast<const T*>(p); });
}

}  // namespace zelmun::sdk
