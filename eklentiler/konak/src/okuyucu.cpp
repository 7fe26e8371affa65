// Reading the plugin's frames on the reader thread and delivering each one.
#include "okuyucu.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "konak_ic.h"

namespace zelmun::konak {

namespace {

// The plugin's stdout, non-blocking. A read is tried first: data is usually there
// already, and a poll(2) in front would cost a system call for nothing. With nothing
// there it waits in poll(2) together with the stop descriptor, so the thread can be
// stopped without closing a descriptor under its feet.
class ciktiBorusu final : public sdk::Girdi {
 public:
  ciktiBorusu(int fd, int dur, std::atomic<std::uint64_t>& alinan) : fd_(fd), dur_(dur), alinan_(alinan) {}

  sdk::Sonuclu<std::size_t> Oku(std::span<char> hedef) override {
    for (;;) {
      const ssize_t n = ::read(fd_, hedef.data(), hedef.size());
      if (n >= 0) {
        alinan_.fetch_add(static_cast<std::uint64_t>(n), std::memory_order_relaxed);
        return {static_cast<std::size_t>(n), {}};
      }
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) return {0, sistemSorunu("read", errno)};
      pollfd p[2] = {{fd_, POLLIN, 0}, {dur_, POLLIN, 0}};
      if (::poll(p, 2, -1) < 0 && errno != EINTR) return {0, sistemSorunu("poll", errno)};
      if (p[1].revents != 0) return {0, ErrCiktiKapali};
    }
  }

 private:
  int fd_;
  int dur_;
  std::atomic<std::uint64_t>& alinan_;
};

}  // namespace

CerceveOkuyucu::CerceveOkuyucu(sdk::Girdi& kaynak, int fd, bool yakala)
    : kaynak_(kaynak), fd_(fd), yakala_(yakala), tampon_(new char[boyut]) {}

sdk::Sonuclu<std::size_t> CerceveOkuyucu::doldur() {
  if (bas_ == son_) {
    bas_ = son_ = 0;
  } else if (son_ == boyut) {  // the start of a frame at the end: make room behind it
    std::memmove(tampon_.get(), tampon_.get() + bas_, son_ - bas_);
    son_ -= bas_;
    bas_ = 0;
  }
  auto r = kaynak_.Oku({tampon_.get() + son_, boyut - son_});
  son_ += r.deger;
  return r;
}

long CerceveOkuyucu::Ekle() noexcept {
  if (bas_ == son_) {
    bas_ = son_ = 0;
  } else if (son_ == boyut) {
    std::memmove(tampon_.get(), tampon_.get() + bas_, son_ - bas_);
    son_ -= bas_;
    bas_ = 0;
  }
  const ssize_t n = ::read(fd_, tampon_.get() + son_, boyut - son_);
  if (n > 0) son_ += static_cast<std::size_t>(n);
  return n;
}

CerceveOkuyucu::Hal CerceveOkuyucu::Siradaki() const noexcept {
  sdk::CerceveCozucu c = cozucu_;  // a look ahead: the real one moves on in `Oku`
  const auto s = c.Coz({tampon_.get() + bas_, son_ - bas_});
  if (s.hal == sdk::CerceveCozucu::Hal::Tam) return Hal::tam;
  if (s.hal == sdk::CerceveCozucu::Hal::Bozuk) return Hal::baska;
  // Room to complete it: the header read and its body fitting behind it, or a
  // header still coming into a buffer not yet full.
  const std::int64_t govde = c.GovdeBoyu();
  if (govde >= 0) return s.kullanilan + static_cast<std::size_t>(govde) <= boyut ? Hal::eksik : Hal::baska;
  return son_ - bas_ < boyut ? Hal::eksik : Hal::baska;
}

