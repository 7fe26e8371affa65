// The host's half of the plugin protocol: start a plugin process and talk to it.
//
// A `Konak` starts a plugin as a child process whose standard streams are pipes,
// writes frames to its input, reads its frames on a thread of its own, matches the
// plugin's replies to the requests by id, hands the plugin's notifications and
// requests to callbacks, and passes on its standard error as lines.
//
//     namespace konak = zelmun::konak;
//     using namespace std::chrono_literals;
//
//     konak::Secenekler s;
//     s.Komut = {"./zelmun-eklenti-ornek"};
//     s.Bildirim = [](const zelmun::sdk::Mesaj& m) { /* a "zelmun/parca" chunk */ };
//     auto [k, err] = konak::Konak::Baslat(std::move(s));
//     if (err) return err;                            // "konak: ...: No such file or directory"
//     auto [yanit, s2] = k->Cagir("zelmun/merhaba", "", 5s);
//     // yanit.Result == R"({"eklenti":"ornek","protokol":2})"
//     (void)k->GirdiyiKapat();                        // the plugin sees the end of its input
//     auto [cikis, s3] = k->Bekle(5s);                // cikis.Kod == 0
//
// The built-in methods have calls of their own (`ElSikis`, `AyarGonder`, `Ping`), the
// plugin's approval requests a callback with their ways to answer
// (`Secenekler::Onay`), and its chunk streams are put back together by
// `ParcaBirlestirici` of <zelmun/konak/parca.h>.
//
// Nothing here waits without a deadline, and nothing throws: every fallible call
// returns a `zelmun::sdk::Sorun`, alone or in a `Sonuclu`.
//
// What the plugin sends is held to limits, so that it cannot make the host grow
// without end: a frame read is at most `MaksCerceveBayti` bytes, header included (a
// longer one ends reading as a bad frame), a standard-error line is passed on in
// pieces of at most 65536 bytes, and lines nobody takes wait up to 8 MiB in all,
// each counted at what holding it costs (an empty line as some 32 bytes).
// The one queue without a limit is the frame queue, which is asked for
// (`Secenekler::CerceveKuyrugu`).
#pragma once

#include <chrono>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "zelmun/konak/disa.h"
#include "zelmun/sdk/cerceve.h"
#include "zelmun/sdk/json.h"
#include "zelmun/sdk/oturum.h"

