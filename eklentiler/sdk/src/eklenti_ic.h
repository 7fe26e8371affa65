// What the plugin object keeps out of its public header: the response queue, the
// task record, and a door for the library's own tests and tools.
#pragma once

#include <condition_variable>
#include <mutex>
#include <optional>

#include "cerceve_ic.h"
#include "zelmun/sdk/sdk.h"

namespace zelmun::sdk {

/// Number of worker slots of every plugin object.
inline constexpr std::int64_t varsayilanHavuz = 4;
/// Deadline of an approval request.
inline constexpr std::chrono::nanoseconds onayZamanAsimi = std::chrono::seconds(60);
/// Bytes of diagnostic lines one plugin object may write in its life.
inline constexpr std::int64_t gunlukButcesi = 65536;

/// One accepted request on its way to a worker.
struct ZELMUN_SDK_GIZLI Eklenti::Gorev {
  Mesaj m;
  const Isleyici* isl;
};

/// The answer to one request of the plugin: holds at most one message. The reader
/// loop puts the message in without ever blocking (the entry was taken out of
/// `bekleyen` first, so nobody else can reach this queue to fill it); the requester
/// waits for it or for the end of its context, whichever comes first.
class ZELMUN_SDK_GIZLI Eklenti::YanitKuyrugu final : public Uyandirici {
 public:
  void Koy(Mesaj m) {
    {
      std::lock_guard lk(mu_);
      if (m_) return;  // capacity 1: a second message is dropped
      m_ = std::move(m);
    }
    cv_.notify_all();
  }

  void Uyan() override {
    {
      std::lock_guard lk(mu_);
      uyandi_ = true;
    }
    cv_.notify_all();
  }

  /// The message, or nothing when `ctx` ended first. When both have happened, the
  /// message is taken.
  std::optional<Mesaj> Al(const Baglam& ctx) {
    const std::optional<Baglam::Saat::time_point> son = ctx.SonAn();
    std::unique_lock lk(mu_);
    for (;;) {
      if (m_) return std::move(m_);
      if (uyandi_) return std::nullopt;
      if (son) {
        if (cv_.wait_until(lk, *son) == std::cv_status::timeout && !m_) return std::nullopt;
      } else {
        cv_.wait(lk);
      }
    }
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::optional<Mesaj> m_;  // guarded by mu_
  bool uyandi_ = false;     // guarded by mu_
};

/// The library's internals, reached by its tests, fuzz targets and tools only.
struct EklentiIc {
  static Sonuclu<HamJSON> istekGonder(Eklenti& e, const Baglam& ctx, std::string_view metot,
                                      const nlohmann::json& params) {
    return e.istekGonder(ctx, metot, params);
  }
  static Sonuclu<bool> onayIste(Cagri& c, std::chrono::nanoseconds sure, std::string_view tur);
  static std::size_t bekleyenSayisi(Eklenti& e) {
    std::lock_guard lk(e.istekMu);
    return e.bekleyen.size();
  }
  static HamJSON ayarOku(const Eklenti& e) { return e.ayarOku(); }
  /// Handler tasks counted and not yet finished: queued and running alike.
  static std::int64_t gorevSayisi(const Eklenti& e) { return e.bekle.load(); }
  static void ayarAyarla(Eklenti& e, const HamJSON& p) { e.ayarAyarla(p); }
  static Cagri cagri(Eklenti& e) { return Cagri(e); }
  static void cikti(Eklenti& e, Cikti& out) { e.out = &out; }
  static void cevapYonlendir(Eklenti& e, Mesaj m) { e.cevapYonlendir(std::move(m)); }
  static void yanitla(Eklenti& e, const HamJSON& id, const Sonuc& v) { e.yanitla(id, v, nullptr); }
};

}  // namespace zelmun::sdk
