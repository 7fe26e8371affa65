// The plugin object, the handler's call record and the services a handler calls.
//
// A plugin in full:
//
//     #include <zelmun/sdk/sdk.h>
//     namespace sdk = zelmun::sdk;
//
//     struct Istek { std::string ad = "dunya"; };
//     ZELMUN_TIP_VARSAYILANLI(Istek, ad)
//
//     int main() {
//       auto e = sdk::Yeni("ornek");
//       e->Kayit("merhaba", [](sdk::Cagri& c) -> sdk::Sonuc {
//         auto [istek, err] = c.VeriOku<Istek>();   // strict, see <zelmun/sdk/tipli.h>
//         if (err) return err;
//         c.Gunlukle("merhaba: %s", istek.ad);
//         return nlohmann::json{{"mesaj", "merhaba " + istek.ad}};
//       });
//       return sdk::StdioIleCalistir(*e);   // stdout kept for frames; the exit status
//     }
//
// `StdioIleCalistir` is how a plugin's main should end. The example plugin of this
// tree calls `Eklenti::Calistir` on descriptors 0 and 1 itself instead, because its
// behaviour is fixed to the byte: it exits with 0 however its input ended and writes
// no closing line, which `StdioIleCalistir` would change.
//
// The library answers the built-in methods itself: "zelmun/merhaba" (the handshake,
// with the plugin's name and `ProtokolSurumu`), "zelmun/ping" (an empty object) and
// "zelmun/ayar" (the host's settings, never answered). Every other method is looked up
// among the registered operations; one that is not there gets the error
// `KodIslemYok` "islem desteklenmiyor".
#pragma once

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

#include "zelmun/sdk/baglam.h"
#include "zelmun/sdk/bicim.h"
#include "zelmun/sdk/cerceve.h"
#include "zelmun/sdk/disa.h"
#include "zelmun/sdk/json.h"
#include "zelmun/sdk/tipli.h"

namespace zelmun::sdk {

/// Protocol version reported in the handshake reply.
inline constexpr std::int64_t ProtokolSurumu = 2;
/// Error code: the method is neither built in nor registered.
inline constexpr std::int64_t KodIslemYok = -32601;
/// Error code: the operation failed (its error, a crash, or a result that could not
/// be encoded or framed).
inline constexpr std::int64_t KodIslemHatasi = -32000;
/// Largest `veri` of one chunk, in bytes.
inline constexpr std::int64_t MaksParca = 262144;

// Fixed behaviour a plugin's author and its host may rely on; no setting changes
// them.

// Each is defined once, under the name the library's own code uses; the public
// name is that value.

/// Worker slots of every plugin object: at most this many handlers run at once,
/// further requests wait and take slots in arrival order.
inline constexpr std::int64_t varsayilanHavuz = 4;
/// Bytes of diagnostic lines one plugin object may write in its whole life; the
/// first line past it is replaced by one notice and the log falls silent. Bounds
/// what a chatty or hostile handler can pour into a host that must drain stderr.
inline constexpr std::int64_t gunlukButcesi = 65536;
/// How long an approval request waits for the host's answer. The handler holds its
/// worker slot for that long at most.
inline constexpr std::chrono::seconds onayZamanAsimi{60};

/// Handlers of one plugin object that run at once; further requests wait their
/// turn in arrival order.
inline constexpr std::int64_t MaksEsZamanliIsleyici = varsayilanHavuz;
/// Bytes of log lines (`Eklenti::Gunlukle`) one plugin object may write in its
/// whole life.
inline constexpr std::int64_t MaksGunlukBayti = gunlukButcesi;
/// How long `Cagri::OnayIste` waits for the host's answer.
inline constexpr std::chrono::seconds OnayBeklemeSuresi = onayZamanAsimi;

/// A request to the host got no answer before its context ended.
/// Text "sdk: zaman asimi".
extern ZELMUN_SDK_API const Sorun ErrZamanAsimi;

class Cagri;

/// What a handler returns: a result value, an error, or nothing at all (the result
/// null). Each reads as a plain `return`:
///
///     return nlohmann::json{{"izin", true}};   // a result
///     return err;                              // an error: code KodIslemHatasi, its text
///     return {};                               // the result null
///     return Sonuc::Ham(R"({"hazir":true})");  // a result already in JSON text
///     return yazici;                           // a result written with a JsonYazici
///
/// When both a value and an error are given, only the error is sent. A value nested
/// deeper than `MaksDegerDerinlik` cannot be encoded: the reply is then the error
/// "sonuc kodlanamadi".
class Sonuc {
 public:
  /// The result null.
  Sonuc() = default;
  /// A result: anything a `nlohmann::json` can be made from.
  template <class T>
    requires(!std::is_same_v<std::remove_cvref_t<T>, Sonuc> && !std::is_same_v<std::remove_cvref_t<T>, zelmun::sdk::Sorun> &&
             !std::is_same_v<std::remove_cvref_t<T>, JsonYazici> && std::is_constructible_v<nlohmann::json, T &&>)
  Sonuc(T&& deger) : deger_(std::forward<T>(deger)) {}
  /// A result written with a `JsonYazici`: its text goes into the reply as it is,
  /// with no tree built or read. An invalid or unfinished writer makes the reply
  /// the error "sonuc kodlanamadi".
  Sonuc(JsonYazici&& yazici) : ham_(yazici.Al()), tur_(ham_.empty() ? Tur::kodlanamaz : Tur::yazilmis) {}
  /// An error; an empty `Sorun` is the result null.
  Sonuc(zelmun::sdk::Sorun sorun) noexcept : sorun_(std::move(sorun)) {}
  /// A value and an error; only the error is sent when there is one.
  Sonuc(nlohmann::json deger, zelmun::sdk::Sorun sorun) : deger_(std::move(deger)), sorun_(std::move(sorun)) {}