namespace zelmun::konak {

/// How long a call may wait. Any `std::chrono` duration converts to it; a very long
/// one is cut to a year, so no deadline overflows the clock. Zero or less, down to
/// `Sure::min()`, is a deadline already past, which times out at once: a send sends
/// nothing and returns `ErrZamanAsimi`; a wait returns what is already there (a reply
/// that came, a queued frame or line, a process that ended) or `ErrZamanAsimi`.
using Sure = std::chrono::steady_clock::duration;

/// A wait ran out of time. Text "konak: zaman asimi".
ZELMUN_KONAK_API extern const sdk::Sorun ErrZamanAsimi;
/// The host closed the plugin's input with `GirdiyiKapat`; nothing more can be sent.
/// Text "konak: eklentinin girdisi kapatildi".
ZELMUN_KONAK_API extern const sdk::Sorun ErrGirdiKapali;
/// The host closed the plugin's output with `CiktiyiKapat`; nothing more is read.
/// Text "konak: eklentinin ciktisi kapatildi".
ZELMUN_KONAK_API extern const sdk::Sorun ErrCiktiKapali;

/// The plugin speaks another protocol version than this library
/// (`sdk::ProtokolSurumu`). `ElSikis` and `TanitimOku` return it beside a complete
/// `Tanitim`, so a host may take it as a warning and carry on. Text
/// "konak: eklenti baska bir protokol surumu konusuyor".
ZELMUN_KONAK_API extern const sdk::Sorun ErrProtokolSurumu;
/// The handshake reply has no result, or its result is not an object with a string
/// "eklenti" and an integer "protokol". Text "konak: el sikisma yaniti gecersiz".
ZELMUN_KONAK_API extern const sdk::Sorun ErrTanitimGecersiz;

/// A send made on the reader thread, in a callback, found no room: the frames such
/// sends queued while the plugin was not reading already take
/// `Secenekler::MaksBekleyenGidenBayti`. Nothing was sent. Text
/// "konak: geri cagridan gonderilenlerin kuyrugu dolu".
ZELMUN_KONAK_API extern const sdk::Sorun ErrGidenKuyrukDolu;

/// The approval request was answered already (or given up with `Cevapsiz`); nothing
/// was sent. Text "konak: onay istegi zaten cevaplandi".
ZELMUN_KONAK_API extern const sdk::Sorun ErrOnayCevaplandi;

/// The most header bytes a frame of the plugin may have beside its body of at most
/// `sdk::MaksMesaj` bytes. The library's own header is a single short line; this
/// leaves room for header lines of other writers, but not for a header without end.
inline constexpr std::size_t MaksBaslikBayti = 65536;
/// The most bytes one frame of the plugin may take, header and body together. The
/// reader fails on the byte past it (`sdk::ErrCerceve`), so it never holds more of a
/// frame than this, kept bytes included (`Secenekler::HamBayt`, `Iz`).
inline constexpr std::size_t MaksCerceveBayti = static_cast<std::size_t>(sdk::MaksMesaj) + MaksBaslikBayti;

/// The direction of a frame, for `Secenekler::Iz`.
enum class Yon { Giden, Gelen };

/// One frame read from the plugin.
struct Gelen {
  /// The message the frame carried.
  sdk::Mesaj Mesaj;
  /// The frame exactly as it arrived, header included; empty unless
  /// `Secenekler::HamBayt` or `Secenekler::Iz` is set.
  std::string Bayt;
};

/// What the plugin says of itself in its handshake reply (to "zelmun/merhaba").
struct Tanitim {
  std::string Eklenti;        ///< "eklenti": the plugin's name, read by the library's rules
  std::int64_t Protokol = 0;  ///< "protokol": the protocol version it speaks
  sdk::HamJSON Ham;           ///< the result as it came, for showing a reply that was not understood
};

/// Reads a reply to "zelmun/merhaba": a result object with the string "eklenti" and
/// the integer "protokol" (within 64 bits; other members are ignored), read by the
/// rules of <zelmun/sdk/json.h>. Returns
/// - the `Tanitim` and no error when the version is `sdk::ProtokolSurumu` (2);
/// - the complete `Tanitim` AND `ErrProtokolSurumu` for any other version;
/// - `ErrTanitimGecersiz` when the result is missing or not of that shape (a member
///   missing or of another type, 2.0 or "2" for the version), with `Ham` and the
///   members that could be read filled in all the same;
/// - the plugin's error as the error (a `sdk::Hata`, see `Sorun::HataMi`) for an
///   error reply, and nothing else.
ZELMUN_KONAK_API sdk::Sonuclu<Tanitim> TanitimOku(const sdk::Mesaj& yanit);

/// One frame of the record of recent frames (`Secenekler::GecmisSayisi`).
struct GecmisCerceve {
  konak::Yon Yon = konak::Yon::Giden;  ///< which way it went
  /// When it was read, or when it was about to be written.
  std::chrono::system_clock::time_point An;
  /// Its whole length, header included.
  std::size_t Bayt = 0;
  /// Its bytes, header included: the first `MaksGecmisCerceveBayti` of them.
  std::string Cerceve;
};

/// The most bytes of one frame kept in the record of recent frames; a longer frame is
/// kept cut, with its whole length in `GecmisCerceve::Bayt`.
inline constexpr std::size_t MaksGecmisCerceveBayti = 65536;
/// The most requests followed in flight at once (`Konak::SurenCagrilar`); requests
/// sent while that many wait are not followed.
inline constexpr std::size_t MaksSurenCagri = 65536;

/// A request the host sent whose reply has not been read.
struct SurenCagri {
  sdk::HamJSON Id;     ///< its id as it was sent
  std::string Method;  ///< its method
  Sure Yas{};          ///< how long ago it was written
};

/// How the plugin process ended.
struct Cikis {
  int Kod = -1;    ///< its exit status when it ended by exiting; -1 when a signal ended it
  int Sinyal = 0;  ///< the signal that ended it; 0 when it exited
  /// Two endings are equal when both fields are.
  friend bool operator==(const Cikis&, const Cikis&) = default;
};

/// One approval request of the plugin ("onay.iste" with an id), handed to
/// `Secenekler::Onay` together with the ways to answer it. Cheap to copy; every copy
/// is the same request. Safe to use from any thread, in the callback or at any time
/// after it, also once the `Konak` is gone (an answer then fails with
/// `ErrGirdiKapali`).
///
/// A request is answered once: the first of `Evet`, `Hayir`, `Hata` and `Cevapsiz`
/// counts, and later ones return `ErrOnayCevaplandi` and send nothing. Until then
/// it counts against `Secenekler::MaksBekleyenOnay`; when its last copy is
/// destroyed unanswered, it is given up as by `Cevapsiz`.
class ZELMUN_KONAK_API OnayIstegi {
 public:
  struct ZELMUN_KONAK_GIZLI Durum;
  OnayIstegi() = default;
  /// Made by the `Konak`; the state is the library's own.
  explicit OnayIstegi(std::shared_ptr<Durum> d) : d_(std::move(d)) {}

