// Frames from the plugin's output: its pipe, the buffer and the frame decoder.
#include "okuyucu.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "sistem.h"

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

std::unique_ptr<sdk::Girdi> ciktiBorusuAc(int fd, int dur, std::atomic<std::uint64_t>& alinan) {
  return std::make_unique<ciktiBorusu>(fd, dur, alinan);
}

CerceveOkuyucu::CerceveOkuyucu(sdk::Girdi& kaynak, int fd, bool yakala)
    : kaynak_(kaynak), fd_(fd), yakala_(yakala), tampon_(new char[boyut]) {}

void CerceveOkuyucu::yerAc() noexcept {
  onizlemeVar_ = false;
  if (bas_ == son_) {
    bas_ = son_ = 0;
  } else if (son_ == boyut) {  // the start of a frame at the end: make room behind it
    std::memmove(tampon_.get(), tampon_.get() + bas_, son_ - bas_);
    son_ -= bas_;
    bas_ = 0;
  }
}

sdk::Sonuclu<std::size_t> CerceveOkuyucu::doldur() {
  yerAc();
  auto r = kaynak_.Oku({tampon_.get() + son_, boyut - son_});
  son_ += r.Deger;
  return r;
}

long CerceveOkuyucu::Ekle() noexcept {
  yerAc();
  const ssize_t n = ::read(fd_, tampon_.get() + son_, boyut - son_);
  if (n > 0) son_ += static_cast<std::size_t>(n);
  return n;
}

CerceveOkuyucu::Hal CerceveOkuyucu::Siradaki() noexcept {
  sdk::CerceveCozucu c = cozucu_;  // a look ahead: the real one moves on in `Oku`
  const auto s = c.Coz({tampon_.get() + bas_, son_ - bas_});
  if (s.Hal == sdk::CerceveCozucu::Hal::Tam) {
    onizlemeVar_ = true;
    onizlemeCozucu_ = c;
    onizleme_ = s;
    return Hal::tam;
  }
  if (s.Hal == sdk::CerceveCozucu::Hal::Bozuk) return Hal::baska;
  // Room to complete it: the header read and its body fitting behind it, or a
  // header still coming into a buffer not yet full.
  const std::int64_t govde = c.GovdeBoyu();
  if (govde >= 0) return s.Kullanilan + static_cast<std::size_t>(govde) <= boyut ? Hal::eksik : Hal::baska;
  return son_ - bas_ < boyut ? Hal::eksik : Hal::baska;
}

sdk::Sonuclu<Gelen> CerceveOkuyucu::Oku() {
  for (;;) {
    const std::string_view eldeki(tampon_.get() + bas_, son_ - bas_);
    sdk::CerceveCozucu::Sonuc s;
    if (onizlemeVar_) {  // the buffer is as `Siradaki` saw it
      onizlemeVar_ = false;
      cozucu_ = onizlemeCozucu_;
      s = onizleme_;
    } else {
      s = cozucu_.Coz(eldeki);
    }
    if (s.Hal == sdk::CerceveCozucu::Hal::Bozuk) return {{}, s.Sorun};
    // Counted before more is read: a frame never takes a byte past its limit.
    if (kullanilan_ + s.Kullanilan > MaksCerceveBayti) return {{}, sdk::ErrCerceve};
    if (yakala_) kayit_.append(eldeki.substr(0, s.Kullanilan));
    bas_ += s.Kullanilan;
    kullanilan_ += s.Kullanilan;
    if (s.Hal == sdk::CerceveCozucu::Hal::Tam) {
      Gelen g;
      if (sdk::Sorun e = sdk::GovdeOku(s.Govde, g.Mesaj)) return {{}, e};
      if (yakala_) g.Bayt = std::exchange(kayit_, {});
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
  if (sdk::Sorun e = sdk::GovdeOku(s.Govde, g.Mesaj)) return {{}, e};
  if (yakala_) {
    kayit_.append(govde);
    g.Bayt = std::exchange(kayit_, {});
  }
  kullanilan_ = 0;
  return {std::move(g), {}};
}


}  // namespace zelmun::konak
