// The plugin object, the handler's call record and the services a handler calls.
//
// A plugin in full:
//
//     #include <zelmun/sdk/sdk.h>
//     namespace sdk = zelmun::sdk;
//
//     int main() {
//       auto e = sdk::Yeni("ornek");
//       e->Kayit("merhaba", [](sdk::Cagri& c) -> sdk::Sonuc {
//         c.Gunlukle("merhaba cagrildi");
//         return nlohmann::json{{"mesaj", "merhaba"}, {"veri", c.Veri}};
//       });
//       sdk::FdGirdi in(0);
//       sdk::FdCikti out(1);
//       (void)e->Calistir(in, out);
//     }
//
// The library answers the built-in methods itself: "zelmun/merhaba" (the handshake,
// with the plugin's name and `ProtokolSurumu`), "zelmun/ping" (an empty object) and
// "zelmun/ayar" (the host's settings, never answered). Every other method is looked up
// among the registered operations; one that is not there gets the error
// `KodIslemYok` "islem desteklenmiyor".
#pragma once

#include <nlohmann/json.hpp>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

#include "zelmun/sdk/baglam.h"
#include "zelmun/sdk/bicim.h"
#include "zelmun/sdk/cerceve.h"
#include "zelmun/sdk/disa.h"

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

/// A request to the host got no answer before its context ended.
/// Text "sdk: zaman asimi".
extern ZELMUN_SDK_API const Sorun ErrZamanAsimi;

class Eklenti;

/// What a handler returns: a result value, an error, or nothing at all (the result
/// null). Each reads as a plain `return`:
///
///     return nlohmann::json{{"izin", true}};   // a result
///     return err;                              // an error: code KodIslemHatasi, its text
///     return {};                               // the result null
///     return Sonuc::Ham(R"({"hazir":true})");  // a result already in JSON text
///
/// When both a value and an error are given, only the error is sent.
class Sonuc {
 public:
  /// The result null.
  Sonuc() = default;
  /// A result: anything a `nlohmann::json` can be made from.
  template <class T>
    requires(!std::is_same_v<std::remove_cvref_t<T>, Sonuc> && !std::is_same_v<std::remove_cvref_t<T>, Sorun> &&
             std::is_constructible_v<nlohmann::json, T &&>)
  Sonuc(T&& deger) : deger_(std::forward<T>(deger)) {}
  /// An error; an empty `Sorun` is the result null.
  Sonuc(Sorun sorun) noexcept : sorun_(std::move(sorun)) {}
  /// A value and an error; only the error is sent when there is one.
  Sonuc(nlohmann::json deger, Sorun sorun) : deger_(std::move(deger)), sorun_(std::move(sorun)) {}

  /// A result given as raw JSON text; it is written compacted, and text that is not
  /// one JSON value makes the reply the error "sonuc kodlanamadi".
  static Sonuc Ham(std::string hamJson) {
    Sonuc s;
    s.ham_ = std::move(hamJson);
    s.hamMi_ = true;
    return s;
  }

  /// The result value (null for a raw result).
  const nlohmann::json& deger() const noexcept { return deger_; }
  /// The error; empty when there is none.
  const Sorun& sorun() const noexcept { return sorun_; }
  /// True when the result was given as raw JSON text with `Ham`.
  bool hamMi() const noexcept { return hamMi_; }
  /// The raw JSON text given to `Ham`.
  const std::string& ham() const noexcept { return ham_; }

 private:
  nlohmann::json deger_;
  std::string ham_;
  bool hamMi_ = false;
  Sorun sorun_;
};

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

  /// Asks the host for an approval of the kind `tur` ("onay.iste") and waits up to
  /// 60 seconds for the answer.
  ///
  ///     auto [izin, err] = c.OnayIste("demo");
  ///     if (err) return err;
  ///
  /// Errors: `ErrZamanAsimi` when no answer came in time; the host's error object as
  /// a `Hata`; `ErrCerceve` when the answer cannot be read as {"izin": bool}; an
  /// output error when the request could not be written.
  Sonuclu<bool> OnayIste(std::string_view tur);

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
  void Gunlukle(std::string_view bicim, const A&... args);

 private:
  friend class Eklenti;
  friend struct EklentiIc;
  explicit Cagri(Eklenti& e) noexcept : e(e) {}
  Eklenti& e;
};

/// The handler of one operation. Any callable taking `Cagri&` and returning
/// something a `Sonuc` can be made from (a JSON value, an error, `Sonuc`) fits.
using Isleyici = std::function<Sonuc(Cagri&)>;

