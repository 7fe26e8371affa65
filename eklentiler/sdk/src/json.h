// The library's own JSON reader and writer: the byte conventions the host sees.
#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

#include "zelmun/sdk/cerceve.h"
#include "zelmun/sdk/json.h"

namespace zelmun::sdk::json {

// --- writing -----------------------------------------------------------------

/// No limit on the size of what a writer leaves in its output.
inline constexpr std::size_t sinirsiz = static_cast<std::size_t>(-1);

/// Appends `s` as a JSON string: quote, backslash and control bytes escaped, `<`,
/// `>`, `&`, U+2028 and U+2029 as \u escapes, each byte not part of valid UTF-8 as
/// \ufffd, everything else unchanged.
void dizgiYaz(std::string& cikti, std::string_view s);
/// The same, unless `cikti` would end up longer than `sinir` bytes: then false, as
/// soon as that is certain, with part of the string appended (the caller cuts it
/// off). The buffer never grows much past `sinir` on the way.
[[nodiscard]] bool dizgiYaz(std::string& cikti, std::string_view s, std::size_t sinir);

/// Appends raw JSON text compacted: white space between tokens dropped, `<`, `>`,
/// `&`, U+2028 and U+2029 escaped even inside strings, every other byte copied.
/// Fails, appending nothing, unless `ham` is exactly one JSON value (white space
/// around it allowed): with `ErrCerceve` when the output would make `cikti` longer
/// than `sinir` bytes (given up once an escape passes it), else `ErrJsonGecersiz`.
/// `ham` must not point into `cikti`.
[[nodiscard]] Sorun hamYaz(std::string& cikti, std::string_view ham, std::size_t sinir = sinirsiz);

/// Appends a value compactly; objects come in byte order of their keys. Fails on
/// NaN, infinities and values that have no JSON form, with `ErrJsonDerinlik` for
/// nesting deeper than `MaksDegerDerinlik` (the writer recurses, one frame a level),
/// and with `ErrCerceve` as soon as `cikti` is certain to end up longer than `sinir`
/// bytes. After a failure `cikti` holds part of the value: the caller cuts it off.
[[nodiscard]] Sorun degerYaz(std::string& cikti, const nlohmann::json& deger, std::size_t sinir = sinirsiz);

/// Appends a message body: "jsonrpc" always "2.0", then the non-empty members in
/// the order of the fields.
[[nodiscard]] Sorun mesajYaz(std::string& cikti, const Mesaj& m);

/// The writer's error for a value with no JSON form; raw text that is not one JSON
/// value is the public `ErrJsonGecersiz`.
extern const Sorun ErrDegerYazilamaz;

// --- reading -----------------------------------------------------------------

/// Decodes a frame body into `m`. Any syntax error, a top-level value other than an
/// object or null, or a member of the wrong kind gives `ErrCerceve`.
[[nodiscard]] Sorun mesajOku(std::string_view govde, Mesaj& m);

/// Reads raw JSON text into a value by the library's own rules: invalid UTF-8 and
/// lone surrogate escapes in strings become U+FFFD, integers are stored as 64-bit
/// signed or unsigned where they fit, a repeated member name keeps its last value.
/// Fails with `ErrJsonGecersiz` unless `ham` is exactly one JSON value (white space
/// around it allowed), with `ErrJsonSayiSiniri` for a number beyond a double's range, and
/// with `ErrJsonDerinlik` for nesting deeper than `MaksDegerDerinlik`; after a
/// failure `deger` is null.
[[nodiscard]] Sorun degerOku(std::string_view ham, nlohmann::json& deger);

/// Decodes the host's answer to an approval request: an object whose "izin" (any
/// letter case, the last one counting) is a boolean or null. null as a whole, a
/// missing or null "izin" give false. Anything else gives `ErrCerceve`.
[[nodiscard]] Sonuclu<bool> izinOku(std::string_view ham);

/// Skips one JSON value at `p`, which may start with white space, nesting at most
/// `maks` levels deep. Returns the end of the value, or null when the text there is
/// not a value.
const char* degerAtla(const char* p, const char* son, int maks = MaksJsonDerinlik) noexcept;

}  // namespace zelmun::sdk::json
