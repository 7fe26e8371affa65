// Requests to the plugin and the waiting for their replies: `Iste`, `IsteHepsi`,
// `Cagir` and `Yanit::Bekle`, with a waiting thread reading the reply itself when it
// can (see `Sira`).
#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <charconv>

#include "cerceve_yazimi.h"
#include "konak_ic.h"

namespace zelmun::konak {
namespace {

// Whether `method` is written into a request as it is, between quotes: printable
// ASCII that the library's JSON writer leaves alone.
bool duzMetod(std::string_view method) noexcept {
  for (const char c : method) {
    if (c < 0x20 || c > 0x7E || c == '"' || c == '\\' || c == '<' || c == '>' || c == '&') return false;
  }
  return true;
}

// Appends the frame of request `id` to `t`. A request without params whose method
// needs no escaping, the most common kind, is written here directly, byte for byte
// as the library's encoder writes it; anything else is encoded by the encoder.
sdk::Sorun istekYaz(std::string& t, std::int64_t id, std::string_view method, std::string_view params) {
  if (params.empty() && !method.empty() && duzMetod(method)) {
    char no[24];
    const std::size_t noBoyu = static_cast<std::size_t>(std::to_chars(no, no + sizeof no, id).ptr - no);
    constexpr std::string_view idOn = R"(,"id":)";
    constexpr std::string_view orta = R"(,"method":")";
    constexpr std::string_view son = R"("})";
    const std::size_t govde =
        sdk::jsonrpcBasi.size() + idOn.size() + noBoyu + orta.size() + method.size() + son.size();
    char baslik[sdk::maksBaslik];
    const std::size_t baslikBoyu = static_cast<std::size_t>(sdk::baslikYaz(baslik, govde) - baslik);
    t.reserve(t.size() + baslikBoyu + govde);
    t.append(baslik, baslikBoyu).append(sdk::jsonrpcBasi).append(idOn).append(no, noBoyu);
    t.append(orta).append(method).append(son);
    return {};
  }
  sdk::Mesaj m;
  m.Id = std::to_string(id);
  m.Method = method;
  m.Params = params;
  auto [c, s] = cerceveYap(m);
  if (s) return s;
  t.append(c);
  return {};
}

enum class Okuma { geldi, zamanAsimi, birakildi };

