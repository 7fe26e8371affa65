// The inspector's front door: accepting, bounding request heads, handing whole ones to the serving threads.
#include "web/kapi.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>

namespace zelmun::dene::web {

using Saat = std::chrono::steady_clock;

struct Kapi::Bekleyen {
  Baglanti b;
  Saat::time_point bitis;
  bool gitti = false;      // handed over or closed this turn; dropped at the turn's end
  bool kapaniyor = false;  // answered and shut for writing: what still comes is read and dropped
};

namespace {

bool ayniAd(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return (x >= 'A' && x <= 'Z' ? static_cast<char>(x - 'A' + 'a') : x) == y;
         });
}

// Whether a header line of `bas` (the request line skipped) is named `ad`, in lower case.
bool basligiVar(std::string_view bas, std::string_view ad) {
  std::size_t p = bas.find('\n');
  while (p != std::string_view::npos && p + 1 < bas.size()) {
    const std::size_t bas_ = p + 1;
    p = bas.find('\n', bas_);
    std::string_view satir = bas.substr(bas_, p == std::string_view::npos ? std::string_view::npos : p - bas_);
    const std::size_t iki = satir.find(':');
    if (iki == std::string_view::npos) continue;
    std::string_view isim = satir.substr(0, iki);
    while (!isim.empty() && (isim.back() == ' ' || isim.back() == '\t')) isim.remove_suffix(1);
    if (ayniAd(isim, ad)) return true;
  }
  return false;
}

// A reply of the door's own, sent once without waiting: the connection is closed next.
void cevapVer(int fd, int durum, std::string_view neden, std::string_view metin) {
  std::string s = "HTTP/1.1 " + std::to_string(durum) + " ";
  s.append(neden);
  s += "\r\nContent-Type: text/plain\r\nContent-Length: " + std::to_string(metin.size()) +
       "\r\nConnection: close\r\n\r\n";
  s.append(metin);
  (void)::send(fd, s.data(), s.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
}

// How long a refused connection is read from and dropped before it is closed.
constexpr std::chrono::seconds kapanisSuresi{1};

void uyar(int fd) {
  const std::uint64_t bir = 1;
  (void)!::write(fd, &bir, sizeof bir);
}

}  // namespace

void AdresiOku(const sockaddr_storage& a, std::string& ip, int& port) {
  char metin[INET6_ADDRSTRLEN] = "";
  if (a.ss_family == AF_INET6) {
    const auto& a6 = reinterpret_cast<const sockaddr_in6&>(a);
    ::inet_ntop(AF_INET6, &a6.sin6_addr, metin, sizeof metin);
    port = ntohs(a6.sin6_port);
  } else {
    const auto& a4 = reinterpret_cast<const sockaddr_in&>(a);
    ::inet_ntop(AF_INET, &a4.sin_addr, metin, sizeof metin);
    port = ntohs(a4.sin_port);
  }
  ip = metin;
}

BasDurumu BasBak(std::string_view t, const KapiSinirlari& s) {
  const std::size_t son = t.find("\r\n\r\n");
  if (son == std::string_view::npos) {
    // Lines begun so far; the one being sent counts unless it may be the blank last one.
    auto satir = static_cast<std::size_t>(std::count(t.begin(), t.end(), '\n'));
    const std::string_view yarim = t.substr(t.rfind('\n') + 1);
    if (!yarim.empty() && yarim != "\r") ++satir;
    if (t.size() >= s.basBayti || satir > s.basSatiri) return {BasDurumu::Buyuk, 0};
    return {BasDurumu::Eksik, 0};
  }
  const std::string_view bas = t.substr(0, son + 4);
  const auto satir = static_cast<std::size_t>(std::count(bas.begin(), bas.end(), '\n')) - 1;  // the blank one
  if (bas.size() > s.basBayti || satir > s.basSatiri) return {BasDurumu::Buyuk, 0};
  // The page sends no chunked body, and the body cap is checked against a stated length.
  if (basligiVar(bas, "transfer-encoding")) return {BasDurumu::Parcali, bas.size()};
  return {BasDurumu::Tamam, bas.size()};
}

Kapi::Kapi(KapiSinirlari s, Isleyici isle)
    : s_(s), isle_(std::move(isle)), uyandir_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)),
      durFd_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

Kapi::~Kapi() {
  Durdur();
  if (dinleyen_ >= 0) ::close(dinleyen_);
  if (uyandir_ >= 0) ::close(uyandir_);
  if (durFd_ >= 0) ::close(durFd_);
}

