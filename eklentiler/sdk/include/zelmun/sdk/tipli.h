// Params, settings and results read as the caller's own types, strictly.
#pragma once

/// \file
/// Strict typed reading: how `Cagri::VeriOku`, `Cagri::AyarOku` and
/// `Deneme::Cagir<T>` turn JSON into a `T`.
///
/// Nothing is coerced. An integer takes only a JSON integer within its type's range,
/// a floating-point number any JSON number within its type's range, a `bool` only
/// `true` or `false`, a `std::string` only a string. A `std::optional` takes null as
/// empty; sequence containers (`std::vector`, `std::list`, `std::set`, `std::array`
/// of exactly its size, ...) take arrays, and maps with string keys take objects,
/// their elements read by the same rules. A value that does not fit is an error
/// naming where it is, as a path from the root:
///
///     sdk: params okunamadi: params.adet: beklenen tamsayi, gelen 2.7
///     sdk: params okunamadi: params.liste[2].ad: beklenen dizgi, gelen 5
///     sdk: ayar okunamadi: ayar.sinir: beklenen 0 ile 255 arasinda tamsayi, gelen -1
///     sdk: params okunamadi: params.ad: yok
///
/// Your own structs: describe them with `ZELMUN_TIP` (a missing member is an error)
/// or `ZELMUN_TIP_VARSAYILANLI` (a missing member keeps its default), defined below.
/// Their members are then read by these rules with their paths, nested structs
/// included, whatever else a file includes and in whatever order. Absent params or
/// settings, and null ones, read as an object without members, so a struct whose
/// members all have defaults comes back built from them. Outside these reads the
/// macros' conversions behave as nlohmann's own `NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE`
/// and `_WITH_DEFAULT`, and a `std::optional` member is written as its value or null.
///
/// A struct described with nlohmann's own macros is read by nlohmann's conversion,
/// as a hand-written `from_json` is (below): its members loosely, a missing one named
/// by nlohmann's text.
///
/// A hand-written `from_json` gets the value at its place and reads it by its own
/// code, with nlohmann's looser conversions; an exception it throws becomes the error,
/// prefixed by that place (`params.zaman: ...`), and a described type it reads with
/// `get` is read strictly but named by that place alone. To read members of your
/// own type by the strict rules and under their names, call `UyeOku` in it, as the
/// macros do:
///
///     void from_json(const nlohmann::json& j, Aralik& a) {
///       zelmun::sdk::UyeOku(j, "alt", a.alt);
///       zelmun::sdk::UyeOku(j, "ust", a.ust, 100);   // 100 when missing
///     }
///
/// Enumerations and other types nlohmann converts itself are read by their
/// conversion, as a hand-written `from_json` is.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include <nlohmann/json.hpp>

#include "zelmun/sdk/cerceve.h"
#include "zelmun/sdk/disa.h"
#include "zelmun/sdk/json.h"

namespace zelmun::sdk {

/// What `Cagri::VeriOku`, `Cagri::AyarOku` and `Deneme::Cagir<T>` give: the value
/// and its error. For a type that has no default constructor the value comes in a
/// `std::optional`.
template <class T>
using Okunan = std::conditional_t<std::is_default_constructible_v<T>, Sonuclu<T>, Sonuclu<std::optional<T>>>;

/// The machinery of the header's templates; not meant for plugins.
namespace ic {

// The strict reading running on this thread: its root (null when none runs) and
// the path of the value being read.
struct TipliOkuma {
  const nlohmann::json* kok = nullptr;
  std::string yol;
};
inline thread_local TipliOkuma tipliOkuma;

// How a strict reading stops; caught where it started, never seen by a plugin.
class TipliHata final : public std::exception {
 public:
  explicit TipliHata(std::string metin) : metin_(std::move(metin)) {}
  const char* what() const noexcept override { return metin_.c_str(); }