  /// The request's id as raw JSON text, as it came.
  const sdk::HamJSON& Id() const;
  /// The kind of approval asked for: the string "tur" of the params, read by the
  /// rules of <zelmun/sdk/json.h>; empty when the params have no such string.
  const std::string& Tur() const;
  /// What is to be approved, to show beside the question: the member "ayrinti" of
  /// the params, read by the rules of <zelmun/sdk/json.h>; null when there is none
  /// (a plugin that asks without details, or params that are not an object).
  const nlohmann::json& Ayrinti() const;
  /// The params as they came (raw JSON text, empty for none), for whatever else a
  /// plugin put there.
  const sdk::HamJSON& Params() const;

  /// Grants it: the result {"izin":true}. Returns once the answer is written, or
  /// the error that kept it from being written (as `Konak::Yanitla`). Inside a
  /// callback it never waits for the plugin: it returns at once, once the answer is
  /// written or queued to be written by the library (see
  /// `Secenekler::MaksBekleyenGidenBayti`), and `ErrGidenKuyrukDolu` past that bound.
  sdk::Sorun Evet() const;
  /// Refuses it: the result {"izin":false}.
  sdk::Sorun Hayir() const;
  /// Answers with the error `kod` `mesaj`; the plugin's `OnayIste` returns it as its
  /// error.
  sdk::Sorun Hata(std::int64_t kod, std::string mesaj) const;
  /// Never answers it: nothing is sent, the plugin's own deadline (60 s for the
  /// library's `OnayIste`) ends the request there, and it no longer counts against
  /// `Secenekler::MaksBekleyenOnay`.
  sdk::Sorun Cevapsiz() const;

