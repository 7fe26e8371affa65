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

CerceveOkuyucu::CerceveOkuyucu(sdk::Girdi& kaynak, bool yakala) : tampon_(kaynak, yakala), r_(tampon_, 1) {}

sdk::Sonuclu<Gelen> CerceveOkuyucu::Oku() {
  tampon_.cerceveBasi();
  sdk::Mesaj m;
  if (sdk::Sorun s = sdk::CerceveOku(r_, m)) return {{}, s};
  return {Gelen{std::move(m), tampon_.cerceveBayti()}, {}};
}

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
  ciktiBorusu kaynak(ciktiFd, durOkuyucu, alinan);
  CerceveOkuyucu r(kaynak, secenek.hamBayt || static_cast<bool>(secenek.iz));
  for (;;) {
    auto [g, s] = r.Oku();
    if (s) {
      okumaBitir(std::move(s));
      return;
    }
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
