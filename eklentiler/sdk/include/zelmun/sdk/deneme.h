// A test harness for plugin handlers: the plugin object runs in the test's own
// process, and the harness plays its host over memory streams.
//
//     #include <zelmun/sdk/deneme.h>
//     namespace sdk = zelmun::sdk;
//
//     auto e = sdk::Yeni("ornek");
//     e->Kayit("onay", [](sdk::Cagri& c) -> sdk::Sonuc {
//       auto [izin, err] = c.OnayIste("demo");
//       if (err) return err;
//       return nlohmann::json{{"izin", izin}};
//     });
//
//     sdk::Deneme d(e);                                  // Calistir now runs
//     d.OnayCevabiAyarla(sdk::OnayCevabi::Hayir());
//     auto [sonuc, err] = d.Cagir("onay");
//     // err is empty, sonuc == R"({"izin":false})", d.OnayTurleri() == {"demo"}
//
//     d.OnayCevabiAyarla(sdk::OnayCevabi::HataIle(-1, "yok"));
//     auto [_, err2] = d.Cagir("onay");
//     // err2.HataMi()->Kod == sdk::KodIslemHatasi, ->Mesaj == "rpc -1: yok"
//
// Everything a host sees goes through real frames: the harness writes requests into
// the plugin's input and reads the plugin's output with the library's own frame
// reader, so a result comes back byte for byte as a host would receive it.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "zelmun/sdk/cerceve.h"
#include "zelmun/sdk/disa.h"
#include "zelmun/sdk/oturum.h"
#include "zelmun/sdk/sdk.h"
#include "zelmun/sdk/tipli.h"

namespace zelmun::sdk {

/// How the harness answers the plugin's approval requests ("onay.iste").
class OnayCevabi {
 public:
  /// The kinds of answer.
  enum class Tur {
    Evet,      ///< the result {"izin":true}
    Hayir,     ///< the result {"izin":false}
    Hata,      ///< a JSON-RPC error object
    Cevapsiz,  ///< no answer at all: the request waits out its deadline
  };

  /// Grants every request.
  static OnayCevabi Evet() { return OnayCevabi(Tur::Evet, {}); }
  /// Refuses every request.
  static OnayCevabi Hayir() { return OnayCevabi(Tur::Hayir, {}); }
  /// Answers every request with the error object {"code": kod, "message": mesaj};
  /// the handler's `OnayIste` returns it as a `Hata`.
  static OnayCevabi HataIle(std::int64_t kod, std::string mesaj) {
    return OnayCevabi(Tur::Hata, Hata(kod, std::move(mesaj)));
  }
  /// Leaves every request unanswered; `OnayIste` ends with `ErrZamanAsimi` after the
  /// harness's `DenemeSecenekleri::OnaySuresi`.
  static OnayCevabi Cevapsiz() { return OnayCevabi(Tur::Cevapsiz, {}); }

  /// Which answer this is.
  Tur Turu() const noexcept { return tur_; }
  /// The error object sent for `Tur::Hata`; empty for the other kinds.
  const Hata& Hatasi() const noexcept { return hata_; }