 private:
  sdk::Sorun cevapla(sdk::Mesaj y) const;
  std::shared_ptr<Durum> d_;
};

/// What to start and how to deliver what the plugin sends. Fixed once `Baslat`
/// returns. Callbacks may be empty; each runs on one of the host's own threads (see
/// `Konak`), must not block for long and must not destroy the `Konak`.
struct Secenekler {
  /// The program and its arguments. A program name without "/" is looked up, as a
  /// shell does, in the PATH of the environment the plugin gets (see `Ortam`): each
  /// directory in turn, an empty entry meaning the working directory, and
  /// "/bin:/usr/bin" when that environment has no PATH. A directory where the program
  /// exists but may not be run is passed over, and the error is then "Permission
  /// denied". A program name with "/" and a relative directory in PATH are taken from
  /// the plugin's working directory (`Dizin`), not the host's.
  std::vector<std::string> Komut;
  /// The plugin's environment, "NAME=value" entries, in place of the host's. Unset,
  /// the plugin gets the host's environment as it is when `Baslat` runs.
  std::optional<std::vector<std::string>> Ortam;
  /// "NAME=value" entries set on top of that environment (the host's or `Ortam`), each
  /// replacing any entry of the same name: a few variables beside the host's.
  std::vector<std::string> OrtamEk;
  /// The plugin's working directory; empty: the host's. `Baslat` fails, naming it,
  /// when the plugin cannot change to it.
  std::string Dizin;
  /// How long the destructor lets the plugin run on after closing its input, for it
  /// to finish and exit on its own, before it kills it: 2 s unless set. Zero or less
  /// kills it at once.
  Sure KapanisSuresi = std::chrono::seconds(2);
  /// Linux only, and off unless set: the plugin is killed (SIGKILL) by the kernel
  /// when the host THREAD that called `Baslat` ends, not only when the host process
  /// does. Set it only when that thread lives as long as the plugin should: the main
  /// thread, or one that owns the `Konak`; a plugin started from a pooled or
  /// short-lived thread dies with it. It reaches the plugin alone, not what the plugin
  /// started, and it matters only for a plugin that outlives its input: when the host
  /// ends, the plugin reads the end of its input anyway. Has no effect elsewhere.
  bool KonakOlunceOldur = false;

  /// Keep every frame read, in order, for `SonrakiCerceve`, besides delivering it.
  /// Frames wait there until taken, without limit: for tests and tracing tools.
  bool CerceveKuyrugu = false;
  /// Keep the exact bytes of each frame read, in `Gelen::Bayt`.
  bool HamBayt = false;
  /// The longest a send without a deadline of its own may take, waiting for its
  /// turn and for room in the pipe: every send but `Cagir` and `Iste` given a
  /// duration. A frame that could not be written whole in time leaves the input
  /// unusable: later sends fail. Zero or less makes every such send fail at once.
  Sure YazmaSuresi = std::chrono::seconds(30);