 private:
  std::string metin_;
};

// "<yol>: beklenen <beklenen>, gelen <the value, cut short>".
ZELMUN_SDK_API std::string uyusmazMetni(const std::string& yol, std::string_view beklenen,
                                        const nlohmann::json& gelen);
// "<yol>: <neden>", with nlohmann's "[json.exception...] " tag dropped.
ZELMUN_SDK_API std::string nedenMetni(const std::string& yol, std::string_view neden);

// Thrown here, in the caller's own code, and caught there too.
[[noreturn]] inline void tipliUyusmaz(const std::string& yol, std::string_view beklenen,
                                      const nlohmann::json& gelen) {
  throw TipliHata(uyusmazMetni(yol, beklenen, gelen));
}
[[noreturn]] inline void tipliNeden(const std::string& yol, std::string_view neden) {
  throw TipliHata(nedenMetni(yol, neden));
}
// Appends ".ad" to a path, a long name cut short so a path stays small.
ZELMUN_SDK_API void yolaUye(std::string& yol, std::string_view ad);
// The error "sdk: <kok> okunamadi: <neden>".
ZELMUN_SDK_API Sorun tipliOkunamadi(std::string_view kok, std::string_view neden);

// One step down the path for as long as it lives.
class YolEki {
 public:
  explicit YolEki(std::string_view uye) : boy_(tipliOkuma.yol.size()) { yolaUye(tipliOkuma.yol, uye); }
  explicit YolEki(std::size_t sira) : boy_(tipliOkuma.yol.size()) {
    tipliOkuma.yol += '[';
    tipliOkuma.yol += std::to_string(sira);
    tipliOkuma.yol += ']';
  }
  ~YolEki() { tipliOkuma.yol.resize(boy_); }
  YolEki(const YolEki&) = delete;
  YolEki& operator=(const YolEki&) = delete;

