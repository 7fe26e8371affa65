// Running a plugin on the process's standard streams, with stdout guarded.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <iostream>

#include "eklenti_ic.h"

namespace zelmun::sdk {
int StdioIleCalistir(Eklenti& e, StdioSecenekleri secenek) {
  Eklenti::Ic& ic = Eklenti::Ic::Of(e);
  const auto bitir = [&](const Sorun& neden) {
    if (neden == ErrGirdiSonu) return 0;
    if (secenek.bitisSatiri) stderrYaz("eklenti " + ic.ad + " durdu: " + neden.Error() + "\n");
    return 1;
  };
  // Whatever is still buffered belongs before the frames.
  std::cout.flush();
  std::fflush(stdout);
  // Above 2, so the private copy is never one of the standard descriptors; not
  // inherited by anything the plugin starts.
  const int protokol = ::fcntl(1, F_DUPFD_CLOEXEC, 3);
  if (protokol < 0) return bitir(sistemSorunu("fcntl", errno));
  if (::dup2(2, 1) < 0) {
    const int hata = errno;
    ::close(protokol);
    return bitir(sistemSorunu("dup2", hata));
  }
  FdGirdi in(0);
  FdCikti out(protokol);
  const Sorun son = e.Calistir(in, out);
  // Every handler has ended: this was the last writer of the protocol stream, and
  // closing it lets the host see the end of the plugin's output now.
  ::close(protokol);
  return bitir(son);
}

}  // namespace zelmun::sdk
