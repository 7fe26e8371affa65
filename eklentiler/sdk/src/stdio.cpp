// Running a plugin on the process's standard streams, with stdin and stdout guarded.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <iostream>

#include "eklenti_ic.h"

namespace zelmun::sdk {
namespace {

// Opens /dev/null on each of fds 0-2 that is closed. A program started with one of
// them closed would otherwise get that number back from its next open(): a file of
// its own would receive the log lines, or the guard below would fail. In order, so
// that open() returns the very number being filled.
Sorun standartlariDoldur() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    const int bos = ::open("/dev/null", O_RDWR);
    if (bos < 0) return sistemSorunu("open /dev/null", errno);
    if (bos != fd) {
      const int hata = ::dup2(bos, fd) < 0 ? errno : 0;
      ::close(bos);
      if (hata != 0) return sistemSorunu("dup2", hata);
    }
  }
  return {};
}

// Points `fd` at /dev/null, opened with `kip`.
Sorun bosaYonelt(int fd, int kip) {
  const int bos = ::open("/dev/null", kip | O_CLOEXEC);
  if (bos < 0) return sistemSorunu("open /dev/null", errno);
  const int hata = ::dup2(bos, fd) < 0 ? errno : 0;
  ::close(bos);
  return hata != 0 ? sistemSorunu("dup2", hata) : Sorun();
}

}  // namespace

int StdioIleCalistir(Eklenti& e, StdioSecenekleri secenek) {
  Eklenti::Ic& ic = Eklenti::Ic::Of(e);
  const auto bitir = [&](const Sorun& neden) {
    if (neden == ErrGirdiSonu) return 0;
    if (secenek.BitisSatiri) stderrYaz("eklenti " + ic.ad + " durdu: " + neden.Error() + "\n");
    return 1;
  };
  if (Sorun s = standartlariDoldur()) return bitir(s);
  // Whatever is still buffered belongs before the frames.
  std::cout.flush();
  std::fflush(stdout);
  // The protocol runs on private copies of fds 0 and 1: above 2, so never one of the
  // standard descriptors, and close-on-exec, so not inherited by anything the plugin
  // starts. A child that reads its stdin then reads /dev/null, not the host's frames.
  const int girdi = ::fcntl(0, F_DUPFD_CLOEXEC, 3);
  if (girdi < 0) return bitir(sistemSorunu("fcntl", errno));
  const int cikti = ::fcntl(1, F_DUPFD_CLOEXEC, 3);
  if (cikti < 0) {
    const int hata = errno;
    ::close(girdi);
    return bitir(sistemSorunu("fcntl", hata));
  }
  Sorun yonlendirme = bosaYonelt(0, O_RDONLY);
  if (!yonlendirme && ::dup2(2, 1) < 0) yonlendirme = sistemSorunu("dup2", errno);
  if (yonlendirme) {
    ::close(girdi);
    ::close(cikti);
    return bitir(yonlendirme);
  }
  FdGirdi in(girdi);
  FdCikti out(cikti);
  const Sorun son = e.Calistir(in, out);
  // Every handler has ended: this was the last writer of the protocol stream, and
  // closing it lets the host see the end of the plugin's output now.
  ::close(cikti);
  ::close(girdi);
  return bitir(son);
}

}  // namespace zelmun::sdk