 private:
  std::size_t boy_;
};

template <class T>
struct opsiyonelMi : std::false_type {};
template <class U>
struct opsiyonelMi<std::optional<U>> : std::true_type {};
template <class T>
struct sabitDiziMi : std::false_type {};
template <class U, std::size_t N>
struct sabitDiziMi<std::array<U, N>> : std::true_type {};

template <class T>
concept Sozluk = requires {
  typename T::key_type;
  typename T::mapped_type;
} && std::is_same_v<typename T::key_type, std::string> && std::is_default_constructible_v<typename T::mapped_type>;

template <class T>
concept Dizi = !std::is_same_v<T, std::string> && !std::is_same_v<T, nlohmann::json> && !Sozluk<T> &&
               requires(T& t, typename T::value_type v) {
                 t.clear();
                 t.end();
               } && std::is_default_constructible_v<typename T::value_type> &&
               (requires(T& t, typename T::value_type v) { t.push_back(std::move(v)); } ||
                requires(T& t, typename T::value_type v) { t.insert(std::move(v)); });

template <class T>
concept Opsiyonel = opsiyonelMi<T>::value && std::is_default_constructible_v<typename T::value_type>;

template <class T>
bool aralikta(const nlohmann::json& j) {
  using L = std::numeric_limits<T>;
  if (j.is_number_unsigned()) return j.get<std::uint64_t>() <= static_cast<std::uint64_t>(L::max());
  const std::int64_t n = j.get<std::int64_t>();
  if constexpr (std::is_signed_v<T>) {
    return n >= static_cast<std::int64_t>(L::min()) && n <= static_cast<std::int64_t>(L::max());
  } else {
    return n >= 0 && static_cast<std::uint64_t>(n) <= static_cast<std::uint64_t>(L::max());
  }
}

template <class T>
void tipliOku(const nlohmann::json& j, T& hedef);

// Any other type, through its own conversion.
template <class T>
void kendiOkur(const nlohmann::json& j, T& hedef) {
  try {
    j.get_to(hedef);
  } catch (const TipliHata&) {
    throw;
  } catch (const std::exception& e) {
    tipliNeden(tipliOkuma.yol, e.what());
  }
}

template <class T>
void tipliOku(const nlohmann::json& j, T& hedef) {
  if constexpr (std::is_same_v<T, nlohmann::json>) {
    hedef = j;
  } else if constexpr (std::is_same_v<T, bool>) {
    if (!j.is_boolean()) tipliUyusmaz(tipliOkuma.yol, "true ya da false", j);
    hedef = j.get<bool>();
  } else if constexpr (std::is_integral_v<T>) {
    if (!j.is_number_integer()) tipliUyusmaz(tipliOkuma.yol, "tamsayi", j);
    if (!aralikta<T>(j)) {
      using L = std::numeric_limits<T>;
      const std::string aralik = std::to_string(L::min() + 0) + " ile " + std::to_string(L::max() + 0) + " arasinda tamsayi";
      tipliUyusmaz(tipliOkuma.yol, aralik, j);
    }
    hedef = j.get<T>();
  } else if constexpr (std::is_floating_point_v<T>) {
    if (!j.is_number()) tipliUyusmaz(tipliOkuma.yol, "sayi", j);
    using L = std::numeric_limits<T>;
    if constexpr (static_cast<long double>(L::max()) < static_cast<long double>(std::numeric_limits<double>::max())) {
      // Beyond its range a float would hold infinity: a value no JSON can carry back.
      const double d = j.get<double>();
      if (d > static_cast<double>(L::max()) || d < static_cast<double>(L::lowest())) {
        char sinir[32];
        std::snprintf(sinir, sizeof sinir, "%g", static_cast<double>(L::max()));
        tipliUyusmaz(tipliOkuma.yol, std::string("-") + sinir + " ile " + sinir + " arasinda sayi", j);
      }
    }
    hedef = j.get<T>();
  } else if constexpr (std::is_same_v<T, std::string>) {
    if (!j.is_string()) tipliUyusmaz(tipliOkuma.yol, "dizgi", j);
    hedef = j.get_ref<const std::string&>();
  } else if constexpr (Opsiyonel<T>) {
    if (j.is_null()) {
      hedef.reset();
    } else {
      typename T::value_type v{};
      tipliOku(j, v);
      hedef = std::move(v);
    }
  } else if constexpr (sabitDiziMi<T>::value) {
    if (!j.is_array() || j.size() != hedef.size()) {
      tipliUyusmaz(tipliOkuma.yol, std::to_string(hedef.size()) + " degerli dizi", j);
    }
    for (std::size_t i = 0; i < hedef.size(); ++i) {
      YolEki e(i);
      tipliOku(j[i], hedef[i]);
    }
  } else if constexpr (Sozluk<T>) {
    if (!j.is_object()) tipliUyusmaz(tipliOkuma.yol, "nesne", j);
    hedef.clear();
    for (const auto& [ad, deger] : j.items()) {
      YolEki e(ad);
      typename T::mapped_type v{};
      tipliOku(deger, v);
      hedef.emplace(ad, std::move(v));
    }
  } else if constexpr (Dizi<T>) {
    if (!j.is_array()) tipliUyusmaz(tipliOkuma.yol, "dizi", j);
    hedef.clear();
    for (std::size_t i = 0; i < j.size(); ++i) {
      YolEki e(i);
      typename T::value_type v{};
      tipliOku(j[i], v);
      if constexpr (requires { hedef.push_back(std::move(v)); }) {
        hedef.push_back(std::move(v));
      } else {
        hedef.insert(std::move(v));
      }
    }
  } else {
    kendiOkur(j, hedef);
  }
}

// The member `ad` of `j` in a strict reading: null when it is missing. The root
// read as absent or null counts as an object without members.
inline const nlohmann::json* uyeBul(const nlohmann::json& j, const char* ad) {
  if (j.is_null() && &j == tipliOkuma.kok) return nullptr;
  if (!j.is_object()) tipliUyusmaz(tipliOkuma.yol, "nesne", j);
  const auto it = j.find(ad);
  return it == j.end() ? nullptr : &*it;
}

// Puts the strict reading of `j` as `kok` in place on this thread for as long as it
// lives, and the one it interrupted back afterwards.
class TipliKapsam {
 public:
  TipliKapsam(const nlohmann::json& j, std::string_view kok)
      : onceki_(std::exchange(tipliOkuma, TipliOkuma{&j, std::string(kok)})) {}
  ~TipliKapsam() { tipliOkuma = std::move(onceki_); }
  TipliKapsam(const TipliKapsam&) = delete;
  TipliKapsam& operator=(const TipliKapsam&) = delete;

