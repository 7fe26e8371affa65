// Replaying the host's side of a recorded session against a plugin.
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <map>
#include <set>

#include "cerceve_ic.h"
#include "json.h"
#include "kilit.h"
#include "metinler.h"
#include "oturum_ic.h"
#include "zelmun/sdk/cozucu.h"
#include "zelmun/sdk/sdk.h"

namespace zelmun::sdk {
namespace {

using Saat = std::chrono::steady_clock;

// What the plugin may have written that the replay has not looked at yet. The
// replay takes it as fast as it comes, so this is reached only by a plugin that
// floods it while the replay waits on a slow send.
constexpr std::size_t maksBekleyenBayt = std::size_t{256} << 20;

// One frame of the host, sent on its own: a request, a notification, anything
// that is not an answer to the plugin.
struct Adim {
  std::string bayt;
  std::string ad;                  // what it is, for people: the method, or "bir cerceve"
  std::vector<std::string> once;  // recorded request ids whose replies came before it
};

// One request of the plugin in the recording, and how it was answered.
struct KayitliIstek {
  std::optional<std::string> cevap;  // the answer frame; none when it was left unanswered
  std::string id;
};

// Replaces the top-level "id" of a frame's body by `id`, every other byte kept; the
// frame rebuilt by the library's writer when no such member can be found.
std::string idDegistir(std::string_view cerceve, const Mesaj& m, const std::string& id) {
  CerceveCozucu z;
  if (const CerceveCozucu::Sonuc s = z.Coz(cerceve); s.Hal == CerceveCozucu::Hal::Tam) {
    const std::string_view govde = s.Govde;
    const char* p = govde.data();
    const char* son = p + govde.size();
    auto bosluk = [&p, son] {
      while (p != son && (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r')) ++p;
    };
    bosluk();
    if (p != son && *p == '{') {
      ++p;
      for (;;) {
        bosluk();
        const char* ad = p;
        const char* adSon = json::degerAtla(p, son, 1);
        if (!adSon) break;
        p = adSon;
        bosluk();
        if (p == son || *p != ':') break;
        ++p;
        bosluk();
        const char* deger = p;
        const char* degerSon = json::degerAtla(p, son);
        if (!degerSon) break;
        if (std::string_view(ad, static_cast<std::size_t>(adSon - ad)) == "\"id\"") {
          std::string g(govde.data(), deger);
          g += id;
          g.append(degerSon, son);
          return std::string(baslikAdi) + std::to_string(g.size()) + std::string(baslikBitisi) + g;
        }
        p = degerSon;
        bosluk();
        if (p == son || *p != ',') break;
        ++p;
      }
    }
  }
  Mesaj y = m;
  y.Id = id;
  auto [c, err] = Cercevele(y);
  return err ? std::string() : c;
}

std::string saniye(std::chrono::nanoseconds s) {
  char b[32];
  std::snprintf(b, sizeof b, "%g", std::chrono::duration<double>(s).count());
  return b;
}

}  // namespace

struct ZELMUN_SDK_GIZLI OturumOynatici::Ic {
  Ic(Oturum k, OynatmaSecenekleri s) : kayitli(std::move(k)), secenek(std::move(s)) {}

  void plan();
  // Takes what the plugin did, until `son`; false when nothing came by then or its
  // output has ended and everything was taken.
  bool isle(OynatmaKanali& k, Saat::time_point son);
  void gonder(OynatmaKanali& k, std::string_view bayt);
  void yeniOlay(OturumOlayi o) { yeni.Olaylar.push_back(std::move(o)); }
  std::int64_t simdi() const {
    return std::chrono::duration_cast<std::chrono::microseconds>(Saat::now() - bas).count();
  }

  const Oturum kayitli;
  const OynatmaSecenekleri secenek;
  const Saat::time_point bas = Saat::now();

  // The plan, made from the recording.
  std::vector<Adim> adimlar;
  std::vector<KayitliIstek> istekler;
  oturum::Eslestirici eslestirici;
  std::set<std::string> yanitliKayit;  // recorded request ids that had a reply

  // Touched by the replaying thread only.
  Oturum yeni;
  std::set<std::string> gelenYanitlar;  // ids the new run's replies carried
  std::vector<Fark> notlar;             // why the replay stopped, if it did
  bool bitti = false;                   // the plugin's output has ended and was all taken

  // Fed by the connection.
  Kilit mu;
  std::condition_variable cv;
  std::deque<OturumOlayi> kuyruk GUARDED_BY(mu);
  std::size_t kuyrukBayt GUARDED_BY(mu) = 0;
  std::size_t dusen GUARDED_BY(mu) = 0;  // events dropped past maksBekleyenBayt
  bool ciktiBitti GUARDED_BY(mu) = false;

  void koy(OturumOlayi o) {
    {
      KilitTut lk(mu);
      if (ciktiBitti) return;
      if (kuyrukBayt + o.Bayt.size() > maksBekleyenBayt) {
        ++dusen;
        return;
      }
      o.T = simdi();
      kuyrukBayt += o.Bayt.size();
      kuyruk.push_back(std::move(o));
    }
    cv.notify_all();
  }
};

void OturumOynatici::Ic::plan() {
  std::vector<std::string> yanitli;  // in the order the replies came
  std::size_t verilen = 0;           // of those, how many a step already waits for
  std::map<std::string, std::size_t> eklentiIdleri;  // the plugin's request id -> its last request
  std::set<std::string> istenen;
  for (const OturumOlayi& e : kayitli.Olaylar) {
    if (e.Olay != "cerceve") continue;
    const auto m = oturum::cerceveCoz(e.Bayt);
    if (!e.Giden) {
      if (!m) continue;
      if (m->Method.empty() && !m->Id.empty() && istenen.count(m->Id) && yanitliKayit.insert(m->Id).second) {
        yanitli.push_back(m->Id);
      } else if (!m->Method.empty() && !m->Id.empty()) {
        eklentiIdleri[m->Id] = istekler.size();
        istekler.push_back({std::nullopt, m->Id});
        eslestirici.ekle(m->Method, oturum::turu(m->Params));
      }
      continue;
    }
    if (m && m->Method.empty() && !m->Id.empty()) {  // an answer to the plugin: sent when its request comes
      const auto it = eklentiIdleri.find(m->Id);
      if (it != eklentiIdleri.end() && !istekler[it->second].cevap) {
        istekler[it->second].cevap = e.Bayt;
        continue;
      }
    }
    Adim a;
    a.bayt = e.Bayt;
    a.ad = m && !m->Method.empty() ? "\"" + m->Method + "\"" : "bir cerceve";
    if (m && !m->Method.empty() && !m->Id.empty()) istenen.insert(m->Id);
    a.once.assign(yanitli.begin() + static_cast<std::ptrdiff_t>(verilen), yanitli.end());
    verilen = yanitli.size();
    adimlar.push_back(std::move(a));
  }
}

void OturumOynatici::Ic::gonder(OynatmaKanali& k, std::string_view bayt) {
  OturumOlayi o;
  o.T = simdi();
  o.Olay = "cerceve";
  o.Giden = true;
  o.Bayt = bayt;
  yeniOlay(std::move(o));
  if (Sorun s = k.Gonder(bayt)) {
    notlar.push_back({"oynatma bir cerceve gonderemedi", {}, s.Error(), {}});
  }
}

bool OturumOynatici::Ic::isle(OynatmaKanali& k, Saat::time_point son) {
  OturumOlayi o;
  {
    KilitTut lk(mu);
    while (kuyruk.empty() && !ciktiBitti) {
      if (lk.BekleKadar(cv, son) == std::cv_status::timeout && kuyruk.empty()) return false;
    }
    if (kuyruk.empty()) {
      bitti = true;
      return false;
    }
    o = std::move(kuyruk.front());
    kuyruk.pop_front();
    kuyrukBayt -= o.Bayt.size();
  }
  if (o.Olay == "cerceve") {
    if (const auto m = oturum::cerceveCoz(o.Bayt)) {
      if (m->Method.empty() && !m->Id.empty()) {
        gelenYanitlar.insert(m->Id);
      } else if (!m->Method.empty() && !m->Id.empty()) {
        const auto j = eslestirici.eslestir(m->Method, oturum::turu(m->Params));
        yeniOlay(std::move(o));
        if (!j) {
          Mesaj y;
          y.Id = m->Id;
          y.Error = std::make_shared<const Hata>(KodIslemYok, islemYokMetni);
          auto [c, err] = Cercevele(y);
          if (!err) gonder(k, c);
        } else if (const auto& cevap = istekler[*j].cevap) {
          const std::string c = istekler[*j].id == m->Id ? *cevap : idDegistir(*cevap, *oturum::cerceveCoz(*cevap), m->Id);
          if (!c.empty()) gonder(k, c);
        }
        return true;
      }
    }
  }
  yeniOlay(std::move(o));
  return true;
}

OturumOynatici::OturumOynatici(Oturum kayitli, OynatmaSecenekleri s)
    : ic_(std::make_unique<Ic>(std::move(kayitli), std::move(s))) {
  ic_->plan();
}

OturumOynatici::~OturumOynatici() = default;

void OturumOynatici::Gelen(std::string_view cerceve) {
  OturumOlayi o;
  o.Olay = "cerceve";
  o.Bayt = cerceve;
  ic_->koy(std::move(o));
}

void OturumOynatici::Stderr(std::string_view satir) {
  OturumOlayi o;
  o.Olay = "stderr";
  o.Bayt = satir;
  ic_->koy(std::move(o));
}

void OturumOynatici::CiktiBitti(Sorun) {
  {
    KilitTut lk(ic_->mu);
    ic_->ciktiBitti = true;
  }
  ic_->cv.notify_all();
}

OynatmaSonucu OturumOynatici::Calistir(OynatmaKanali& k) {
  Ic& ic = *ic_;
  ic.yeni.Baslik = ic.kayitli.Baslik;
  const auto sure = ic.secenek.Sure;
  bool durdu = false;
  std::vector<std::string> beklenen;  // ids whose replies the next step waits for
  std::string sonGonderilen = "baslangic";
  for (const Adim& a : ic.adimlar) {
    beklenen.insert(beklenen.end(), a.once.begin(), a.once.end());
    auto son = Saat::now() + sure;
    // The host of the recording had these replies before it sent this frame.
    while (!durdu) {
      std::erase_if(beklenen, [&ic](const std::string& id) { return ic.gelenYanitlar.count(id) > 0; });
      if (beklenen.empty()) break;
      if (ic.isle(k, son)) {
        son = Saat::now() + sure;
      } else {
        durdu = true;
        ic.notlar.push_back({"oynatma " + sonGonderilen + " sonrasinda durdu", {},
                             ic.bitti ? "yanit beklenirken eklentinin ciktisi bitti"
                                      : saniye(sure) + " s icinde yanit gelmedi",
                             {}});
      }
    }
    if (durdu) break;
    ic.gonder(k, a.bayt);
    sonGonderilen = a.ad;
  }
  // The replies the recording had, to the requests that went out.
  if (!durdu) {
    std::set<std::string> kalan;
    for (const OturumOlayi& e : ic.yeni.Olaylar) {
      if (!e.Giden) continue;
      const auto m = oturum::cerceveCoz(e.Bayt);
      if (m && !m->Method.empty() && ic.yanitliKayit.count(m->Id)) kalan.insert(m->Id);
    }
    auto son = Saat::now() + sure;
    for (;;) {
      std::erase_if(kalan, [&ic](const std::string& id) { return ic.gelenYanitlar.count(id) > 0; });
      if (kalan.empty()) break;
      if (ic.isle(k, son)) {
        son = Saat::now() + sure;
      } else {
        ic.notlar.push_back({"oynatma yanit beklerken bitti", {},
                             ic.bitti ? "eklentinin ciktisi bitti" : saniye(sure) + " s icinde yanit gelmedi", {}});
        break;
      }
    }
  }
  // Then the end: whatever the plugin still writes, and how it ends.
  k.GirdiyiKapat();
  const auto son = Saat::now() + sure;
  while (ic.isle(k, son)) {
  }
  if (auto c = k.Cikis(Saat::now() + sure)) {
    c->T = ic.simdi();
    ic.yeniOlay(std::move(*c));
  }
  OynatmaSonucu r;
  r.Farklar = OturumKarsilastir(ic.kayitli, ic.yeni, ic.secenek);
  r.Farklar.insert(r.Farklar.begin(), ic.notlar.begin(), ic.notlar.end());
  {
    KilitTut lk(ic.mu);
    if (ic.dusen > 0) {
      r.Farklar.push_back({"oynatma eklentinin " + std::to_string(ic.dusen) + " olayini atti", {},
                           "karsilastirilmayi bekleyenler " + std::to_string(maksBekleyenBayt >> 20) + " MiB sinirini asti", {}});
    }
  }
  r.Yeni = std::move(ic.yeni);
  return r;
}

}  // namespace zelmun::sdk
