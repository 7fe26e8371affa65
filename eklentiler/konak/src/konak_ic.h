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
#include <vector>

#include "bekleyen.h"
#include "gecmis.h"
#include "kilit.h"
#include "okuyucu.h"
#include "satir_kuyrugu.h"
#include "sistem.h"
#include "sure_sonu.h"
#include "zelmun/konak/konak.h"
#include "zelmun/sdk/cozucu.h"

namespace zelmun::konak {

/// The message of a frame about to be sent, read from its bytes the first time an
/// observer asks for it, and only then: each frame is decoded at most once, and not
/// at all when no observer needs more than its bytes.
class GidenMesaj {
 public:
  explicit GidenMesaj(std::string_view cerceve) : cerceve_(cerceve) {}
  /// Null when the bytes hold no message (sent raw on purpose).
  const sdk::Mesaj* Al() {
    if (!okundu_) {
      okundu_ = true;
      var_ = !sdk::CerceveCoz(cerceve_, m_);
    }
    return var_ ? &m_ : nullptr;
  }

 private:
  std::string_view cerceve_;
  sdk::Mesaj m_;
  bool okundu_ = false;
  bool var_ = false;
};

/// What the plugin's standard-error lines that no callback takes may cost the host
/// while they wait (see `SatirKuyrugu::yuk`); lines past it are dropped.
inline constexpr std::size_t maksBekleyenSatir = std::size_t{8} << 20;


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
  Durum(std::shared_ptr<OnayKanali> k, sdk::HamJSON i, std::string t, sdk::HamJSON p, nlohmann::json a);
  /// An unanswered request frees its place when its last copy goes.
  ~Durum();
  /// True for the first answer only, which frees the request's place.
  bool birak();

  const std::shared_ptr<OnayKanali> kanal;
  const sdk::HamJSON id;
  const std::string tur;
  const sdk::HamJSON params;
  const nlohmann::json ayrinti;  // null when the params have none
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
sdk::Sonuclu<sdk::Mesaj> yanitBekle(Yanit::Durum& d, SureSonu son, bool al);


/// Starts `s.Komut` on three new pipes; see `Konak::Baslat`.
sdk::Sonuclu<Surec> surecBaslat(const Secenekler& s);

/// The `Konak` whose reader thread this is; null on every other thread.
inline thread_local const Konak::Ic* buOkuyucu = nullptr;

/// What recording a session keeps besides the writer: which reply is the handshake's.
struct KayitDurumu {
  sdk::Kilit mu;
  std::string elsikisId GUARDED_BY(mu);  // the id of the handshake request sent
  std::atomic<bool> elsikisBekleniyor{false};
  std::atomic<bool> elsikisGoruldu{false};
  std::atomic<bool> cikisYazildi{false};
};

/// Records the answer `cevap` ("evet", "hayir", "hata", "cevapsiz") to `d`.
void kayitOnay(const std::shared_ptr<OnayKanali>& k, const OnayIstegi::Durum& d, std::string_view cevap);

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
  // Frames sent on the reader thread that could not go out at once, oldest first,
  // for the sending thread to write: the reader thread never waits for the plugin to
  // read. Senders on other threads let them go first.
  struct Sirada {
    std::string bayt;
    std::vector<std::size_t> sonlar;  // the frames' ends, for the trace; empty for one
    SureSonu son;
  };
  std::deque<Sirada> gidenKuyruk GUARDED_BY(yazMu);
  std::size_t gidenKuyrukBayt GUARDED_BY(yazMu) = 0;  // bytes in gidenKuyruk and being written from it
  std::thread gonderici GUARDED_BY(yazMu);  // started with the first frame queued

  // --- Reading the plugin's frames, by whoever holds the turn (see `Sira`).
  std::shared_ptr<Sira> sira = std::make_shared<Sira>();
  std::unique_ptr<sdk::Girdi> ciktiKaynagi;  // the plugin's stdout, for `okur`
  std::unique_ptr<CerceveOkuyucu> okur;      // used only by the turn's holder
  int ciktiFd = -1;      // read only by the turn's holder; closed after the reader thread was joined
  int durOkuyucu = -1;   // eventfd: readable once the reader thread is to stop
  std::thread okuyucu;   // joined under kapatMu
  sdk::Kilit kapatMu;    // stops the reader thread at most once
  std::atomic<std::uint64_t> alinan{0};

  BekleyenTablo bekleyen{sira};  // requests sent and not yet answered

  sdk::Kilit gelenMu;
  std::condition_variable gelenCv;  // frame queued, or reading ended
  std::deque<Gelen> kuyruk GUARDED_BY(gelenMu);
  bool okumaBitti GUARDED_BY(gelenMu) = false;
  sdk::Sorun okumaSonu GUARDED_BY(gelenMu);  // what ended reading

  std::unique_ptr<Gecmis> gecmis;  // the post-mortem record; set before the threads start, when asked for

  // --- The plugin's approval requests.
  std::shared_ptr<OnayKanali> onayKanali;  // made before the threads start
  std::atomic<std::uint64_t> geriCevrilen{0};

  // --- The plugin's standard error.
  int hataFd = -1;
  int durStderr = -1;  // eventfd, as durOkuyucu
  std::thread stderrOkuyucu;
  SatirKuyrugu satirlar{maksBekleyenSatir};  // lines no callback takes

