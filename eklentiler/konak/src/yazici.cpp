// Writing to the plugin: whole frames, one sender at a time, each within its deadline.
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "cerceve_ic.h"
#include "konak_ic.h"

namespace zelmun::konak {
namespace {

// Writes `bayt` to the non-blocking `fd` by `son`. A plugin that does not read fills
// the pipe: then the write waits for room in poll(2), together with `dur`, which
// turns readable when the input is closed. `yazilan` counts what went out.
sdk::Sorun hepsiniYaz(int fd, int dur, std::string_view bayt, Saat::time_point son, std::size_t& yazilan) {
  while (yazilan < bayt.size()) {
    const ssize_t n = ::write(fd, bayt.data() + yazilan, bayt.size() - yazilan);
    if (n >= 0) {
      yazilan += static_cast<std::size_t>(n);
      continue;
    }
    const int hata = errno;
    if (hata == EINTR) continue;
    if (hata != EAGAIN && hata != EWOULDBLOCK) return sistemSorunu("write", hata);  // EPIPE: it reads no more
    if (Saat::now() >= son) return ErrZamanAsimi;
    pollfd p[2] = {{fd, POLLOUT, 0}, {dur, POLLIN, 0}};
    if (::poll(p, 2, kalanMs(son)) > 0 && p[1].revents != 0) return ErrGirdiKapali;
  }
  return {};
}

}  // namespace

sdk::Sorun Konak::Ic::yaz(std::string_view bayt, Saat::time_point son) {
  int fd = -1;
  {
    sdk::KilitTut lk(yazMu);
    while (yaziyor && !kapandi) {
      if (lk.BekleKadar(yazCv, son) == std::cv_status::timeout && yaziyor && !kapandi) return ErrZamanAsimi;
    }
    if (kapandi) return ErrGirdiKapali;
    if (girdiBozuk) return girdiBozuk;
    yaziyor = true;
    fd = girdiFd;
  }
  // Traced before the write: the plugin can answer only what was written, so the
  // reader thread cannot trace a reply ahead of its request.
  if (secenek.iz) secenek.iz(Yon::Giden, bayt);
  std::size_t yazilan = 0;
  sdk::Sorun s = hepsiniYaz(fd, durYazici, bayt, son, yazilan);
  {
    sdk::KilitTut lk(yazMu);
    yaziyor = false;
    // Part of a frame is on the wire: whatever came next would be read as its rest.
    if (s && yazilan > 0 && !girdiBozuk) {
      girdiBozuk = sdk::Sorun::Yeni("konak: bir cerceve yarim yazildi, eklentinin girdisi kullanilamaz (" +
                                    s.Error() + ")");
    }
  }
  yazCv.notify_all();
  return s;
}

sdk::Sorun Konak::Ic::yaz(std::string_view bayt) { return yaz(bayt, sonAn(secenek.yazmaSuresi)); }

sdk::Sorun Konak::Ic::gonder(const sdk::Mesaj& m, Saat::time_point son) {
  auto [c, s] = sdk::Cercevele(m);  // encoded before the turn is taken
  if (s) return s;
  return yaz(c, son);
}

sdk::Sorun Konak::Ic::gonder(const sdk::Mesaj& m) { return gonder(m, sonAn(secenek.yazmaSuresi)); }

void Konak::Ic::vazgec(const std::string& id) {
  sdk::KilitTut lk(gelenMu);
  bekleyen.erase(id);
}

sdk::Sonuclu<std::shared_ptr<Cevap::Durum>> Konak::Ic::iste(std::string method, sdk::HamJSON params,
                                                             Saat::time_point son) {
  std::shared_ptr<Cevap::Durum> d;
  {
    sdk::KilitTut lk(gelenMu);
    if (okumaBitti) return {{}, okumaSonu};
    d = std::make_shared<Cevap::Durum>(std::to_string(++sonrakiId), sira);
    // Entered before the request is written: a reply that comes at once finds it.
    bekleyen.emplace(d->id, d);
  }
  sdk::Mesaj m;
  m.Id = d->id;
  m.Method = std::move(method);
  m.Params = std::move(params);
  if (sdk::Sorun s = gonder(m, son)) {
    vazgec(d->id);
    return {{}, s};
  }
  return {std::move(d), {}};
}

sdk::Sonuclu<Cevap> Konak::Iste(std::string method, sdk::HamJSON params) {
  return Iste(std::move(method), std::move(params), ic_->secenek.yazmaSuresi);
}

sdk::Sonuclu<Cevap> Konak::Iste(std::string method, sdk::HamJSON params, Sure sure) {
  auto [d, s] = ic_->iste(std::move(method), std::move(params), sonAn(sure));
  if (s) return {{}, s};
  return {Cevap(std::move(d)), {}};
}

sdk::Sonuclu<sdk::Mesaj> Konak::Cagir(std::string method, sdk::HamJSON params, Sure sure) {
  const auto son = sonAn(sure);
  auto [d, s] = ic_->iste(std::move(method), std::move(params), son);
  if (s) return {{}, s};
  // Nobody else holds the reply's state once it has left the pending table: its
  // message is moved out, not copied.
  auto sonuc = cevapBekle(*d, son, true);
  if (sonuc.sorun == ErrZamanAsimi) ic_->vazgec(d->id);
  return sonuc;
}

sdk::Sorun Konak::Bildir(std::string method, sdk::HamJSON params) {
  sdk::Mesaj m;
  m.Method = std::move(method);
  m.Params = std::move(params);
  return ic_->gonder(m);
}

sdk::Sorun Konak::Yanitla(sdk::HamJSON id, sdk::HamJSON sonuc) {
  sdk::Mesaj m;
  m.Id = std::move(id);
  m.Result = std::move(sonuc);
  return ic_->gonder(m);
}

sdk::Sorun Konak::Gonder(const sdk::Mesaj& m) { return ic_->gonder(m); }

sdk::Sorun Konak::GovdeGonder(std::string_view govde) {
  char baslik[sdk::maksBaslik];
  std::string c(baslik, sdk::baslikYaz(baslik, govde.size()));
  c.append(govde);
  return ic_->yaz(c);
}

sdk::Sorun Konak::HamGonder(std::string_view bayt) { return ic_->yaz(bayt); }

sdk::Sorun Konak::GirdiyiKapat() {
  // Senders waiting for the turn give up first, so that none takes it from the one
  // writing; then that one gives up waiting for room; then the descriptor is closed,
  // once nobody writes to it: closed under a write, its number could go to another.
  {
    sdk::KilitTut lk(ic_->yazMu);
    ic_->kapandi = true;
  }
  ic_->yazCv.notify_all();
  const std::uint64_t bir = 1;
  while (::write(ic_->durYazici, &bir, sizeof bir) < 0 && errno == EINTR) {
  }
  sdk::KilitTut lk(ic_->yazMu);
  while (ic_->yaziyor) lk.Bekle(ic_->yazCv);
  if (ic_->girdiFd >= 0) ::close(ic_->girdiFd);
  ic_->girdiFd = -1;
  return {};
}

}  // namespace zelmun::konak
