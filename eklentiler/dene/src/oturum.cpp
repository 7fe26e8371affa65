// The session: handshake, settings, pings and calls against one plugin, and its end.
#include "oturum.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>

#include "girinti.h"
#include "okuma.h"
#include "olcum.h"
#include "onay.h"
#include "parca.h"
#include "sure.h"
#include "zelmun/konak/konak.h"
#include "zelmun/sdk/sdk.h"

namespace zelmun::dene {
namespace {

using namespace std::chrono_literals;
using Saat = std::chrono::steady_clock;
using Json = nlohmann::ordered_json;  // for the tool's own output: members in the order written

// How long a plugin that is not known to be broken has to end once its input is
// closed, at most; it may still be finishing calls the tool gave up on.
constexpr Sure cikisSuresi = 10s;
// The same for a plugin that already failed: only long enough to learn how it ended.
constexpr Sure bozukCikisSuresi = 1s;


std::string saniyeMetni(double s) {
  char b[32];
  std::snprintf(b, sizeof b, "%g", s);
  return b;
}

std::string tirnakli(const std::string& s) { return '"' + s + '"'; }

// Why the plugin's output ended, for people.
std::string okumaSonuMetni(const sdk::Sorun& s) {
  if (s == sdk::ErrGirdiSonu) return "the plugin closed its output";
  if (s == sdk::ErrBeklenmedikSon) return "the plugin's output ended in the middle of a frame";
  if (s == sdk::ErrCerceve) return "the plugin wrote a bad frame (" + s.Error() + ")";
  return s.Error();
}

std::string komutAdi(const std::string& yol) {
  const auto p = yol.find_last_of('/');
  return p == std::string::npos ? yol : yol.substr(p + 1);
}

class Kosu {
 public:
  Kosu(const Gorev& g, Ekran& e)
      : g_(g), ekran_(e), zamanAsimi_(sdk::saniyeden<Sure>(g.zamanAsimi)), parcalar_(e, g.parcalar), onay_(e, g.onay) {}
  ~Kosu() { kapat(); }
  Kosu(const Kosu&) = delete;
  Kosu& operator=(const Kosu&) = delete;

  int Calistir() {
    if (!baslat()) return durum_;
    if (elSikis() && ayarGonder() && pingle()) cagir();
    bitir();
    return durum_;
  }

 private:
  void durum(int d) { durum_ = std::max(durum_, d); }

  bool baslat();
  bool elSikis();
  bool ayarGonder();
  bool pingle();
  void cagir();
  void bitir();
  void kapat();

  /// Sends a request, written by `son`; a failure is reported and stops the run.
  std::optional<konak::Yanit> gonder(const std::string& ad, const std::string& params, Saat::time_point son);
  /// Waits until `son` for the reply, error replies included; a missing reply is
  /// reported and stops the run.
  std::optional<sdk::Mesaj> bekle(const std::string& ad, const konak::Yanit& c, Saat::time_point son);
  /// No reply to `ad` came (`err`: a time-out or the end of reading): says so and
  /// marks the session broken.
  void cevapYok(const std::string& ad, const sdk::Sorun& err);
  /// Shows the reply to a call: its result on stdout, or its error on stderr.
  void sonucGoster(const std::string& ad, const sdk::Mesaj& m, std::optional<Sure> sure);
  void hataYaniti(const std::string& ad, const sdk::Hata& h);
  void sonucYaz(const sdk::HamJSON& sonuc);
  void jsonYaz(const Json& j);
  void yapilmayanlar(std::size_t ilk);

  const Gorev& g_;
  Ekran& ekran_;
  const Sure zamanAsimi_;
  // Before konak_: the host's callbacks reach them until the host is gone.
  Parcalar parcalar_;
  Onaylayici onay_;
  std::unique_ptr<konak::Konak> konak_;

