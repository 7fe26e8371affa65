// Raw JSON text read by the library's own rules, for hosts and other programs that
// read what a plugin writes.
#pragma once

/// \file
/// Reading raw JSON text (`HamJSON`) the way the library itself reads it.
///
/// A plugin's handlers get their params already read (`Cagri::VeriOku`); a host, a
/// tool or a test that holds the raw text of a message member reads it here, and
/// then sees exactly what a plugin would:
///
///     auto [j, err] = zelmun::sdk::JsonOku(mesaj.Params);
///     if (err) return err;                 // not one JSON value, or a number past a double
///     std::string tur = j.value("tur", "");
///
/// The rules, the same in both directions of the protocol:
/// - The text is exactly one JSON value. JSON white space (space, tab, LF, CR) may
///   stand before and after it; anything else there, a byte order mark or a NUL
///   included, makes the text invalid, and so does an empty or all-white text.
/// - Arrays and objects nest at most `MaksJsonDerinlik` levels deep in the text, and
///   at most `MaksDegerDerinlik` levels in a value read into a `nlohmann::json`.
/// - Inside strings, each byte that is not part of valid UTF-8 and each escape of a
///   lone surrogate (`\ud800` without its pair) becomes U+FFFD; the text is never
///   refused for them. Control bytes below 0x20 must be escaped, as JSON says.
/// - Integers are kept as 64-bit signed where they fit, else unsigned, else as a
///   double; a number beyond a double's range is an error, one too small becomes 0.
/// - When a member name repeats, its last value counts.

#include <string_view>

#include <nlohmann/json.hpp>

#include "zelmun/sdk/cerceve.h"
#include "zelmun/sdk/disa.h"

namespace zelmun::sdk {

/// The deepest nesting of arrays and objects the library reads; the outermost value
/// is level 1.
inline constexpr int MaksJsonDerinlik = 10000;

/// The deepest nesting of arrays and objects in a value read into a `nlohmann::json`
/// (`JsonOku`, `Cagri::VeriOku`, `Cagri::AyarOku`), and in a value the library writes
/// from one (a handler's result). nlohmann copies, compares and prints a value by
/// recursion, about 130 bytes of stack per level in an optimised build and 3-5 KiB
/// under AddressSanitizer: at this depth every value the library hands out can be
/// copied, printed and destroyed on a stack of 1 MiB, where one 10 000 levels deep
/// would overflow it. The raw text (`Cagri::Veri`) is not held to it.
inline constexpr int MaksDegerDerinlik = 128;

/// The text is not exactly one JSON value (see the rules above). Text
/// "sdk: json: ham metin tek bir gecerli deger degil".
extern ZELMUN_SDK_API const Sorun ErrJsonGecersiz;
/// A number in the text lies beyond a double's range. Text
/// "sdk: json: sayi double sinirlarini asiyor".
extern ZELMUN_SDK_API const Sorun ErrJsonSayiSiniri;
/// A value nests arrays and objects deeper than `MaksDegerDerinlik`: it is not read
/// into a `nlohmann::json`, nor written from one. Text
/// "sdk: json: ic ice diziler ve nesneler MaksDegerDerinlik (128) seviyesini asiyor".
extern ZELMUN_SDK_API const Sorun ErrJsonDerinlik;

/// Reads `ham` into a value by the library's rules. Fails with `ErrJsonGecersiz`,
/// `ErrJsonSayiSiniri` or `ErrJsonDerinlik`, and then the value is null. Safe from
/// any thread.
ZELMUN_SDK_API Sonuclu<nlohmann::json> JsonOku(std::string_view ham);

/// Checks that `ham` is exactly one JSON value by the same rules, without building
/// it: empty on success, else `ErrJsonGecersiz`. A number too large for a double
/// and nesting deeper than `MaksDegerDerinlik` pass here, as the value is not
/// built. Safe from any thread.
ZELMUN_SDK_API Sorun JsonDenetle(std::string_view ham) noexcept;

}  // namespace zelmun::sdk
