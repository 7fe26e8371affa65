// The plugin's standard error, cut into lines on a thread of its own.
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstring>

#include "konak_ic.h"

namespace zelmun::konak {
namespace {

// A plugin may write anything there; a line without end is passed on in pieces.
constexpr std::size_t maksSatir = 65536;
}  // namespace

void Konak::Ic::satirTeslim(std::string satir) {
  if (secenek.Tutanak) secenek.Tutanak->Stderr(satir);
  if (secenek.StderrSatiri) {
    secenek.StderrSatiri(satir);
    return;
  }
  (void)satirlar.Ekle(std::move(satir));  // past the bound, dropped
}

void Konak::Ic::stderrDongusu() {
  std::string tampon(65536, '\0');
  std::string satir;
  for (;;) {
    pollfd p[2] = {{hataFd, POLLIN, 0}, {durStderr, POLLIN, 0}};
    if (::poll(p, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (p[1].revents != 0) break;
    if (p[0].revents == 0) continue;
    const ssize_t n = ::read(hataFd, tampon.data(), tampon.size());
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) {  // the end of the stream, or a read error that ends it just the same
      if (!satir.empty()) satirTeslim(std::move(satir));
      break;
    }
    std::string_view v(tampon.data(), static_cast<std::size_t>(n));
    while (!v.empty()) {
      const std::size_t lf = v.find('\n');
      const std::size_t al = std::min(lf == std::string_view::npos ? v.size() : lf + 1, maksSatir - satir.size());
      satir.append(v.substr(0, al));
      v.remove_prefix(al);
      if (satir.back() == '\n' || satir.size() == maksSatir) {
        satirTeslim(std::move(satir));
        satir.clear();
      }
    }
  }
  satirlar.Bitir();
}

sdk::Sonuclu<std::string> Konak::StderrSatiri(Sure sure) {
  return ic_->satirlar.Al(SureSonu::Sonra(sure), ErrZamanAsimi);
}

}  // namespace zelmun::konak