  /// The plugin's notifications (a method, no id), such as "zelmun/parca".
  std::function<void(const sdk::Mesaj&)> Bildirim;
  /// The plugin's requests (a method and an id), such as "onay.iste". Answer them
  /// with `Yanitla`, now or later from any thread, or never. A callback that must
  /// wait for the answer (a person at a terminal, say) hands the request to another
  /// thread: no frame is read while it runs. Without this callback requests are left
  /// unanswered.
  std::function<void(const sdk::Mesaj&)> Istek;
  /// The plugin's approval requests ("onay.iste" with an id), on the reader thread
  /// like `Istek`, each with its ways to answer (`OnayIstegi`): now, or later from
  /// any thread, or never. Set, it takes these requests from `Istek`.
  std::function<void(OnayIstegi)> Onay;
  /// The most approval requests that may wait for an answer at once, and the most
  /// bytes their ids and params may take together: a plugin cannot make the host
  /// hold its requests without end. A request past either is not handed to `Onay`:
  /// it is answered at once with the error `sdk::KodIslemHatasi` "cok fazla onay
  /// istegi cevap bekliyor" when that answer can be written without waiting (else it
  /// is left unanswered, and the plugin's own deadline ends it), and is counted in
  /// `Konak::GeriCevrilenOnay`.
  std::size_t MaksBekleyenOnay = 1024;
  /// See `MaksBekleyenOnay`: 16 MiB unless set.
  std::size_t MaksBekleyenOnayBayti = std::size_t{16} << 20;
  /// The most bytes of frames sent from callbacks of the reader thread that may wait
  /// to be written: 16 MiB unless set. Such a send never waits for the plugin, since
  /// the reader thread must go on reading what the plugin writes, or a plugin that
  /// writes while its input is full would never read again. A frame that cannot go
  /// out at once is queued and returns success; the library writes the queue on a
  /// thread of its own, in order, ahead of later sends of other threads, each frame
  /// within the deadline of its send (`YazmaSuresi` for most), past which it is
  /// dropped, or, if cut short, leaves the input unusable as for any send. A send
  /// that would take the queue past this bound sends nothing and returns
  /// `ErrGidenKuyrukDolu`.
  std::size_t MaksBekleyenGidenBayti = std::size_t{16} << 20;
  /// Each line the plugin writes on its standard error, with its LF (the last piece
  /// before the end of the stream may have none; a line over 65536 bytes comes in
  /// pieces). Without this callback lines are queued for `StderrSatiri`, up to 8 MiB
  /// waiting, each line counted at what holding it costs the host (its bytes and the
  /// string that holds them); lines beyond that are dropped.
  std::function<void(std::string_view satir)> StderrSatiri;
  /// Every frame in both directions, header included, in the order of the wire:
  /// frames read on the reader thread once read, frames sent on the sending thread
  /// just before their write, while it holds the turn to write (so it must not send
  /// anything itself). A frame a callback sent that had to be queued (see
  /// `MaksBekleyenGidenBayti`) is traced on the library's sending thread when it is
  /// written. A reply can thus never be traced before its request; a frame
  /// whose write then fails or runs out of time has been traced all the same.
  /// `mesaj` is the frame's message, read once for every observer (the trace, the
  /// session record, the history): for a frame read, the one the library dispatches;
  /// null only for bytes sent with `HamGonder` that hold no message.
  ///
  ///     s.Iz = [](konak::Yon yon, std::string_view cerceve, const sdk::Mesaj* m) {
  ///       if (m && !m->Method.empty()) std::cerr << m->Method << ' ' << cerceve.size() << '\n';
  ///     };
  std::function<void(Yon, std::string_view cerceve, const sdk::Mesaj* mesaj)> Iz;
  /// Records the session into this writer (<zelmun/sdk/oturum.h>): every frame in
  /// both directions as its exact bytes, at the moments `Iz` sees them, the
  /// standard-error lines, the start and the end of the process, the handshake's
  /// result, the settings pushed and the answers given to approval requests.
  /// Nothing sent changes, nor when; as with `Iz`, frames are read on the reader
  /// thread only.
  ///
  ///     auto [yazici, err] = sdk::OturumYazici::Ac("oturum.jsonl");
  ///     s.Tutanak = yazici;  // kept until the last thread of the Konak lets go of it
  std::shared_ptr<sdk::OturumYazici> Tutanak;
  /// A post-mortem record, off unless set: the last `GecmisSayisi` frames in both
  /// directions (`Konak::SonCerceveler`), and the requests sent whose replies have not
  /// come (`Konak::SurenCagrilar`), so that a host can say what a plugin was doing
  /// when it died. It costs each frame a copy of at most `MaksGecmisCerceveBayti`
  /// bytes and each request sent a parse of its frame; like `Iz`, it has every frame
  /// read on the reader thread.
  std::size_t GecmisSayisi = 0;
};

/// The reply to one request, on its way. Cheap to copy; all copies see the same
/// reply. Safe to use from any thread.
class ZELMUN_KONAK_API Yanit {
 public:
  struct Durum;
  Yanit() = default;
  /// Made by `Konak::Iste`; the state is the library's own.
  explicit Yanit(std::shared_ptr<Durum> d) : d_(std::move(d)) {}

  /// The request's id as raw JSON text, such as `7`.
  const std::string& Id() const;
  /// Waits at most `sure` for the reply. Returns it, or `ErrZamanAsimi` (the request
  /// stays pending, until the `Konak` ends, and `Bekle` may be called again), or the
  /// error that ended the reading of the plugin's output before the reply came (see
  /// `SonrakiCerceve`).
  /// An error reply is a reply: it comes back as a `Mesaj` whose `Error` is set.
  sdk::Sonuclu<sdk::Mesaj> Bekle(Sure sure) const;

