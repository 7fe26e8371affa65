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

#include <concepts>
#include <cstdint>
#include <string>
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

/// Writes one JSON value as text, by the rules the library writes everything by, with
/// no `nlohmann::json` in between. A handler that knows the shape of its result writes
/// it here and returns the writer; the library then copies the text into the reply,
/// where a tree would first be built and then encoded (for the example plugin's
/// object of three strings, a quarter of the instructions of the whole request).
///
///     sdk::JsonYazici y;
///     y.NesneAc().Ad("ad").Dizgi(c.Veri).Ad("adet").Sayi(3).NesneKapat();
///     return y;   // "result": {"ad":"...","adet":3}
///
/// Strings are escaped exactly as in every other reply (`<`, `>`, `&`, U+2028 and
/// U+2029 as \\u escapes, bytes that are not UTF-8 as U+FFFD). Object members come out
/// in the order they are written: to give the same bytes as a `nlohmann::json`
/// result, write them in byte order of their names. Repeated names are not looked for.
///
/// A call out of place (a name outside an object or where a value is due, a value
/// where a name is due, a second value at the top, closing what is not open), a
/// number with no JSON form, raw text that is not one JSON value, or text longer
/// than `MaksMesaj` (no reply could carry it; writing stops as soon as that is
/// certain) makes the writer invalid: it drops what it wrote and further calls do
/// nothing. A result from an invalid or unfinished writer is the error
/// "sonuc kodlanamadi", like a value that cannot be encoded.
/// Nesting is limited only by what a reader accepts (`MaksJsonDerinlik`).
///
/// One writer is used by one thread at a time; it may be moved, and copied.
class ZELMUN_SDK_API JsonYazici {
 public:
  /// Opens an object: `{`.
  JsonYazici& NesneAc();
  /// Closes the innermost open object: `}`.
  JsonYazici& NesneKapat();
  /// Opens an array: `[`.
  JsonYazici& DiziAc();
  /// Closes the innermost open array: `]`.
  JsonYazici& DiziKapat();
  /// The name of the next member of the open object; its value comes next.
  JsonYazici& Ad(std::string_view ad);
  /// A string value.
  JsonYazici& Dizgi(std::string_view s);
  /// An integer value.
  template <std::integral T>
    requires(!std::same_as<T, bool>)
  JsonYazici& Sayi(T n) {
    if constexpr (std::is_signed_v<T>) {
      return tamsayi(static_cast<std::int64_t>(n));
    } else {
      return isaretsiz(static_cast<std::uint64_t>(n));
    }
  }
  /// A number written as the library writes doubles: the shortest text that reads
  /// back as the same number. NaN and infinities make the writer invalid.
  JsonYazici& Sayi(double d);
  /// `true` or `false`.
  JsonYazici& Mantik(bool b);
  /// `null`.
  JsonYazici& Bos();
  /// A value given as raw JSON text, written compacted; text that is not exactly one
  /// JSON value makes the writer invalid.
  JsonYazici& Ham(std::string_view hamJson);
  /// A value held in a `nlohmann::json`, written as a result of that type would be.
  JsonYazici& Deger(const nlohmann::json& deger);

  /// True when exactly one whole value has been written and no call was out of place.
  bool Tamam() const noexcept { return !bozuk_ && acik_.empty() && bitti_; }
  /// The text written so far.
  std::string_view Metin() const noexcept { return metin_; }
  /// Takes the text out, leaving the writer empty; empty unless `Tamam()`.
  std::string Al();

 private:
  bool degerOnce();
  void degerSonra() noexcept;
  JsonYazici& ac(char c);
  JsonYazici& kapat(char c);
  JsonYazici& tamsayi(std::int64_t n);
  JsonYazici& isaretsiz(std::uint64_t n);
  JsonYazici& bozuldu();

  std::string metin_;
  std::string acik_;  // the open containers, innermost last: '{' or '['
  bool ilk_ = true;   // the innermost container has no element yet
  bool ad_ = false;   // a member's name was written, its value is due
  bool bitti_ = false;
  bool bozuk_ = false;
};

/// Checks that `ham` is exactly one JSON value by the same rules, without building
/// it: empty on success, else `ErrJsonGecersiz`. A number too large for a double
/// and nesting deeper than `MaksDegerDerinlik` pass here, as the value is not
/// built. Safe from any thread.
ZELMUN_SDK_API Sorun JsonDenetle(std::string_view ham) noexcept;

}  // namespace zelmun::sdk
