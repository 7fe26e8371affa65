// Reading the plugin's frames on the reader thread and delivering each one.
#include "okuyucu.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "konak_ic.h"

namespace zelmun::konak {
namespace {

// The plugin's stdout. A read blocks in poll(2) together with the stop descriptor,
// so the thread can be stopped without closing a descriptor under its feet.
class ciktiBorusu final : public sdk::Girdi {
 public:
  ciktiBorusu(int fd, int dur, std::atomic<std::uint64_t>& alinan) : fd_(fd), dur_(dur), alinan_(alinan) {}

  sdk::Sonuclu<std::size_t> Oku(std::span<char> hedef) override {
    for (;;) {
      pollfd p[2] = {{fd_, POLLIN, 0}, {dur_, POLLIN, 0}};
      if (::poll(p, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return {0, sistemSorunu("poll", errno)};
      }
      if (p[1].revents != 0) return {0, ErrCiktiKapali};
      if (p[0].revents == 0) continue;
      const ssize_t n = ::read(fd_, hedef.data(), hedef.size());
      if (n < 0) {
        if (errno == EINTR || errno == EAGAIN) continue;
        return {0, sistemSorunu("read", errno)};
      }
      alinan_.fetch_add(static_cast<std::size_t>(n), std::memory_order_relaxed);
      return {static_cast<std::size_t>(n), {}};
    }
  }

 private:
  int fd_;
  int dur_;
  std::atomic<std::uint64_t>& alinan_;
};

}  // namespace

CerceveOkuyucu::Tampon::Tampon(sdk::Girdi& kaynak, bool yakala)
    : kaynak_(kaynak), yakala_(yakala), tampon_(new char[boyut]) {}

sdk::Sonuclu<std::size_t> CerceveOkuyucu::Tampon::Oku(std::span<char> hedef) {
  // Counted before anything is read: a frame never takes a byte past its limit.
  const std::uint64_t kalan = MaksCerceveBayti - (verilen_ - cerceveBas_);
  if (hedef.empty()) return {0, {}};
  if (kalan == 0) return {0, sdk::ErrCerceve};
  hedef = hedef.first(static_cast<std::size_t>(std::min<std::uint64_t>(hedef.size(), kalan)));
  if (bas_ == son_) {
    if (hedef.size() >= boyut) {  // a large body goes straight to its place
      auto r = kaynaktan(hedef);
      verilen_ += r.deger;
      return r;
    }
    auto [n, s] = kaynaktan({tampon_.get(), boyut});
    if (s || n == 0) return {0, s};
    bas_ = 0;
    son_ = n;
  }
  const std::size_t n = std::min(hedef.size(), son_ - bas_);
  std::memcpy(hedef.data(), tampon_.get() + bas_, n);
  bas_ += n;
  verilen_ += n;
  return {n, {}};
}

sdk::Sonuclu<std::size_t> CerceveOkuyucu::Tampon::kaynaktan(std::span<char> hedef) {
  auto r = kaynak_.Oku(hedef);
  if (yakala_ && !r.sorun) kayit_.append(hedef.data(), r.deger);
  return r;
}

void CerceveOkuyucu::Tampon::cerceveBasi() {
  if (yakala_) kayit_.erase(0, static_cast<std::size_t>(verilen_ - cerceveBas_));
  cerceveBas_ = verilen_;
}

std::string CerceveOkuyucu::Tampon::cerceveBayti() const {
  if (!yakala_) return {};
  return kayit_.substr(0, static_cast<std::size_t>(verilen_ - cerceveBas_));
}

std::pair<CerceveOkuyucu::Hal, std::size_t> CerceveOkuyucu::Tampon::siradakiBoyu() const {
  const char* bas = tampon_.get() + bas_;
  const char* son = tampon_.get() + son_;
  // "Content-Length: ", digits, CRLF CRLF, the body; or as much of it as came.
  const std::size_t adBoyu = std::min<std::size_t>(static_cast<std::size_t>(son - bas), sdk::baslikAdi.size());
  if (std::memcmp(bas, sdk::baslikAdi.data(), adBoyu) != 0) return {Hal::baska, 0};
  if (adBoyu < sdk::baslikAdi.size()) return {Hal::eksik, 0};
  const char* rakam = bas + sdk::baslikAdi.size();
  const char* p = rakam;
  while (p != son && static_cast<unsigned char>(*p - '0') <= 9) ++p;
  if (p - rakam > 6) return {Hal::baska, 0};  // more than the buffer holds
  if (p == son) return {Hal::eksik, 0};
  if (p == rakam) return {Hal::baska, 0};
  const std::size_t bitisBoyu = std::min<std::size_t>(static_cast<std::size_t>(son - p), sdk::baslikBitisi.size());
  if (std::memcmp(p, sdk::baslikBitisi.data(), bitisBoyu) != 0) return {Hal::baska, 0};
  if (bitisBoyu < sdk::baslikBitisi.size()) return {Hal::eksik, 0};
  std::size_t govde = 0;
  for (const char* r = rakam; r != p; ++r) govde = govde * 10 + static_cast<std::size_t>(*r - '0');
  const std::size_t cerceve = static_cast<std::size_t>(p - bas) + sdk::baslikBitisi.size() + govde;
  if (cerceve > boyut) return {Hal::baska, 0};
  if (static_cast<std::size_t>(son - bas) < cerceve) return {Hal::eksik, 0};
  return {Hal::tam, cerceve};
}

long CerceveOkuyucu::Tampon::ekle(int fd) {
  if (bas_ == son_) {
    bas_ = son_ = 0;
  } else if (son_ == boyut) {  // the frame begun fits the buffer (`siradaki`): make room behind it
    std::memmove(tampon_.get(), tampon_.get() + bas_, son_ - bas_);
    son_ -= bas_;
    bas_ = 0;
  }
  const ssize_t n = ::read(fd, tampon_.get() + son_, boyut - son_);
  if (n > 0) son_ += static_cast<std::size_t>(n);
  return n;
}

sdk::Sonuclu<std::size_t> CerceveOkuyucu::Dilim::Oku(std::span<char> hedef) {
  std::size_t on = 0;
  if (onBayt && !hedef.empty()) {
    hedef[0] = '\n';
    onBayt = false;
    on = 1;
    hedef = hedef.subspan(1);
  }
  if (kalan == 0 || hedef.empty()) return {on, {}};
  auto r = t_.Oku(hedef.first(std::min(hedef.size(), kalan)));
  kalan -= r.deger;
  r.deger += on;
  return r;
}

CerceveOkuyucu::CerceveOkuyucu(sdk::Girdi& kaynak, bool yakala)
    : tampon_(kaynak, yakala), r_(tampon_, 1), dilim_(tampon_), butun_(dilim_, Tampon::boyut) {}

CerceveOkuyucu::Hal CerceveOkuyucu::Siradaki() const { return tampon_.siradaki(); }

long CerceveOkuyucu::Ekle(int fd) { return tampon_.ekle(fd); }

sdk::Sonuclu<Gelen> CerceveOkuyucu::Oku() {
  tampon_.cerceveBasi();
  const auto [hal, boy] = tampon_.siradakiBoyu();
  if (hal == Hal::tam) {
    // The frame reader reads a frame in place, without taking its header a line at
    // a time, when the frame is already in its buffer. Taking the byte put in front
    // fills that buffer with the whole frame.
    dilim_.kalan = boy;
    dilim_.onBayt = true;
    char on = 0;
    (void)butun_.Oku({&on, 1});
  }
  sdk::Mesaj m;
  if (sdk::Sorun s = sdk::CerceveOku(hal == Hal::tam ? butun_ : r_, m)) return {{}, s};
  return {Gelen{std::move(m), tampon_.cerceveBayti()}, {}};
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
Okuma kendinOku(Sira& s, Cevap::Durum& d, Saat::time_point son) {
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
    const int ms = kalanMs(son);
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
    if (r == 0 || p[0].revents == 0) continue;
    const long n = ic->okur->Ekle(ic->ciktiFd);
    if (n > 0) {
      ic->alinan.fetch_add(static_cast<std::uint64_t>(n), std::memory_order_relaxed);
      continue;
    }
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    // The end of the stream or an error: the reader thread reads it again and ends
    // reading, with the error for a frame cut short, if one was.
    birak = true;
    break;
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
  ciktiKaynagi = std::make_unique<ciktiBorusu>(ciktiFd, durOkuyucu, alinan);
  okur = std::make_unique<CerceveOkuyucu>(*ciktiKaynagi, secenek.hamBayt || static_cast<bool>(secenek.iz) || kayit);
  // Waiting threads would read frames the trace, the raw bytes or the queue must see
  // on the reader thread.
  if (!secenek.iz && !secenek.hamBayt && !secenek.cerceveKuyrugu && !kayit) sira->ic = this;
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
      if (kayit) kayit->Gelen(g);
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
  const auto son = sonAn(sure);
  sdk::KilitTut lk(ic_->gelenMu);
  while (ic_->kuyruk.empty() && !ic_->okumaBitti) {
    if (lk.BekleKadar(ic_->gelenCv, son) == std::cv_status::timeout) break;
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

sdk::Sonuclu<sdk::Mesaj> cevapBekle(Cevap::Durum& d, Saat::time_point son, bool al) {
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
    if (lk.BekleKadar(d.cv, son) == std::cv_status::timeout && !d.geldi) {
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
  return cevapBekle(*d_, sonAn(sure), false);
}

}  // namespace zelmun::konak
