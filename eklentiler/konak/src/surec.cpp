// The child process: starting it on three pipes, waiting for its end, signalling it.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <system_error>

#include "konak_ic.h"

extern char** environ;

namespace zelmun::konak {
namespace {

void kapat(int& fd) noexcept {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// A pipe whose ends are close-on-exec and above the standard descriptors. A host
// started with a standard stream closed gets that number back from pipe2; left
// there, the child's dup2 onto the same number would keep the close-on-exec flag on
// some systems and the child would lose that stream.
sdk::Sorun boruAc(int* f) {
  if (::pipe2(f, O_CLOEXEC) != 0) return sistemSorunu("pipe2", errno);
  for (int i = 0; i < 2; ++i) {
    int& fd = f[i];
    if (fd > 2) continue;
    const int yeni = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
    const int hata = errno;
    ::close(fd);
    fd = yeni;
    if (yeni < 0) {
      kapat(f[0]);
      kapat(f[1]);
      return sistemSorunu("fcntl", hata);
    }
  }
  return {};
}

// Closes every pipe end on the way out unless taken.
struct Borular {
  int in[2] = {-1, -1};
  int out[2] = {-1, -1};
  int err[2] = {-1, -1};
  ~Borular() {
    for (int* b : {in, out, err}) {
      kapat(b[0]);
      kapat(b[1]);
    }
  }
};

int pidFdAc(pid_t pid) noexcept {
#ifdef SYS_pidfd_open
  // The descriptor comes close-on-exec; without kernel support Bekle polls instead.
  const long fd = ::syscall(SYS_pidfd_open, pid, 0);
  return fd < 0 ? -1 : static_cast<int>(fd);
#else
  (void)pid;
  return -1;
#endif
}

Cikis cikisCevir(int durum) noexcept {
  if (WIFEXITED(durum)) return Cikis{WEXITSTATUS(durum), 0};
  if (WIFSIGNALED(durum)) return Cikis{-1, WTERMSIG(durum)};
  return Cikis{};
}

}  // namespace

sdk::Sonuclu<Surec> surecBaslat(const std::vector<std::string>& komut) {
  if (komut.empty() || komut[0].empty()) return {{}, sdk::Sorun::Yeni("konak: baslatilacak komut bos")};
  Borular b;
  for (int* f : {b.in, b.out, b.err}) {
    if (sdk::Sorun s = boruAc(f)) return {{}, s};
  }

  posix_spawn_file_actions_t fa;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&fa);
  posix_spawnattr_init(&attr);
  posix_spawn_file_actions_adddup2(&fa, b.in[0], 0);
  posix_spawn_file_actions_adddup2(&fa, b.out[1], 1);
  posix_spawn_file_actions_adddup2(&fa, b.err[1], 2);
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
  // Our pipes are close-on-exec already; this also keeps out whatever else the host
  // process has open without that flag.
  posix_spawn_file_actions_addclosefrom_np(&fa, 3);
#endif
  // Signals the host ignores (SIGPIPE above all) would stay ignored across exec; the
  // plugin gets the defaults and an empty mask, as from a shell.
  sigset_t hepsi;
  sigset_t bos;
  sigfillset(&hepsi);
  sigemptyset(&bos);
  posix_spawnattr_setsigdefault(&attr, &hepsi);
  posix_spawnattr_setsigmask(&attr, &bos);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  std::vector<char*> argv;
  argv.reserve(komut.size() + 1);
  for (const std::string& k : komut) argv.push_back(const_cast<char*>(k.c_str()));
  argv.push_back(nullptr);

  pid_t pid = -1;
  const int hata = ::posix_spawnp(&pid, argv[0], &fa, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  posix_spawnattr_destroy(&attr);
  if (hata != 0) {
    return {{}, sdk::Sorun::Yeni("konak: " + komut[0] + " baslatilamadi: " + std::system_category().message(hata))};
  }

  Surec s;
  s.pid = pid;
  s.pidFd = pidFdAc(pid);
  // Writes to the plugin wait in poll(2) with a deadline, never in write(2).
  ::fcntl(b.in[1], F_SETFL, ::fcntl(b.in[1], F_GETFL) | O_NONBLOCK);
  std::swap(s.girdi, b.in[1]);
  std::swap(s.cikti, b.out[0]);
  std::swap(s.hata, b.err[0]);
  return {s, {}};
}

bool Konak::Ic::topla(bool bekle) {
  if (toplandi) return true;
  int durum = 0;
  for (;;) {
    const pid_t r = ::waitpid(surec.pid, &durum, bekle ? 0 : WNOHANG);
    if (r == surec.pid) break;
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) {  // someone else reaped it: how it ended is lost
      toplandi = true;
      cikis = Cikis{};
      return true;
    }
    return false;
  }
  toplandi = true;
  cikis = cikisCevir(durum);
  return true;
}

sdk::Sonuclu<Cikis> Konak::Bekle(Sure sure) {
  const auto son = sonAn(sure);
  for (;;) {
    {
      sdk::KilitTut lk(ic_->surecMu);
      if (ic_->topla(false)) return {ic_->cikis, {}};
    }
    if (Saat::now() >= son) return {{}, ErrZamanAsimi};
    if (ic_->surec.pidFd >= 0) {
      // Readable once the process has ended; the lock is not held while waiting.
      pollfd p{ic_->surec.pidFd, POLLIN, 0};
      (void)::poll(&p, 1, kalanMs(son));
    } else {
      std::this_thread::sleep_for(std::min<Saat::duration>(son - Saat::now(), std::chrono::milliseconds(2)));
    }
  }
}

sdk::Sorun Konak::Oldur(int sinyal) {
  sdk::KilitTut lk(ic_->surecMu);
  // Until it is reaped the pid cannot name another process.
  if (ic_->toplandi) return {};
  if (::kill(ic_->surec.pid, sinyal) != 0) return sistemSorunu("kill", errno);
  return {};
}

int Konak::Pid() const { return static_cast<int>(ic_->surec.pid); }

}  // namespace zelmun::konak
