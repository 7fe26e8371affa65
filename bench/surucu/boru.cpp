// The lean pipe client: starting a child, writing requests, splitting replies.
#include "boru.h"

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <strings.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <system_error>
#include <thread>

// Starts a child program on two pipes, formats request frames for it and splits its reply bytes
// into frame bodies; CPU pinning and /proc readings support this. cekirdekAyir comes first, while
// the driver has one thread; baslat then starts a child and bitir ends it. Requests are gathered
// in a string by istekEkle and sent by hepsiniYaz. Replies pass from a Kaynak into YanitOkuyucu,
// which keeps the unread bytes between bas_ and son_ of one buffer. A failed pipe, spawn or reply
// frame ends the process through dur, so callers have no error codes to check.
extern char** environ;

namespace surucu {

void dur(const std::string& neden) {
  std::fprintf(stderr, "zelmun-surucu: %s\n", neden.c_str());
  std::exit(1);
}

namespace {

// Reads errno when called, so it must follow the failed call directly, before another call can
// overwrite it.
std::string sistem(const char* islem) { return std::string(islem) + ": " + std::system_category().message(errno); }

// Both ends close-on-exec and above the standard descriptors, so that the child's
// dup2 onto 0 or 1 never meets a descriptor of the same number.
void boruAc(int* f) {
  if (::pipe2(f, O_CLOEXEC) != 0) dur(sistem("pipe2"));
  for (int i = 0; i < 2; ++i) {
    if (f[i] > 2) continue;
    // Takes the lowest free descriptor from 3 up and keeps close-on-exec, which a plain dup would
    // drop.
    const int yeni = ::fcntl(f[i], F_DUPFD_CLOEXEC, 3);
    if (yeni < 0) dur(sistem("fcntl"));
    ::close(f[i]);
    f[i] = yeni;
  }
}

int cocukCekirdek = -1;  // set once, before any thread of the driver starts
cpu_set_t surucuKumesi;

}  // namespace

// Affinity belongs to a thread and passes to the threads it creates, hence the call before any
// other thread exists. With CPUs 0-3 allowed and cekirdek 2, surucuKumesi ends as 0, 1 and 3.
void cekirdekAyir(int cekirdek) {
  cocukCekirdek = cekirdek;
  if (cekirdek < 0) return;
  if (::sched_getaffinity(0, sizeof surucuKumesi, &surucuKumesi) != 0) dur(sistem("sched_getaffinity"));
  // Without a second CPU the driver's own set would be empty after CPU_CLR, and the kernel refuses
  // an empty set.
  if (!CPU_ISSET(cekirdek, &surucuKumesi) || CPU_COUNT(&surucuKumesi) < 2) {
    dur("--cekirdek " + std::to_string(cekirdek) + " needs that CPU and at least one other");
  }
  CPU_CLR(cekirdek, &surucuKumesi);
  if (::sched_setaffinity(0, sizeof surucuKumesi, &surucuKumesi) != 0) dur(sistem("sched_setaffinity"));
}

CocukCekirdegi::CocukCekirdegi() {
  if (cocukCekirdek < 0) return;
  cpu_set_t k;
  CPU_ZERO(&k);
  CPU_SET(cocukCekirdek, &k);
  if (::sched_setaffinity(0, sizeof k, &k) != 0) dur(sistem("sched_setaffinity"));
  degisti_ = true;
}

CocukCekirdegi::~CocukCekirdegi() {
  if (!degisti_) return;
  // Threads started meanwhile (the host-side library starts two) came out on the
  // child's CPU too: every thread of the driver goes back.
  DIR* d = ::opendir("/proc/self/task");
  if (!d) dur(sistem("opendir /proc/self/task"));
  while (const dirent* e = ::readdir(d)) {
    // The entries are thread ids. The result is ignored because a thread may end between the
    // listing and this call.
    if (e->d_name[0] != '.') (void)::sched_setaffinity(std::atoi(e->d_name), sizeof surucuKumesi, &surucuKumesi);
  }
  ::closedir(d);
}

// komut must hold at least the program path, which is used as it stands, without a PATH search.
// The driver closes its copies of the child's pipe ends after the spawn: while it held out[1]
// itself, reading out[0] would never reach the end of the stream.
Surec baslat(const std::vector<std::string>& komut) {
  int in[2];
  int out[2];
  boruAc(in);
  boruAc(out);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  // dup2 leaves the new descriptor without close-on-exec, so 0 and 1 survive the exec while the
  // original pipe ends close.
  posix_spawn_file_actions_adddup2(&fa, in[0], 0);
  posix_spawn_file_actions_adddup2(&fa, out[1], 1);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  std::vector<char*> argv;
  for (const std::string& k : komut) argv.push_back(const_cast<char*>(k.c_str()));
  argv.push_back(nullptr);
  Surec s;
  int hata;
  {
    CocukCekirdegi c;
    hata = ::posix_spawn(&s.pid, argv[0], &fa, nullptr, argv.data(), environ);
  }
  posix_spawn_file_actions_destroy(&fa);
  // posix_spawn returns the error number rather than setting errno, so sistem() would not do here.
  if (hata != 0) dur(komut[0] + ": " + std::system_category().message(hata));
  ::close(in[0]);
  ::close(out[1]);
  s.girdi = in[1];
  s.cikti = out[0];
  return s;
}

// End of input is the child's signal to exit, so girdi is closed before the wait. cikti stays open
// until the child is gone, so that a late write does not meet a broken pipe. The fields go back to
// -1, which makes a second call do nothing.
void bitir(Surec& s) {
  if (s.girdi >= 0) ::close(s.girdi);
  s.girdi = -1;
  if (s.pid > 0) {
    using namespace std::chrono;
    const auto son = steady_clock::now() + seconds(10);
    int durum = 0;
    for (;;) {
      const pid_t r = ::waitpid(s.pid, &durum, WNOHANG);
      // waitpid gives 0 while the child runs. An error other than EINTR means there is no child
      // left to wait for.
      if (r == s.pid || (r < 0 && errno != EINTR)) break;
      if (steady_clock::now() > son) {
        ::kill(s.pid, SIGKILL);
        ::waitpid(s.pid, &durum, 0);
        break;
      }
      std::this_thread::sleep_for(milliseconds(1));
    }
    s.pid = -1;
  }
  if (s.cikti >= 0) ::close(s.cikti);
  s.cikti = -1;
}

long durumKiB(pid_t pid, std::string_view alan) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/status");
  std::string satir;
  while (std::getline(f, satir)) {
    if (satir.size() > alan.size() && satir.compare(0, alan.size(), alan) == 0 && satir[alan.size()] == ':') {
      // strtol skips the blanks and stops before the unit: "VmHWM:   5120 kB" gives 5120.
      return std::strtol(satir.c_str() + alan.size() + 1, nullptr, 10);
    }
  }
  return -1;
}