 private:
  std::shared_ptr<Durum> d_;
};

/// One request of a batch sent with `Konak::IsteHepsi`.
struct Istek {
  std::string Method;   ///< the method's name
  sdk::HamJSON Params;  ///< raw JSON text, empty for none
};

/// One running plugin process and the host's end of its three pipes.
///
/// Thread-safety: every member may be called from any thread at the same time as
/// any other, except the destructor. Senders take turns, one whole frame each, so
/// frames never interleave; waiting for the turn counts against the send's deadline.
/// Two threads of the `Konak` call back: the reader thread (`Bildirim`, `Istek`, `Iz`
/// for frames read), one frame at a time in arrival order, reading nothing further
/// while a callback runs; and the standard-error thread (`StderrSatiri`). Callbacks
/// may send (`Yanitla`, `Gonder`, ...): a send on the reader thread never waits for
/// the plugin to read; what cannot go out at once is queued within
/// `Secenekler::MaksBekleyenGidenBayti` and written by a third thread, started when
/// first needed. A callback must not wait for a reply (`Cagir`, `Yanit::Bekle`): the
/// reply would be read on the very thread that waits.
///
/// Reading: a thread waiting for a reply (`Cagir`, `Yanit::Bekle`) reads the
/// plugin's replies itself while no other thread reads, which spares each reply a
/// hand-off between threads. Order is kept all the same: the first frame for a
/// callback, and everything after it, goes to the reader thread, so a reply is
/// handed over only after the callbacks of the frames before it have returned. Once
/// the reader thread has handed a reply to a waiting thread, it leaves reading to the
/// threads that wait for 1 ms after the last of them, so that the next wait finds
/// reading free; a frame that arrives in that time while no thread waits is read when
/// it ends. With `Iz`, `HamBayt` or `CerceveKuyrugu` set, only the reader thread reads.
///
/// Ownership: the `Konak` owns the process and every descriptor. The plugin runs in a
/// process group of its own, which the programs it starts join unless they leave it.
/// The process is reaped only by the destructor, so its id names no other process
/// while the `Konak` exists (`Bekle` sees it end without reaping it). Destroying the
/// `Konak` closes the plugin's input, waits up to `Secenekler::KapanisSuresi` for the
/// plugin to exit, then kills its whole process group with SIGKILL (what the plugin
/// started too, even when the plugin itself has exited) and the plugin, reaps it,
/// stops both threads and closes the pipes. It never waits without bound for the
/// plugin; it does wait for a running callback to return.
class ZELMUN_KONAK_API Konak {
 public:
  /// Starts `s.Komut` with its standard input, output and error on new pipes, in the
  /// environment and working directory `s` gives, in a new process group whose id is
  /// its pid; the child inherits no other descriptor of the host, and its signal
  /// dispositions and mask are reset to the defaults. Sets SIGPIPE to ignored in the host (if it still
  /// had the default action), so a plugin that has gone away makes writes fail
  /// instead of killing the host. Fails with a text naming the program when it
  /// cannot be started, and naming the directory when that is the cause.
  static sdk::Sonuclu<std::unique_ptr<Konak>> Baslat(Secenekler s);
  ~Konak();
  Konak(const Konak&) = delete;
  Konak& operator=(const Konak&) = delete;

  // --- Requests and messages to the plugin -------------------------------------