  /// A result given as raw JSON text; it is written compacted, and text that is not
  /// one JSON value makes the reply the error "sonuc kodlanamadi".
  static Sonuc Ham(std::string hamJson) {
    Sonuc s;
    s.ham_ = std::move(hamJson);
    s.tur_ = Tur::ham;
    return s;
  }

  /// The result value (null for a raw result).
  const nlohmann::json& Deger() const noexcept { return deger_; }
  /// The error; empty when there is none.
  const zelmun::sdk::Sorun& Sorun() const noexcept { return sorun_; }
  /// True when the result was given as raw JSON text with `Ham`.
  bool HamMi() const noexcept { return tur_ == Tur::ham; }
  /// True when the result was written with a `JsonYazici`, whole and valid.
  bool YazilmisMi() const noexcept { return tur_ == Tur::yazilmis; }
  /// True when the result came from a `JsonYazici` that was invalid or unfinished.
  bool KodlanamazMi() const noexcept { return tur_ == Tur::kodlanamaz; }
  /// The raw JSON text given to `Ham`, or the text a `JsonYazici` wrote.
  const std::string& HamMetin() const noexcept { return ham_; }

 private:
  enum class Tur : unsigned char { deger, ham, yazilmis, kodlanamaz };
  nlohmann::json deger_;
  std::string ham_;
  Tur tur_ = Tur::deger;
  zelmun::sdk::Sorun sorun_;
};

/// Called only by the compile-time check of an operation name: reaching it at
/// compile time is the error, and its name says what was wrong.
void kayit_hatasi_yerlesik_yontem_adi_kaydedilemez();

/// The name of an operation for `Eklenti::Kayit`. A string literal is checked when
/// the call compiles: a built-in name ("zelmun/merhaba", "zelmun/ping",
/// "zelmun/ayar") does not compile, since the library answers those itself and
/// the handler would never run. A name held in a variable is taken as it is, and
/// registering a built-in name that way is allowed and has no effect.
///
/// It only views the text it was made from: `Kayit` copies it before returning.
class IslemAdi {
 public:
  /// A string literal, checked while the call compiles.
  template <std::size_t N>
  consteval IslemAdi(const char (&s)[N]) : ad_(s, N - 1) {
    if (ad_ == "zelmun/merhaba" || ad_ == "zelmun/ping" || ad_ == "zelmun/ayar") {
      kayit_hatasi_yerlesik_yontem_adi_kaydedilemez();
    }
  }
  /// A name in a `char` array, up to its first NUL; not checked.
  template <std::size_t N>
  IslemAdi(char (&s)[N]) noexcept : ad_(s) {}
  /// A name held in a variable; not checked.
  IslemAdi(std::string_view s) noexcept : ad_(s) {}
  /// A name held in a variable; not checked.
  IslemAdi(const std::string& s) noexcept : ad_(s) {}
  /// A name behind a pointer; not checked. A null pointer is the empty name.
  template <class P>
    requires(std::is_pointer_v<P> && std::is_convertible_v<P, const char*>)
  IslemAdi(P s) noexcept : ad_(s ? std::string_view(s) : std::string_view()) {}