sdk::Sonuclu<Gelen> CerceveOkuyucu::Oku() {
  for (;;) {
    const std::string_view eldeki(tampon_.get() + bas_, son_ - bas_);
    const sdk::CerceveCozucu::Sonuc s = cozucu_.Coz(eldeki);
    if (s.hal == sdk::CerceveCozucu::Hal::Bozuk) return {{}, s.sorun};
    // Counted before more is read: a frame never takes a byte past its limit.
    if (kullanilan_ + s.kullanilan > MaksCerceveBayti) return {{}, sdk::ErrCerceve};
    if (yakala_) kayit_.append(eldeki.substr(0, s.kullanilan));
    bas_ += s.kullanilan;
    kullanilan_ += s.kullanilan;
    if (s.hal == sdk::CerceveCozucu::Hal::Tam) {
      Gelen g;
      if (sdk::Sorun e = sdk::GovdeOku(s.govde, g.mesaj)) return {{}, e};
      if (yakala_) g.bayt = std::exchange(kayit_, {});
      kullanilan_ = 0;
      return {std::move(g), {}};
    }
    if (const std::int64_t govde = cozucu_.GovdeBoyu(); govde >= 0) {
      const auto n = static_cast<std::size_t>(govde);
      if (kullanilan_ + n > MaksCerceveBayti) return {{}, sinirdaBitir(MaksCerceveBayti - kullanilan_)};
      if (n > boyut) return buyukGovde(n);
    } else if (kullanilan_ + (son_ - bas_) > MaksCerceveBayti) {
      return {{}, sdk::ErrCerceve};
    }
    auto [n, e] = doldur();
    if (e) return {{}, e};
    if (n == 0) return {{}, cozucu_.Son(son_ - bas_)};
  }
}

sdk::Sorun CerceveOkuyucu::sinirdaBitir(std::size_t izin) {
  // The body is read, and dropped, up to the limit: the stream fails on the byte
  // past it, not before, so that a plugin which writes such a frame is not left
  // blocked on its write.
  std::size_t alinan = son_ - bas_;
  bas_ = son_ = 0;
  while (alinan < izin) {
    auto [k, e] = kaynak_.Oku({tampon_.get(), std::min(boyut, izin - alinan)});
    if (e) return e;
    if (k == 0) return cozucu_.Son(alinan);
    alinan += k;
  }
  return sdk::ErrCerceve;
}

sdk::Sonuclu<Gelen> CerceveOkuyucu::buyukGovde(std::size_t n) {
  // One block of the body's size, what the buffer holds first, the rest straight
  // into place.
  std::string govde(n, '\0');
  std::size_t alinan = son_ - bas_;
  std::memcpy(govde.data(), tampon_.get() + bas_, alinan);
  bas_ = son_ = 0;
  while (alinan < n) {
    auto [k, e] = kaynak_.Oku({govde.data() + alinan, n - alinan});
    if (e) return {{}, e};
    if (k == 0) return {{}, cozucu_.Son(alinan)};
    alinan += k;
  }
  // The decoder takes the whole body and is ready for the next frame.
  const sdk::CerceveCozucu::Sonuc s = cozucu_.Coz(govde);
  Gelen g;
  if (sdk::Sorun e = sdk::GovdeOku(s.govde, g.mesaj)) return {{}, e};
  if (yakala_) {
    kayit_.append(govde);
    g.bayt = std::exchange(kayit_, {});
  }
  kullanilan_ = 0;
  return {std::move(g), {}};
}

