// Internals of the host: the shared state of one plugin process and its helpers.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "kayit.h"
#include "kilit.h"
#include "okuyucu.h"
#include "zelmun/konak/konak.h"

namespace zelmun::konak {

using Saat = std::chrono::steady_clock;

/// The moment `sure` from now; a duration longer than a year counts as a year, so
/// adding it never overflows the clock.
Saat::time_point sonAn(Sure sure) noexcept;
/// Milliseconds left until `son` for poll(2), rounded up, never negative.
int kalanMs(Saat::time_point son) noexcept;
/// "konak: <islem>: <system text>".
sdk::Sorun sistemSorunu(const std::string& islem, int hata);

/// Who reads the plugin's output. The reader thread does, unless a thread waiting for
/// a reply (`Cevap::Bekle`, and so `Cagir`) reads for itself: then the reply needs no
/// hand-off from one thread to the other, which on a busy machine costs more than
/// all the rest of a round trip. Such a reader takes only replies whose whole frame
/// is in the buffer, and leaves everything else to the reader thread: a frame for a
/// callback (which thus still runs on the reader thread, in order), an unusual
/// header, a large frame, the end of the stream, an error. The reader thread, after
/// handing a reply to a waiting thread, leaves the turn alone for `dinlenmeSuresi`,
/// so that the next wait finds it free; it takes it back at once when a thread waits
/// without reading.
///
/// Shared with every reply's state, so that a `Cevap` that outlives its `Konak`
/// finds reading closed instead of a dangling pointer.
struct Sira {
  /// Set in `Baslat`, null when waiting threads may not read (a trace, raw bytes or
  /// the frame queue asked for, all of which want every frame on the reader thread).
  /// Used only while holding the turn, which the `Konak` outlives.
  Konak::Ic* ic = nullptr;

  sdk::Kilit mu;
  std::condition_variable okuyucuCv;          // the turn or a frame for the reader thread
  bool kapali GUARDED_BY(mu) = false;         // reading ends: nobody takes the turn any more
  bool alindi GUARDED_BY(mu) = false;         // a thread holds the turn
  int bekleyen GUARDED_BY(mu) = 0;            // threads waiting for a reply without reading
  bool dinleniyor GUARDED_BY(mu) = false;     // the reader thread waits on okuyucuCv
  Saat::time_point dinlenme GUARDED_BY(mu);   // the reader thread leaves the turn alone until then
  std::unique_ptr<Gelen> devir GUARDED_BY(mu);  // a frame read by a waiting thread, for the reader thread
};

/// The shared state of one reply: filled once by whoever reads it, or by the end of
/// reading, and read by every copy of its `Cevap`.
struct ZELMUN_KONAK_GIZLI Cevap::Durum {
  Durum(std::int64_t n, std::shared_ptr<Sira> s) : no(n), id(std::to_string(n)), sira(std::move(s)) {}
  /// Hands over the reply (or the error that means none will come) and wakes waiters.
  /// Only the first call counts. Returns whether a thread was waiting for it.
  bool teslim(sdk::Mesaj&& m, sdk::Sorun s);

  const std::int64_t no;  // the id as a number, the pending table's key
  const std::string id;   // the same as JSON text
  const std::shared_ptr<Sira> sira;
  sdk::Kilit mu;
  std::condition_variable cv;
  bool geldi GUARDED_BY(mu) = false;
  int bekleyen GUARDED_BY(mu) = 0;  // threads waiting, each counted in sira->bekleyen
  sdk::Mesaj mesaj GUARDED_BY(mu);
  sdk::Sorun sorun GUARDED_BY(mu);
};

/// The frame of `m` as the host sends it: "jsonrpc" "2.0", then the members in the
/// order of the fields, the raw ones (id, params, result) exactly as given once each
/// is known to be one JSON value (else `sdk::ErrJsonGecersiz`); `sdk::ErrCerceve` for
/// a body over `sdk::MaksMesaj`.
sdk::Sonuclu<std::string> cerceveYap(const sdk::Mesaj& m);

/// What approval requests answer through. It outlives the `Konak`, since a request
/// may be answered at any time: the destructor takes `ic` away, after waiting for
/// answers being written, and later answers find none.
struct OnayKanali {
  sdk::Kilit mu;
  std::condition_variable cv;  // gonderen dropped
  Konak::Ic* ic GUARDED_BY(mu) = nullptr;
  int gonderen GUARDED_BY(mu) = 0;  // answers being written through ic
  // Requests waiting for an answer, and their bytes. Only the reader thread adds,
  // so its check against the limits and its addition cannot be overtaken.
  std::atomic<std::size_t> sayi{0};
  std::atomic<std::size_t> bayt{0};
};

struct OnayIstegi::Durum {
  Durum(std::shared_ptr<OnayKanali> k, sdk::HamJSON i, std::string t, sdk::HamJSON p);
  /// An unanswered request frees its place when its last copy goes.
  ~Durum();
  /// True for the first answer only, which frees the request's place.
  bool birak();

