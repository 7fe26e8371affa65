// The reader thread: it reads the plugin's frames, decodes them and hands each one
// to its waiter, its callback or the frame queue, and nothing else.
#include <fcntl.h>

#include "konak_ic.h"

namespace zelmun::konak {

void Konak::Ic::okumaHazirla() {
  // Non-blocking, so that a read is tried before any poll(2).
  const int bayrak = ::fcntl(ciktiFd, F_GETFL);
  if (bayrak >= 0) (void)::fcntl(ciktiFd, F_SETFL, bayrak | O_NONBLOCK);
  ciktiKaynagi = ciktiBorusuAc(ciktiFd, durOkuyucu, alinan);
  const bool bayt = secenek.HamBayt || secenek.Iz || secenek.Tutanak || gecmis;  // someone sees each frame's bytes
  okur = std::make_unique<CerceveOkuyucu>(*ciktiKaynagi, ciktiFd, bayt);
  // Waiting threads would read frames the trace, the raw bytes or the queue must see
  // on the reader thread.
  if (!bayt && !secenek.CerceveKuyrugu) sira->ic = this;
}

void Konak::Ic::okuyucuDongusu() {
  buOkuyucu = this;
  Sira& s = *sira;
  for (;;) {
    std::unique_ptr<Gelen> devir;
    {
      sdk::KilitTut lk(s.mu);
      bool dur = false;
      for (;;) {
        if (s.alindi) {  // a waiting thread reads; a frame it leaves here comes with a notify
          s.dinleniyor = true;
          (void)lk.BekleKadar(s.okuyucuCv, Saat::now() + dinlenmeSuresi);
          s.dinleniyor = false;
          continue;
        }
        if (s.devir) {
          devir = std::move(s.devir);
          break;
        }
        if (s.kapali) {
          dur = true;
          break;
        }
        if (s.bekleyen <= 0 && s.dinlenme != Saat::time_point{} && Saat::now() < s.dinlenme) {
          s.dinleniyor = true;
          (void)lk.BekleKadar(s.okuyucuCv, s.dinlenme);
          s.dinleniyor = false;
          continue;
        }
        break;
      }
      if (dur) {
        lk.Birak();
        okumaBitir(ErrCiktiKapali);  // stopped; nothing if reading had already ended
        return;
      }
      s.alindi = true;
    }
    bool bekleniyordu = false;
    if (devir) {
      bekleniyordu = dagit(std::move(*devir));
    } else {
      auto [g, e] = okur->Oku();
      if (e) {
        okumaBitir(std::move(e));
        sdk::KilitTut lk(s.mu);
        s.alindi = false;
        s.kapali = true;
        return;
      }
      if (secenek.Iz) secenek.Iz(Yon::Gelen, g.Bayt, &g.Mesaj);
      if (secenek.Tutanak) kayitGelen(g);
      if (gecmis) gecmis->Gelen(g);
      bekleniyordu = dagit(std::move(g));
    }
    sdk::KilitTut lk(s.mu);
    s.alindi = false;
    if (bekleniyordu && s.ic != nullptr) s.dinlenme = Saat::now() + dinlenmeSuresi;
  }
}

bool Konak::Ic::dagit(Gelen&& g) {
  const sdk::Mesaj& m = g.Mesaj;
  if (m.Method.empty()) {
    if (!m.Id.empty()) {  // a reply: its waiter is taken out under the lock, served after
      std::shared_ptr<Yanit::Durum> d = bekleyen.Al(m.Id);
      if (d && secenek.CerceveKuyrugu) {
        d->teslim(sdk::Mesaj(m), {});
      } else if (d) {
        return d->teslim(std::move(g.Mesaj), {});
      }
    }
  } else if (m.Id.empty()) {
    if (secenek.Bildirim) secenek.Bildirim(m);
  } else {
    if (secenek.Onay && m.Method == "onay.iste") {
      onayTeslim(m);
    } else if (secenek.Istek) {
      secenek.Istek(m);
    }
  }
  if (!secenek.CerceveKuyrugu) return false;
  {
    sdk::KilitTut lk(gelenMu);
    kuyruk.push_back(std::move(g));
  }
  gelenCv.notify_all();
  return false;
}

void Konak::Ic::okumaBitir(sdk::Sorun s) {
  {
    sdk::KilitTut lk(gelenMu);
    if (okumaBitti) return;
    okumaBitti = true;
    okumaSonu = s;
  }
  gelenCv.notify_all();
  bekleyen.Bitir(s);
}

sdk::Sonuclu<Gelen> Konak::SonrakiCerceve(Sure sure) {
  if (!ic_->secenek.CerceveKuyrugu) return {{}, sdk::Sorun::Yeni("konak: cerceve kuyrugu secilmedi")};
  const auto son = SureSonu::Sonra(sure);
  sdk::KilitTut lk(ic_->gelenMu);
  while (ic_->kuyruk.empty() && !ic_->okumaBitti) {
    if (lk.BekleKadar(ic_->gelenCv, son.An()) == std::cv_status::timeout) break;
  }
  if (!ic_->kuyruk.empty()) {
    Gelen g = std::move(ic_->kuyruk.front());
    ic_->kuyruk.pop_front();
    return {std::move(g), {}};
  }
  if (ic_->okumaBitti) return {{}, ic_->okumaSonu};
  return {{}, ErrZamanAsimi};
}

std::uint64_t Konak::AlinanBayt() const { return ic_->alinan.load(std::memory_order_relaxed); }

}  // namespace zelmun::konak