namespace {

// How long the reader thread leaves the turn to waiting threads after it handed one
// a reply: the next wait, a round trip later, then finds it free. Also how often it
// looks again while another holds the turn, and so the longest a frame can wait
// unread when nobody is waiting for a reply.
constexpr Sure dinlenmeSuresi = std::chrono::milliseconds(1);

enum class Okuma { geldi, zamanAsimi, birakildi };

// Reads on the calling thread, which waits for `d`, as long as it holds the turn:
// until `d` has its reply, `son` passes, or something is left to the reader thread
// (`birakildi`: wait for it there).
Okuma kendinOku(Sira& s, Cevap::Durum& d, SureSonu son) {
  Konak::Ic* ic = nullptr;
  {
    sdk::KilitTut lk(s.mu);
    if (s.ic == nullptr || s.kapali || s.alindi || s.devir) return Okuma::birakildi;
    s.alindi = true;
    ic = s.ic;
  }
  Okuma sonuc = Okuma::birakildi;
  std::unique_ptr<Gelen> devir;
  bool birak = false;  // hand the turn to the reader thread now
  for (;;) {
    {
      sdk::KilitTut lk(d.mu);
      if (d.geldi) {
        sonuc = Okuma::geldi;
        break;
      }
    }
    const CerceveOkuyucu::Hal hal = ic->okur->Siradaki();
    if (hal == CerceveOkuyucu::Hal::tam) {  // read from the buffer alone: it cannot block
      auto [g, e] = ic->okur->Oku();
      if (e) {
        ic->okumaBitir(std::move(e));
        sdk::KilitTut lk(s.mu);
        s.kapali = true;
        birak = true;
        break;
      }
      if (g.mesaj.Method.empty()) {
        (void)ic->dagit(std::move(g));
        continue;
      }
      // A notification or request: its callback runs on the reader thread, and so
      // does everything after it, in order.
      devir = std::make_unique<Gelen>(std::move(g));
      birak = true;
      break;
    }
    if (hal == CerceveOkuyucu::Hal::baska) {
      birak = true;
      break;
    }
    // Read first: after a request the reply is often there already.
    const long n = ic->okur->Ekle();
    if (n > 0) {
      ic->alinan.fetch_add(static_cast<std::uint64_t>(n), std::memory_order_relaxed);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
      // The end of the stream or an error: the reader thread reads it again and ends
      // reading, with the error for a frame cut short, if one was.
      birak = true;
      break;
    }
    const int ms = son.KalanMs();
    if (ms == 0) {
      sonuc = Okuma::zamanAsimi;
      break;
    }
    pollfd p[2] = {{ic->ciktiFd, POLLIN, 0}, {ic->durOkuyucu, POLLIN, 0}};
    const int r = ::poll(p, 2, ms);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0 || p[1].revents != 0) {  // stopping: the reader thread ends reading
      birak = true;
      break;
    }
  }
  bool uyandir = false;
  {
    sdk::KilitTut lk(s.mu);
    s.alindi = false;
    if (devir) s.devir = std::move(devir);
    if (birak || s.bekleyen > 0 || s.kapali) {
      s.dinlenme = {};
      uyandir = s.dinleniyor;
    } else {
      s.dinlenme = Saat::now() + dinlenmeSuresi;
    }
  }
  if (uyandir) s.okuyucuCv.notify_all();
  return sonuc;
}

}  // namespace

bool Cevap::Durum::teslim(sdk::Mesaj&& m, sdk::Sorun s) {
  int bekleyenler = 0;
  {
    sdk::KilitTut lk(mu);
    if (geldi) return false;
    geldi = true;
    mesaj = std::move(m);
    sorun = std::move(s);
    bekleyenler = bekleyen;
    bekleyen = 0;
  }
  cv.notify_all();
  if (bekleyenler > 0 && sira) {
    sdk::KilitTut lk(sira->mu);
    sira->bekleyen -= bekleyenler;
  }
  return bekleyenler > 0;
}

void Konak::Ic::okumaHazirla() {
  // Non-blocking, so that a read is tried before any poll(2).
  const int bayrak = ::fcntl(ciktiFd, F_GETFL);
  if (bayrak >= 0) (void)::fcntl(ciktiFd, F_SETFL, bayrak | O_NONBLOCK);
  ciktiKaynagi = std::make_unique<ciktiBorusu>(ciktiFd, durOkuyucu, alinan);
  okur = std::make_unique<CerceveOkuyucu>(*ciktiKaynagi, ciktiFd, secenek.hamBayt || static_cast<bool>(secenek.iz));
  // Waiting threads would read frames the trace, the raw bytes or the queue must see
  // on the reader thread.
  if (!secenek.iz && !secenek.hamBayt && !secenek.cerceveKuyrugu) sira->ic = this;
}

void Konak::Ic::okuyucuDongusu() {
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
      if (secenek.iz) secenek.iz(Yon::Gelen, g.bayt);
      bekleniyordu = dagit(std::move(g));
    }
    sdk::KilitTut lk(s.mu);
    s.alindi = false;
    if (bekleniyordu && s.ic != nullptr) s.dinlenme = Saat::now() + dinlenmeSuresi;
  }
}