std::uint64_t cpuNs(pid_t pid) {
  const std::string kok = "/proc/" + std::to_string(pid) + "/task";
  DIR* d = ::opendir(kok.c_str());
  if (!d) return 0;
  std::uint64_t toplam = 0;
  while (const dirent* e = ::readdir(d)) {
    if (e->d_name[0] == '.') continue;
    std::ifstream f(kok + "/" + e->d_name + "/schedstat");
    std::uint64_t ns = 0;
    // The first number is the time spent on a CPU. A thread that ended since the listing fails to
    // read and adds nothing.
    if (f >> ns) toplam += ns;
  }
  ::closedir(d);
  return toplam;
}

void hepsiniYaz(int fd, std::string_view b) {
  while (!b.empty()) {
    const ssize_t n = ::write(fd, b.data(), b.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      dur(sistem("write"));
    }
    b.remove_prefix(static_cast<std::size_t>(n));
  }
}

// The body length is worked out first, so that the header can be appended ahead of the body. Id 7
// with "zelmun/ping" and no params gives 22 + 1 + 11 + 11 + 1 + 1 = 47. method and params are
// copied unescaped, so they must already be fit for JSON.
void istekEkle(std::string& t, std::int64_t id, std::string_view method, std::string_view params) {
  char idMetni[24];
  const std::size_t idBoy = static_cast<std::size_t>(std::to_chars(idMetni, idMetni + sizeof idMetni, id).ptr - idMetni);
  constexpr std::string_view a = R"({"jsonrpc":"2.0","id":)";
  constexpr std::string_view b = R"(,"method":")";
  constexpr std::string_view c = R"(","params":)";
  const std::size_t boy = a.size() + idBoy + b.size() + method.size() + (params.empty() ? 1 : c.size() + params.size()) + 1;
  char baslik[48];
  const int hb = std::snprintf(baslik, sizeof baslik, "Content-Length: %zu\r\n\r\n", boy);
  t.append(baslik, static_cast<std::size_t>(hb));
  t.append(a).append(idMetni, idBoy).append(b).append(method);
  if (params.empty()) {
    t += '"';
  } else {
    t.append(c).append(params);
  }
  t += '}';
}

// A reply with the usual prefix is read at offset 22, without a search; in others the first "id":
// is looked for. A quoted id is no number to from_chars and gives -1.
std::int64_t idBul(std::string_view govde) {
  constexpr std::string_view bas = R"({"jsonrpc":"2.0","id":)";
  std::size_t p = bas.size();
  if (govde.substr(0, bas.size()) != bas) {
    p = govde.find(R"("id":)");
    if (p == std::string_view::npos) return -1;
    p += 5;
  }
  std::int64_t id = -1;
  const auto r = std::from_chars(govde.data() + p, govde.data() + govde.size(), id);
  return r.ec == std::errc() ? id : -1;
}