// Reads on the calling thread, which waits for `d`, as long as it holds the turn:
// until `d` has its reply, `son` passes, or something is left to the reader thread
// (`birakildi`: wait for it there).
Okuma kendinOku(Sira& s, Yanit::Durum& d, SureSonu son) {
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
  bool okuOnce = false;  // read before any poll(2)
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
      if (g.Mesaj.Method.empty()) {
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
    // Right after a request its reply is hardly there yet: wait for it first. Right
    // after a read that brought bytes more are often there: read again at once,
    // without a poll(2) in front.
    if (okuOnce) {
      const long n = ic->okur->Ekle();
      if (n > 0) {
        ic->alinan.fetch_add(static_cast<std::uint64_t>(n), std::memory_order_relaxed);
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
        // The end of the stream or an error: the reader thread reads it again and
        // ends reading, with the error for a frame cut short, if one was.
        birak = true;
        break;
      }
      okuOnce = false;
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
    okuOnce = r > 0;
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

sdk::Sorun Konak::Ic::gonderilemez(sdk::Sorun s) {
  sdk::KilitTut lk(yazMu);
  return kapandi ? ErrGirdiKapali : s;
}

sdk::Sonuclu<std::shared_ptr<Yanit::Durum>> Konak::Ic::iste(std::string_view method, std::string_view params,
                                                             SureSonu son) {
  auto [d, hata] = bekleyen.Yeni();
  if (hata) return {{}, gonderilemez(std::move(hata))};
  // One buffer per sending thread, kept between requests: a frame costs no allocation.
  static thread_local std::string t;
  t.clear();
  sdk::Sorun s = istekYaz(t, d->no, method, params);
  if (!s) s = yaz(t, son);
  if (t.capacity() > 65536) std::string().swap(t);
  if (s) {
    bekleyen.Vazgec(d->no);
    return {{}, s};
  }
  return {std::move(d), {}};
}

sdk::Sonuclu<std::vector<Yanit>> Konak::Ic::isteHepsi(std::span<const Istek> istekler, SureSonu son) {
  if (istekler.empty()) return {};
  std::vector<std::shared_ptr<Yanit::Durum>> d;
  if (sdk::Sorun s = bekleyen.Yeniler(istekler.size(), d)) return {{}, gonderilemez(std::move(s))};
  auto vazgecKalan = [&](std::size_t ilk) {
    for (std::size_t i = ilk; i < d.size(); ++i) bekleyen.Vazgec(d[i]->no);
  };
  // Every frame into one buffer, each one's end noted for the trace and for telling
  // which were written whole should the write fail.
  std::string t;
  std::vector<std::size_t> sonlar;
  sonlar.reserve(istekler.size());
  for (std::size_t i = 0; i < istekler.size(); ++i) {
    if (sdk::Sorun s = istekYaz(t, d[i]->no, istekler[i].Method, istekler[i].Params)) {
      vazgecKalan(0);
      return {{}, s};
    }
    sonlar.push_back(t.size());
  }
  std::size_t yazilan = 0;
  const sdk::Sorun s = yaz(t, sonlar, son, yazilan);
  const std::size_t tam = s ? static_cast<std::size_t>(std::upper_bound(sonlar.begin(), sonlar.end(), yazilan) -
                                                       sonlar.begin())
                            : d.size();
  if (s) vazgecKalan(tam);
  std::vector<Yanit> cevaplar;
  cevaplar.reserve(tam);
  for (std::size_t i = 0; i < tam; ++i) cevaplar.emplace_back(std::move(d[i]));
  return {std::move(cevaplar), s};
}

sdk::Sonuclu<Yanit> Konak::Iste(std::string method, sdk::HamJSON params) {
  return Iste(std::move(method), std::move(params), ic_->secenek.YazmaSuresi);
}

sdk::Sonuclu<Yanit> Konak::Iste(std::string method, sdk::HamJSON params, Sure sure) {
  auto [d, s] = ic_->iste(method, params, SureSonu::Sonra(sure));
  if (s) return {{}, s};
  return {Yanit(std::move(d)), {}};
}

sdk::Sonuclu<std::vector<Yanit>> Konak::IsteHepsi(std::span<const Istek> istekler) {
  return IsteHepsi(istekler, ic_->secenek.YazmaSuresi);
}

sdk::Sonuclu<std::vector<Yanit>> Konak::IsteHepsi(std::span<const Istek> istekler, Sure sure) {
  return ic_->isteHepsi(istekler, SureSonu::Sonra(sure));
}

sdk::Sonuclu<sdk::Mesaj> Konak::Cagir(std::string method, sdk::HamJSON params, Sure sure) {
  const auto son = SureSonu::Sonra(sure);
  auto [d, s] = ic_->iste(method, params, son);
  if (s) return {{}, s};
  // Nobody else holds the reply's state once it has left the pending table: its
  // message is moved out, not copied.
  auto sonuc = yanitBekle(*d, son, true);
  if (sonuc.Sorun == ErrZamanAsimi) ic_->bekleyen.Vazgec(d->no);
  return sonuc;
}

const std::string& Yanit::Id() const {
  static const std::string bos;
  return d_ ? d_->id : bos;
}

sdk::Sonuclu<sdk::Mesaj> yanitBekle(Yanit::Durum& d, SureSonu son, bool al) {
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

sdk::Sonuclu<sdk::Mesaj> Yanit::Bekle(Sure sure) const {
  if (!d_) return {{}, sdk::Sorun::Yeni("konak: bos yanit")};
  return yanitBekle(*d_, SureSonu::Sonra(sure), false);
}

}  // namespace zelmun::konak