  // --- The process's end. It is reaped only by the destructor, so until then its
  // pid, and its process group's id, which is the same number, name nothing else.
  sdk::Kilit surecMu;
  bool bitti GUARDED_BY(surecMu) = false;  // it has ended, and cikis says how
  Cikis cikis GUARDED_BY(surecMu);

  /// Takes the turn and writes `bayt` whole, both by `son`; traces it first, as one
  /// frame, or as the frames that end at the offsets `sonlar` when given. `yazilan`
  /// counts the bytes that went out, also on failure.
  sdk::Sorun yaz(std::string_view bayt, std::span<const std::size_t> sonlar, SureSonu son,
                 std::size_t& yazilan);
  /// Takes the turn and writes the frame `bayt` whole, both by `son`; traces it first.
  sdk::Sorun yaz(std::string_view bayt, SureSonu son);
  /// `yaz` within `secenek.YazmaSuresi`.
  sdk::Sorun yaz(std::string_view bayt);
  /// Frames and writes `m` by `son`.
  sdk::Sorun gonder(const sdk::Mesaj& m, SureSonu son);
  sdk::Sorun gonder(const sdk::Mesaj& m);
  /// Sends a request with the next id, written by `son`.
  sdk::Sonuclu<std::shared_ptr<Yanit::Durum>> iste(std::string_view method, std::string_view params,
                                                    SureSonu son);
  /// Sends the requests with the next ids, in one write, by `son`; see `IsteHepsi`.
  sdk::Sonuclu<std::vector<Yanit>> isteHepsi(std::span<const Istek> istekler, SureSonu son);

  /// The reader thread: frames until the output ends, fails or is stopped.
  void okuyucuDongusu();
  /// Delivers one frame: reply to its waiter, notification and request to their
  /// callbacks, and the frame to the queue. Returns whether a thread was waiting for it.
  bool dagit(Gelen&& g);
  /// An approval request: to `secenek.Onay`, or turned away past the limits.
  void onayTeslim(const sdk::Mesaj& m);
  /// Sends `m` only if it can go out at once, whole: the reader thread answers this
  /// way, and must not wait for a plugin that does not read.
  void hemenGonder(const sdk::Mesaj& m);
  /// Writes `bayt`, at most PIPE_BUF bytes, which a pipe takes whole or not at all,
  /// if the turn is free, nothing is queued, and the pipe has room now: whether it
  /// did, or the error that ends writing. Never waits. `sonlar` as for `yaz`.
  sdk::Sonuclu<bool> hemenYaz(std::string_view bayt, std::span<const std::size_t> sonlar);
  /// A send on the reader thread: out at once when it can go, else queued for the
  /// sending thread within `secenek.MaksBekleyenGidenBayti`.
  sdk::Sorun sirayaKoy(std::string_view bayt, std::span<const std::size_t> sonlar, SureSonu son);
  /// The sending thread: writes the queued frames, in order, until the input closes.
  void gondericiDongusu();
  /// Hands `bayt`, as one frame or as the frames that end at `sonlar`, to the trace,
  /// the session record and the history, each that is asked for.
  void izle(std::string_view bayt, std::span<const std::size_t> sonlar);
  // A write failed after part of a frame went out: whatever came next would be read
  // as its rest, so every later send fails with this (the first cause kept).
  void yarimKaldi(const sdk::Sorun& neden) REQUIRES(yazMu);
  // The pending table refuses new requests once the reading has ended. A caller who
  // closed the input learns that first, whichever the reader thread saw first: once
  // the input is closed the plugin may end at once, and its end would otherwise race
  // the error the caller can expect.
  sdk::Sorun gonderilemez(sdk::Sorun s) EXCLUDES(yazMu);
  /// Whether this is the reader thread.
  bool okuyucuIcinde() const noexcept { return buOkuyucu == this; }
  /// Reading has ended with `s`: every pending request and queue waiter learns it.
  /// Only the first call counts.
  void okumaBitir(sdk::Sorun s);
  /// Makes `okur` and lets waiting threads read where the options allow it; before
  /// the reader thread starts.
  void okumaHazirla();

  /// The standard-error thread: lines until the stream ends or is stopped.
  void stderrDongusu();
  void satirTeslim(std::string satir);

  // --- Recording (`secenek.Tutanak`), in kayit.cpp.
  KayitDurumu kayitDurumu;
  void kayitGiden(std::string_view cerceve, GidenMesaj& m);
  void kayitGelen(const Gelen& g);
  void kayitBasladi();
  /// How the process ended, once; `olduruldu`: killed by the destructor.
  void kayitCikis(bool olduruldu);

  /// Stops and joins the reader thread, then closes the host's end of stdout.
  void okuyucuDurdur();
  /// Whether the process has ended; sets `bitti` and `cikis` when it has. Does not reap it.
  bool bittiMi() REQUIRES(surecMu);
  /// Waits until `son` for the process to end; whether it has.
  bool bitisBekle(SureSonu son);
  /// Waits up to `kapanisSuresi` for the process to end, kills its group and it, and
  /// reaps it.
  void sonlandir();
};

}  // namespace zelmun::konak