std::size_t FdKaynak::Oku(char* p, std::size_t n) {
  for (;;) {
    const ssize_t r = ::read(fd_, p, n);
    if (r >= 0) return static_cast<std::size_t>(r);
    if (errno != EINTR) dur(sistem("read"));
  }
}

std::size_t BellekKaynak::Oku(char* p, std::size_t n) {
  if (konum_ == bayt_.size()) {
    // kalanTur_ includes the pass under way, so a count of 3 rewinds twice.
    if (kalanTur_ <= 1) return 0;
    --kalanTur_;
    konum_ = 0;
  }
  n = std::min({n, parca_, bayt_.size() - konum_});
  std::memcpy(p, bayt_.data() + konum_, n);
  konum_ += n;
  return n;
}

YanitOkuyucu::YanitOkuyucu(Kaynak& k) : k_(k), tampon_(new char[boyut_]) {}

// Slides the unread bytes to the front so that the free space is in one piece, which invalidates
// views into the buffer. Callers must leave room: a read of 0 bytes would look like the end of the
// stream.
bool YanitOkuyucu::doldur() {
  if (bas_ > 0) {
    std::memmove(tampon_.get(), tampon_.get() + bas_, son_ - bas_);
    son_ -= bas_;
    bas_ = 0;
  }
  const std::size_t n = k_.Oku(tampon_.get() + son_, boyut_ - son_);
  son_ += n;
  return n > 0;
}

bool YanitOkuyucu::Sonraki(std::string_view& govde) {
  std::size_t basBoyu;  // header block length, blank line included
  for (;;) {
    // Taken anew on each turn, since doldur may have moved the bytes.
    const std::string_view v(tampon_.get() + bas_, son_ - bas_);
    const std::size_t e = v.find("\r\n\r\n");
    if (e != std::string_view::npos) {
      basBoyu = e + 4;
      break;
    }
    if (v.size() > 64 * 1024) dur("reply header longer than 64 KiB");
    if (!doldur()) {
      // With nothing buffered the stream ended between two frames, which is the normal end.
      if (son_ == bas_) return false;
      dur("the plugin's output ended inside a header");
    }
  }
  std::size_t n = 0;
  bool var = false;
  // Drops the blank line but keeps the last header line's CRLF. "Content-Length: 36" has e = 18
  // and basBoyu = 22, so 20 bytes are scanned; from_chars stops at the '\r'.
  const std::string_view baslik(tampon_.get() + bas_, basBoyu - 2);
  for (std::size_t p = 0; p < baslik.size();) {
    std::size_t lf = baslik.find('\n', p);
    if (lf == std::string_view::npos) lf = baslik.size();
    const std::string_view satir = baslik.substr(p, lf - p);
    if (satir.size() > 15 && ::strncasecmp(satir.data(), "content-length:", 15) == 0) {
      std::size_t i = 15;
      while (i < satir.size() && satir[i] == ' ') ++i;
      const auto r = std::from_chars(satir.data() + i, satir.data() + satir.size(), n);
      if (r.ec != std::errc()) dur("bad Content-Length in a reply");
      var = true;
    }
    p = lf + 1;
  }
  if (!var) dur("reply without Content-Length");

  // The frame fits, so the body is handed out in place. bas_ moves past it at once, but the bytes
  // stay put until the next doldur.
  if (basBoyu + n <= boyut_) {
    while (son_ - bas_ < basBoyu + n) {
      if (!doldur()) dur("the plugin's output ended inside a body");
    }
    govde = std::string_view(tampon_.get() + bas_ + basBoyu, n);
    bas_ += basBoyu + n;
    return true;
  }
  // Larger than the buffer: what is buffered is copied, the rest read in place.
  if (buyuk_.size() < n) buyuk_.resize(n);
  // The frame exceeds the buffer, so what is buffered is less than the whole frame and holds
  // nothing of the next one. After this copy the buffer is empty.
  const std::size_t elde = std::min(n, son_ - bas_ - basBoyu);
  std::memcpy(buyuk_.data(), tampon_.get() + bas_ + basBoyu, elde);
  bas_ += basBoyu + elde;
  for (std::size_t alinan = elde; alinan < n;) {
    // Asks for no more than the body still lacks, so the next header stays in the source for
    // doldur.
    const std::size_t r = k_.Oku(buyuk_.data() + alinan, n - alinan);
    if (r == 0) dur("the plugin's output ended inside a body");
    alinan += r;
  }
  govde = std::string_view(buyuk_.data(), n);
  return true;
}

}  // namespace surucu
