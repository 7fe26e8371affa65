// Reading the plugin's frames on the reader thread and delivering each one.
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "cerceve_ic.h"
#include "konak_ic.h"

namespace zelmun::konak {
namespace {

// The plugin's stdout, buffered, with the bytes of the current frame kept on request.
//
// The library's frame reader buffers on its own and reads ahead, so where one frame
// ends in the bytes it took is not visible from outside. This source does the
// buffering instead and counts every byte it hands over; the frame reader on top of
// it gets a one-byte buffer, which never holds anything between frames. Header bytes
// thus cost one call each into this buffer, not a system call, and a body is read in
// one piece. A read blocks in poll(2) together with the stop descriptor, so the
// thread can be stopped without closing a descriptor under its feet.
class ciktiKaynagi final : public sdk::Girdi {
 public:
  ciktiKaynagi(int fd, int dur, bool yakala, std::atomic<std::uint64_t>& alinan)
      : fd_(fd), dur_(dur), yakala_(yakala), alinan_(alinan), tampon_(new char[boyut]) {}

  sdk::Sonuclu<std::size_t> Oku(std::span<char> hedef) override {
    if (hedef.empty()) return {0, {}};
    if (bas_ == son_) {
      if (hedef.size() >= boyut) {  // a large body goes straight to its place
        auto r = fdOku(hedef);
        verilen_ += r.deger;
        return r;
      }
      auto [n, s] = fdOku({tampon_.get(), boyut});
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

  /// A new frame starts with the next byte handed over.
  void cerceveBasi() {
    if (!yakala_) return;
    kayit_.erase(0, static_cast<std::size_t>(verilen_ - kayitBas_));
    kayitBas_ = verilen_;
  }
  /// The bytes handed over since `cerceveBasi`; empty when not keeping them.
  std::string cerceveBayti() const {
    if (!yakala_) return {};
    return kayit_.substr(0, static_cast<std::size_t>(verilen_ - kayitBas_));
  }

 private:
  static constexpr std::size_t boyut = 65536;

  sdk::Sonuclu<std::size_t> fdOku(std::span<char> hedef) {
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
      const auto u = static_cast<std::size_t>(n);
      alinan_.fetch_add(u, std::memory_order_relaxed);
      if (yakala_) kayit_.append(hedef.data(), u);
      return {u, {}};
    }
  }

  int fd_;
  int dur_;
  bool yakala_;
  std::atomic<std::uint64_t>& alinan_;
  std::unique_ptr<char[]> tampon_;
  std::size_t bas_ = 0;
  std::size_t son_ = 0;
  std::uint64_t verilen_ = 0;   // bytes handed over since the start
  std::string kayit_;           // bytes read from verilen == kayitBas_ on
  std::uint64_t kayitBas_ = 0;
};

}  // namespace

void Cevap::Durum::teslim(sdk::Mesaj m, sdk::Sorun s) {
  {
    sdk::KilitTut lk(mu);
    if (geldi) return;
    geldi = true;
    mesaj = std::move(m);
    sorun = std::move(s);
  }
  cv.notify_all();
}

void Konak::Ic::okuyucuDongusu() {
  ciktiKaynagi kaynak(ciktiFd, durOkuyucu, secenek.hamBayt || static_cast<bool>(secenek.iz), alinan);
  sdk::TamponluOkuyucu r(kaynak, 1);  // see ciktiKaynagi: the buffering is below
  for (;;) {
    kaynak.cerceveBasi();
    auto [m, s] = sdk::oku(r);
    if (s) {
      okumaBitir(std::move(s));
      return;
    }
    Gelen g{std::move(m), kaynak.cerceveBayti()};
    if (secenek.iz) secenek.iz(Yon::Gelen, g.bayt);
    dagit(std::move(g));
  }
}

void Konak::Ic::dagit(Gelen g) {
  const sdk::Mesaj& m = g.mesaj;
  if (m.Method.empty()) {
    if (!m.Id.empty()) {  // a reply: its waiter is taken out under the lock, served after
      std::shared_ptr<Cevap::Durum> d;
      {
        sdk::KilitTut lk(gelenMu);
        if (auto it = bekleyen.find(m.Id); it != bekleyen.end()) {
          d = std::move(it->second);
          bekleyen.erase(it);
        }
      }
      if (d && secenek.cerceveKuyrugu) {
        d->teslim(m, {});
      } else if (d) {
        d->teslim(std::move(g.mesaj), {});
        return;
      }
    }
  } else if (m.Id.empty()) {
    if (secenek.bildirim) secenek.bildirim(m);
  } else {
    if (secenek.istek) secenek.istek(m);
  }
  if (!secenek.cerceveKuyrugu) return;
  {
    sdk::KilitTut lk(gelenMu);
    kuyruk.push_back(std::move(g));
  }
  gelenCv.notify_all();
}

void Konak::Ic::okumaBitir(sdk::Sorun s) {
  std::unordered_map<std::string, std::shared_ptr<Cevap::Durum>> kalan;
  {
    sdk::KilitTut lk(gelenMu);
    okumaBitti = true;
    okumaSonu = s;
    kalan.swap(bekleyen);
  }
  gelenCv.notify_all();
  for (auto& [id, d] : kalan) d->teslim({}, s);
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

sdk::Sonuclu<sdk::Mesaj> Cevap::Bekle(Sure sure) const {
  if (!d_) return {{}, sdk::Sorun::Yeni("konak: bos cevap")};
  const auto son = sonAn(sure);
  sdk::KilitTut lk(d_->mu);
  while (!d_->geldi) {
    if (lk.BekleKadar(d_->cv, son) == std::cv_status::timeout && !d_->geldi) return {{}, ErrZamanAsimi};
  }
  return {d_->mesaj, d_->sorun};
}

}  // namespace zelmun::konak