 private:
  TipliOkuma onceki_;
};

// Raw JSON text read strictly as a `T`; `kok` names the root in paths and errors.
template <class T>
Okunan<T> tipliMetinOku(std::string_view ham, std::string_view kok) {
  nlohmann::json j;  // null: what absent text reads as
  if (!ham.empty()) {
    auto [deger, err] = JsonOku(ham);
    if (err) return {{}, tipliOkunamadi(kok, err.Error())};
    j = std::move(deger);
  }
  if constexpr (std::is_same_v<T, nlohmann::json>) {
    return {std::move(j), {}};
  } else {
    TipliKapsam kapsam(j, kok);
    try {
      if constexpr (std::is_default_constructible_v<T>) {
        T t{};
        tipliOku(j, t);
        return {std::move(t), {}};
      } else {
        // Only its own serializer can make one.
        try {
          return {std::optional<T>(j.template get<T>()), {}};
        } catch (const TipliHata&) {
          throw;
        } catch (const std::exception& e) {
          tipliNeden(tipliOkuma.yol, e.what());
        }
      }
    } catch (const TipliHata& h) {
      return {{}, tipliOkunamadi(kok, h.what())};
    }
  }
}

}  // namespace ic

/// Reads the member `ad` of the object `j` into `hedef`. Inside a strict reading
/// (`Cagri::VeriOku` and the like) by the rules above, a missing member being the
/// error "<path>.<ad>: missing"; anywhere else as nlohmann's `j.at(ad).get_to(hedef)`.
/// `ZELMUN_TIP` reads each member with it.
template <class T>
void UyeOku(const nlohmann::json& j, const char* ad, T& hedef) {
  if (!ic::tipliOkuma.kok) {
    if constexpr (ic::opsiyonelMi<T>::value) {
      const nlohmann::json& u = j.at(ad);
      if (u.is_null()) {
        hedef.reset();
      } else {
        hedef = u.template get<typename T::value_type>();
      }
    } else {
      j.at(ad).get_to(hedef);
    }
    return;
  }
  const nlohmann::json* uye = ic::uyeBul(j, ad);
  ic::YolEki e(ad);
  if (!uye) ic::tipliNeden(ic::tipliOkuma.yol, "yok");
  ic::tipliOku(*uye, hedef);
}

/// The same, with `varsayilan` for a missing member, and for one given as null
/// unless it is a `std::optional` (which null leaves empty); outside a strict
/// reading as nlohmann's `j.value(ad, varsayilan)`. `ZELMUN_TIP_VARSAYILANLI` reads
/// each member with it.
template <class T>
void UyeOku(const nlohmann::json& j, const char* ad, T& hedef, const std::type_identity_t<T>& varsayilan) {
  if (!ic::tipliOkuma.kok) {
    if constexpr (ic::opsiyonelMi<T>::value) {
      const auto it = j.find(ad);
      if (it == j.end()) {
        hedef = varsayilan;
      } else if (it->is_null()) {
        hedef.reset();
      } else {
        hedef = it->template get<typename T::value_type>();
      }
    } else {
      hedef = j.value(ad, varsayilan);
    }
    return;
  }
  const nlohmann::json* uye = ic::uyeBul(j, ad);
  if (!uye || (uye->is_null() && !ic::opsiyonelMi<T>::value)) {
    hedef = varsayilan;
    return;
  }
  ic::YolEki e(ad);
  ic::tipliOku(*uye, hedef);
}

/// Writes `deger` as the member `ad` of `j`, as nlohmann's `j[ad] = deger`; an empty
/// `std::optional` is written as null and a full one as its value. The
/// `ZELMUN_TIP` macros write each member with it.
template <class T>
void UyeYaz(nlohmann::json& j, const char* ad, const T& deger) {
  if constexpr (ic::opsiyonelMi<T>::value) {
    if (deger) {
      j[ad] = *deger;
    } else {
      j[ad] = nullptr;
    }
  } else {
    j[ad] = deger;
  }
}

namespace ic {

// One member of a type described with `ZELMUN_TIP`: its name and where it is. The
// macro's `zelmunUyeleri(const Tip*)`, found by argument-dependent lookup, gives
// them all in order.
template <class Tip, class U>
struct Uye {
  const char* ad;
  U Tip::*yer;
};
template <class Tip, class U>
Uye(const char*, U Tip::*) -> Uye<Tip, U>;

template <class T>
void tipYaz(nlohmann::json& j, const T& t) {
  j = nlohmann::json::object();
  std::apply([&](const auto&... u) { (UyeYaz(j, u.ad, t.*(u.yer)), ...); },
             zelmunUyeleri(static_cast<const T*>(nullptr)));
}

template <bool Varsayilanli, class T>
void tipOku(const nlohmann::json& j, T& t) {
  constexpr auto uyeler = zelmunUyeleri(static_cast<const T*>(nullptr));
  if constexpr (requires { zelmunFazlasiniReddet(static_cast<const T*>(nullptr)); }) {
    // Only a strict reading refuses them: nlohmann's own conversions never did.
    if (tipliOkuma.kok && j.is_object()) {
      for (const auto& uye : j.items()) {
        const std::string& ad = uye.key();  // named apart: clang 14 cannot capture a structured binding
        if (!std::apply([&](const auto&... u) { return ((ad == u.ad) || ...); }, uyeler)) {
          YolEki e(ad);
          tipliNeden(tipliOkuma.yol, "beklenmeyen uye");
        }
      }
    }
  }
  if constexpr (Varsayilanli) {
    const T varsayilan{};
    std::apply([&](const auto&... u) { (UyeOku(j, u.ad, t.*(u.yer), varsayilan.*(u.yer)), ...); }, uyeler);
  } else {
    std::apply([&](const auto&... u) { (UyeOku(j, u.ad, t.*(u.yer)), ...); }, uyeler);
  }
}

}  // namespace ic

}  // namespace zelmun::sdk