  /// The name's text.
  constexpr std::string_view Metin() const noexcept { return ad_; }

 private:
  std::string_view ad_;
};

/// The handler of one operation. Any callable taking `Cagri&` and returning
/// something a `Sonuc` can be made from (a JSON value, an error, `Sonuc`) fits.
using Isleyici = std::function<Sonuc(Cagri&)>;

/// The plugin object: one per plugin process.
///
/// Register the operations with `Kayit`, then hand the input and output streams to
/// `Calistir`, which reads frames until the input ends. Requests for registered
/// operations run at most four at once (`MaksEsZamanliIsleyici`), each on a
/// thread the library made or on the thread that called `Calistir`; more wait in a
/// queue. Slots are taken in arrival order; the handlers' bodies then begin as the
/// threads are scheduled, so one may begin before that of a request that arrived
/// just ahead of it. Reading goes on meanwhile on another thread, so
/// pings are answered, settings stored and the host's answers routed to waiting
/// handlers even while all four are busy.
///
/// Replies: a request with an id gets exactly one reply, a notification none. A
/// handler's error becomes the error `KodIslemHatasi` with the error's text; an
/// exception that escapes a handler becomes `KodIslemHatasi` "islem cokustu: <what>",
/// and the plugin carries on. A result that cannot be encoded, or whose reply would
/// be larger than `MaksMesaj`, becomes `KodIslemHatasi` "sonuc kodlanamadi", so the
/// host is never left waiting; so does an error reply whose text would make it
/// larger than `MaksMesaj`. A reply whose write fails is dropped.
///
/// Thread safety: `Kayit` must be done before `Calistir`; `Gunlukle` may be called
/// from any thread at any time. One `Calistir` at a time. The object must outlive
/// its `Calistir`. The streams stay the caller's and are never closed.
///
/// `Yeni` sets SIGPIPE to ignored when it still has its default action, so a host
/// that stops reading makes writes fail instead of killing the plugin.
class ZELMUN_SDK_API Eklenti {
 public:
  ~Eklenti();
  Eklenti(const Eklenti&) = delete;
  Eklenti& operator=(const Eklenti&) = delete;

  /// Registers `f` as the handler of the operation `islem`, replacing an earlier one.
  /// A handler under a built-in name ("zelmun/ping", ...) would never be called: as
  /// a string literal such a name does not compile (see `IslemAdi`); held in a
  /// variable it is accepted and has no effect.
  void Kayit(IslemAdi islem, Isleyici f);
  /// The same for a handler that returns nothing: its result is null.
  template <class F>
    requires(std::is_void_v<std::invoke_result_t<F&, Cagri&>>)
  void Kayit(IslemAdi islem, F f) {
    Kayit(islem, Isleyici([f = std::move(f)](Cagri& c) mutable -> Sonuc {
            f(c);
            return {};
          }));
  }

  /// The reader loop: reads and dispatches frames until reading fails, waits for
  /// every handler still queued or running, and returns the error that ended it:
  /// `ErrGirdiSonu` when the host closed the input, `ErrCerceve` for a bad frame,
  /// or a read error. It never returns without an error, so unlike every other
  /// call its result is not "empty means success": `ErrGirdiSonu` is the clean end.
  /// `StdioIleCalistir` runs it on the standard streams and turns the ending into
  /// an exit status.
  ///
  /// A `TamponluOkuyucu` of at least 4096 bytes is used as it is, so bytes it has
  /// already buffered are read first.
  [[nodiscard]] Sorun Calistir(Girdi& in, Cikti& out);

  /// Writes one diagnostic line to the process's standard error, formatted as by
  /// `Bicimle` (%d, %s, %v, %%) with a line feed appended, in one write.
  ///
  /// A plugin object may write 65536 bytes of lines in its whole life
  /// (`MaksGunlukBayti`). The first line that does not fit is replaced by the notice
  /// "sdk: gunluk butcesi asildi, sonraki satirlar yazilmayacak"; every later call
  /// returns at once without formatting.
  /// Lines of concurrent calls never mix.
  ///
  /// A format given as a string literal is checked when the call compiles (see
  /// `BicimMetni`): an unknown directive or a wrong number of arguments is a
  /// compile error. A format held in a variable is used as it is.
  template <class... A>
  void Gunlukle(BicimMetni<std::type_identity_t<A>...> bicim, const A&... args) {
    if constexpr (sizeof...(A) == 0) {
      gunlukYaz(bicim.Metin(), {});
    } else {
      const BicimArg dizi[] = {BicimArg(args)...};
      gunlukYaz(bicim.Metin(), dizi);
    }
  }

