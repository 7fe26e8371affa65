// The web inspector's HTTP server: the page, its API and its live updates, behind the request checks.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <semaphore>
#include <string>

#include "web/adres.h"
#include "web/denetci.h"
#include "web/kapi.h"
#include "web/gozlem.h"
#include "web/oturum_kaydi.h"

namespace zelmun::dene::web {

class HttpSunucusu;

}  // namespace zelmun::dene::web

namespace httplib {
struct Request;
struct Response;
class ContentReader;
}  // namespace httplib

namespace zelmun::dene::web {

/// Serves on one loopback address. Every request passes `IstekDenetle` first; the
/// page and its assets come from the binary; live updates are Server-Sent Events
/// (GET /api/olaylar), each message the updates since the last as one JSON array.
///
/// Connections come through a `Kapi`: no thread reads a request until its head has
/// come whole within the door's limits, so no request without the key can hold the
/// server's threads or more than a head's worth of memory.
///
/// Threads: the door's, and its `KapiSinirlari::iplik` serving threads, at most
/// `maksAkis` of them held by live updates at once (more are refused with 503), so
/// that the others stay free for requests. A page that went away is noticed at the
/// next write: a comment line every `nabiz` while nothing changes.
class Sunucu {
 public:
  static constexpr int maksAkis = 8;
  /// The largest request body taken: a call's params may be as large as a frame.
  static constexpr std::chrono::seconds nabiz{2};
  static constexpr std::size_t maksGovde = std::size_t{8} << 20;
  /// The most events a session file sent from the page may hold.
  static constexpr std::size_t maksYuklemeOlayi = 100'000;

  /// `denetci` and `kayit` are none when the page shows a recording only: then
  /// nothing on the page can start a process.
  Sunucu(Adres adres, std::string anahtar, Gozlem& gozlem, Denetci* denetci, OturumKaydi* kayit,
         KapiSinirlari sinirlar = {});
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
  /// The session file sent as the body of `req`, read and parsed; nothing (and the
  /// response set) when it is not one. Called with the upload turn held.
  std::optional<sdk::Oturum> yuklemeOku(const httplib::Request& req, httplib::Response& res,
                                        const httplib::ContentReader& okuyucu);

  /// One session file from the page is read at a time, however many arrive at once:
  /// only one is ever held parsed. A turn, not a lock: its holder takes leaf locks.
  class YuklemeSirasi {
   public:
    explicit YuklemeSirasi(std::binary_semaphore& s) : s_(s) { s_.acquire(); }
    ~YuklemeSirasi() { s_.release(); }
    YuklemeSirasi(const YuklemeSirasi&) = delete;
    YuklemeSirasi& operator=(const YuklemeSirasi&) = delete;

   private:
    std::binary_semaphore& s_;
  };

  const Adres adres_;
  const std::string anahtar_;
  Gozlem& gozlem_;
  Denetci* const denetci_;
  OturumKaydi* const kayit_;
  sdk::Kilit acilanMu_;
  std::shared_ptr<Gozlem> acilan_ GUARDED_BY(acilanMu_);  // a recording opened on the page
  std::unique_ptr<HttpSunucusu> srv_;
  Kapi kapi_;
  int port_ = -1;
  std::atomic<bool> dur_{false};
  std::atomic<int> akis_{0};
  std::binary_semaphore yuklemeSirasi_{1};
};

}  // namespace zelmun::dene::web