bool Konak::Ic::dagit(Gelen&& g) {
  const sdk::Mesaj& m = g.mesaj;
  if (m.Method.empty()) {
    if (!m.Id.empty()) {  // a reply: its waiter is taken out under the lock, served after
      std::shared_ptr<Cevap::Durum> d = bekleyeniAl(m.Id);
      if (d && secenek.cerceveKuyrugu) {
        d->teslim(sdk::Mesaj(m), {});
      } else if (d) {
        return d->teslim(std::move(g.mesaj), {});
      }
    }
  } else if (m.Id.empty()) {
    if (secenek.bildirim) secenek.bildirim(m);
  } else {
    if (secenek.onay && m.Method == "onay.iste") {
      onayTeslim(m);
    } else if (secenek.istek) {
      secenek.istek(m);
    }
  }
  if (!secenek.cerceveKuyrugu) return false;
  {
    sdk::KilitTut lk(gelenMu);
    kuyruk.push_back(std::move(g));
  }
  gelenCv.notify_all();
  return false;
}

void Konak::Ic::okumaBitir(sdk::Sorun s) {
  Tablo kalan;
  {
    sdk::KilitTut lk(gelenMu);
    if (okumaBitti) return;
    okumaBitti = true;
    okumaSonu = s;
    kalan.swap(bekleyen);
  }
  gelenCv.notify_all();
  for (auto& [id, d] : kalan) d->teslim(sdk::Mesaj(), s);
}

sdk::Sonuclu<Gelen> Konak::SonrakiCerceve(Sure sure) {
  if (!ic_->secenek.cerceveKuyrugu) return {{}, sdk::Sorun::Yeni("konak: cerceve kuyrugu secilmedi")};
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

const std::string& Cevap::Id() const {
  static const std::string bos;
  return d_ ? d_->id : bos;
}

sdk::Sonuclu<sdk::Mesaj> cevapBekle(Cevap::Durum& d, SureSonu son, bool al) {
  auto cevap = [&d, al]() REQUIRES(d.mu) -> sdk::Sonuclu<sdk::Mesaj> {
    if (al) return {std::move(d.mesaj), d.sorun};
    return {d.mesaj, d.sorun};
  };
  {
    sdk::KilitTut lk(d.mu);
    if (d.geldi) return cevap();
  }
  Sira* s = d.sira.get();
  if (s != nullptr) {
    switch (kendinOku(*s, d, son)) {
      case Okuma::geldi: {
        sdk::KilitTut lk(d.mu);
        return cevap();
      }
      case Okuma::zamanAsimi:
        return {{}, ErrZamanAsimi};
      case Okuma::birakildi:
        break;
    }
  }
  // Someone else reads: counted, so that the reader thread does not leave the turn
  // alone while this waits.
  {
    sdk::KilitTut lk(d.mu);
    if (d.geldi) return cevap();
    ++d.bekleyen;
  }
  if (s != nullptr) {
    bool uyandir = false;
    {
      sdk::KilitTut lk(s->mu);
      ++s->bekleyen;
      uyandir = s->dinleniyor;
    }
    if (uyandir) s->okuyucuCv.notify_all();
  }
  sdk::KilitTut lk(d.mu);
  while (!d.geldi) {
    if (lk.BekleKadar(d.cv, son.An()) == std::cv_status::timeout && !d.geldi) {
      --d.bekleyen;
      lk.Birak();
      if (s != nullptr) {
        sdk::KilitTut slk(s->mu);
        --s->bekleyen;
      }
      return {{}, ErrZamanAsimi};
    }
  }
  return cevap();
}

sdk::Sonuclu<sdk::Mesaj> Cevap::Bekle(Sure sure) const {
  if (!d_) return {{}, sdk::Sorun::Yeni("konak: bos cevap")};
  return cevapBekle(*d_, SureSonu::Sonra(sure), false);
}

}  // namespace zelmun::konak
