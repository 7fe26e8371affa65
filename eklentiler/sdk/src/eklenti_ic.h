// The plugin object's state and machinery, kept out of its public header: the
// locks, the tables, the response queue and the task record, and a door for the
// library's own tests and tools.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>

#include "cerceve_ic.h"
#include "kilit.h"
#include "zelmun/sdk/sdk.h"

namespace zelmun::sdk {

/// Fixes the heap's thresholds for large frames (see bellek.cpp), once per process,
/// unless the program turned that off with `BellekIadesi`. Called by `Calistir`.
void yiginPolitikasiKur() noexcept;

/// The answer to one request of the plugin: holds at most one message. The reader
/// loop puts the message in without ever blocking (the entry was taken out of
/// `bekleyen` first, so nobody else can reach this queue to fill it); the requester
/// waits for it or for the end of its context, whichever comes first.
class ZELMUN_SDK_GIZLI YanitKuyrugu final : public Uyandirici {
 public:
  void Koy(Mesaj m) {
    {
      KilitTut lk(mu_);
      if (m_) return;  // capacity 1: a second message is dropped
      m_ = std::move(m);
    }
    cv_.notify_all();
  }

  void Uyan() override {
    {
      KilitTut lk(mu_);
      uyandi_ = true;
    }
    cv_.notify_all();
  }

  /// The message, or nothing when `ctx` ended first. When both have happened, the
  /// message is taken.
  std::optional<Mesaj> Al(const Baglam& ctx) {
    const std::optional<Baglam::Saat::time_point> son = ctx.SonAn();
    KilitTut lk(mu_);
    for (;;) {
      if (m_) return std::move(m_);
      if (uyandi_) return std::nullopt;
      if (son) {
        if (lk.BekleKadar(cv_, *son) == std::cv_status::timeout && !m_) return std::nullopt;
      } else {
        lk.Bekle(cv_);
      }
    }
  }

 private:
  Kilit mu_;
  std::condition_variable cv_;
  std::optional<Mesaj> m_ GUARDED_BY(mu_);
  bool uyandi_ GUARDED_BY(mu_) = false;
};

/// Everything an `Eklenti` holds. Handlers reach it through their `Cagri`.
struct ZELMUN_SDK_GIZLI Eklenti::Ic {
  /// One accepted request on its way to a slot.
  struct Gorev {
    Mesaj m;
    const Isleyici* isl = nullptr;
  };

  explicit Ic(std::string adi) : ad(std::move(adi)) {}

  static Ic& Of(Eklenti& e) noexcept { return *e.ic_; }
  static Ic& Of(Cagri& c) noexcept { return *c.eklenti_.ic_; }
  Cagri cagri(Eklenti& e) const noexcept { return Cagri(e); }

  Sorun calistir(Eklenti& e, Girdi& in, Cikti& cikti);
  void calistirIsleyici(Eklenti& e, Gorev& g);
  /// The frame of the reply to `id`: `hata` when given, else the result `v`, else
  /// the error "sonuc kodlanamadi"; nothing when `id` is empty or not even that fits.
  std::optional<HazirCerceve> yanitHazirla(const HamJSON& id, const Sonuc& v, const Hata* hata);
  void yanitla(const HamJSON& id, const Sonuc& v, std::shared_ptr<const Hata> hata);
  void yanitlaHazir(const HamJSON& id, std::string_view sonuc);
  Sorun yaz(const Mesaj& m);
  Sorun yazBayt(std::string_view cerceve);
  void ayarAyarla(const HamJSON& p);
  HamJSON ayarOku() const;
  void cevapYonlendir(Mesaj m);
  Sonuclu<HamJSON> istekGonder(const Baglam& ctx, std::string_view metot, const nlohmann::json& params);
  // The same with params already written as JSON text.
  Sonuclu<HamJSON> hamIstekGonder(const Baglam& ctx, std::string_view metot, HamJSON params);
  // `ayrinti`, when not null, is sent as the request's "ayrinti".
  Sonuclu<bool> onayIste(Cagri& c, std::chrono::nanoseconds sure, std::string_view tur,
                         const nlohmann::json* ayrinti = nullptr);
  void vazgec(const std::string& id);
  void gunlukYaz(std::string_view bicim, std::span<const BicimArg> args);

  const std::string ad;
  const std::int64_t havuz = varsayilanHavuz;
  std::map<std::string, Isleyici, std::less<>> isleyiciler;  // filled before Calistir, then only read