 private:
  OnayCevabi(Tur t, Hata h) : tur_(t), hata_(std::move(h)) {}
  Tur tur_;
  Hata hata_;
};

/// One chunk of a "zelmun/parca" stream, as the harness received it.
struct GelenParca {
  std::int64_t Sira = 0;    ///< its position, "sira"
  std::int64_t Toplam = 0;  ///< the announced number of chunks, "toplam"
  std::string Veri;         ///< its text, "veri", decoded from its JSON string
};
/// The earlier name of `GelenParca`, kept for one release: the host library's
/// `konak::Parca` is another type.
using Parca [[deprecated("use GelenParca")]] = GelenParca;

/// How a harness is set up; fixed once it is made.
struct DenemeSecenekleri {
  /// How long the plugin's approval requests wait for an answer while the harness
  /// runs it, in place of the 60 seconds a plugin waits for a real host. Short, so
  /// a test of an unanswered request (and a harness closed while one waits) ends
  /// soon; shorter than `CagriSuresi`, so the handler's timeout reply arrives
  /// before the call gives up on it.
  std::chrono::nanoseconds OnaySuresi = std::chrono::seconds(5);
  /// How long `Cagir` waits for a reply unless told otherwise.
  std::chrono::nanoseconds CagriSuresi = std::chrono::seconds(10);
  /// The answer to approval requests until `OnayCevabiAyarla` changes it.
  OnayCevabi Onay = OnayCevabi::Evet();
};

/// Runs a plugin object in process and talks to it as its host would.
///
/// Making a harness starts `Eklenti::Calistir` on a thread of its own, over an input
/// that the harness writes frames into and an output whose frames a second thread
/// of the harness reads and dispatches, in the order the plugin wrote them:
/// replies go to the waiting `Cagir`, approval requests are answered by the current
/// `OnayCevabi` (other requests get `KodIslemYok` "islem desteklenmiyor"), chunks
/// are collected per stream, other notifications are dropped. While the harness
/// runs, the plugin's log lines are collected instead of written to standard error
/// (its budget is unchanged), and its approval requests wait
/// `DenemeSecenekleri::OnaySuresi`. Both return to what every plugin has when the
/// harness is closed.
///
/// Register the operations before making the harness: `Calistir` starts at once.
/// One harness per plugin object at a time, and nothing else may run its
/// `Calistir` meanwhile.
///
/// Ordering: the plugin handles the harness's messages in the order they were
/// sent, so settings pushed with `AyarGonder` are seen by every handler of a later
/// call. When `Cagir` returns a reply, every frame the plugin wrote before that
/// reply has been dispatched, and every line its handler logged has been
/// collected: the chunks, approval kinds and log lines of that call can be
/// inspected right away.
///
/// Thread safety: every member but `Kapat` and the destructor may be called from
/// any number of threads at once; replies are matched to calls by id, so calls may
/// overlap. `Kapat` may run beside them, but not beside another `Kapat`; a call
/// still waiting then gets its reply if its handler finishes, or else the error that
/// ended the run. The destructor must not run beside any other member. Neither
/// `Kapat` nor the destructor may run on a handler's own thread: they wait for every
/// handler to end.
///
/// Ownership: the harness shares the plugin object and keeps it alive while it
/// exists; once closed, the plugin may be inspected, or run again by a new harness.
///
/// Errors are values: nothing here throws except on a failed allocation.
class ZELMUN_SDK_API Deneme {
 public:
  /// Starts running `e`, which must not be null.
  explicit Deneme(std::shared_ptr<Eklenti> e, DenemeSecenekleri secenekler = {});
  /// `Kapat`.
  ~Deneme();
  Deneme(const Deneme&) = delete;
  Deneme& operator=(const Deneme&) = delete;

  /// Sends a request for `islem` with the next id and `params` (raw JSON text, empty
  /// for none, written as given, inner white space included), and waits at most
  /// `CagriSuresi` for its reply.
  ///
  /// Returns the reply's "result" exactly as the plugin wrote it, or an error:
  /// the reply's error object as a `Hata` (read it with `HataMi()`), `ErrZamanAsimi`
  /// when no reply came in time (a later one is dropped), `ErrCerceve` when `params`
  /// is not one JSON value or the request would exceed `MaksMesaj` (nothing is
  /// sent), or, once the plugin's run has ended, the error that ended it
  /// (`ErrGirdiSonu` after `Kapat`).
  ///
  /// Built-in methods are calls like any other: `Cagir("zelmun/merhaba")` returns the
  /// handshake result, `Cagir("zelmun/ping")` returns {}. "zelmun/ayar" is never
  /// answered; push settings with `AyarGonder`.
  Sonuclu<HamJSON> Cagir(std::string_view islem, std::string_view params = {});
  /// `Cagir` with a deadline of its own.
  Sonuclu<HamJSON> Cagir(std::string_view islem, std::string_view params, std::chrono::nanoseconds sure);