// The macros' machinery: a member list turned into a list of `Uye`s, up to 40.
// clang-format off
#define ZELMUN_IC_SAY(...) ZELMUN_IC_SAY_(__VA_ARGS__, 40, 39, 38, 37, 36, 35, 34, 33, 32, 31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19, 18, 17, 16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1)
#define ZELMUN_IC_SAY_(_1, _2, _3, _4, _5, _6, _7, _8, _9, _10, _11, _12, _13, _14, _15, _16, _17, _18, _19, _20, _21, _22, _23, _24, _25, _26, _27, _28, _29, _30, _31, _32, _33, _34, _35, _36, _37, _38, _39, _40, N, ...) N
#define ZELMUN_IC_BIRLES(a, b) ZELMUN_IC_BIRLES_(a, b)
#define ZELMUN_IC_BIRLES_(a, b) a##b
#define ZELMUN_IC_HER(F, T, ...) ZELMUN_IC_BIRLES(ZELMUN_IC_HER_, ZELMUN_IC_SAY(__VA_ARGS__))(F, T, __VA_ARGS__)
#define ZELMUN_IC_HER_1(F, T, a) F(T, a)
#define ZELMUN_IC_HER_2(F, T, a, ...) F(T, a), ZELMUN_IC_HER_1(F, T, __VA_ARGS__)
#define ZELMUN_IC_HER_3(F, T, a, ...) F(T, a), ZELMUN_IC_HER_2(F, T, __VA_ARGS__)
#define ZELMUN_IC_HER_4(F, T, a, ...) F(T, a), ZELMUN_IC_HER_3(F, T, __VA_ARGS__)
#define ZELMUN_IC_HER_5(F, T, a, ...) F(T, a), ZELMUN_IC_HER_4(F, T, __VA_ARGS__)
#define ZELMUN_IC_HER_6(F, T, a, ...) F(T, a), ZELMUN_IC_HER_5(F, T, __VA_ARGS__)
#define ZELMUN_IC_HER_7(F, T, a, ...) F(T, a), ZELMUN_IC_HER_6(F, T, __VA_ARGS__)
#define ZELMUN_IC_HER_8(F, T, a, ...) F(T, a), ZELMUN_IC_HER_7(F, T, __VA_ARGS__)
#define ZELMUN_IC_HER_9(F, T, a, ...) F(T, a), ZELMUN_IC_HER_8(F, T, __VA_ARGS__)
#define ZELMUN_IC_HER_10(F, T, a, ...) F(T, a), ZELMUN_IC_HER_9(F, T, __VA_ARGS__)
#define ZELMUN_IC_HER_11(F, T, a, ...) F(T, a), ZELMUN_IC_HER_10(F, T, __VA_ARGS__)
#define ZELMUN_IC_HER_12(F, T, a, ...) F(T, a), ZELMUN_IC_HER_11(F, T, __VA_ARGS__)
#define ZELMUN_IC_HER_13(F, T, a, ...) F(T, a), ZELMUN_IC_HER_12(F, T, __VA_ARGS__)
#define ZELMUN_IC_HER_14(F, T, a, ...) F(T, a), ZELMUN_IC_HER_13(F, T, __VA_ARGS__)
#define ZELMUN_IC_HER_15(F, T, a, ...) F(T, a), ZELMUN_IC_HER_14(F, T, __VA_ARGS__)
#define ZELMUN_IC_HER_16(F, T, a, ...) F(T, a), ZELMUN_IC_HER_15(F, T, __VA_ARGS__)
#define ZELMUN_IC_HER_17(F, T, a, ...) F(T, a), ZELMUN_IC_HER_16(F, T, __VA_ARGS__)
#define ZELMUN_IC_HER_18(F, T, a, ...) F(T, a), ZELMUN_IC_HER_17(F, T, __VA_ARGS__)
#define ZELMUN_IC_HER_19(F, T, a, ...) F(T, a), ZELMUN_IC_HER_18(F, T, __VA_ARGS__)
#define ZELMUN_IC_HER_20(F, T, a, ...) F(T, a), ZELMUN_IC_HER_19(F, T, __VA_ARGS__)
#define ZELMUN_IC_HER_21(F, T, a, ...) F(T, a), ZELMUN_IC_HER_20(F, T, __VA_ARGS__)
#define ZELMUN_IC_HER_22(F, T, a, ...) F(T, a), ZELMUN_IC_HER_21(F, T, __VA_ARGS__)
#define ZELMUN_IC_HER_23(F, T, a, ...) F(T, a), ZELMUN_IC_HER_22(F, T, __VA_ARGS__)
#define ZELMUN_IC_HER_24(F, T, a, ...) F(T, a), ZELMUN_IC_HER_23(F, T, __VA_ARGS__)
#define ZELMUN_IC_HER_25(F, T, a, ...) F(T, a), ZELMUN_IC_HER_24(F, T, __VA_ARGS__)
#define ZELMUN_IC_HER_26(F, T, a, ...) F(T, a), ZELMUN_IC_HER_25(F, T, __VA_ARGS__)
#define ZELMUN_IC_HER_27(F, T, a, ...) F(T, a), ZELMUN_IC_HER_26(F, T, __VA_ARGS__)
#define ZELMUN_IC_HER_28(F, T, a, ...) F(T, a), ZELMUN_IC_HER_27(F, T, __VA_ARGS__)
#define ZELMUN_IC_HER_29(F, T, a, ...) F(T, a), ZELMUN_IC_HER_28(F, T, __VA_ARGS__)
#define ZELMUN_IC_HER_30(F, T, a, ...) F(T, a), ZELMUN_IC_HER_29(F, T, __VA_ARGS__)
#define ZELMUN_IC_HER_31(F, T, a, ...) F(T, a), ZELMUN_IC_HER_30(F, T, __VA_ARGS__)
#define ZELMUN_IC_HER_32(F, T, a, ...) F(T, a), ZELMUN_IC_HER_31(F, T, __VA_ARGS__)
#define ZELMUN_IC_HER_33(F, T, a, ...) F(T, a), ZELMUN_IC_HER_32(F, T, __VA_ARGS__)
#define ZELMUN_IC_HER_34(F, T, a, ...) F(T, a), ZELMUN_IC_HER_33(F, T, __VA_ARGS__)
#define ZELMUN_IC_HER_35(F, T, a, ...) F(T, a), ZELMUN_IC_HER_34(F, T, __VA_ARGS__)
#define ZELMUN_IC_HER_36(F, T, a, ...) F(T, a), ZELMUN_IC_HER_35(F, T, __VA_ARGS__)
#define ZELMUN_IC_HER_37(F, T, a, ...) F(T, a), ZELMUN_IC_HER_36(F, T, __VA_ARGS__)
#define ZELMUN_IC_HER_38(F, T, a, ...) F(T, a), ZELMUN_IC_HER_37(F, T, __VA_ARGS__)
#define ZELMUN_IC_HER_39(F, T, a, ...) F(T, a), ZELMUN_IC_HER_38(F, T, __VA_ARGS__)
#define ZELMUN_IC_HER_40(F, T, a, ...) F(T, a), ZELMUN_IC_HER_39(F, T, __VA_ARGS__)
// clang-format on
#define ZELMUN_IC_UYE(Tip, uye) ::zelmun::sdk::ic::Uye{#uye, &Tip::uye}
#define ZELMUN_IC_TIP(Tip, varsayilanli, ...)                                                   \
  [[maybe_unused]] constexpr auto zelmunUyeleri(const Tip*) noexcept {                           \
    return ::std::make_tuple(ZELMUN_IC_HER(ZELMUN_IC_UYE, Tip, __VA_ARGS__));                  \
  }                                                                                            \
  [[maybe_unused]] inline void to_json(::nlohmann::json& j, const Tip& t) {                    \
    ::zelmun::sdk::ic::tipYaz(j, t);                                                           \
  }                                                                                            \
  [[maybe_unused]] inline void from_json(const ::nlohmann::json& j, Tip& t) {                  \
    ::zelmun::sdk::ic::tipOku<varsayilanli>(j, t);                                             \
  }

