// The web inspector's HTTP server: the page, its API and its live updates, behind the request checks.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <string>

#include "web/adres.h"
#include "web/denetci.h"
#include "web/gozlem.h"
#include "web/oturum_kaydi.h"

namespace httplib {
class Server;
}

namespace zelmun::dene::web {

/// Serves on one loopback address. Every request passes `IstekDenetle` first; the
/// page and its assets come from the binary; live updates are Server-Sent Events
/// (GET /api/olaylar), each message the updates since the last as one JSON array.
///
/// Threads: the server's own pool, at most `maksAkis` of them held by live updates
/// at once (more are refused with 503), so that the others stay free for requests.
/// A page that went away is noticed at the next write: a comment line every
/// `nabiz` while nothing changes.
class Sunucu {
 public:
  static constexpr int maksAkis = 8;
  /// The largest request body taken: a call's params may be as large as a frame.
  static constexpr std::chrono::seconds nabiz{2};
  static constexpr std::size_t maksGovde = std::size_t{8} << 20;

  /// `denetci` and `kayit` are none when the page shows a recording only: then
  /// nothing on the page can start a process.
  Sunucu(Adres adres, std::string anahtar, Gozlem& gozlem, Denetci* denetci, OturumKaydi* kayit);
  ~Sunucu();
  Sunucu(const Sunucu&) = delete;
  Sunucu& operator=(const Sunucu&) = delete;

  /// Binds the address; the port bound (the free one chosen for port 0), or -1.
  int Bagla();
  /// Serves until `Durdur`; returns false when serving failed.
  bool Calistir();
  /// Whether `Calistir` serves already: before it does, `Durdur` would not stop it.
  bool Hazir() const;
  /// Stops serving and ends the live updates; any thread.
  void Durdur();
  /// The address to open: "http://127.0.0.1:PORT/?anahtar=KEY".
  std::string Adresi() const;

 private:
  void yollar();
  void oturumYollari();

  const Adres adres_;
  const std::string anahtar_;
  Gozlem& gozlem_;
  Denetci* const denetci_;
  OturumKaydi* const kayit_;
  sdk::Kilit acilanMu_;
  std::shared_ptr<Gozlem> acilan_ GUARDED_BY(acilanMu_);  // a recording opened on the page
  std::unique_ptr<httplib::Server> srv_;
  int port_ = -1;
  std::atomic<bool> dur_{false};
  std::atomic<int> akis_{0};
};

}  // namespace zelmun::dene::web
