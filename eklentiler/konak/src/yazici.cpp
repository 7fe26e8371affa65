// Writing to the plugin: whole frames, one sender at a time, each within its deadline.
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>

#include "cerceve_ic.h"
#include "konak_ic.h"
#include "zelmun/sdk/json.h"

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

// Appends `s` as a JSON string: the quote, the backslash and control bytes escaped,
// every other byte as it is, so that a name reaches the plugin as it was given.
void dizgiEkle(std::string& o, std::string_view s) {
  o += '"';
  for (const char c : s) {
    const auto b = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      o += '\\';
      o += c;
    } else if (b < 0x20) {
      constexpr char hex[] = "0123456789abcdef";
      o += "\\u00";
      o += hex[b >> 4];
      o += hex[b & 15];
    } else {
      o += c;
    }
  }
  o += '"';
}

// Appends a raw member as the caller gave it, once it is known to be one JSON value.
sdk::Sorun hamEkle(std::string& o, std::string_view ad, std::string_view ham) {
  if (ham.empty()) return {};
  if (sdk::Sorun s = sdk::JsonDenetle(ham)) return s;
  o += ad;
  o += ham;
  return {};
}

}  // namespace

sdk::Sonuclu<std::string> cerceveYap(const sdk::Mesaj& m) {
  // Built here rather than by the library's message writer, which compacts raw
  // members and escapes characters in their strings: what the host was given goes
  // out unchanged.
  std::string govde(sdk::maksBaslik, '\0');
  govde.reserve(sdk::maksBaslik + 64 + m.Id.size() + m.Method.size() + m.Params.size() + m.Result.size());
  govde += R"({"jsonrpc":"2.0")";
  if (sdk::Sorun s = hamEkle(govde, R"(,"id":)", m.Id)) return {{}, s};
  if (!m.Method.empty()) {
    govde += R"(,"method":)";
    dizgiEkle(govde, m.Method);
  }
  if (sdk::Sorun s = hamEkle(govde, R"(,"params":)", m.Params)) return {{}, s};
  if (sdk::Sorun s = hamEkle(govde, R"(,"result":)", m.Result)) return {{}, s};
  if (m.Error) {
    govde += R"(,"error":{"code":)";
    govde += std::to_string(m.Error->Kod);
    govde += R"(,"message":)";
    dizgiEkle(govde, m.Error->Mesaj);
    govde += '}';
  }
  govde += '}';
  const std::size_t uzunluk = govde.size() - sdk::maksBaslik;
  if (uzunluk > static_cast<std::size_t>(sdk::MaksMesaj)) return {{}, sdk::ErrCerceve};
  // The header takes the place of the room kept in front: the body moves once, into
  // no second buffer.
  char baslik[sdk::maksBaslik];
  const std::size_t n = static_cast<std::size_t>(sdk::baslikYaz(baslik, uzunluk) - baslik);
  govde.replace(0, sdk::maksBaslik, baslik, n);
  return {std::move(govde), {}};
}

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
  auto [c, s] = cerceveYap(m);  // built before the turn is taken
  if (s) return s;
  return yaz(c, son);
}

void Konak::Ic::hemenGonder(const sdk::Mesaj& m) {
  auto [c, s] = cerceveYap(m);
  // Up to PIPE_BUF bytes a pipe takes whole or not at all, so giving up on a full
  // pipe leaves no part of the frame behind to spoil the input.
  if (s || c.size() > PIPE_BUF) return;
  (void)yaz(c, Saat::now());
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