  /// `Cagir`, with the result read as a `T` by the strict rules a handler's params
  /// are read by (<zelmun/sdk/tipli.h>), so that a test reads it as a host would.
  /// Its place in an error is named from "result":
  ///
  ///     auto [toplam, err] = d.Cagir<Toplam>("topla", R"({"a":1,"b":2})");
  ///     // a result {"toplam":2.5} into an int: "sdk: result okunamadi: result.toplam: beklenen tamsayi, gelen 2.5"
  ///
  /// The call's own errors are returned as `Cagir` returns them.
  template <class T>
  Okunan<T> Cagir(std::string_view islem, std::string_view params = {}) {
    auto [sonuc, err] = Cagir(islem, params);
    if (err) return {{}, std::move(err)};
    return ic::tipliMetinOku<T>(sonuc, "result");
  }

  /// Sends `islem` as a notification: no id, so the handler runs and its reply is
  /// never written. Returns once the frame is in the plugin's input; errors as for
  /// `Cagir`'s sending.
  Sorun Bildir(std::string_view islem, std::string_view params = {});

  /// Pushes settings ("zelmun/ayar") as raw JSON text; empty sends the push without
  /// "params", which clears them. Handlers of later calls see exactly this text in
  /// `Cagri::Ayar`. Errors as for `Cagir`'s sending.
  Sorun AyarGonder(std::string_view ayar);

  /// Answers the approval requests that arrive from now on with `cevap`.
  void OnayCevabiAyarla(OnayCevabi cevap);
  /// The "tur" of every approval request the plugin sent, in arrival order,
  /// answered or not.
  std::vector<std::string> OnayTurleri() const;

  /// The chunks of the stream `akis` ("id" of "zelmun/parca") in arrival order.
  /// Chunks of every call that used that stream name are kept together.
  std::vector<GelenParca> Parcalar(std::string_view akis) const;

  /// Every line the plugin logged with `Gunlukle`, in order, without its line feed;
  /// the budget notice appears as a line of its own when the budget runs out.
  std::vector<std::string> Gunluk() const;

  /// Closes the plugin's input, waits until `Calistir` has returned (after every
  /// handler still running, which may include an approval request waiting out
  /// `OnaySuresi`: the plugin reads no answer after its input ends), and returns the
  /// error `Calistir` returned, `ErrGirdiSonu` for a clean end. Gives the plugin
  /// object back its standard error log and its approval deadline.
  ///
  /// Afterwards every call fails at once with that error, and the collected chunks,
  /// kinds and lines stay readable. Closing twice returns the same error.
  Sorun Kapat();

  /// Replays a recorded session against `e` in process and compares what it does
  /// with the recording (see <zelmun/sdk/oturum.h>): a session kept beside a
  /// plugin's tests as a fixture, checked in one line.
  ///
  ///     auto [sonuc, err] = sdk::Deneme::Oynat(eklenti, "oturumlar/temel.jsonl");
  ///     ASSERT_FALSE(err) << err.Error();  // the file could not be read
  ///     EXPECT_EQ(sonuc.Metin(), "");       // the differences, for people
  ///
  /// The plugin runs as under a harness: its log lines are taken (and compared with
  /// the recording's standard-error lines with `s.Stderr`), and its approval
  /// requests wait `d.OnaySuresi`. How a process ended is not compared: there is
  /// none. Register the operations first; nothing else may run `e` meanwhile, and
  /// this returns once its `Calistir` has.
  static OynatmaSonucu Oynat(std::shared_ptr<Eklenti> e, const Oturum& kayit, const OynatmaSecenekleri& s = {},
                             const DenemeSecenekleri& d = {});
  /// The same for the session file at `dosya`; fails when it cannot be read.
  static Sonuclu<OynatmaSonucu> Oynat(std::shared_ptr<Eklenti> e, const std::string& dosya,
                                     const OynatmaSecenekleri& s = {}, const DenemeSecenekleri& d = {});

  /// The harness's state and threads, defined inside the library only.
  struct Ic;

 private:
  std::unique_ptr<Ic> ic_;
};

}  // namespace zelmun::sdk
