// The child process: starting it on three pipes, waiting for its end, signalling it.
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <string_view>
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

Cikis cikisCevir(const siginfo_t& si) noexcept {
  if (si.si_code == CLD_EXITED) return Cikis{si.si_status, 0};
  if (si.si_code == CLD_KILLED || si.si_code == CLD_DUMPED) return Cikis{-1, si.si_status};
  return Cikis{};
}

// Where the child failed, sent to the host through the report pipe.
enum class Asama : int { grup = 1, olum, boru, dizin, calistir };
struct Rapor {
  Asama asama;
  int hata;
};

// Everything the child needs, made ready before it exists: between vfork and exec
// it shares the host's memory and may make system calls only, no allocation and no
// lock, which another thread of the host may hold.
struct Hazirlik {
  int girdi = -1;  // the child's ends of its three pipes, all above 2
  int cikti = -1;
  int hata = -1;
  int rapor = -1;   // write end of the report pipe, close-on-exec, above 2
  int maksFd = 0;   // where closing descriptors one by one stops, without close_range
  const char* dizin = nullptr;  // nullptr: stay
  char* const* argv = nullptr;
  char* const* envp = nullptr;
  const char* const* adaylar = nullptr;  // paths to try, in order
  std::size_t adaySayisi = 0;
  pid_t konak = -1;  // the host's pid, for the race with its death
  bool olunceOldur = false;
};

// Closes [ilk, son], with close_range where the kernel has it.
void araligiKapat(int ilk, int son, int maksFd) noexcept {
  if (ilk > son) return;
#ifdef SYS_close_range
  if (::syscall(SYS_close_range, static_cast<unsigned>(ilk), static_cast<unsigned>(son), 0u) == 0) return;
#endif
  for (int fd = ilk; fd <= std::min(son, maksFd); ++fd) ::close(fd);
}

// Tells the host why the child could not run the program, and ends the child.
[[noreturn]] void bildir(int fd, Asama asama, int hata) noexcept {
  const Rapor r{asama, hata};
  while (::write(fd, &r, sizeof r) < 0 && errno == EINTR) {
  }
  ::_exit(127);
}

[[noreturn]] void cocuk(const Hazirlik& h) noexcept {
  // Every signal is blocked (by the host, around vfork), so no handler of the host can
  // run here on its memory. Ignored signals would stay ignored across exec (SIGPIPE
  // above all): the plugin gets the defaults and, just before exec, an empty mask.
  struct sigaction varsayilan;
  std::memset(&varsayilan, 0, sizeof varsayilan);
  varsayilan.sa_handler = SIG_DFL;
  for (int s = 1; s < NSIG; ++s) ::sigaction(s, &varsayilan, nullptr);  // fails harmlessly for some
  if (::setpgid(0, 0) != 0) bildir(h.rapor, Asama::grup, errno);
  if (h.olunceOldur) {
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) bildir(h.rapor, Asama::olum, errno);
    // The host may have ended before the signal was asked for: it would never come.
    if (::getppid() != h.konak) ::_exit(127);
  }
  if (::dup2(h.girdi, 0) < 0 || ::dup2(h.cikti, 1) < 0 || ::dup2(h.hata, 2) < 0) bildir(h.rapor, Asama::boru, errno);
  // Our pipes are close-on-exec already; this also keeps out whatever else the host
  // has open without that flag. The report pipe stays until exec closes it.
  araligiKapat(3, h.rapor - 1, h.maksFd);
  araligiKapat(h.rapor + 1, INT_MAX, h.maksFd);
  if (h.dizin != nullptr && ::chdir(h.dizin) != 0) bildir(h.rapor, Asama::dizin, errno);
  sigset_t bos;
  sigemptyset(&bos);
  ::sigprocmask(SIG_SETMASK, &bos, nullptr);
  // As a shell looks a command up: a path where the program may not be run is passed
  // over, but remembered; a failure other than "not there" ends the search.
  bool izinYok = false;
  for (std::size_t i = 0; i < h.adaySayisi; ++i) {
    ::execve(h.adaylar[i], h.argv, h.envp);
    const int hata = errno;
    if (hata == EACCES) {
      izinYok = true;
    } else if (hata != ENOENT && hata != ENOTDIR && hata != ESTALE && hata != ENODEV && hata != ETIMEDOUT) {
      bildir(h.rapor, Asama::calistir, hata);
    }
  }
  bildir(h.rapor, Asama::calistir, izinYok ? EACCES : ENOENT);
}

bool ortamGirdisi(std::string_view e) { return e.find('=') != std::string_view::npos && e.front() != '='; }

