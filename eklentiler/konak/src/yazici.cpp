// Writing to the plugin: whole frames under one lock, each write bounded in time.
#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "cerceve_ic.h"
#include "konak_ic.h"

namespace zelmun::konak {

sdk::Sorun Konak::Ic::yaz(std::string_view bayt) {
  sdk::KilitTut lk(yazMu);
  if (girdiFd < 0) return ErrGirdiKapali;
  if (girdiBozuk) return girdiBozuk;
  const auto son = sonAn(secenek.yazmaSuresi);
  std::size_t yazilan = 0;
  while (yazilan < bayt.size()) {
    const ssize_t n = ::write(girdiFd, bayt.data() + yazilan, bayt.size() - yazilan);
    if (n >= 0) {
      yazilan += static_cast<std::size_t>(n);
      continue;
    }
    const int hata = errno;
    if (hata == EINTR) continue;
    sdk::Sorun s;
    if (hata == EAGAIN || hata == EWOULDBLOCK) {
      if (Saat::now() < son) {
        // A plugin that does not read fills the pipe; wait for room, not forever.
        pollfd p{girdiFd, POLLOUT, 0};
        (void)::poll(&p, 1, kalanMs(son));
        continue;
      }
      s = ErrZamanAsimi;
    } else {
      s = sistemSorunu("write", hata);  // EPIPE: the plugin no longer reads its input
    }
    // Part of a frame is on the wire: whatever came next would be read as its rest.
    if (yazilan > 0) {
      girdiBozuk = sdk::Sorun::Yeni("konak: bir cerceve yarim yazildi, eklentinin girdisi kullanilamaz (" +
                                    s.Error() + ")");
    }
    return s;
  }
  if (secenek.iz) secenek.iz(Yon::Giden, bayt);
  return {};
}

sdk::Sorun Konak::Ic::gonder(const sdk::Mesaj& m) {
  auto [c, s] = sdk::cerceve(m);  // encoded before the write lock is taken
  if (s) return s;
  return yaz(c.bayt());
}

void Konak::Ic::vazgec(const std::string& id) {
  sdk::KilitTut lk(gelenMu);
  bekleyen.erase(id);
}

sdk::Sonuclu<Cevap> Konak::Iste(std::string method, sdk::HamJSON params) {
  std::shared_ptr<Cevap::Durum> d;
  {
    sdk::KilitTut lk(ic_->gelenMu);
    if (ic_->okumaBitti) return {{}, ic_->okumaSonu};
    d = std::make_shared<Cevap::Durum>(std::to_string(++ic_->sonrakiId));
    // Entered before the request is written: a reply that comes at once finds it.
    ic_->bekleyen.emplace(d->id, d);
  }
  sdk::Mesaj m;
  m.Id = d->id;
  m.Method = std::move(method);
  m.Params = std::move(params);
  if (sdk::Sorun s = ic_->gonder(m)) {
    ic_->vazgec(d->id);
    return {{}, s};
  }
  return {Cevap(std::move(d)), {}};
}

sdk::Sonuclu<sdk::Mesaj> Konak::Cagir(std::string method, sdk::HamJSON params, Sure sure) {
  auto [c, s] = Iste(std::move(method), std::move(params));
  if (s) return {{}, s};
  auto sonuc = c.Bekle(sure);
  if (sonuc.sorun == ErrZamanAsimi) ic_->vazgec(c.Id());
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
  sdk::KilitTut lk(ic_->yazMu);
  if (ic_->girdiFd >= 0) ::close(ic_->girdiFd);
  ic_->girdiFd = -1;
  return {};
}

}  // namespace zelmun::konak
