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
/// Your own structs: describe them with nlohmann's `NLOHMANN_DEFINE_TYPE_*` macros
/// *after* including <zelmun/sdk/sdk.h> (or this header). Its members are then read
/// by these rules with their paths, nested structs included. Under the
/// `_WITH_DEFAULT` macros a missing member keeps its default; under the plain ones it
/// is an error naming it. Absent params or settings, and null ones, read as an
/// object without members, so a struct whose members all have defaults comes back
/// built from them. Outside these reads the macros' conversions behave exactly as
/// nlohmann's own, and a `std::optional` member is written as its value or null.
/// Describe a type in one place, in a header that includes this one, so that every
/// file sees the same description.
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
/// The plain `NLOHMANN_DEFINE_TYPE_*` macros read each member with it.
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

/// The same, with `varsayilan` for a missing member (a member given as null is read
/// like any other value); outside a strict reading as nlohmann's
/// `j.value(ad, varsayilan)`. The `_WITH_DEFAULT` macros read each member with it.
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
  if (!uye) {
    hedef = varsayilan;
    return;
  }
  ic::YolEki e(ad);
  ic::tipliOku(*uye, hedef);
}

/// Writes `deger` as the member `ad` of `j`, as nlohmann's `j[ad] = deger`; an empty
/// `std::optional` is written as null and a full one as its value. The
/// `NLOHMANN_DEFINE_TYPE_*` macros write each member with it.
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

}  // namespace zelmun::sdk

// The member steps of nlohmann's NLOHMANN_DEFINE_TYPE_* macros, pointed at the
// functions above; the macros themselves are unchanged and expand to these where a
// type is described.
#undef NLOHMANN_JSON_TO
/// Writes one member with `UyeYaz`.
#define NLOHMANN_JSON_TO(v1) ::zelmun::sdk::UyeYaz(nlohmann_json_j, #v1, nlohmann_json_t.v1);
#undef NLOHMANN_JSON_FROM
/// Reads one member with `UyeOku`.
#define NLOHMANN_JSON_FROM(v1) ::zelmun::sdk::UyeOku(nlohmann_json_j, #v1, nlohmann_json_t.v1);
#undef NLOHMANN_JSON_FROM_WITH_DEFAULT
/// Reads one member with `UyeOku`, its default taken from a default-made object.
#define NLOHMANN_JSON_FROM_WITH_DEFAULT(v1) \
  ::zelmun::sdk::UyeOku(nlohmann_json_j, #v1, nlohmann_json_t.v1, nlohmann_json_default_obj.v1);
