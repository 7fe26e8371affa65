// Starting the plugin with every callback the inspector needs, and the worker that watches it.
#include "web/denetci.h"

#include <csignal>

#include "kayit.h"
#include "metinler.h"
#include "sure.h"
#include "web/surec_bilgisi.h"
#include "zelmun/sdk/sdk.h"

namespace zelmun::dene::web {

namespace {

using namespace std::chrono_literals;

// Keeps one plugin process behind the inspector and reports its life to `Gozlem`. `baslat` wires
// the host library's callbacks; those that must write to the plugin queue a task with `isle`, and
// `dongu` runs the tasks on the worker between its periodic checks. `konak_` is swapped under
// `konakMu_` while users hold a shared copy, so a restart does not free a host in use. Replays
// have a thread and a process of their own.
constexpr auto tik = 250ms;
constexpr auto surecAraligi = 1s;
constexpr auto pingAraligi = 5s;
constexpr auto oynatmaBeklemesi = 5s;  // for each step of a replay from the page


}  // namespace

// `g`, `gozlem` and `kayit` are kept by reference and must outlive this object. `Sor` sets
// nothing, which leaves the mode `Gozlem` starts with.
Denetci::Denetci(const Gorev& g, Gozlem& gozlem, OturumKaydi& kayit)
    : g_(g), gozlem_(gozlem), kayit_(kayit), zamanAsimi_(sdk::saniyeden<Saat::duration>(g.zamanAsimi)) {
  switch (g.onay) {
    case OnayKipi::Evet: gozlem_.OnayKipi("evet"); break;
    case OnayKipi::Hayir: gozlem_.OnayKipi("hayir"); break;
    case OnayKipi::Cevapsiz: gozlem_.OnayKipi("cevapsiz"); break;
    case OnayKipi::Sor: break;
  }
}

// Harmless after an explicit `Durdur`: the threads are then no longer joinable and `konak_` is
// empty.
Denetci::~Denetci() { Durdur(); }

std::shared_ptr<konak::Konak> Denetci::konak() const {
  sdk::KilitTut lk(konakMu_);
  return konak_;
}

void Denetci::isle(std::function<void()> is) {
  sdk::KilitTut lk(isMu_);
  // A task is dropped without a word when the queue is full or the worker is stopping, so callers
  // cannot count on it being run.
  if (dur_ || isler_.size() >= maksIs) return;
  isler_.push_back(std::move(is));
  isCv_.notify_one();
}

// Runs before the worker exists or on the worker itself, which is why `bitti_` needs no lock.
std::string Denetci::baslat() {
  konak::Secenekler s;
  s.Komut = g_.komut;
  s.YazmaSuresi = zamanAsimi_;
  s.KapanisSuresi = 1s;
  s.GecmisSayisi = raporCerceveSayisi;
  s.MaksBekleyenOnay = 256;
  std::string kayitHatasi;
  s.Tutanak = kayit_.Yeni(kayitHatasi);
  // A recording that cannot be opened does not stop the start; the page sees the reason among the
  // stderr lines.
  if (!s.Tutanak) gozlem_.StderrSatiri("eklenti-dene: the session is not recorded: " + kayitHatasi + "\n");
  s.Iz = [this](konak::Yon y, std::string_view c, const sdk::Mesaj* m) { gozlem_.Cerceve(y, c, m); };
  s.StderrSatiri = [this](std::string_view satir) { gozlem_.StderrSatiri(satir); };
  s.Bildirim = [this](const sdk::Mesaj& m) {
    if (m.Method == "zelmun/parca") gozlem_.Parca(m.Params);
  };
  s.Onay = [this](konak::OnayIstegi o) {
    // Read anew for each request, so a mode changed on the page applies from the next request on.
    const std::string kip = gozlem_.OnayKipi();
    if (kip == "sor") {
      gozlem_.Onay(std::move(o));
      return;
    }
    // Answered by the worker: an answer is a write, which must not hold up the reader.
    isle([this, o = std::move(o), kip] {
      const sdk::Sorun s2 = kip == "evet" ? o.Evet() : kip == "hayir" ? o.Hayir() : o.Cevapsiz();
      gozlem_.OtomatikCevap(o, kip, s2 ? s2.Error() : std::string());
    });
  };
  // Other requests of the plugin get a "no such method" error. Only the id is copied, since the
  // message is a reference that the task may outlive.
  s.Istek = [this](const sdk::Mesaj& m) {
    isle([this, id = m.Id] {
      if (auto k = konak()) {
        sdk::Mesaj y;
        y.Id = id;
        y.Error = std::make_shared<sdk::Hata>(sdk::KodIslemYok, sdk::islemYokMetni);
        (void)k->Gonder(y);
      }
    });
  };
  auto [k, err] = konak::Konak::Baslat(std::move(s));
  if (err) return err.Error();
  std::shared_ptr<konak::Konak> paylasilan(std::move(k));
  // `Basladi` empties the tables of pending requests, so it has to come before the handshake;
  // otherwise the handshake's own request could be forgotten before its reply.
  gozlem_.Basladi(g_.komut, paylasilan->Pid());
  {
    sdk::KilitTut lk(konakMu_);
    konak_ = paylasilan;
  }
  bitti_ = false;
  auto [tanitim, terr] = paylasilan->ElSikis(zamanAsimi_);
  // A differing protocol version is not treated as a failed handshake: its text is shown without
  // the "failed" prefix. Either way the plugin stays up and the start counts as done.
  if (!terr || terr == konak::ErrProtokolSurumu) {
    gozlem_.Tanitildi(tanitim.Eklenti, tanitim.Protokol, terr ? terr.Error() : std::string());
  } else {
    gozlem_.Tanitildi(tanitim.Eklenti, tanitim.Protokol, "the handshake failed: " + terr.Error());
  }
  if (const auto ayar = gozlem_.SonAyar()) (void)paylasilan->AyarGonder(*ayar);
  return {};
}

std::string Denetci::Baslat() {
  // Stored first because `baslat` takes the settings to push from `SonAyar`.
  if (g_.ayar) gozlem_.AyarGonderildi(*g_.ayar);  // pushed after the handshake, and after each restart
  if (std::string hata = baslat(); !hata.empty()) return hata;
  isci_ = std::thread([this] { dongu(); });
  return {};
}

std::string Denetci::Cagir(const std::string& method, const std::string& params, Saat::duration sure) {
  auto k = konak();
  if (!k) return "no plugin is running";
  auto [c, err] = k->Iste(method, params, sure);
  if (err) {
    gozlem_.CagriGonderilemedi(method, params, err.Error());
    return err.Error();
  }
  // The reply may already have come on the reader's side; `Gozlem` holds such an early reply until
  // this call claims it.
  gozlem_.CagriGonderildi(c.Id(), method, params, sure);
  return {};
}

void Denetci::Tekrarla(const std::string& method, const std::string& params, Saat::duration sure, std::uint64_t n) {
  isle([this, method, params, sure, n] {
    auto k = konak();
    if (!k) return gozlem_.TekrarGonderildi(method, params, n, 0, "no plugin is running");
    // In batches: one write for many frames. At most `maksPartiUcusta` batches wait
    // for replies at once: the host library keeps each call in flight, so a plugin
    // slower than the sending must not grow the tool's memory with N.
    constexpr std::uint64_t parti = 1000;
    constexpr std::size_t maksPartiUcusta = 8;
    // One set of copies serves each batch, the last through a shorter span: 2500 calls go out as
    // 1000, 1000 and 500.
    const std::vector<konak::Istek> istekler(std::min(n, parti), konak::Istek{method, params});
    std::deque<konak::Yanit> sonlar;  // the last call of each batch in flight
    std::uint64_t gonderilen = 0;
    while (gonderilen < n) {
      // With 8 batches out, the last call of the oldest one is waited for, which keeps about 8000
      // calls in flight at most.
      if (sonlar.size() >= maksPartiUcusta) {
        (void)sonlar.front().Bekle(sure);  // a reply that does not come only ends the wait
        sonlar.pop_front();
      }
      const std::size_t bu = static_cast<std::size_t>(std::min(n - gonderilen, parti));
      auto [c, err] = k->IsteHepsi(std::span(istekler.data(), bu), sure);
      // Added before the error is looked at, so calls returned along with an error still count in
      // what the page is told.
      gonderilen += c.size();
      if (err) return gozlem_.TekrarGonderildi(method, params, n, gonderilen, err.Error());
      sonlar.push_back(std::move(c.back()));
    }
    gozlem_.TekrarGonderildi(method, params, n, gonderilen, {});
  });
}

bool Denetci::Oynat(sdk::Oturum oturum, std::string dosya) {
  // The exchange lets a single caller through, even when two pages ask at the same moment.
  if (oynatiyor_.exchange(true)) return false;
  gozlem_.OynatmaBasladi(dosya);
  sdk::KilitTut lk(oynatMu_);
  // Assigning to a thread that is still joinable would terminate the program.
  if (oynatan_.joinable()) oynatan_.join();  // the last one, ended already
  oynatan_ = std::thread([this, oturum = std::move(oturum)] {
    sdk::OynatmaSecenekleri s;
    s.Sure = oynatmaBeklemesi;
    std::string hata;
    const auto r = OturumuOynat(oturum, g_.komut, s, nullptr, nullptr, hata);
    Json j = {{"farklar", Json::array()}};
    if (!r) {
      j["hata"] = "cannot start the plugin: " + hata;
    } else {
      for (const sdk::Fark& f : r->Farklar) {
        j["farklar"].push_back({{"konu", f.Konu}, {"kayitli", f.Tutanak}, {"yeni", f.Yeni}, {"yollar", f.Yollar}});
      }
    }
    gozlem_.OynatmaBitti(std::move(j));
    // Cleared after the result is stored, so the next replay's start cannot be overwritten by this
    // one's end.
    oynatiyor_ = false;
  });
  return true;
}

std::string Denetci::AyarGonder(const std::string& ayar) {
  auto k = konak();
  if (!k) return "no plugin is running";
  if (sdk::Sorun s = k->AyarGonder(ayar)) return s.Error();
  // Recorded only once sent, because a restart pushes the recorded settings again.
  gozlem_.AyarGonderildi(ayar);
  return {};
}

void Denetci::YenidenBaslat() {
  isle([this] {
    std::shared_ptr<konak::Konak> eski;
    {
      sdk::KilitTut lk(konakMu_);
      // While `konak_` is empty, calls and settings from the page are answered with "no plugin is
      // running".
      eski.swap(konak_);
    }
    // The old plugin ends before the new one starts: their frames never mix.
    if (eski) {
      (void)eski->GirdiyiKapat();
      // An error here means no exit was seen within the second, and the whole process group is
      // killed.
      if (eski->Bekle(1s).Sorun) (void)eski->GrubuOldur(SIGKILL);
      eski.reset();
    }
    if (std::string hata = baslat(); !hata.empty()) gozlem_.Tanitildi("", 0, "cannot start the plugin: " + hata);
  });
}

void Denetci::bittiMi(konak::Konak& k) {
  // `baslat` clears the flag, so each start gets one report.
  if (bitti_) return;
  auto [cikis, err] = k.Bekle(0s);
  if (err) return;
  bitti_ = true;
  // Every line the plugin wrote goes through the callback before the report is made.
  (void)k.StderrSatiri(1s);
  gozlem_.Bitti(cikis, k.SonCerceveler(), k.SurenCagrilar());
}

void Denetci::dongu() {
  auto sonSurec = Saat::time_point{};
  auto sonPing = Saat::time_point{};  // the first ping at once
  for (;;) {
    std::deque<std::function<void()>> isler;
    {
      sdk::KilitTut lk(isMu_);
      // A new task ends the wait early. An idle or spurious wake merely makes for an earlier turn
      // of the loop.
      if (isler_.empty() && !dur_) (void)lk.BekleKadar(isCv_, Saat::now() + tik);
      if (dur_) return;
      // Taken out in one go so that the tasks run unlocked and the host's callbacks can keep
      // queueing.
      isler.swap(isler_);
    }
    for (auto& is : isler) is();
    // Runs even without a plugin, so waiting calls and approvals still reach their deadlines.
    gozlem_.Tik();
    auto k = konak();
    if (!k) continue;
    // Comes before the checks below so that a plugin just found ended is neither measured nor
    // pinged.
    bittiMi(*k);
    const auto simdi = Saat::now();
    if (!bitti_ && simdi - sonSurec >= surecAraligi) {
      sonSurec = simdi;
      if (const auto b = SurecBilgisiOku(k->Pid())) {
        gozlem_.SurecBilgisi({{"rss", b->rssBayt}, {"cpu", b->cpuSaniye}, {"thread", b->thread},
                              {"dosya", b->acikDosya}, {"cikti", k->AlinanBayt()}});
      }
    }
    if (!bitti_ && simdi - sonPing >= pingAraligi) {
      sonPing = simdi;
      // The reply is not waited for; `Gozlem` recognises it by the id.
      auto [c, err] = k->Iste("zelmun/ping", "", 1s);
      if (!err) gozlem_.PingGonderildi(c.Id());
    }
  }
}

void Denetci::Durdur() {
  {
    sdk::KilitTut lk(isMu_);
    dur_ = true;
    isCv_.notify_all();
  }
  // The worker goes first: a restart still running there could otherwise put a new plugin into
  // `konak_` after it was emptied below.
  if (isci_.joinable()) isci_.join();
  {
    sdk::KilitTut lk(oynatMu_);
    if (oynatan_.joinable()) oynatan_.join();
  }
  std::shared_ptr<konak::Konak> k;
  {
    sdk::KilitTut lk(konakMu_);
    k.swap(konak_);
  }
  if (!k) return;
  (void)k->GirdiyiKapat();
  if (k->Bekle(2s).Sorun) (void)k->GrubuOldur(SIGKILL);
}

}  // namespace zelmun::dene::web
