// How the host starts a plugin process and how it ends it: environment, working
// directory, process group, the grace period and the parent-death signal.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "zelmun/konak/konak.h"

namespace zelmun::konak {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;

// Long enough never to be reached when things work; the tests stay bounded when not.
constexpr auto uzun = 10s;

Secenekler kabuk(std::string betik) {
  Secenekler s;
  s.Komut = {"/bin/sh", "-c", std::move(betik)};
  return s;
}

std::unique_ptr<Konak> baslat(Secenekler s) {
  auto [k, err] = Konak::Baslat(std::move(s));
  EXPECT_FALSE(err) << err.Error();
  return std::move(k);
}

// The first line of the plugin's standard error, without its LF.
std::string ilkSatir(Konak& k) {
  auto [satir, err] = k.StderrSatiri(uzun);
  EXPECT_FALSE(err) << err.Error();
  if (!satir.empty() && satir.back() == '\n') satir.pop_back();
  return satir;
}

// Whether `pid` still runs. A zombie has ended: whoever reaps it (init, or a
// subreaper) may take its time.
bool calisiyor(pid_t pid) {
  if (::kill(pid, 0) != 0) return errno != ESRCH;
  std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
  std::string satir;
  if (!std::getline(f, satir)) return false;
  const std::size_t p = satir.rfind(')');
  return p == std::string::npos || p + 2 >= satir.size() || satir[p + 2] != 'Z';
}

// Waits up to `uzun` for `pid` to end; whether it did.
bool bitene(pid_t pid) {
  const auto son = std::chrono::steady_clock::now() + uzun;
  while (calisiyor(pid)) {
    if (std::chrono::steady_clock::now() >= son) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

// A directory of its own for one test, removed with what it holds.
struct GeciciDizin {
  std::string yol;
  GeciciDizin() {
    char ad[] = "/tmp/zelmun-konak-XXXXXX";
    yol = ::mkdtemp(ad) ? ad : "";
    EXPECT_FALSE(yol.empty());
  }
  ~GeciciDizin() { (void)std::system(("rm -rf '" + yol + "'").c_str()); }
  // An executable script `ad` in the directory that prints `metin` on stderr.
  void betik(const std::string& ad, const std::string& metin) const {
    const std::string p = yol + "/" + ad;
    std::ofstream(p) << "#!/bin/sh\necho " << metin << " >&2\n";
    ::chmod(p.c_str(), 0755);
  }
};

TEST(KonakSurec, TheEnvironmentAndWorkingDirectoryAreThePluginsOwn) {
  ASSERT_EQ(::setenv("ZELMUN_KONAK_EV", "konaktan", 1), 0);
  GeciciDizin d;
  char buradaki[4096];
  ASSERT_NE(::getcwd(buradaki, sizeof buradaki), nullptr);
  struct Durum {
    const char* ad;
    std::optional<std::vector<std::string>> ortam;
    std::vector<std::string> ortamEk;
    bool dizinde;
    std::string beklenen;  // "$ZELMUN_KONAK_EV|$ZELMUN_KONAK_A|$(pwd)", with @ for the directory
  };
  const std::vector<Durum> durumlar = {
      {"the host's environment and directory", std::nullopt, {}, false, "konaktan||" + std::string(buradaki)},
      {"an environment of its own", std::vector<std::string>{"ZELMUN_KONAK_A=1"}, {}, false, "|1|" + std::string(buradaki)},
      {"additions to the host's", std::nullopt, {"ZELMUN_KONAK_A=2", "ZELMUN_KONAK_EV=ek"}, false, "ek|2|" + std::string(buradaki)},
      {"additions to its own", std::vector<std::string>{"ZELMUN_KONAK_A=1", "ZELMUN_KONAK_EV=x"}, {"ZELMUN_KONAK_A=3"}, true, "x|3|@"},
      {"a directory of its own", std::nullopt, {}, true, "konaktan||@"},
  };
  for (const Durum& c : durumlar) {
    SCOPED_TRACE(c.ad);
    Secenekler s = kabuk("echo \"$ZELMUN_KONAK_EV|$ZELMUN_KONAK_A|$(pwd)\" >&2");
    s.Ortam = c.ortam;
    s.OrtamEk = c.ortamEk;
    if (c.dizinde) s.Dizin = d.yol;
    auto k = baslat(std::move(s));
    ASSERT_NE(k, nullptr);
    std::string beklenen = c.beklenen;
    if (const std::size_t p = beklenen.find('@'); p != std::string::npos) beklenen.replace(p, 1, d.yol);
    EXPECT_EQ(ilkSatir(*k), beklenen);
  }
  ::unsetenv("ZELMUN_KONAK_EV");
}

TEST(KonakSurec, TheProgramIsFoundInThePluginsPathAndFromItsDirectory) {
  GeciciDizin d;
  d.betik("zelmun-konak-arac", "bulundu");
  {
    Secenekler s;  // a PATH of the plugin's own environment, and a directory of it that fails first
    s.Komut = {"zelmun-konak-arac"};
    s.Ortam = std::vector<std::string>{"PATH=/yok:" + d.yol};
    auto k = baslat(std::move(s));
    ASSERT_NE(k, nullptr);
    EXPECT_EQ(ilkSatir(*k), "bulundu");
  }
  {
    Secenekler s;  // the host's PATH does not have it
    s.Komut = {"zelmun-konak-arac"};
    auto [k, err] = Konak::Baslat(std::move(s));
    EXPECT_EQ(k, nullptr);
    EXPECT_EQ(err.Error(), "konak: zelmun-konak-arac baslatilamadi: No such file or directory");
  }
  {
    Secenekler s;  // a relative path is taken from the plugin's working directory
    s.Komut = {"./zelmun-konak-arac"};
    s.Dizin = d.yol;
    auto k = baslat(std::move(s));
    ASSERT_NE(k, nullptr);
    EXPECT_EQ(ilkSatir(*k), "bulundu");
  }
  {
    Secenekler s;  // found but not executable, and nothing further along PATH
    ::chmod((d.yol + "/zelmun-konak-arac").c_str(), 0644);
    s.Komut = {"zelmun-konak-arac"};
    s.Ortam = std::vector<std::string>{"PATH=" + d.yol + ":/yok"};
    auto [k, err] = Konak::Baslat(std::move(s));
    EXPECT_EQ(k, nullptr);
    EXPECT_EQ(err.Error(), "konak: zelmun-konak-arac baslatilamadi: Permission denied");
  }
}

TEST(KonakSurec, AWorkingDirectoryThatDoesNotExistFailsTheStartNamingIt) {
  Secenekler s = kabuk("exit 0");
  s.Dizin = "/yok/boyle-bir-dizin";
  auto [k, err] = Konak::Baslat(std::move(s));
  EXPECT_EQ(k, nullptr);
  EXPECT_EQ(err.Error(), "konak: /bin/sh baslatilamadi: /yok/boyle-bir-dizin dizinine gecilemedi: "
                         "No such file or directory");

  Secenekler e = kabuk("exit 0");
  e.OrtamEk = {"ESITSIZ"};
  auto [k2, err2] = Konak::Baslat(std::move(e));
  EXPECT_EQ(k2, nullptr);
  EXPECT_THAT(err2.Error(), HasSubstr("ESITSIZ"));
}

TEST(KonakSurec, DestroyingTheHostEndsWhatThePluginStarted) {
  // One plugin ends at the end of its input, one does not: either way what it left
  // running in its group goes with it.
  for (const char* betik : {"sleep 1000 & echo $! >&2; exec cat >/dev/null",
                            "sleep 1000 & echo $! >&2; trap '' TERM; while :; do sleep 1; done"}) {
    SCOPED_TRACE(betik);
    Secenekler s = kabuk(betik);
    s.KapanisSuresi = 50ms;
    auto k = baslat(std::move(s));
    ASSERT_NE(k, nullptr);
    const pid_t torun = std::stoi(ilkSatir(*k));
    const pid_t pid = k->Pid();
    EXPECT_EQ(::getpgid(pid), pid);
    EXPECT_EQ(::getpgid(torun), pid);
    k.reset();
    EXPECT_EQ(::kill(pid, 0), -1);  // reaped by the destructor
    EXPECT_EQ(errno, ESRCH);
    EXPECT_TRUE(bitene(torun));
  }
}

TEST(KonakSurec, SignalsGoToThePluginAloneOrToItsGroup) {
  auto k = baslat(kabuk("sleep 1000 & echo $! >&2; trap '' TERM; while :; do sleep 1; done"));
  ASSERT_NE(k, nullptr);
  const pid_t torun = std::stoi(ilkSatir(*k));
  ASSERT_FALSE(k->Oldur(SIGKILL));
  EXPECT_EQ(k->Bekle(uzun).Deger, (Cikis{-1, SIGKILL}));
  EXPECT_TRUE(calisiyor(torun));
  ASSERT_FALSE(k->GrubuOldur(SIGTERM));
  EXPECT_TRUE(bitene(torun));
}

TEST(KonakSurec, APluginGetsItsGracePeriodAndIsKilledAfterIt) {
  GeciciDizin d;
  // Ends well within the grace period after its input ends: it is not killed.
  Secenekler s = kabuk("cat >/dev/null; sleep 0.2; echo bitti > '" + d.yol + "/iz'");
  s.KapanisSuresi = uzun;
  baslat(std::move(s)).reset();
  std::ifstream iz(d.yol + "/iz");
  std::string satir;
  EXPECT_TRUE(std::getline(iz, satir));
  EXPECT_EQ(satir, "bitti");

  // Does not end: it is killed once the grace period is over, and the destructor returns.
  Secenekler i = kabuk("trap '' TERM; while :; do sleep 1; done");
  i.KapanisSuresi = 100ms;
  auto k = baslat(std::move(i));
  ASSERT_NE(k, nullptr);
  const pid_t pid = k->Pid();
  k.reset();
  EXPECT_EQ(::kill(pid, 0), -1);
  EXPECT_EQ(errno, ESRCH);
}

TEST(KonakSurec, APluginDiesWithTheHostWhenAsked) {
  // A host process that starts a plugin, tells its pid and ends abruptly.
  for (const bool istendi : {true, false}) {
    SCOPED_TRACE(istendi);
    int boru[2];
    ASSERT_EQ(::pipe(boru), 0);
    const pid_t konak = ::fork();
    ASSERT_GE(konak, 0);
    if (konak == 0) {
      ::close(boru[0]);
      Secenekler s = kabuk("trap '' TERM; while :; do sleep 1; done");
      s.KonakOlunceOldur = istendi;
      auto [k, err] = Konak::Baslat(std::move(s));
      const pid_t pid = err ? -1 : k->Pid();
      (void)!::write(boru[1], &pid, sizeof pid);
      ::_exit(0);
    }
    ::close(boru[1]);
    pid_t pid = -1;
    EXPECT_EQ(::read(boru[0], &pid, sizeof pid), static_cast<ssize_t>(sizeof pid));
    ::close(boru[0]);
    ::waitpid(konak, nullptr, 0);
    ASSERT_GT(pid, 0);
    if (istendi) {
      EXPECT_TRUE(bitene(pid));
    } else {
      EXPECT_TRUE(calisiyor(pid));
    }
    if (calisiyor(pid)) ::kill(-pid, SIGKILL);  // not to leave it behind
  }
}

}  // namespace
}  // namespace zelmun::konak
