// Writing to the plugin: whole frames, one sender at a time, each within its deadline.
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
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
    constexpr std::string_view bas = R"({"jsonrpc":"2.0","id":)";
    constexpr std::string_view orta = R"(,"method":")";
    constexpr std::string_view son = R"("})";
    const std::size_t govde = bas.size() + noBoyu + orta.size() + method.size() + son.size();
    char baslik[sdk::maksBaslik];
    const std::size_t baslikBoyu = static_cast<std::size_t>(sdk::baslikYaz(baslik, govde) - baslik);
    t.reserve(t.size() + baslikBoyu + govde);
    t.append(baslik, baslikBoyu).append(bas).append(no, noBoyu).append(orta).append(method).append(son);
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

// At most this many spare nodes of the pending table are kept: enough for a batch
// or a window of requests in flight to take none from the allocator.
constexpr std::size_t maksYedekDugum = 1024;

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


std::int64_t idNumarasi(std::string_view id) noexcept {
  if (id.empty() || id.size() > 18 || id[0] < '1' || id[0] > '9') return -1;
  std::int64_t n = 0;
  for (const char c : id) {
    if (c < '0' || c > '9') return -1;
    n = n * 10 + (c - '0');
  }
  return n;
}

sdk::Sorun Konak::Ic::yaz(std::string_view bayt, std::span<const std::size_t> sonlar, Saat::time_point son,
                          std::size_t& yazilan) {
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
  if (secenek.iz) {
    if (sonlar.empty()) {
      secenek.iz(Yon::Giden, bayt);
    } else {
      std::size_t bas = 0;
      for (const std::size_t s : sonlar) {
        secenek.iz(Yon::Giden, bayt.substr(bas, s - bas));
        bas = s;
      }
    }
  }
  if (kayit) kayit->Giden(bayt, sonlar);
  sdk::Sorun s = hepsiniYaz(fd, durYazici, bayt, son, yazilan);
  {
    sdk::KilitTut lk(yazMu);
    yaziyor = false;
    // Part of a frame is on the wire: whatever came next would be read as its rest.
    // (A batch cut between two frames would not need this; it is rare enough not to
    // tell apart.)
    if (s && yazilan > 0 && !girdiBozuk) {
      girdiBozuk = sdk::Sorun::Yeni("konak: bir cerceve yarim yazildi, eklentinin girdisi kullanilamaz (" +
                                    s.Error() + ")");
    }
  }
  yazCv.notify_all();
  return s;
}