// "NAME=" of an entry, the part two entries of the same variable share.
std::string_view ortamAdi(std::string_view e) { return e.substr(0, e.find('=') + 1); }

sdk::Sonuclu<std::vector<std::string>> ortamKur(const Secenekler& s) {
  std::vector<std::string> ortam;
  if (s.Ortam) {
    ortam = *s.Ortam;
  } else {
    for (char** e = environ; *e != nullptr; ++e) ortam.emplace_back(*e);
  }
  for (const std::string& e : s.OrtamEk) {
    if (!ortamGirdisi(e)) return {{}, sdk::Sorun::Yeni("konak: ortam girdisi AD=deger bicimde degil: " + e)};
    std::erase_if(ortam, [ad = ortamAdi(e)](const std::string& o) { return o.starts_with(ad); });
    ortam.push_back(e);
  }
  if (s.Ortam) {
    for (const std::string& e : *s.Ortam) {
      if (!ortamGirdisi(e)) return {{}, sdk::Sorun::Yeni("konak: ortam girdisi AD=deger bicimde degil: " + e)};
    }
  }
  return {std::move(ortam), {}};
}

// The paths `program` may be at, in the order a shell tries them.
std::vector<std::string> adaylar(const std::string& program, const std::vector<std::string>& ortam) {
  if (program.find('/') != std::string::npos) return {program};
  std::string_view yol = "/bin:/usr/bin";
  for (const std::string& e : ortam) {
    if (e.starts_with("PATH=")) {
      yol = std::string_view(e).substr(5);
      break;
    }
  }
  std::vector<std::string> a;
  for (;;) {
    const std::size_t iki = yol.find(':');
    const std::string_view dizin = yol.substr(0, iki);
    a.push_back(dizin.empty() ? program : std::string(dizin) + "/" + program);
    if (iki == std::string_view::npos) break;
    yol.remove_prefix(iki + 1);
  }
  return a;
}

std::vector<char*> isaretciler(const std::vector<std::string>& v) {
  std::vector<char*> p;
  p.reserve(v.size() + 1);
  for (const std::string& s : v) p.push_back(const_cast<char*>(s.c_str()));
  p.push_back(nullptr);
  return p;
}

}  // namespace

sdk::Sonuclu<Surec> surecBaslat(const Secenekler& s) {
  const std::vector<std::string>& komut = s.Komut;
  if (komut.empty() || komut[0].empty()) return {{}, sdk::Sorun::Yeni("konak: baslatilacak komut bos")};
  auto [ortam, ortamHata] = ortamKur(s);
  if (ortamHata) return {{}, ortamHata};
  const std::vector<std::string> yollar = adaylar(komut[0], ortam);
  const std::vector<char*> argv = isaretciler(komut);
  const std::vector<char*> envp = isaretciler(ortam);
  std::vector<const char*> yolIsaretleri;
  for (const std::string& y : yollar) yolIsaretleri.push_back(y.c_str());

  Borular b;
  int rapor[2] = {-1, -1};
  for (int* f : {b.in, b.out, b.err, rapor}) {
    if (sdk::Sorun sorun = boruAc(f)) {
      kapat(rapor[0]);
      kapat(rapor[1]);
      return {{}, sorun};
    }
  }

  Hazirlik h;
  h.girdi = b.in[0];
  h.cikti = b.out[1];
  h.hata = b.err[1];
  h.rapor = rapor[1];
  rlimit sinir{};
  h.maksFd = ::getrlimit(RLIMIT_NOFILE, &sinir) == 0 && sinir.rlim_cur != RLIM_INFINITY
                 ? static_cast<int>(std::min<rlim_t>(sinir.rlim_cur, INT_MAX))
                 : 65536;
  h.dizin = s.Dizin.empty() ? nullptr : s.Dizin.c_str();
  h.argv = argv.data();
  h.envp = envp.data();
  h.adaylar = yolIsaretleri.data();
  h.adaySayisi = yolIsaretleri.size();
  h.konak = ::getpid();
  h.olunceOldur = s.KonakOlunceOldur;

  // vfork, not fork: the host's memory is not copied, however large it is; and the
  // child can ask for the death signal, which posix_spawn cannot. The host's signal
  // handlers must not run in the child, which shares its memory: all signals stay
  // blocked until the child has reset them.
  sigset_t hepsi;
  sigset_t eski;
  sigfillset(&hepsi);
  ::pthread_sigmask(SIG_SETMASK, &hepsi, &eski);
  const pid_t pid = ::vfork();
  if (pid == 0) cocuk(h);
  const int forkHata = errno;
  ::pthread_sigmask(SIG_SETMASK, &eski, nullptr);
  kapat(rapor[1]);
  if (pid < 0) {
    kapat(rapor[0]);
    return {{}, sdk::Sorun::Yeni("konak: " + komut[0] + " baslatilamadi: vfork: " +
                                 std::system_category().message(forkHata))};
  }
  // The report pipe closes at exec: nothing read means the program runs.
  Rapor r{};
  ssize_t n;
  while ((n = ::read(rapor[0], &r, sizeof r)) < 0 && errno == EINTR) {
  }
  kapat(rapor[0]);
  if (n > 0) {
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    std::string neden;
    switch (r.asama) {
      case Asama::grup: neden = "setpgid: "; break;
      case Asama::olum: neden = "prctl: "; break;
      case Asama::boru: neden = "dup2: "; break;
      case Asama::dizin: neden = s.Dizin + " dizinine gecilemedi: "; break;
      case Asama::calistir: break;
    }
    return {{}, sdk::Sorun::Yeni("konak: " + komut[0] + " baslatilamadi: " + neden +
                                 std::system_category().message(r.hata))};
  }

  Surec sonuc;
  sonuc.pid = pid;
  sonuc.pidFd = pidFdAc(pid);
  // Writes to the plugin wait in poll(2) with a deadline, never in write(2).
  ::fcntl(b.in[1], F_SETFL, ::fcntl(b.in[1], F_GETFL) | O_NONBLOCK);
  std::swap(sonuc.girdi, b.in[1]);
  std::swap(sonuc.cikti, b.out[0]);
  std::swap(sonuc.hata, b.err[0]);
  return {sonuc, {}};
}