  int durum_ = Tamam;
  bool bozuk_ = false;  // the run is stopped: nothing more is sent
};

bool Kosu::baslat() {
  konak::Secenekler s;
  s.Komut = g_.komut;
  s.Tutanak = g_.kayit;
  // Sends with no call of their own (settings, answers to the plugin) get as long.
  s.YazmaSuresi = zamanAsimi_;
  s.Bildirim = [this](const sdk::Mesaj& m) {
    if (m.Method == "zelmun/parca") {
      parcalar_.Al(m.Params);
    } else {
      ekran_.Not("notification " + tirnakli(Kisalt(m.Method)) + " from the plugin: " +
                 (m.Params.empty() ? std::string("(no params)") : m.Params));
    }
  };
  s.Istek = [this](const sdk::Mesaj& m) { onay_.Istek(m); };
  s.Onay = [this](konak::OnayIstegi o) { onay_.Onay(std::move(o)); };
  // Lines are shown as they come, on the host's own thread: none waits in a queue.
  s.StderrSatiri = [this, onek = "[" + komutAdi(g_.komut.front()) + "] "](std::string_view satir) {
    while (!satir.empty() && (satir.back() == '\n' || satir.back() == '\r')) satir.remove_suffix(1);
    ekran_.Satir(onek + std::string(satir));
  };
  if (g_.iz) s.Iz = [this](konak::Yon y, std::string_view c, const sdk::Mesaj*) { ekran_.Iz(y, c); };
  auto [k, err] = konak::Konak::Baslat(std::move(s));
  if (err) {
    ekran_.Not("cannot start the plugin: " + err.Error());
    durum(Baslatilamadi);
    return false;
  }
  konak_ = std::move(k);
  onay_.Baslat(*konak_);
  return true;
}

std::optional<konak::Yanit> Kosu::gonder(const std::string& ad, const std::string& params, Saat::time_point son) {
  auto [c, err] = konak_->Iste(ad, params, std::max<Sure>(son - Saat::now(), Sure::zero()));
  if (!err) return c;
  bozuk_ = true;
  if (err == konak::ErrZamanAsimi) {
    ekran_.Not("no reply to " + tirnakli(ad) + " within " + saniyeMetni(g_.zamanAsimi) +
               " s (--zaman-asimi): the plugin did not read the request");
    durum(ZamanAsimiDurumu);
  } else {
    ekran_.Not("cannot send " + tirnakli(ad) + ": " + okumaSonuMetni(err));
    durum(Bozuldu);
  }
  return std::nullopt;
}

std::optional<sdk::Mesaj> Kosu::bekle(const std::string& ad, const konak::Yanit& c, Saat::time_point son) {
  auto [m, err] = c.Bekle(std::max<Sure>(son - Saat::now(), Sure::zero()));
  if (!err) return m;
  cevapYok(ad, err);
  return std::nullopt;
}

void Kosu::cevapYok(const std::string& ad, const sdk::Sorun& err) {
  bozuk_ = true;
  if (err == konak::ErrZamanAsimi) {
    ekran_.Not("no reply to " + tirnakli(ad) + " within " + saniyeMetni(g_.zamanAsimi) + " s (--zaman-asimi)");
    durum(ZamanAsimiDurumu);
  } else {
    ekran_.Not("no reply to " + tirnakli(ad) + ": " + okumaSonuMetni(err));
    durum(Bozuldu);
  }
}

void Kosu::hataYaniti(const std::string& ad, const sdk::Hata& h) {
  ekran_.Not(tirnakli(ad) + " failed: error " + std::to_string(h.Kod) + ": " + h.Mesaj);
}

bool Kosu::elSikis() {
  const std::string ad = "zelmun/merhaba";
  const auto son = Saat::now() + zamanAsimi_;
  auto c = gonder(ad, {}, son);
  if (!c) return false;
  auto m = bekle(ad, *c, son);
  if (!m) return false;
  if (m->Error || m->Result.empty()) {
    if (m->Error) hataYaniti(ad, *m->Error);
    ekran_.Not("the handshake failed: the plugin did not answer \"zelmun/merhaba\" with a result");
    durum(Bozuldu);
    bozuk_ = true;
    return false;
  }
  // The library reads the reply; a reply it does not understand is still shown as
  // far as it goes, and the session goes on with a warning.
  auto [tanitim, err] = konak::TanitimOku(*m);
  if (!err || err == konak::ErrProtokolSurumu) {
    ekran_.Not("plugin " + Kisalt(tirnakli(tanitim.Eklenti)) + ", protocol " + std::to_string(tanitim.Protokol));
    if (err) {
      ekran_.Not("warning: this tool speaks protocol " + std::to_string(sdk::ProtokolSurumu) +
                 " and the plugin speaks " + std::to_string(tanitim.Protokol) + "; replies may not mean what they seem");
    }
    return true;
  }
  const Tanitim t = TanitimOku(m->Result);
  ekran_.Not("plugin " + Kisalt(t.isim) + ", protocol " + Kisalt(t.surum));
  if (!t.ikiMi) {
    ekran_.Not("warning: this tool speaks protocol " + std::to_string(sdk::ProtokolSurumu) + " and the plugin " +
               (t.surum == "(none)" ? "named no version: its handshake reply was " + Kisalt(m->Result)
                                    : "speaks " + Kisalt(t.surum)) +
               "; replies may not mean what they seem");
  }
  return true;
}

bool Kosu::ayarGonder() {
  if (!g_.ayar) return true;
  if (sdk::Sorun s = konak_->AyarGonder(*g_.ayar)) {
    if (s == konak::ErrZamanAsimi) {
      ekran_.Not("cannot send \"zelmun/ayar\": the plugin did not read it within " + saniyeMetni(g_.zamanAsimi) +
                 " s (--zaman-asimi)");
      durum(ZamanAsimiDurumu);
    } else {
      ekran_.Not("cannot send \"zelmun/ayar\": " + okumaSonuMetni(s));
      durum(Bozuldu);
    }
    bozuk_ = true;
    return false;
  }
  return true;
}

bool Kosu::pingle() {
  if (g_.ping <= 0) return true;
  const std::string ad = "zelmun/ping";
  std::vector<Sure> sureler;
  sureler.reserve(static_cast<std::size_t>(g_.ping));
  for (int i = 0; i < g_.ping; ++i) {
    auto [sure, err] = konak_->Ping(zamanAsimi_);
    if (const auto h = err.HataMi()) {
      hataYaniti(ad, *h);
      durum(HataYaniti);
      break;
    }
    if (err) {
      cevapYok(ad, err);
      return false;
    }
    sureler.push_back(sure);
  }
  if (sureler.empty()) return true;
  const GecikmeOzeti o = Ozetle(std::move(sureler));
  jsonYaz(Json{{"ping",
                {{"adet", o.adet},
                 {"min_ms", Milisaniye(o.enAz)},
                 {"medyan_ms", Milisaniye(o.medyan)},
                 {"p99_ms", Milisaniye(o.p99)}}}});
  return true;
}

void Kosu::cagir() {
  const auto& is = g_.islemler;
  if (!g_.paralel) {
    for (std::size_t i = 0; i < is.size(); ++i) {
      const auto t0 = Saat::now();
      auto c = gonder(is[i].ad, is[i].params, t0 + zamanAsimi_);
      std::optional<sdk::Mesaj> m;
      if (c) m = bekle(is[i].ad, *c, t0 + zamanAsimi_);
      if (!m) {
        yapilmayanlar(i + 1);
        return;
      }
      sonucGoster(is[i].ad, *m, Saat::now() - t0);
    }
    return;
  }
  // All out first; each call then has its own deadline from the start of its own
  // sending. How long each took is not shown: replies are waited for in order, not
  // as they come.
  struct Giden {
    const Islem* islem;
    konak::Yanit cevap;
    Saat::time_point son;
  };
  std::vector<Giden> gidenler;
  for (const Islem& i : is) {
    const auto t0 = Saat::now();
    auto c = gonder(i.ad, i.params, t0 + zamanAsimi_);
    if (!c) break;
    gidenler.push_back({&i, *c, t0 + zamanAsimi_});
  }
  yapilmayanlar(gidenler.size() + (gidenler.size() < is.size() ? 1 : 0));
  for (const Giden& gi : gidenler) {
    if (auto m = bekle(gi.islem->ad, gi.cevap, gi.son)) sonucGoster(gi.islem->ad, *m, std::nullopt);
  }
}

void Kosu::yapilmayanlar(std::size_t ilk) {
  const auto& is = g_.islemler;
  if (ilk >= is.size()) return;
  std::string adlar;
  for (std::size_t i = ilk; i < is.size(); ++i) adlar += (adlar.empty() ? "" : ", ") + tirnakli(is[i].ad);
  ekran_.Not("not called: " + adlar);
}

void Kosu::sonucGoster(const std::string& ad, const sdk::Mesaj& m, std::optional<Sure> sure) {
  if (m.Error) {
    hataYaniti(ad, *m.Error);
    durum(HataYaniti);
    return;
  }
  if (m.Result.empty()) {
    ekran_.Not(tirnakli(ad) + " was answered with neither a result nor an error");
    durum(Bozuldu);
    return;
  }
  ekran_.Not(tirnakli(ad) + " answered" + (sure ? " in " + SureMetni(*sure) : std::string()));
  sonucYaz(m.Result);
}

void Kosu::sonucYaz(const sdk::HamJSON& sonuc) {
  // Off a terminal the bytes go out as they came, for another program to read.
  ekran_.Sonuc(g_.ham || !ekran_.CiktiTerminal() ? sonuc : Girintile(sonuc));
}

void Kosu::jsonYaz(const Json& j) {
  const int girinti = !g_.ham && ekran_.CiktiTerminal() ? 2 : -1;
  ekran_.Sonuc(j.dump(girinti, ' ', false, Json::error_handler_t::replace));
}

void Kosu::bitir() {
  // Closing the input also cuts short an answer stuck on a plugin that does not read.
  onay_.DurIste();
  (void)konak_->GirdiyiKapat();
  onay_.Durdur();
  const Sure sure = bozuk_ ? bozukCikisSuresi : std::min(zamanAsimi_, cikisSuresi);
  auto [cikis, err] = konak_->Bekle(sure);
  if (err) {
    if (!bozuk_) {
      ekran_.Not("the plugin did not exit within " + saniyeMetni(std::chrono::duration<double>(sure).count()) +
                 " s of its input being closed; killing it");
      durum(Bozuldu);
    }
    (void)konak_->Oldur(SIGKILL);
    (void)konak_->Bekle(5s);
  }
  // Lines the plugin wrote before it ended come before the verdict on its end: with
  // the callback set, this returns once every line went through it.
  (void)konak_->StderrSatiri(1s);
  if (!err && cikis.Sinyal != 0) {
    const char* ad = ::strsignal(cikis.Sinyal);
    ekran_.Not("the plugin was killed by signal " + std::to_string(cikis.Sinyal) + (ad ? std::string(" (") + ad + ")" : ""));
    durum(Bozuldu);
  } else if (!err && cikis.Kod != 0) {
    ekran_.Not("the plugin exited with status " + std::to_string(cikis.Kod));
    durum(Bozuldu);
  }
  // A stream left unfinished is a promise of the plugin's broken: it announced chunks
  // that never came.
  if (parcalar_.Bitir()) durum(Bozuldu);
  konak_.reset();
}

void Kosu::kapat() {
  onay_.DurIste();
  if (konak_) (void)konak_->GirdiyiKapat();
  onay_.Durdur();
  konak_.reset();
}

}  // namespace

int Calistir(const Gorev& g, Ekran& ekran) {
  Kosu o(g, ekran);
  return o.Calistir();
}

}  // namespace zelmun::dene
