// What the web inspector knows of the plugin: a bounded window of its life, and the live updates.
#pragma once

#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base64.h"
#include "kilit.h"
#include "zelmun/konak/konak.h"
#include "zelmun/konak/parca.h"

namespace zelmun::dene::web {

using Json = nlohmann::ordered_json;
using Saat = std::chrono::steady_clock;

/// How much is kept at most, whatever the plugin does: older entries are dropped
/// first, and the frames dropped are counted.
struct Sinirlar {
  std::size_t cerceve = 2000;                       ///< frames in the window
  std::size_t cerceveBayti = std::size_t{16} << 20;  ///< their bytes, as kept
  std::size_t cerceveKesimi = 65536;                ///< bytes kept of one frame; a longer one is kept cut
  std::size_t olay = 8192;                          ///< live updates a page may be behind
  std::size_t olayBayti = std::size_t{16} << 20;     ///< their bytes
  std::size_t olayMesaji = std::size_t{1} << 20;     ///< bytes of updates sent to a page in one message
  std::size_t stderrSatiri = 2000;                  ///< stderr lines kept
  std::size_t stderrBayti = std::size_t{1} << 20;    ///< their bytes
  std::size_t cagri = 200;                          ///< calls of the page in the history
  std::size_t akis = 100;                           ///< chunk streams shown
  std::size_t akisMetni = 65536;                    ///< bytes of a stream's text shown
  std::size_t izlenen = 65536;                      ///< requests followed until their reply
  std::size_t gecikmeYontemi = 256;                 ///< methods with latency figures
  std::size_t gecikmeOrnegi = 1000;                 ///< latest replies of a method its percentiles are of
  std::size_t nokta = 600;                          ///< points of the latency plot
};

/// The state the page shows, fed by the host's threads (frames, stderr, chunks,
/// approvals) and by the inspector (calls, settings, process figures, the end), and
/// read by the server: a whole picture for a page that opens (`Durum`), then every
/// change after it as a numbered update (`OlayBekle`).
///
/// Thread-safety: every member may be called from any thread. One leaf lock guards
/// everything; nothing calls out under it (an approval is answered after letting go).
class Gozlem {
 public:
  explicit Gozlem(Sinirlar s = {}) : s_(s), parcalar_(true, {1024, 65536, std::size_t{16} << 20}) {}

  // --- From the host's callbacks.
  /// One frame in either direction and its message, as `konak::Secenekler::iz` gives them.
  void Cerceve(konak::Yon yon, std::string_view cerceve, const sdk::Mesaj* mesaj);
  /// A frame of a recording: `an` on the recording's own clock, `duvarMs` the time shown.
  void Cerceve(konak::Yon yon, std::string_view cerceve, const sdk::Mesaj* mesaj, Saat::time_point an,
               std::int64_t duvarMs);
  /// One line of the plugin's stderr, with its line feed.
  void StderrSatiri(std::string_view satir);
  /// The params of a "zelmun/parca" notification.
  void Parca(const sdk::HamJSON& params);
  /// An approval request, held until answered from the page or out of time.
  void Onay(konak::OnayIstegi o);

  // --- From the inspector.
  /// A plugin is starting (again): what belonged to the last one is forgotten but
  /// the frames and the log, and pages reload.
  void Basladi(const std::vector<std::string>& komut, int pid);
  /// The handshake's outcome, for the connection panel.
  void Tanitildi(std::string eklenti, std::int64_t protokol, std::string hata);
  /// A call made from the page was sent with `id`; its reply is matched by that id.
  void CagriGonderildi(const std::string& id, std::string method, std::string params, Saat::duration sure);
  /// A call that could not be sent.
  void CagriGonderilemedi(std::string method, std::string params, std::string hata);
  /// A ping was sent with `id`.
  void PingGonderildi(const std::string& id);
  /// Settings pushed, to be pushed again after a restart.
  void AyarGonderildi(std::string ayar);
  std::optional<std::string> SonAyar() const;
  /// The plugin process's figures from /proc.
  void SurecBilgisi(Json bilgi);
  /// The plugin has ended: the report, from the host library's record.
  void Bitti(const konak::Cikis& c, const std::vector<konak::GecmisCerceve>& son,
             const std::vector<konak::SurenCagri>& suren);
  /// The same call sent `istenen` times without waiting; `gonderilen` went out.
  void TekrarGonderildi(std::string method, std::string params, std::uint64_t istenen, std::uint64_t gonderilen,
                        std::string hata);
  /// Marks calls past their deadline, forgets approvals past the plugin's, and tells
  /// the pages the latency figures when they changed: at most once a tick, however
  /// many replies came.
  void Tik();
  /// The page shows a recording read from `dosya`, not a running plugin.
  void Kayittan(std::string dosya);
  /// A replay from the page is running, or has ended with `sonuc` (see `OynatmaJson`).
  void OynatmaBasladi(std::string dosya);
  void OynatmaBitti(Json sonuc);
  /// The automatic answer to approvals: "sor" (the page asks), "evet", "hayir", "cevapsiz".
  void OnayKipi(std::string kip);
  std::string OnayKipi() const;
  /// Answers a held approval request with "evet", "hayir" or "hata"; the error of
  /// the answer, or a text when there is no such request.
  std::string OnayCevapla(const std::string& id, const std::string& cevap, std::int64_t kod, std::string mesaj);
  /// An approval answered at once by the automatic mode.
  void OtomatikCevap(const konak::OnayIstegi& o, const std::string& cevap, const std::string& hata);

