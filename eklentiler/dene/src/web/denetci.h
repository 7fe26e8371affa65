// The plugin behind the web inspector: started, watched, called, restarted.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "gorev.h"
#include "kilit.h"
#include "web/gozlem.h"
#include "web/oturum_kaydi.h"
#include "zelmun/konak/konak.h"

namespace zelmun::dene::web {

/// Runs one plugin at a time for the inspector and feeds `Gozlem` with its life.
///
/// A worker thread of its own does what must not run on the host's threads or wait
/// in a request of the page: answering approvals automatically and other requests
/// of the plugin, pinging every few seconds, reading /proc, noticing the end and
/// making its report, restarting. The server's threads call `Cagir`, `AyarGonder`,
/// `OnayCevapla` and `YenidenBaslat` at any time.
class Denetci {
 public:
  /// How many frames the host library keeps for the report on the plugin's end.
  static constexpr std::size_t raporCerceveSayisi = 20;
  /// Tasks for the worker waiting at once; more are dropped: the plugin can queue
  /// them (approvals answered automatically, other requests) faster than they run.
  static constexpr std::size_t maksIs = 1024;

  /// The most calls one repeat sends.
  static constexpr std::uint64_t maksTekrar = 1000000;

  /// Every start of the plugin is recorded through `kayit`.
  Denetci(const Gorev& g, Gozlem& gozlem, OturumKaydi& kayit);
  ~Denetci();
  Denetci(const Denetci&) = delete;
  Denetci& operator=(const Denetci&) = delete;

  /// Starts the plugin, shakes hands and pushes the settings of the command line;
  /// then the worker. An error text when the plugin could not be started.
  std::string Baslat();
  /// Sends a call from the page, written within `sure`, whose reply is then waited
  /// for up to `sure` as well. An error text when it could not be sent.
  std::string Cagir(const std::string& method, const std::string& params, Saat::duration sure);
  /// Sends the same call `n` times without waiting for each reply, in batches with a
  /// few batches in flight at most, on the worker; the page sees one entry for them
  /// all and their replies' latencies.
  void Tekrarla(const std::string& method, const std::string& params, Saat::duration sure, std::uint64_t n);
  /// Replays `oturum` (read from `dosya`) against a new process of the plugin's
  /// command, leaving the running one alone, and gives the pages the differences.
  /// False when a replay is running already.
  bool Oynat(sdk::Oturum oturum, std::string dosya);
  /// Pushes settings; an error text when they could not be sent.
  std::string AyarGonder(const std::string& ayar);
  /// Ends the plugin and starts the same command again, with the last settings
  /// pushed again; done by the worker.
  void YenidenBaslat();
  /// Ends the worker and the plugin: its input closed, a moment to exit, then killed.
  void Durdur();

 private:
  std::shared_ptr<konak::Konak> konak() const;
  std::string baslat();  // on the calling thread: the first start, then the worker's
  void isle(std::function<void()> is);
  void dongu();
  void bittiMi(konak::Konak& k);

  const Gorev& g_;
  Gozlem& gozlem_;
  OturumKaydi& kayit_;
  const Saat::duration zamanAsimi_;

  mutable sdk::Kilit konakMu_;
  std::shared_ptr<konak::Konak> konak_ GUARDED_BY(konakMu_);
  bool bitti_ = false;  // the worker's: the end of this plugin was reported

  sdk::Kilit isMu_;
  std::condition_variable isCv_;
  std::deque<std::function<void()>> isler_ GUARDED_BY(isMu_);
  bool dur_ GUARDED_BY(isMu_) = false;
  std::thread isci_;

  sdk::Kilit oynatMu_;
  std::thread oynatan_ GUARDED_BY(oynatMu_);
  std::atomic<bool> oynatiyor_{false};
};

}  // namespace zelmun::dene::web