  const std::shared_ptr<OnayKanali> kanal;
  const sdk::HamJSON id;
  const std::string tur;
  const sdk::HamJSON params;
  std::atomic<bool> cevaplandi{false};
};

/// A started child process: its id and the host's ends of its three pipes.
struct Surec {
  pid_t pid = -1;
  int pidFd = -1;  // -1 where the kernel offers no process descriptor
  int girdi = -1;  // write end of the child's stdin, non-blocking
  int cikti = -1;  // read end of the child's stdout
  int hata = -1;   // read end of the child's stderr
};

/// Waits until `son` for the reply of `d`, reading it on this thread when it can (see
/// `Sira`). `al`: move the reply out, for a caller that holds the only reference.
sdk::Sonuclu<sdk::Mesaj> cevapBekle(Cevap::Durum& d, Saat::time_point son, bool al);

/// The number a reply's raw id stands for, when it is one the host can have issued:
/// a positive integer written as the host writes it (no sign, no leading zero, no
/// fraction). -1 otherwise: no pending request has that id.
std::int64_t idNumarasi(std::string_view id) noexcept;

/// Starts `s.komut` on three new pipes; see `Konak::Baslat`.
sdk::Sonuclu<Surec> surecBaslat(const Secenekler& s);

struct ZELMUN_KONAK_GIZLI Konak::Ic {
  Secenekler secenek;  // fixed before the threads start
  Surec surec;         // pid and descriptors; the fds below are taken from it

  // --- Writing: senders take turns, one whole frame each. The turn is a flag, not
  // the lock itself, so that waiting for it has a deadline and the write happens
  // outside the lock.
  sdk::Kilit yazMu;
  std::condition_variable yazCv;            // the turn is free, or the input closed
  int girdiFd GUARDED_BY(yazMu) = -1;       // -1 once closed
  bool yaziyor GUARDED_BY(yazMu) = false;   // a sender has the turn and uses girdiFd
  bool kapandi GUARDED_BY(yazMu) = false;   // GirdiyiKapat was called
  sdk::Sorun girdiBozuk GUARDED_BY(yazMu);  // set once a frame was left half-written
  int durYazici = -1;  // eventfd: readable once the input is closed; a waiting write gives up

  // --- Reading the plugin's frames, by whoever holds the turn (see `Sira`).
  std::shared_ptr<Sira> sira = std::make_shared<Sira>();
  std::unique_ptr<sdk::Girdi> ciktiKaynagi;  // the plugin's stdout, for `okur`
  std::unique_ptr<CerceveOkuyucu> okur;      // used only by the turn's holder
  int ciktiFd = -1;      // read only by the turn's holder; closed after the reader thread was joined
  int durOkuyucu = -1;   // eventfd: readable once the reader thread is to stop
  std::thread okuyucu;   // joined under kapatMu
  sdk::Kilit kapatMu;    // stops the reader thread at most once
  std::atomic<std::uint64_t> alinan{0};

  sdk::Kilit gelenMu;
  std::condition_variable gelenCv;               // frame queued, or reading ended
  std::int64_t sonrakiId GUARDED_BY(gelenMu) = 0;  // the last id issued
  using Tablo = std::unordered_map<std::int64_t, std::shared_ptr<Cevap::Durum>>;
  Tablo bekleyen GUARDED_BY(gelenMu);
  // Nodes of answered requests, kept for the next ones: a request then costs the
  // table no allocation. At most `maksYedekDugum`.
  std::vector<Tablo::node_type> yedekDugum GUARDED_BY(gelenMu);
  std::deque<Gelen> kuyruk GUARDED_BY(gelenMu);
  bool okumaBitti GUARDED_BY(gelenMu) = false;
  sdk::Sorun okumaSonu GUARDED_BY(gelenMu);  // what ended reading

