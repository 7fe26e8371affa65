// Loopback addresses, the run's key and the checks every request passes.
#include "web/adres.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <span>

#include "base64.h"

namespace zelmun::dene::web {

// Keeps the inspector on loopback and decides which requests it answers. `AdresOku` checks the
// typed address and stores its canonical spelling; `HostMetni` joins that to the port really
// bound, since the stored one may be 0. `IstekDenetle` compares the result byte for byte with the
// `Host` header, so a spelling other than the canonical one would refuse the browser's own
// requests. The key from `AnahtarUret` is compared last.
std::string Adres::HostMetni(int gercekPort) const {
  return (v6 ? "[" + ip + "]" : ip) + ":" + std::to_string(gercekPort);
}

namespace {

// The one spelling a browser puts in `Host` and `Origin` ("::1" for
// "0:0:0:0:0:0:0:1"): the address is printed and compared in it, never as typed.
std::string kanonik(int aile, const void* ad) {
  char b[INET6_ADDRSTRLEN];
  return ::inet_ntop(aile, ad, b, sizeof b) ? std::string(b) : std::string();
}

}  // namespace

std::optional<Adres> AdresOku(std::string_view metin, std::string& hata) {
  // The last colon is the separator because an IPv6 address has colons of its own: "[::1]:8080"
  // splits into "[::1]" and "8080".
  const auto ikiNokta = metin.rfind(':');
  if (ikiNokta == std::string_view::npos) {
    hata = "--web takes ADDRESS:PORT, such as 127.0.0.1:0";
    return std::nullopt;
  }
  std::string_view ip = metin.substr(0, ikiNokta);
  const std::string_view portMetni = metin.substr(ikiNokta + 1);
  Adres a;
  // Brackets alone select IPv6, so a bare "::1:80" is later refused as an IPv4 address. The size
  // test keeps `front` and `back` off an empty view.
  if (ip.size() >= 2 && ip.front() == '[' && ip.back() == ']') {
    ip = ip.substr(1, ip.size() - 2);
    a.v6 = true;
  }
  int port = -1;
  const auto [son, ec] = std::from_chars(portMetni.data(), portMetni.data() + portMetni.size(), port);
  // `from_chars` stops at the first character that is not a digit, so "80x" yields 80 with `son`
  // short of the end; that comparison is what refuses it.
  if (portMetni.empty() || ec != std::errc{} || son != portMetni.data() + portMetni.size() || port < 0 ||
      port > 65535) {
    hata = "--web: not a port: " + std::string(portMetni);
    return std::nullopt;
  }
  a.ip = std::string(ip);
  a.port = port;
  if (a.v6) {
    in6_addr ad6{};
    if (::inet_pton(AF_INET6, a.ip.c_str(), &ad6) != 1) {
      hata = "--web: not an IPv6 address: " + a.ip;
      return std::nullopt;
    }
    if (!IN6_IS_ADDR_LOOPBACK(&ad6)) {
      hata = "--web: " + a.ip + " is not a loopback address (127.0.0.0/8 or ::1); the inspector listens on this machine only";
      return std::nullopt;
    }
    a.ip = kanonik(AF_INET6, &ad6);
    return a;
  }
  in_addr ad4{};
  if (::inet_pton(AF_INET, a.ip.c_str(), &ad4) != 1) {
    hata = "--web: not a numeric address: " + a.ip + " (use 127.0.0.1 or [::1])";
    return std::nullopt;
  }
  if ((ntohl(ad4.s_addr) >> 24) != 127) {
    hata = "--web: " + a.ip + " is not a loopback address (127.0.0.0/8 or ::1); the inspector listens on this machine only";
    return std::nullopt;
  }
  a.ip = kanonik(AF_INET, &ad4);
  return a;
}

namespace {

bool rastgele(std::span<std::uint8_t> hedef) {
  std::size_t dolu = 0;
  while (dolu < hedef.size()) {
    // A call may deliver fewer bytes than asked, so `dolu` keeps the place; the device read below
    // goes on from there.
    const ssize_t n = ::getrandom(hedef.data() + dolu, hedef.size() - dolu, 0);
    if (n > 0) {
      dolu += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      break;
    }
  }
  if (dolu == hedef.size()) return true;
  // A kernel without getrandom(2): the same source through the device.
  const int fd = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  while (dolu < hedef.size()) {
    const ssize_t n = ::read(fd, hedef.data() + dolu, hedef.size() - dolu);
    if (n > 0) {
      dolu += static_cast<std::size_t>(n);
    } else if (!(n < 0 && errno == EINTR)) {
      break;
    }
  }
  ::close(fd);
  return dolu == hedef.size();
}

// Equal texts, in a time that does not tell how much of a guess was right.
bool esit(std::string_view a, std::string_view b) {
  // Only a difference in length ends the comparison early; below, each differing bit stays set in
  // `fark` until the end.
  if (a.size() != b.size()) return false;
  unsigned fark = 0;
  for (std::size_t i = 0; i < a.size(); ++i) fark |= static_cast<unsigned>(static_cast<unsigned char>(a[i]) ^ static_cast<unsigned char>(b[i]));
  return fark == 0;
}

}  // namespace

std::string AnahtarUret() {
  std::array<std::uint8_t, 32> b{};
  // A partly filled buffer would leave zero bytes in the key, so it gives no key at all.
  if (!rastgele(b)) return {};
  return sdk::base64Yaz(std::string_view(reinterpret_cast<const char*>(b.data()), b.size()), true);
}

int IstekDenetle(const IstekKimligi& istek, const Adres& adres, int port, std::string_view anahtar) {
  const std::string kendi = adres.HostMetni(port);
  const std::string yerel = "localhost:" + std::to_string(port);
  // This comes first because the next check dereferences `host`.
  if (!istek.host || (*istek.host != kendi && *istek.host != yerel)) return 403;
  // Compared with the `Host` that came, not with `kendi`: a page opened as localhost must also
  // name localhost as its origin.
  if (istek.origin && *istek.origin != "http://" + std::string(*istek.host)) return 403;
  if (!istek.anahtar) return 401;
  return esit(*istek.anahtar, anahtar) ? 0 : 403;
}

}  // namespace zelmun::dene::web