int Kapi::Bagla(const std::string& ip, int port, bool v6) {
  if (dinleyen_ >= 0 || uyandir_ < 0 || durFd_ < 0 || port < 0 || port > 65535) return -1;
  sockaddr_storage a{};
  socklen_t boy = 0;
  if (v6) {
    auto& a6 = reinterpret_cast<sockaddr_in6&>(a);
    a6.sin6_family = AF_INET6;
    a6.sin6_port = htons(static_cast<std::uint16_t>(port));
    if (::inet_pton(AF_INET6, ip.c_str(), &a6.sin6_addr) != 1) return -1;
    boy = sizeof a6;
  } else {
    auto& a4 = reinterpret_cast<sockaddr_in&>(a);
    a4.sin_family = AF_INET;
    a4.sin_port = htons(static_cast<std::uint16_t>(port));
    if (::inet_pton(AF_INET, ip.c_str(), &a4.sin_addr) != 1) return -1;
    boy = sizeof a4;
  }
  const int fd = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  const int bir = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &bir, sizeof bir);
  if (v6) ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &bir, sizeof bir);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), boy) != 0 || ::listen(fd, SOMAXCONN) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &boy) != 0) {
    ::close(fd);
    return -1;
  }
  dinleyen_ = fd;
  return ntohs(v6 ? reinterpret_cast<sockaddr_in6&>(a).sin6_port : reinterpret_cast<sockaddr_in&>(a).sin_port);
}

bool Kapi::Hazir() const {
  sdk::KilitTut lk(mu_);
  return hazir_;
}

void Kapi::Durdur() {
  {
    sdk::KilitTut lk(mu_);
    dur_ = true;
  }
  cv_.notify_all();
  if (durFd_ >= 0) uyar(durFd_);
  if (uyandir_ >= 0) uyar(uyandir_);
}

bool Kapi::Calistir() {
  if (dinleyen_ < 0) return false;
  {
    sdk::KilitTut lk(mu_);
    if (dur_) return true;
    hazir_ = true;
  }
  for (std::size_t i = 0; i < s_.iplik; ++i) iplikler_.emplace_back([this] { hizmet(); });
  dongu();
  // A thread ends once the request it serves has; those never started are closed here.
  for (auto& t : iplikler_) t.join();
  iplikler_.clear();
  for (auto& b : bekleyen_) {
    if (!b.gitti) ::close(b.b.fd);
  }
  bekleyen_.clear();
  sdk::KilitTut lk(mu_);
  for (auto& b : isler_) ::close(b.fd);
  isler_.clear();
  for (auto& d : donen_) ::close(d.first.fd);
  donen_.clear();
  ::close(dinleyen_);
  dinleyen_ = -1;
  return true;
}

void Kapi::hizmet() {
  for (;;) {
    Baglanti b;
    {
      sdk::KilitTut lk(mu_);
      while (!dur_ && isler_.empty()) lk.Bekle(cv_);
      if (dur_) return;
      b = std::move(isler_.front());
      isler_.pop_front();
    }
    const bool tut = isle_(b);
    {
      sdk::KilitTut lk(mu_);
      donen_.emplace_back(std::move(b), tut);
    }
    uyar(uyandir_);
  }
}

void Kapi::dongu() {
  std::vector<pollfd> p;
  for (;;) {
    {
      sdk::KilitTut lk(mu_);
      if (dur_) return;
    }
    p.clear();
    p.push_back({dinleyen_, POLLIN, 0});
    p.push_back({uyandir_, POLLIN, 0});
    int bekle = -1;
    const auto simdi = Saat::now();
    for (const auto& b : bekleyen_) {
      p.push_back({b.b.fd, POLLIN, 0});
      const auto kalan = std::chrono::ceil<std::chrono::milliseconds>(b.bitis - simdi).count();
      const int ms = static_cast<int>(std::clamp<std::int64_t>(kalan, 0, INT_MAX));
      bekle = bekle < 0 ? ms : std::min(bekle, ms);
    }
    if (::poll(p.data(), p.size(), bekle) < 0 && errno != EINTR) return;

    const std::size_t bakilan = bekleyen_.size();  // those polled; later ones are appended below
    for (std::size_t i = 0; i < bakilan; ++i) {
      if (p[i + 2].revents != 0) okuBekleyen(bekleyen_[i]);
    }
    const auto an = Saat::now();
    for (auto& b : bekleyen_) {
      if (b.gitti || b.bitis > an) continue;
      // Silence on a connection kept open is no fault: it is closed without a word.
      if (b.kapaniyor || b.b.tampon.empty()) {
        kapat(b);
      } else {
        reddet(b, 408, "Request Timeout", "the request head took too long\n");
      }
    }
    if (p[1].revents != 0) geriAl();
    if (p[0].revents != 0) kabulEt();
    std::erase_if(bekleyen_, [](const Bekleyen& b) { return b.gitti; });
  }
}