/// Describes the struct `Tip` by its members, named as they are in JSON: it is then
/// read strictly by `Cagri::VeriOku`, `Cagri::AyarOku` and `Deneme::Cagir<T>`, each
/// member under its name, and converts to and from `nlohmann::json` as nlohmann's
/// own `NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE` would. A missing member is an error.
/// Write it after the struct, at namespace scope in the struct's own namespace, in
/// the header that declares the struct:
///
///     struct Selamla {
///       std::string ad;
///       int kez = 1;
///     };
///     ZELMUN_TIP(Selamla, ad, kez)
///
/// The struct must be default-constructible; its members are public; up to 40.
#define ZELMUN_TIP(Tip, ...) ZELMUN_IC_TIP(Tip, false, __VA_ARGS__)

/// The same, a missing member keeping the value a default-made `Tip` has (as
/// nlohmann's `_WITH_DEFAULT` macros).
#define ZELMUN_TIP_VARSAYILANLI(Tip, ...) ZELMUN_IC_TIP(Tip, true, __VA_ARGS__)

/// Beside `ZELMUN_TIP` or `ZELMUN_TIP_VARSAYILANLI`: a strict reading of `Tip`
/// refuses a member it does not describe ("params.fazla: beklenmeyen uye"), where
/// it otherwise passes over it. Only typed reads refuse: settings are stored as the
/// host sent them, and nlohmann's conversions still pass over such members.
#define ZELMUN_TIP_FAZLASINI_REDDET(Tip) \
  [[maybe_unused]] constexpr bool zelmunFazlasiniReddet(const Tip*) noexcept { return true; }
