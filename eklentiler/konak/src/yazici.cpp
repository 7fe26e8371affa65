// Writing to the plugin: whole frames, one sender at a time, each within its deadline.
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <system_error>
#include <thread>

#include "cerceve_yazimi.h"
#include "konak_ic.h"
#include "sistem.h"
#include "zelmun/sdk/json.h"

namespace zelmun::konak {
namespace {

// Writes `bayt` to the non-blocking `fd` by `son`. A plugin that does not read fills
// the pipe: then the write waits for room in poll(2), together with `dur`, which
// turns readable when the input is closed. `yazilan` counts what went out.
sdk::Sorun hepsiniYaz(int fd, int dur, std::string_view bayt, SureSonu son, std::size_t& yazilan) {
  while (yazilan < bayt.size()) {
    const ssize_t n = ::write(fd, bayt.data() + yazilan, bayt.size() - yazilan);
    if (n >= 0) {
      yazilan += static_cast<std::size_t>(n);
      continue;
    }
    const int hata = errno;
    if (hata == EINTR) continue;
    if (hata != EAGAIN && hata != EWOULDBLOCK) return sistemSorunu("write", hata);  // EPIPE: it reads no more
    if (son.Gecti()) return ErrZamanAsimi;
    pollfd p[2] = {{fd, POLLOUT, 0}, {dur, POLLIN, 0}};
    if (::poll(p, 2, son.KalanMs()) > 0 && p[1].revents != 0) return ErrGirdiKapali;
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
  govde += sdk::jsonrpcBasi;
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


sdk::Sorun Konak::Ic::yaz(std::string_view bayt, std::span<const std::size_t> sonlar, SureSonu son,
                          std::size_t& yazilan) {
  // A deadline already past sends nothing, even when the pipe has room.
  if (son.Gecti()) return ErrZamanAsimi;
  if (okuyucuIcinde()) return sirayaKoy(bayt, sonlar, son);
  int fd = -1;
  {
    sdk::KilitTut lk(yazMu);
    while ((yaziyor || !gidenKuyruk.empty()) && !kapandi) {
      if (lk.BekleKadar(yazCv, son.An()) == std::cv_status::timeout && (yaziyor || !gidenKuyruk.empty()) &&
          !kapandi) {
        return ErrZamanAsimi;
      }
    }
    if (kapandi) return ErrGirdiKapali;
    if (girdiBozuk) return girdiBozuk;
    yaziyor = true;
    fd = girdiFd;
  }
  // Traced before the write: the plugin can answer only what was written, so the
  // reader thread cannot trace a reply ahead of its request.
  izle(bayt, sonlar);
  sdk::Sorun s = hepsiniYaz(fd, durYazici, bayt, son, yazilan);
  {
    sdk::KilitTut lk(yazMu);
    yaziyor = false;
    // (A batch cut between two frames would not need this; it is rare enough not to
    // tell apart.)
    if (s && yazilan > 0) yarimKaldi(s);
  }
  yazCv.notify_all();
  return s;
}

sdk::Sorun Konak::Ic::yaz(std::string_view bayt, SureSonu son) {
  std::size_t yazilan = 0;
  return yaz(bayt, {}, son, yazilan);
}

sdk::Sorun Konak::Ic::yaz(std::string_view bayt) { return yaz(bayt, SureSonu::Sonra(secenek.YazmaSuresi)); }

sdk::Sorun Konak::Ic::gonder(const sdk::Mesaj& m, SureSonu son) {
  auto [c, s] = cerceveYap(m);  // built before the turn is taken
  if (s) return s;
  return yaz(c, son);
}

void Konak::Ic::hemenGonder(const sdk::Mesaj& m) {
  auto [c, s] = cerceveYap(m);
  // Up to PIPE_BUF bytes a pipe takes whole or not at all, so giving up on a full
  // pipe leaves no part of the frame behind to spoil the input.
  if (s || c.size() > PIPE_BUF) return;
  (void)hemenYaz(c, {});
}

void Konak::Ic::yarimKaldi(const sdk::Sorun& neden) {
  if (!girdiBozuk) {
    girdiBozuk =
        sdk::Sorun::Yeni("konak: bir cerceve yarim yazildi, eklentinin girdisi kullanilamaz (" + neden.Error() + ")");
  }
}

void Konak::Ic::izle(std::string_view bayt, std::span<const std::size_t> sonlar) {
  if (!secenek.Iz && !secenek.Tutanak && !gecmis) return;
  auto tek = [this](std::string_view cerceve) {
    GidenMesaj m(cerceve);
    if (secenek.Tutanak) kayitGiden(cerceve, m);
    if (gecmis) gecmis->Giden(cerceve, m.Al());
    if (secenek.Iz) secenek.Iz(Yon::Giden, cerceve, m.Al());
  };
  if (sonlar.empty()) {
    tek(bayt);
    return;
  }
  std::size_t bas = 0;
  for (const std::size_t s : sonlar) {
    tek(bayt.substr(bas, s - bas));
    bas = s;
  }
}

sdk::Sonuclu<bool> Konak::Ic::hemenYaz(std::string_view bayt, std::span<const std::size_t> sonlar) {
  int fd = -1;
  {
    sdk::KilitTut lk(yazMu);
    if (kapandi) return {false, ErrGirdiKapali};
    if (girdiBozuk) return {false, girdiBozuk};
    if (yaziyor || !gidenKuyruk.empty()) return {false, {}};
    yaziyor = true;
    fd = girdiFd;
  }
  ssize_t n = -1;
  do {
    n = ::write(fd, bayt.data(), bayt.size());
  } while (n < 0 && errno == EINTR);
  const int hata = errno;
  const bool yazildi = n == static_cast<ssize_t>(bayt.size());
  // Traced only once written, and still in turn, so in the order of the wire. Only
  // the reader thread writes this way, and it is the thread that would trace the
  // reply, so a reply cannot be traced ahead of it.
  if (yazildi) izle(bayt, sonlar);
  {
    sdk::KilitTut lk(yazMu);
    yaziyor = false;
  }
  yazCv.notify_all();
  if (n < 0 && hata != EAGAIN && hata != EWOULDBLOCK) return {false, sistemSorunu("write", hata)};
  return {yazildi, {}};
}

sdk::Sorun Konak::Ic::sirayaKoy(std::string_view bayt, std::span<const std::size_t> sonlar, SureSonu son) {
  // A frame the pipe takes whole or not at all goes straight out when it can; a
  // larger one is queued, since a part of it written now would hold the turn until
  // the rest is.
  if (bayt.size() <= PIPE_BUF) {
    auto [yazildi, s] = hemenYaz(bayt, sonlar);
    if (s || yazildi) return s;
  }
  {
    sdk::KilitTut lk(yazMu);
    if (kapandi) return ErrGirdiKapali;
    if (girdiBozuk) return girdiBozuk;
    if (bayt.size() > secenek.MaksBekleyenGidenBayti - gidenKuyrukBayt) return ErrGidenKuyrukDolu;
    if (!gonderici.joinable()) {
      try {
        gonderici = std::thread([this] { gondericiDongusu(); });
      } catch (const std::system_error& e) {
        return sdk::Sorun::Yeni(std::string("konak: is parcacigi baslatilamadi: ") + e.what());
      }
    }
    gidenKuyruk.push_back(Sirada{std::string(bayt), {sonlar.begin(), sonlar.end()}, son});
    gidenKuyrukBayt += bayt.size();
  }
  yazCv.notify_all();
  return {};
}

void Konak::Ic::gondericiDongusu() {
  sdk::KilitTut lk(yazMu);
  while (!kapandi) {
    if (gidenKuyruk.empty()) {
      lk.Bekle(yazCv);
      continue;
    }
    if (girdiBozuk) {  // nothing can go out any more
      gidenKuyruk.clear();
      gidenKuyrukBayt = 0;
      yazCv.notify_all();
      continue;
    }
    if (yaziyor) {
      // A frame whose deadline passes before its turn comes is dropped whole.
      if (lk.BekleKadar(yazCv, gidenKuyruk.front().son.An()) == std::cv_status::timeout && yaziyor) {
        std::erase_if(gidenKuyruk, [this](const Sirada& s) REQUIRES(yazMu) {
          if (!s.son.Gecti()) return false;
          gidenKuyrukBayt -= s.bayt.size();
          return true;
        });
        yazCv.notify_all();
      }
      continue;
    }
    // In turn: every queued frame goes out, in order, outside the lock.
    std::deque<Sirada> isler;
    isler.swap(gidenKuyruk);
    yaziyor = true;
    const int fd = girdiFd;
    lk.Birak();
    std::size_t toplam = 0;
    for (const Sirada& is : isler) toplam += is.bayt.size();
    sdk::Sorun bozuk;
    for (const Sirada& is : isler) {
      if (is.son.Gecti()) continue;  // its time ran out while it waited: dropped whole
      izle(is.bayt, is.sonlar);
      std::size_t yazilan = 0;
      if (sdk::Sorun s = hepsiniYaz(fd, durYazici, is.bayt, is.son, yazilan)) {
        // Closed, gone or out of time: the rest is dropped too. A frame cut short
        // leaves the input unusable, as for any send.
        if (yazilan > 0) bozuk = std::move(s);
        break;
      }
    }
    isler.clear();
    lk.Al();
    yaziyor = false;
    gidenKuyrukBayt -= toplam;
    if (bozuk) yarimKaldi(bozuk);
    yazCv.notify_all();
  }
  gidenKuyruk.clear();  // closed: what waits is dropped
  gidenKuyrukBayt = 0;
}

sdk::Sorun Konak::Ic::gonder(const sdk::Mesaj& m) { return gonder(m, SureSonu::Sonra(secenek.YazmaSuresi)); }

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