  Kilit yazMu;
  Cikti* out GUARDED_BY(yazMu) = nullptr;  // set by Calistir before any task exists

  mutable PaylasimliKilit ayarMu;
  HamJSON ayar GUARDED_BY(ayarMu);

  Kilit istekMu;
  std::int64_t sonrakiId GUARDED_BY(istekMu) = 0;
  std::map<std::string, std::shared_ptr<YanitKuyrugu>, std::less<>> bekleyen GUARDED_BY(istekMu);

  std::atomic<std::int64_t> bekle{0};  // handler tasks queued or running

  Kilit gunlukMu;
  std::int64_t gunlukKullanilan GUARDED_BY(gunlukMu) = 0;
  bool gunlukAsildi GUARDED_BY(gunlukMu) = false;

  // Set only by the test harness (`Deneme`), which runs a plugin in its own process:
  // a plugin never sees anything but the defaults. The harness shortens the approval
  // wait so that an unanswered request does not hold a test for a minute, and takes
  // the log lines instead of fd 2. The sink receives each whole line, LF included,
  // with `gunlukMu` held, after the budget has let it through.
  std::atomic<std::chrono::nanoseconds> onaySuresi{onayZamanAsimi};
  std::function<void(std::string_view)> gunlukHedefi GUARDED_BY(gunlukMu);
};

/// What the test harness changes in a plugin object while it runs it, for as long
/// as the guard lives: log lines go to `hedef` instead of fd 2, and approval
/// requests wait `onay`. Ended only once every handler has: a thread outside the
/// run that logs afterwards writes to standard error again.
class ZELMUN_SDK_GIZLI DenemeAyari {
 public:
  DenemeAyari(Eklenti::Ic& e, std::function<void(std::string_view)> hedef, std::chrono::nanoseconds onay)
      : e_(e), eskiSure_(e.onaySuresi.exchange(onay)) {
    KilitTut lk(e_.gunlukMu);
    eskiHedef_ = std::exchange(e_.gunlukHedefi, std::move(hedef));
  }
  ~DenemeAyari() {
    {
      KilitTut lk(e_.gunlukMu);
      e_.gunlukHedefi = std::move(eskiHedef_);
    }
    e_.onaySuresi.store(eskiSure_);
  }
  DenemeAyari(const DenemeAyari&) = delete;
  DenemeAyari& operator=(const DenemeAyari&) = delete;

 private:
  Eklenti::Ic& e_;
  std::function<void(std::string_view)> eskiHedef_;
  const std::chrono::nanoseconds eskiSure_;
};

/// The library's internals, reached by its tests, fuzz targets and tools only.
struct EklentiIc {
  static Sonuclu<HamJSON> istekGonder(Eklenti& e, const Baglam& ctx, std::string_view metot,
                                      const nlohmann::json& params) {
    return Eklenti::Ic::Of(e).istekGonder(ctx, metot, params);
  }
  static Sonuclu<bool> onayIste(Cagri& c, std::chrono::nanoseconds sure, std::string_view tur) {
    return Eklenti::Ic::Of(c).onayIste(c, sure, tur);
  }
  static std::size_t bekleyenSayisi(Eklenti& e) {
    Eklenti::Ic& ic = Eklenti::Ic::Of(e);
    KilitTut lk(ic.istekMu);
    return ic.bekleyen.size();
  }
  static HamJSON ayarOku(Eklenti& e) { return Eklenti::Ic::Of(e).ayarOku(); }
  /// Handler tasks counted and not yet finished: queued and running alike.
  static std::int64_t gorevSayisi(Eklenti& e) { return Eklenti::Ic::Of(e).bekle.load(); }
  static void ayarAyarla(Eklenti& e, const HamJSON& p) { Eklenti::Ic::Of(e).ayarAyarla(p); }
  static Cagri cagri(Eklenti& e) { return Eklenti::Ic::Of(e).cagri(e); }
  static void cikti(Eklenti& e, Cikti& out) {
    Eklenti::Ic& ic = Eklenti::Ic::Of(e);
    KilitTut lk(ic.yazMu);
    ic.out = &out;
  }
  static void cevapYonlendir(Eklenti& e, Mesaj m) { Eklenti::Ic::Of(e).cevapYonlendir(std::move(m)); }
  static void yanitla(Eklenti& e, const HamJSON& id, const Sonuc& v) { Eklenti::Ic::Of(e).yanitla(id, v, nullptr); }
};

}  // namespace zelmun::sdk