sdk::Sorun Konak::Ic::yaz(std::string_view bayt, Saat::time_point son) {
  std::size_t yazilan = 0;
  return yaz(bayt, {}, son, yazilan);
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

void Konak::Ic::vazgec(std::int64_t id) {
  sdk::KilitTut lk(gelenMu);
  if (auto it = bekleyen.find(id); it != bekleyen.end()) {
    auto dugum = bekleyen.extract(it);
    dugum.mapped().reset();
    if (yedekDugum.size() < maksYedekDugum) yedekDugum.push_back(std::move(dugum));
  }
}

std::shared_ptr<Cevap::Durum> Konak::Ic::bekleyeniAl(std::string_view id) {
  const std::int64_t n = idNumarasi(id);
  if (n < 0) return nullptr;
  std::shared_ptr<Cevap::Durum> d;
  sdk::KilitTut lk(gelenMu);
  auto it = bekleyen.find(n);
  if (it == bekleyen.end()) return nullptr;
  auto dugum = bekleyen.extract(it);
  d = std::move(dugum.mapped());
  if (yedekDugum.size() < maksYedekDugum) yedekDugum.push_back(std::move(dugum));
  return d;
}

std::shared_ptr<Cevap::Durum> Konak::Ic::yeniBekleyen() {
  auto d = std::make_shared<Cevap::Durum>(++sonrakiId, sira);
  // Entered before the request is written: a reply that comes at once finds it.
  if (!yedekDugum.empty()) {
    auto dugum = std::move(yedekDugum.back());
    yedekDugum.pop_back();
    dugum.key() = d->no;
    dugum.mapped() = d;
    bekleyen.insert(std::move(dugum));
  } else {
    bekleyen.emplace(d->no, d);
  }
  return d;
}

sdk::Sonuclu<std::shared_ptr<Cevap::Durum>> Konak::Ic::iste(std::string_view method, std::string_view params,
                                                             Saat::time_point son) {
  std::shared_ptr<Cevap::Durum> d;
  {
    sdk::KilitTut lk(gelenMu);
    if (okumaBitti) return {{}, okumaSonu};
    d = yeniBekleyen();
  }
  // One buffer per sending thread, kept between requests: a frame costs no allocation.
  static thread_local std::string t;
  t.clear();
  sdk::Sorun s = istekYaz(t, d->no, method, params);
  if (!s) s = yaz(t, son);
  if (t.capacity() > 65536) std::string().swap(t);
  if (s) {
    vazgec(d->no);
    return {{}, s};
  }
  return {std::move(d), {}};
}

sdk::Sonuclu<std::vector<Cevap>> Konak::Ic::isteHepsi(std::span<const Istek> istekler, Saat::time_point son) {
  if (istekler.empty()) return {};
  std::vector<std::shared_ptr<Cevap::Durum>> d;
  d.reserve(istekler.size());
  {
    sdk::KilitTut lk(gelenMu);
    if (okumaBitti) return {{}, okumaSonu};
    for (std::size_t i = 0; i < istekler.size(); ++i) d.push_back(yeniBekleyen());
  }
  auto vazgecKalan = [&](std::size_t ilk) {
    for (std::size_t i = ilk; i < d.size(); ++i) vazgec(d[i]->no);
  };
  // Every frame into one buffer, each one's end noted for the trace and for telling
  // which were written whole should the write fail.
  std::string t;
  std::vector<std::size_t> sonlar;
  sonlar.reserve(istekler.size());
  for (std::size_t i = 0; i < istekler.size(); ++i) {
    if (sdk::Sorun s = istekYaz(t, d[i]->no, istekler[i].method, istekler[i].params)) {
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
  std::vector<Cevap> cevaplar;
  cevaplar.reserve(tam);
  for (std::size_t i = 0; i < tam; ++i) cevaplar.emplace_back(std::move(d[i]));
  return {std::move(cevaplar), s};
}

sdk::Sonuclu<Cevap> Konak::Iste(std::string method, sdk::HamJSON params) {
  return Iste(std::move(method), std::move(params), ic_->secenek.yazmaSuresi);
}

sdk::Sonuclu<Cevap> Konak::Iste(std::string method, sdk::HamJSON params, Sure sure) {
  auto [d, s] = ic_->iste(method, params, sonAn(sure));
  if (s) return {{}, s};
  return {Cevap(std::move(d)), {}};
}

sdk::Sonuclu<std::vector<Cevap>> Konak::IsteHepsi(std::span<const Istek> istekler) {
  return IsteHepsi(istekler, ic_->secenek.yazmaSuresi);
}

sdk::Sonuclu<std::vector<Cevap>> Konak::IsteHepsi(std::span<const Istek> istekler, Sure sure) {
  return ic_->isteHepsi(istekler, sonAn(sure));
}

sdk::Sonuclu<sdk::Mesaj> Konak::Cagir(std::string method, sdk::HamJSON params, Sure sure) {
  const auto son = sonAn(sure);
  auto [d, s] = ic_->iste(method, params, son);
  if (s) return {{}, s};
  // Nobody else holds the reply's state once it has left the pending table: its
  // message is moved out, not copied.
  auto sonuc = cevapBekle(*d, son, true);
  if (sonuc.sorun == ErrZamanAsimi) ic_->vazgec(d->no);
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