  // --- For the server.
  /// The whole picture, with "son": the number of the last update it holds.
  Json Durum() const;
  /// Updates after `son`, as a JSON array text of at most `Sinirlar::olayMesaji`
  /// bytes (the rest come with the next call), waiting up to `sure` for one. Empty
  /// when none came in time or `dur` was set (the waiter is woken by `Uyandir`).
  /// Returns "yenile" when `son` is too far behind, or the next update alone is over
  /// that size: the page loads the whole again.
  struct Olaylar {
    std::uint64_t son = 0;
    std::string veri;
    bool yenile = false;
  };
  Olaylar OlayBekle(std::uint64_t son, Saat::duration sure, const std::atomic<bool>& dur);
  /// Wakes every `OlayBekle`, to look at its `dur` again.
  void Uyandir();

 private:
  struct Cerceve_ {
    std::uint64_t no;
    Json j;
    std::size_t bayt;  // as kept
  };
  struct Gecikme {  // a method's replies
    std::uint64_t sayi = 0;
    std::deque<double> son;  // the latest, for the percentiles
    double enYavas = 0;
    std::uint64_t enYavasCerceve = 0;  // the request's frame
  };
  struct Bekleyen {  // a request sent or read, until its reply
    std::uint64_t no;
    Saat::time_point an;
    std::string method;
  };
  struct Cagri_ {
    std::uint64_t no;  // its entry in gecmis_
    Saat::time_point an;
    Saat::time_point son;
  };
  struct Akis {
    Json j;
    bool bitti = false;
  };
  struct OnayKaydi {
    konak::OnayIstegi o;
    Saat::time_point an;
  };

  void olay(Json j) REQUIRES(mu_);
  void cerceve(konak::Yon yon, std::string_view cerceve, const sdk::Mesaj* m, Saat::time_point an,
               std::int64_t duvarMs) REQUIRES(mu_);
  void gecikme(const std::string& method, double ms, std::uint64_t istekNo, std::int64_t duvarMs) REQUIRES(mu_);
  Json gecikmeJson() const REQUIRES(mu_);
  void yanit(const sdk::Mesaj& m, Json& cerceve, Saat::time_point an, std::int64_t duvarMs) REQUIRES(mu_);
  /// Fills in the call `c` from its reply's summary and tells the pages.
  void cagriBitti(const Cagri_& c, const Json& ozet) REQUIRES(mu_);
  Json* gecmiste(std::uint64_t no) REQUIRES(mu_);
  Json onayJson(const konak::OnayIstegi& o, Saat::time_point an) const;

  const Sinirlar s_;
  mutable sdk::Kilit mu_;
  std::condition_variable cv_;
  std::uint64_t sonOlay_ GUARDED_BY(mu_) = 0;
  std::deque<std::pair<std::uint64_t, std::string>> olaylar_ GUARDED_BY(mu_);
  std::size_t olayBayti_ GUARDED_BY(mu_) = 0;

  Json baglanti_ GUARDED_BY(mu_) = Json::object();
  Json surec_ GUARDED_BY(mu_) = Json::object();
  std::optional<Json> rapor_ GUARDED_BY(mu_);
  std::optional<std::string> ayar_ GUARDED_BY(mu_);
  std::string onayKipi_ GUARDED_BY(mu_) = "sor";

  std::uint64_t sonCerceve_ GUARDED_BY(mu_) = 0;
  std::deque<Cerceve_> cerceveler_ GUARDED_BY(mu_);
  std::size_t cerceveBayti_ GUARDED_BY(mu_) = 0;
  std::uint64_t dusenCerceve_ GUARDED_BY(mu_) = 0;
  std::unordered_map<std::string, Bekleyen> giden_ GUARDED_BY(mu_);  // the host's requests, by id
  std::unordered_map<std::string, Bekleyen> gelen_ GUARDED_BY(mu_);  // the plugin's requests, by id
  // Replies that came before their call was entered (the reader can be quicker than
  // the thread that sent): by id, a few only.
  std::map<std::string, Json> erken_ GUARDED_BY(mu_);

  std::deque<std::string> stderr_ GUARDED_BY(mu_);
  std::size_t stderrBayti_ GUARDED_BY(mu_) = 0;
  std::uint64_t stderrToplam_ GUARDED_BY(mu_) = 0;
  std::uint64_t stderrSatirToplam_ GUARDED_BY(mu_) = 0;

  std::uint64_t sonCagri_ GUARDED_BY(mu_) = 0;
  std::map<std::string, Cagri_> cagrilar_ GUARDED_BY(mu_);  // by id, waiting for replies
  std::deque<Json> gecmis_ GUARDED_BY(mu_);                 // every call, latest last
  std::string pingId_ GUARDED_BY(mu_);
  std::optional<double> pingMs_ GUARDED_BY(mu_);

  konak::ParcaBirlestirici parcalar_ GUARDED_BY(mu_);
  std::map<std::string, Akis> akislar_ GUARDED_BY(mu_);
  std::deque<std::string> akisSirasi_ GUARDED_BY(mu_);  // streams in the order they opened

  std::map<std::string, OnayKaydi> onaylar_ GUARDED_BY(mu_);  // by raw id

  std::map<std::string, Gecikme> gecikmeler_ GUARDED_BY(mu_);  // by method
  std::deque<Json> noktalar_ GUARDED_BY(mu_);                  // the plot's points, latest last
  std::size_t yeniNokta_ GUARDED_BY(mu_) = 0;                  // of them, not yet told the pages
  bool gecikmeDegisti_ GUARDED_BY(mu_) = false;

  std::optional<std::string> kayit_ GUARDED_BY(mu_);  // the recording shown, if one is
  Json oynatma_ GUARDED_BY(mu_);                      // the last replay from the page
};

/// `bayt` in base64, for exact bytes inside JSON text.
inline std::string Base64(std::string_view bayt) { return sdk::base64Yaz(bayt); }

}  // namespace zelmun::dene::web