void Kapi::kapat(Bekleyen& b) {
  ::close(b.b.fd);
  b.gitti = true;
  --acik_;
  const auto it = esler_.find(b.b.esIp);
  if (it != esler_.end() && --it->second == 0) esler_.erase(it);
}

void Kapi::ver(Baglanti b) {
  {
    sdk::KilitTut lk(mu_);
    isler_.push_back(std::move(b));
  }
  cv_.notify_one();
}

// Reads what has come, up to the head's limit, and acts on the head once it is whole or too large.
void Kapi::okuBekleyen(Bekleyen& b) {
  char tampon[4096];
  if (b.kapaniyor) {
    // Drops what the peer still sends, so that closing does not reset the connection
    // before the peer has read the answer; a little each turn, until the peer closes
    // or the short wait is over.
    for (int i = 0; i < 64; ++i) {
      const ssize_t n = ::recv(b.b.fd, tampon, sizeof tampon, 0);
      if (n > 0 || (n < 0 && errno == EINTR)) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
      kapat(b);
      return;
    }
    return;
  }
  bool bitti = false;
  while (b.b.tampon.size() < s_.basBayti) {
    const std::size_t yer = std::min(sizeof tampon, s_.basBayti - b.b.tampon.size());
    const ssize_t n = ::recv(b.b.fd, tampon, yer, 0);
    if (n > 0) {
      b.b.tampon.append(tampon, static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    bitti = true;  // the peer closed, or the connection failed
    break;
  }
  const BasDurumu d = BasBak(b.b.tampon, s_);
  switch (d.tur) {
    case BasDurumu::Tamam:
      ver(std::move(b.b));
      b.gitti = true;
      return;
    case BasDurumu::Buyuk:
      return reddet(b, 431, "Request Header Fields Too Large", "the request head is too large\n");
    case BasDurumu::Parcali:
      return reddet(b, 413, "Payload Too Large", "a body is taken only with a Content-Length\n");
    case BasDurumu::Eksik:
      if (bitti) kapat(b);
      return;
  }
}

void Kapi::reddet(Bekleyen& b, int durum, std::string_view neden, std::string_view metin) {
  cevapVer(b.b.fd, durum, neden, metin);
  ::shutdown(b.b.fd, SHUT_WR);
  std::string().swap(b.b.tampon);
  b.kapaniyor = true;
  b.bitis = Saat::now() + kapanisSuresi;
}

// Connections back from a serving thread: closed, or waiting for their next head.
void Kapi::geriAl() {
  std::uint64_t sayi = 0;
  (void)!::read(uyandir_, &sayi, sizeof sayi);
  std::vector<std::pair<Baglanti, bool>> donen;
  {
    sdk::KilitTut lk(mu_);
    donen.swap(donen_);
  }
  for (auto& [b, tut] : donen) {
    bekleyen_.push_back({std::move(b), Saat::now() + s_.basSuresi});
    Bekleyen& y = bekleyen_.back();
    if (!tut) {
      kapat(y);
      continue;
    }
    // A request sent before the last reply may be here whole already.
    if (!y.b.tampon.empty()) {
      const BasDurumu d = BasBak(y.b.tampon, s_);
      if (d.tur != BasDurumu::Eksik) okuBekleyen(y);
    }
  }
}

void Kapi::kabulEt() {
  for (int i = 0; i < 64; ++i) {  // then the waiting heads get their turn
    sockaddr_storage a{};
    socklen_t boy = sizeof a;
    const int fd = ::accept4(dinleyen_, reinterpret_cast<sockaddr*>(&a), &boy, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      return;
    }
    std::string ip;
    int port = 0;
    AdresiOku(a, ip, port);
    const auto es = esler_.find(ip);
    const bool esDolu = es != esler_.end() && es->second >= s_.esBaglantisi;
    if (acik_ >= s_.baglanti || esDolu) {
      // Make room by the oldest connection still without a whole head (of this peer, when it is the one full).
      const auto eski = std::find_if(bekleyen_.begin(), bekleyen_.end(), [&](const Bekleyen& b) {
        return !b.gitti && (!esDolu || b.b.esIp == ip);
      });
      if (eski == bekleyen_.end()) {
        cevapVer(fd, 503, "Service Unavailable", "too many connections\n");
        ::close(fd);
        continue;
      }
      kapat(*eski);
    }
    ++acik_;
    ++esler_[ip];
    Baglanti b;
    b.fd = fd;
    b.esIp = ip;
    b.esPortu = port;
    b.durFd = durFd_;
    bekleyen_.push_back({std::move(b), Saat::now() + s_.basSuresi});
  }
}

}  // namespace zelmun::dene::web