  /// The object's state and machinery, defined inside the library only.
  struct Ic;

 private:
  friend std::shared_ptr<Eklenti> Yeni(std::string ad);
  explicit Eklenti(std::string ad);
  void gunlukYaz(std::string_view bicim, std::span<const BicimArg> args);

  std::unique_ptr<Ic> ic_;
};

/// Creates a plugin object named `ad`, with four worker slots.
ZELMUN_SDK_API std::shared_ptr<Eklenti> Yeni(std::string ad);

/// Whether the library sets the process's heap policy so that the memory of large
/// frames goes back to the system (with glibc; elsewhere it does nothing). On unless
/// turned off.
///
/// A plugin may serve frames of megabytes on any of its threads, and glibc keeps
/// much of what each thread freed in that thread's own heap. So the first
/// `Calistir` fixes glibc's thresholds, as `mallopt` would: blocks of 2 MiB and more
/// are mapped on their own and unmapped when freed (`M_MMAP_THRESHOLD`), and no
/// heap keeps more than 4 MiB free at its top (`M_TRIM_THRESHOLD`); and once no
/// block over 64 KiB has been freed for 200 ms, a thread of the library calls
/// `malloc_trim(0)`. A plugin at rest then holds little more than before its large
/// frames. Both settings act on the whole process.
///
/// Whichever the setting, the library keeps the blocks of its own large frames
/// (over 64 KiB: bodies, params, replies) for the next large frame while such
/// frames keep coming, and frees them 200 ms after the last, so a run of large
/// requests does not fault its memory in afresh each time.
///
/// A program that sets its own heap policy, or wants glibc's defaults, calls
/// `BellekIadesi(false)` before `Calistir` (or `StdioIleCalistir`): the library then
/// leaves the heap's thresholds and trimming alone. Turned off later, trimming
/// stops, but thresholds already set stay set. Safe from any thread.
ZELMUN_SDK_API void BellekIadesi(bool acik) noexcept;

/// How `StdioIleCalistir` reports the end of a run.
struct StdioSecenekleri {
  /// Write one line on standard error saying why the run ended, unless it ended
  /// cleanly.
  bool BitisSatiri = true;
};

/// Runs `e` on the process's standard input and output, the way a plugin's `main`
/// should, and returns a status for `main` to return: 0 when the host closed the
/// input between frames, 1 for any other ending (a bad frame, a read error, no
/// worker threads).
///
///     int main() {
///       auto e = sdk::Yeni("ornek");
///       e->Kayit("merhaba", ...);
///       return sdk::StdioIleCalistir(*e);
///     }
///
/// Standard output belongs to the protocol, and a stray print would corrupt it. So
/// frames go to a private duplicate of descriptor 1, and descriptor 1 itself (with
/// `std::cout` and `stdout`, which write to it) is pointed at standard error for the
/// rest of the process: whatever a handler or a library it calls prints lands on
/// stderr, where the host shows or drops it, and the frames stay intact. Print
/// nothing to stdout before calling this: it is flushed to the protocol stream.
///
/// Standard input belongs to the protocol too: frames are read from a private
/// duplicate of descriptor 0, and descriptor 0 is pointed at /dev/null, so a child
/// that a handler starts, or a library that reads stdin, reads nothing instead of
/// the host's frames. Both duplicates are above 2 and close-on-exec: no child
/// inherits them.
///
/// Any of descriptors 0, 1 and 2 that is closed when this is called (a plugin
/// started as `plugin 2>&-`) is first opened on /dev/null, so that no file the
/// program opens later takes its number: a closed stderr would otherwise let the
/// next file opened receive the log. The plugin then runs as usual, its log and
/// prints going nowhere.
///
/// Unless `secenek.BitisSatiri` is false, an unclean end writes one line on
/// standard error, "eklenti <ad> durdu: <error>". That line is the runner's, not
/// the log's: it is written whatever is left of `Gunlukle`'s budget and does not
/// count against it.
[[nodiscard]] ZELMUN_SDK_API int StdioIleCalistir(Eklenti& e, StdioSecenekleri secenek = {});

/// The call record a handler receives: the request's parameters, the settings as
/// they were when the handler started, and the services of the plugin.
///
/// It belongs to the handler's own task; its services may be called from that task
/// while the handler runs, and not after the handler has returned.
class ZELMUN_SDK_API Cagri {
 public:
  /// The call's context. It never ends: nothing cancels a running handler. Services
  /// derive their own deadlines from it.
  Baglam Ctx;
  /// The request's "params" exactly as the host wrote them (inner spacing included);
  /// empty when there was no "params", the four bytes null when it was null.
  HamJSON Veri;
  /// A private copy of the settings the host last pushed, taken when the handler
  /// started; empty when there are none.
  HamJSON Ayar;