  std::unique_ptr<Kayit> kayit;  // the post-mortem record; set before the threads start, when asked for

  // --- The plugin's approval requests.
  std::shared_ptr<OnayKanali> onayKanali;  // made before the threads start
  std::atomic<std::uint64_t> geriCevrilen{0};

  // --- The plugin's standard error.
  int hataFd = -1;
  int durStderr = -1;  // eventfd, as durOkuyucu
  std::thread stderrOkuyucu;
  sdk::Kilit stderrMu;
  std::condition_variable stderrCv;
  std::deque<std::string> satirlar GUARDED_BY(stderrMu);
  std::size_t satirBayt GUARDED_BY(stderrMu) = 0;  // bytes in satirlar
  bool stderrBitti GUARDED_BY(stderrMu) = false;

  // --- The process's end. It is reaped only by the destructor, so until then its
  // pid, and its process group's id, which is the same number, name nothing else.
  sdk::Kilit surecMu;
  bool bitti GUARDED_BY(surecMu) = false;  // it has ended, and cikis says how
  Cikis cikis GUARDED_BY(surecMu);

  /// Takes the turn and writes `bayt` whole, both by `son`; traces it first, as one
  /// frame, or as the frames that end at the offsets `sonlar` when given. `yazilan`
  /// counts the bytes that went out, also on failure.
  sdk::Sorun yaz(std::string_view bayt, std::span<const std::size_t> sonlar, Saat::time_point son,
                 std::size_t& yazilan);
  /// Takes the turn and writes the frame `bayt` whole, both by `son`; traces it first.
  sdk::Sorun yaz(std::string_view bayt, Saat::time_point son);
  /// `yaz` within `secenek.yazmaSuresi`.
  sdk::Sorun yaz(std::string_view bayt);
  /// Frames and writes `m` by `son`.
  sdk::Sorun gonder(const sdk::Mesaj& m, Saat::time_point son);
  sdk::Sorun gonder(const sdk::Mesaj& m);
  /// Sends a request with the next id, written by `son`.
  sdk::Sonuclu<std::shared_ptr<Cevap::Durum>> iste(std::string_view method, std::string_view params,
                                                    Saat::time_point son);
  /// Sends the requests with the next ids, in one write, by `son`; see `IsteHepsi`.
  sdk::Sonuclu<std::vector<Cevap>> isteHepsi(std::span<const Istek> istekler, Saat::time_point son);
  /// A new request with the next id, entered in the pending table.
  std::shared_ptr<Cevap::Durum> yeniBekleyen() REQUIRES(gelenMu);
  /// Drops the pending entry of `id`, if it is still there.
  void vazgec(std::int64_t id);
  /// Takes the waiter of the reply with raw id `id` out of the pending table; null
  /// when none waits.
  std::shared_ptr<Cevap::Durum> bekleyeniAl(std::string_view id);

  /// The reader thread: frames until the output ends, fails or is stopped.
  void okuyucuDongusu();
  /// Delivers one frame: reply to its waiter, notification and request to their
  /// callbacks, and the frame to the queue. Returns whether a thread was waiting for it.
  bool dagit(Gelen&& g);
  /// An approval request: to `secenek.onay`, or turned away past the limits.
  void onayTeslim(const sdk::Mesaj& m);
  /// Sends `m` only if it can go out at once, whole: the reader thread answers this
  /// way, and must not wait for a plugin that does not read.
  void hemenGonder(const sdk::Mesaj& m);
  /// Reading has ended with `s`: every pending request and queue waiter learns it.
  /// Only the first call counts.
  void okumaBitir(sdk::Sorun s);
  /// Makes `okur` and lets waiting threads read where the options allow it; before
  /// the reader thread starts.
  void okumaHazirla();

  /// The standard-error thread: lines until the stream ends or is stopped.
  void stderrDongusu();
  void satirTeslim(std::string satir);

  /// Stops and joins the reader thread, then closes the host's end of stdout.
  void okuyucuDurdur();
  /// Whether the process has ended; sets `bitti` and `cikis` when it has. Does not reap it.
  bool bittiMi() REQUIRES(surecMu);
  /// Waits until `son` for the process to end; whether it has.
  bool bitisBekle(Saat::time_point son);
  /// Waits up to `kapanisSuresi` for the process to end, kills its group and it, and
  /// reaps it.
  void sonlandir();
};

}  // namespace zelmun::konak