bool Konak::Ic::bittiMi() {
  if (bitti) return true;
  siginfo_t si;
  std::memset(&si, 0, sizeof si);
  for (;;) {
    if (::waitid(P_PID, static_cast<id_t>(surec.pid), &si, WEXITED | WNOHANG | WNOWAIT) == 0) break;
    if (errno == EINTR) continue;
    // Someone else reaped it (a SIGCHLD handler of the host's, say): how it ended is lost.
    bitti = true;
    cikis = Cikis{};
    return true;
  }
  if (si.si_pid == 0) return false;
  bitti = true;
  cikis = cikisCevir(si);
  return true;
}

bool Konak::Ic::bitisBekle(SureSonu son) {
  for (;;) {
    {
      sdk::KilitTut lk(surecMu);
      if (bittiMi()) return true;
    }
    if (son.Gecti()) return false;
    if (surec.pidFd >= 0) {
      // Readable once the process has ended; the lock is not held while waiting.
      pollfd p{surec.pidFd, POLLIN, 0};
      (void)::poll(&p, 1, son.KalanMs());
    } else {
      std::this_thread::sleep_for(std::min<Sure>(son.Kalan(), std::chrono::milliseconds(2)));
    }
  }
}

sdk::Sonuclu<Cikis> Konak::Bekle(Sure sure) {
  if (!ic_->bitisBekle(SureSonu::Sonra(sure))) return {{}, ErrZamanAsimi};
  if (ic_->secenek.Tutanak) ic_->kayitCikis(false);
  sdk::KilitTut lk(ic_->surecMu);
  return {ic_->cikis, {}};
}

void Konak::Ic::sonlandir() {
  const bool bittiMiydi = bitisBekle(SureSonu::Sonra(secenek.KapanisSuresi));
  // The group even when the plugin has exited: what it started may run on. The
  // plugin, not reaped yet, keeps the group's id from going to another. Then the
  // plugin itself, in case it left its group.
  ::kill(-surec.pid, SIGKILL);
  ::kill(surec.pid, SIGKILL);
  // SIGKILL cannot be caught or ignored: this waits for the kernel only.
  while (::waitpid(surec.pid, nullptr, 0) < 0 && errno == EINTR) {
  }
  if (secenek.Tutanak) kayitCikis(!bittiMiydi);
}

sdk::Sorun Konak::Oldur(int sinyal) {
  sdk::KilitTut lk(ic_->surecMu);
  // The process is not reaped before the destructor, so the pid cannot name another.
  if (ic_->bittiMi()) return {};
  if (::kill(ic_->surec.pid, sinyal) != 0) return sistemSorunu("kill", errno);
  return {};
}

sdk::Sorun Konak::GrubuOldur(int sinyal) {
  // The group's id is the plugin's pid, which no other process or group can take
  // before the plugin is reaped. A group whose every member has ended is no error.
  if (::kill(-ic_->surec.pid, sinyal) != 0 && errno != ESRCH) return sistemSorunu("kill", errno);
  return {};
}

int Konak::Pid() const { return static_cast<int>(ic_->surec.pid); }

}  // namespace zelmun::konak