  /// The params read as a `T`: a `nlohmann::json` as they are, or any type that
  /// nlohmann's `from_json` fills (your own structs included, through
  /// `ZELMUN_TIP` or a `from_json` of your own), strictly: nothing is
  /// coerced, and a value that does not fit is an error naming its place
  /// (<zelmun/sdk/tipli.h> has the rules). The text is read by the library's own
  /// rules, as everywhere else: invalid UTF-8 and lone surrogate escapes become
  /// U+FFFD. Absent params read as null; a struct, absent or null params as an
  /// object without members, so one whose members all have defaults comes back
  /// built from them.
  ///
  ///     struct Istek { std::string ad; int adet = 1; };
  ///     ZELMUN_TIP_VARSAYILANLI(Istek, ad, adet)
  ///
  ///     auto [istek, err] = c.VeriOku<Istek>();
  ///     if (err) return err;   // -32000 "sdk: params okunamadi: params.adet: beklenen tamsayi, gelen 2.7"
  ///
  /// Errors: "sdk: params okunamadi: " followed by the place and what was wrong; a
  /// number beyond a double's range cannot be read at all.
  template <class T = nlohmann::json>
  Okunan<T> VeriOku() const {
    return oku<T>(Veri, "params");
  }
  /// The settings snapshot read as a `T`, as `VeriOku` reads the params: absent
  /// settings read as null, and a struct reads absent or null settings as an object
  /// without members. Errors begin "sdk: ayar okunamadi: ayar".
  template <class T = nlohmann::json>
  Okunan<T> AyarOku() const {
    return oku<T>(Ayar, "ayar");
  }

  /// Asks the host for an approval of the kind `tur` ("onay.iste") and waits up to
  /// 60 seconds (`OnayBeklemeSuresi`) for the answer.
  ///
  ///     auto [izin, err] = c.OnayIste("demo");
  ///     if (err) return err;
  ///
  /// Errors: `ErrZamanAsimi` when no answer came in time; the host's error object as
  /// a `Hata`; `ErrCerceve` when the answer cannot be read as {"izin": bool}; an
  /// output error when the request could not be written.
  Sonuclu<bool> OnayIste(std::string_view tur);
  /// The same, telling the host what is to be approved: `ayrinti` goes out as the
  /// member "ayrinti" after "tur", written by the library's writer (objects in byte
  /// order of their keys), for the host to show beside the question.
  ///
  ///     auto [izin, err] = c.OnayIste("dosya-yaz", {{"yol", "a.txt"}});
  ///     // params: {"tur":"dosya-yaz","ayrinti":{"yol":"a.txt"}}
  ///
  /// A null `ayrinti` is left out, and the request is then the one without details.
  /// A value the writer cannot encode (NaN, an infinity) is returned as its error,
  /// and nothing is sent.
  Sonuclu<bool> OnayIste(std::string_view tur, const nlohmann::json& ayrinti);

  /// Sends one chunk of a larger result at once, as a "zelmun/parca" notification
  /// {"id": parcaId, "sira": sira, "toplam": toplam, "veri": veri}. Returns when the
  /// frame has been handed to the output; never waits for the host. A `veri` over
  /// `MaksParca` bytes is refused with the error "sdk: parca boyutu sinirini asiyor"
  /// and nothing is written. Chunks sent one after another arrive in that order,
  /// and before the handler's reply.
  [[nodiscard]] Sorun ParcaGonder(std::string_view parcaId, std::int64_t sira, std::int64_t toplam,
                                  std::string_view veri);

  /// Writes a diagnostic line to standard error; see `Eklenti::Gunlukle`.
  template <class... A>
  void Gunlukle(BicimMetni<std::type_identity_t<A>...> bicim, const A&... args) {
    eklenti_.Gunlukle<A...>(bicim, args...);
  }

 private:
  friend struct Eklenti::Ic;
  explicit Cagri(Eklenti& e) noexcept : eklenti_(e) {}

  template <class T>
  static Okunan<T> oku(const HamJSON& ham, std::string_view ne) {
    return ic::tipliMetinOku<T>(ham, ne);
  }

  Eklenti& eklenti_;
};

}  // namespace zelmun::sdk
