#include "yuk.h"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "boru.h"

namespace surucu {

Yuk::Yuk(int sayi, int nice) {
  const pid_t ben = ::getpid();
  for (int i = 0; i < sayi; ++i) {
    const pid_t p = ::fork();
    if (p < 0) dur("fork failed: no busy process started");
    if (p == 0) {
      // Not pinned: the scheduler places them like any other program. A volatile
      // counter keeps the loop from being folded away; it touches no memory of note.
      // They die with the driver, even when it stops on an error and never reaches
      // the destructor.
      (void)::prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (::getppid() != ben) ::_exit(0);
      (void)::setpriority(PRIO_PROCESS, 0, nice);
      volatile unsigned long n = 0;
      for (;;) n = n + 1;
    }
    cocuklar_.push_back(p);
  }
}

Yuk::~Yuk() {
  for (pid_t p : cocuklar_) (void)::kill(p, SIGKILL);
  for (pid_t p : cocuklar_) (void)::waitpid(p, nullptr, 0);
}

}  // namespace surucu