/// The plugin object: one per plugin process.
///
/// Register the operations with `Kayit`, then hand the input and output streams to
/// `Calistir`, which reads frames until the input ends. Each request for a
/// registered operation runs on one of four worker threads; more wait in a queue,
/// and the reader keeps reading meanwhile, so it answers pings, stores settings and
/// routes the host's answers to waiting handlers even while every worker is busy.
///
/// Replies: a request with an id gets exactly one reply, a notification none. A
/// handler's error becomes the error `KodIslemHatasi` with the error's text; an
/// exception that escapes a handler becomes `KodIslemHatasi` "islem cokustu: <what>",
/// and the plugin carries on. A result that cannot be encoded, or whose reply would
/// be larger than `MaksMesaj`, becomes `KodIslemHatasi` "sonuc kodlanamadi", so the
/// host is never left waiting. A reply whose write fails is dropped.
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
  /// A handler under a built-in name ("zelmun/ping", ...) is never called.
  void Kayit(std::string islem, Isleyici f);
  /// The same for a handler that returns nothing: its result is null.
  template <class F>
    requires(std::is_void_v<std::invoke_result_t<F&, Cagri&>>)
  void Kayit(std::string islem, F f) {
    Kayit(std::move(islem), Isleyici([f = std::move(f)](Cagri& c) mutable -> Sonuc {
            f(c);
            return {};
          }));
  }

  /// The reader loop: reads and dispatches frames until reading fails, waits for
  /// every handler still queued or running, and returns the error that ended it:
  /// `ErrGirdiSonu` when the host closed the input, `ErrCerceve` for a bad frame,
  /// or a read error. It never returns without an error.
  ///
  /// A `TamponluOkuyucu` of at least 4096 bytes is used as it is, so bytes it has
  /// already buffered are read first.
  [[nodiscard]] Sorun Calistir(Girdi& in, Cikti& out);

  /// Writes one diagnostic line to the process's standard error, formatted as by
  /// `Bicimle` (%d, %s, %v, %%) with a line feed appended, in one write.
  ///
  /// A plugin object may write 65536 bytes of lines in its whole life. The first line
  /// that does not fit is replaced by the notice "sdk: gunluk butcesi asildi, sonraki
  /// satirlar yazilmayacak"; every later call returns at once without formatting.
  /// Lines of concurrent calls never mix.
  template <class... A>
  void Gunlukle(std::string_view bicim, const A&... args) {
    if constexpr (sizeof...(A) == 0) {
      gunlukYaz(bicim, {});
    } else {
      const BicimArg dizi[] = {BicimArg(args)...};
      gunlukYaz(bicim, dizi);
    }
  }

 private:
  friend std::shared_ptr<Eklenti> Yeni(std::string ad);
  friend class Cagri;
  friend struct EklentiIc;
  class YanitKuyrugu;
  struct Gorev;

  explicit Eklenti(std::string ad);

  ZELMUN_SDK_GIZLI void calistirIsleyici(Gorev& g);  // takes an internal type, so stays hidden
  void yanitla(const HamJSON& id, const Sonuc& v, std::shared_ptr<const Hata> hata);
  void yanitlaHazir(const HamJSON& id, std::string_view sonuc);
  Sorun yaz(const Mesaj& m);
  Sorun yazBayt(std::string_view cerceve);
  void ayarAyarla(const HamJSON& p);
  HamJSON ayarOku() const;
  void cevapYonlendir(Mesaj m);
  Sonuclu<HamJSON> istekGonder(const Baglam& ctx, std::string_view metot, const nlohmann::json& params);
  void vazgec(const std::string& id);
  void gunlukYaz(std::string_view bicim, std::span<const BicimArg> args);

  const std::string ad;
  const std::int64_t havuz;
  std::map<std::string, Isleyici, std::less<>> isleyiciler;  // filled before Calistir, then only read

  std::mutex yazMu;
  Cikti* out = nullptr;  // set by Calistir before any task exists; written only under yazMu

  mutable std::shared_mutex ayarMu;
  HamJSON ayar;  // guarded by ayarMu

  std::mutex istekMu;
  std::int64_t sonrakiId = 0;                                          // guarded by istekMu
  std::map<std::string, std::shared_ptr<YanitKuyrugu>, std::less<>> bekleyen;  // guarded by istekMu

  std::atomic<std::int64_t> bekle{0};  // handler tasks queued or running

  std::mutex gunlukMu;
  std::int64_t gunlukKullanilan = 0;  // guarded by gunlukMu
  bool gunlukAsildi = false;          // guarded by gunlukMu
};

/// Creates a plugin object named `ad`, with four worker slots.
ZELMUN_SDK_API std::shared_ptr<Eklenti> Yeni(std::string ad);

template <class... A>
void Cagri::Gunlukle(std::string_view bicim, const A&... args) {
  e.Gunlukle(bicim, args...);
}

}  // namespace zelmun::sdk
