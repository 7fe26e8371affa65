// Internals of the host: the shared state of one plugin process and its helpers.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "kilit.h"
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

/// The shared state of one reply: filled once by the reader thread, or by the end of
/// reading, and read by every copy of its `Cevap`.
struct ZELMUN_KONAK_GIZLI Cevap::Durum {
  explicit Durum(std::string i) : id(std::move(i)) {}
  /// Hands over the reply (or the error that means none will come) and wakes waiters.
  /// Only the first call counts.
  void teslim(sdk::Mesaj m, sdk::Sorun s);

  const std::string id;
  sdk::Kilit mu;
  std::condition_variable cv;
  bool geldi GUARDED_BY(mu) = false;
  sdk::Mesaj mesaj GUARDED_BY(mu);
  sdk::Sorun sorun GUARDED_BY(mu);
};

/// A started child process: its id and the host's ends of its three pipes.
struct Surec {
  pid_t pid = -1;
  int pidFd = -1;  // -1 where the kernel offers no process descriptor
  int girdi = -1;  // write end of the child's stdin, non-blocking
  int cikti = -1;  // read end of the child's stdout
  int hata = -1;   // read end of the child's stderr
};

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

  // --- Reading the plugin's frames.
  int ciktiFd = -1;      // read only by the reader thread; closed after it was joined
  int durOkuyucu = -1;   // eventfd: readable once the reader thread is to stop
  std::thread okuyucu;   // joined under kapatMu
  sdk::Kilit kapatMu;    // stops the reader thread at most once
  std::atomic<std::uint64_t> alinan{0};

  sdk::Kilit gelenMu;
  std::condition_variable gelenCv;               // frame queued, or reading ended
  std::int64_t sonrakiId GUARDED_BY(gelenMu) = 0;  // the last id issued
  std::unordered_map<std::string, std::shared_ptr<Cevap::Durum>> bekleyen GUARDED_BY(gelenMu);
  std::deque<Gelen> kuyruk GUARDED_BY(gelenMu);
  bool okumaBitti GUARDED_BY(gelenMu) = false;
  sdk::Sorun okumaSonu GUARDED_BY(gelenMu);  // what ended reading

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

  /// Takes the turn and writes `bayt` whole, both by `son`; traces it first.
  sdk::Sorun yaz(std::string_view bayt, Saat::time_point son);
  /// `yaz` within `secenek.yazmaSuresi`.
  sdk::Sorun yaz(std::string_view bayt);
  /// Frames and writes `m` by `son`.
  sdk::Sorun gonder(const sdk::Mesaj& m, Saat::time_point son);
  sdk::Sorun gonder(const sdk::Mesaj& m);
  /// Sends a request with the next id, written by `son`.
  sdk::Sonuclu<Cevap> iste(std::string method, sdk::HamJSON params, Saat::time_point son);
  /// Drops the pending entry of `id`, if it is still there.
  void vazgec(const std::string& id);

  /// The reader thread: frames until the output ends, fails or is stopped.
  void okuyucuDongusu();
  /// Delivers one frame: reply to its waiter, notification and request to their
  /// callbacks, and the frame to the queue.
  void dagit(Gelen g);
  /// Reading has ended with `s`: every pending request and queue waiter learns it.
  void okumaBitir(sdk::Sorun s);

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