  /// Sends a request with the next numeric id (1, 2, ...) and returns once it is
  /// written; the reply comes through the `Yanit`. Any number may be in flight.
  /// `params` is raw JSON text, empty for none, sent byte for byte as given: white
  /// space, escapes and characters such as `<` stay as they are. Fails, sending
  /// nothing, with `sdk::ErrJsonGecersiz` when `params` is not exactly one JSON value
  /// (white space around it allowed, see <zelmun/sdk/json.h>) and with
  /// `sdk::ErrCerceve` when the body would pass `sdk::MaksMesaj`; fails when the
  /// frame cannot be written, with `ErrZamanAsimi` when the plugin did not take it
  /// within `YazmaSuresi`, or with the error that ended reading when no reply can
  /// come any more. An id is used up also when the request could not be sent.
  sdk::Sonuclu<Yanit> Iste(std::string method, sdk::HamJSON params = {});
  /// The same, with the write given at most `sure` instead of `YazmaSuresi`.
  sdk::Sonuclu<Yanit> Iste(std::string method, sdk::HamJSON params, Sure sure);
  /// Sends every request of `istekler`, in order, with consecutive ids (the next
  /// ones, in the same order), and returns once they are written, with their
  /// `Yanit`s in the same order. The frames go out together: one write(2) while the
  /// pipe has room, where `Iste` makes one per request; the plugin then reads them
  /// together too. Meant for a host with many requests at hand (a queue to drain, a
  /// stream of work): a batch costs the host and the plugin far less per request.
  ///
  ///     std::vector<konak::Istek> is = {{"zelmun/ping", ""}, {"merhaba", R"({"ad":"x"})"}};
  ///     auto [yanitlar, err] = k->IsteHepsi(is, 5s);  // ids n+1, n+2
  ///     for (auto& y : yanitlar) { auto [m, e] = y.Bekle(5s); /* ... */ }
  ///
  /// The whole batch must be written within `sure`. A request whose params are not
  /// one JSON value fails the batch before anything is written (the ids it took
  /// are not used again, as for `Iste`). Otherwise, on failure (`ErrZamanAsimi`, `ErrGirdiKapali`, a write error,
  /// or the error that ended reading, for which nothing is written), `deger` still
  /// holds the `Yanit`s of the requests whose frames were written whole: a prefix of
  /// the batch, possibly empty, whose replies come as usual. The others were not
  /// sent, except that a frame cut short by the failure leaves the input unusable,
  /// as for `Iste`. An empty batch writes nothing and succeeds.
  sdk::Sonuclu<std::vector<Yanit>> IsteHepsi(std::span<const Istek> istekler);
  /// The same, with the write given at most `sure` instead of `YazmaSuresi`.
  sdk::Sonuclu<std::vector<Yanit>> IsteHepsi(std::span<const Istek> istekler, Sure sure);
  /// Sends a request and waits for its reply, all within `sure`: the write of the
  /// request and the wait share the deadline. On `ErrZamanAsimi` a late reply is
  /// dropped.
  sdk::Sonuclu<sdk::Mesaj> Cagir(std::string method, sdk::HamJSON params, Sure sure);
  /// Sends a notification: a method and no id; `params` as for `Iste`.
  sdk::Sorun Bildir(std::string method, sdk::HamJSON params = {});
  /// Answers a request of the plugin: `id` as it came, `sonuc` raw JSON text, both
  /// sent byte for byte and checked as `params` is for `Iste`.
  sdk::Sorun Yanitla(sdk::HamJSON id, sdk::HamJSON sonuc);
  /// Sends any message as it is ("jsonrpc" set to "2.0"): members in the order of
  /// the fields, empty ones left out, the raw ones byte for byte and checked as
  /// `params` is for `Iste`; the method and the error's message as JSON strings
  /// with only the quote, the backslash and control bytes escaped. A request sent
  /// this way is not tracked, its reply reaches only the frame queue and `Iz`.
  sdk::Sorun Gonder(const sdk::Mesaj& m);
  /// Sends `govde` framed with a "Content-Length" header, whatever it holds.
  sdk::Sorun GovdeGonder(std::string_view govde);
  /// Sends `bayt` as they are: a header of your own, a frame cut short, garbage.
  sdk::Sorun HamGonder(std::string_view bayt);

  // --- The built-in methods ------------------------------------------------------

  /// The handshake: calls "zelmun/merhaba" and reads the reply with `TanitimOku`,
  /// all within `sure`. Fails as `Cagir` does, or as `TanitimOku` does; with
  /// `ErrProtokolSurumu` the `Tanitim` is complete and the session may go on.
  sdk::Sonuclu<Tanitim> ElSikis(Sure sure);
  /// Pushes settings: the notification "zelmun/ayar" with `ayar` as its params, raw
  /// JSON text sent as for `Iste` (empty for none). The plugin answers nothing, so
  /// this returns once the frame is written, within `YazmaSuresi`.
  sdk::Sorun AyarGonder(sdk::HamJSON ayar);
  /// The same, with the write given at most `sure`.
  sdk::Sorun AyarGonder(sdk::HamJSON ayar, Sure sure);
  /// Calls "zelmun/ping" and returns the round trip: from just before the request
  /// was sent, waiting for the turn to write included, until the reply was taken,
  /// all within `sure`. Fails as `Cagir` does; an error reply gives the plugin's
  /// error (a `sdk::Hata`), and a reply with neither result nor error an error too.
  sdk::Sonuclu<Sure> Ping(Sure sure);

  // --- What the plugin sends -----------------------------------------------------

  /// The next frame read, in order, when `CerceveKuyrugu` is set. Waits at most
  /// `sure` (`ErrZamanAsimi`). Once the plugin's output has ended and the queue is
  /// empty, returns the error that ended it: `sdk::ErrGirdiSonu` for a clean end
  /// between frames (or inside a header), `sdk::ErrBeklenmedikSon` inside a body,
  /// `sdk::ErrCerceve` for a bad frame (one over `MaksCerceveBayti` included), a read
  /// error, or `ErrCiktiKapali`.
  sdk::Sonuclu<Gelen> SonrakiCerceve(Sure sure);
  /// The next line of the plugin's standard error when there is no `StderrSatiri`
  /// callback; `sdk::ErrGirdiSonu` once the stream has ended and every line was taken.
  sdk::Sonuclu<std::string> StderrSatiri(Sure sure);
  /// How many approval requests were turned away past `MaksBekleyenOnay` or
  /// `MaksBekleyenOnayBayti` so far.
  std::uint64_t GeriCevrilenOnay() const;
  /// How many bytes the plugin has written on its standard output so far.
  std::uint64_t AlinanBayt() const;
  /// The last `Secenekler::GecmisSayisi` frames in both directions, oldest first, in
  /// the order the reader and the senders saw them; empty when the record is off.
  /// Still there once the plugin has ended, for a post-mortem:
  ///
  ///     auto [cikis, err] = k->Bekle(0s);
  ///     if (!err) for (const auto& c : k->SonCerceveler()) show(c.Yon, c.Cerceve);
  std::vector<GecmisCerceve> SonCerceveler() const;
  /// The requests the host sent (by `Iste`, `Cagir`, `Gonder` or any other call) whose
  /// reply has not been read, oldest first, each with its age; empty when the
  /// record is off. A request counts as sent once its frame is about to be written,
  /// and as answered once a reply with the same id, byte for byte, is read.
  std::vector<SurenCagri> SurenCagrilar() const;

  // --- Ending --------------------------------------------------------------------

  /// Closes the plugin's standard input: it reads the end of its input. Later sends
  /// fail with `ErrGirdiKapali`, and so does a send still waiting for its turn or for
  /// room in the pipe, at once: closing never waits for a plugin that does not read.
  /// Closing twice is not an error.
  sdk::Sorun GirdiyiKapat();
  /// Stops reading the plugin's output and closes the host's end of it, so the
  /// plugin's later writes fail. Pending requests end with `ErrCiktiKapali`. Not to be
  /// called from a callback of the reader thread.
  sdk::Sorun CiktiyiKapat();
  /// Waits at most `sure` for the process to end and returns how it ended
  /// (`ErrZamanAsimi` while it runs). Once it has ended, returns the same at once.
  /// Does not reap it: that is left to the destructor.
  sdk::Sonuclu<Cikis> Bekle(Sure sure);
  /// Sends signal `sinyal` (SIGKILL by default) to the plugin process alone, so that
  /// a plugin that handles it can end what it started in its own way. Once the plugin
  /// has ended, this does nothing.
  sdk::Sorun Oldur(int sinyal = SIGKILL);
  /// Sends signal `sinyal` (SIGKILL by default) to the plugin's whole process group:
  /// the plugin and whatever it started that has not left the group.
  sdk::Sorun GrubuOldur(int sinyal = SIGKILL);
  /// The process id.
  int Pid() const;

  struct Ic;

 private:
  ZELMUN_KONAK_GIZLI explicit Konak(std::unique_ptr<Ic> ic);  // made by Baslat only
  std::unique_ptr<Ic> ic_;
};

}  // namespace zelmun::konak
