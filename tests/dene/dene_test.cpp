// eklenti-dene run as a program: every option against the example plugin, the failures
// against the misbehaving plugin, the terminal behaviour on a pseudo-terminal; and the
// chunk reassembly and percentiles on their own.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <zelmun/sdk/surum.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "ekran.h"
#include "olcum.h"
#include "parca.h"

extern char** environ;

namespace zelmun::dene {
namespace {

using namespace std::chrono_literals;
using ::testing::AllOf;
using ::testing::HasSubstr;
using ::testing::Not;
using Saat = std::chrono::steady_clock;

// Far beyond what a run takes when things work; a run that hangs is killed here.
constexpr auto uzun = 30s;

int kalanMs(Saat::time_point son) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(son - Saat::now()).count();
  return ms < 0 ? 0 : static_cast<int>(ms);
}

struct Kosu {
  int kod = -1;  // exit status; 128 + signal when a signal ended it
  std::string cikti;
  std::string hata;
  bool zamanAsimi = false;
};

int durumKodu(int durum) {
  if (WIFEXITED(durum)) return WEXITSTATUS(durum);
  if (WIFSIGNALED(durum)) return 128 + WTERMSIG(durum);
  return -1;
}

// Runs the tool with `args`, stdin from /dev/null, in a session of its own: it has
// no controlling terminal, as under CI, even when the tests are run from one.
Kosu dene(const std::vector<std::string>& args, std::chrono::seconds sure = uzun) {
  Kosu k;
  int out[2];
  int err[2];
  if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe2";
    return k;
  }
  std::vector<std::string> hepsi = {ZELMUN_DENE};
  hepsi.insert(hepsi.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : hepsi) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t fa;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&fa);
  posix_spawnattr_init(&attr);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&fa, out[1], 1);
  posix_spawn_file_actions_adddup2(&fa, err[1], 2);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
  pid_t pid = -1;
  const int r = ::posix_spawn(&pid, argv[0], &fa, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  posix_spawnattr_destroy(&attr);
  ::close(out[1]);
  ::close(err[1]);
  if (r != 0) {
    ADD_FAILURE() << "posix_spawn: " << r;
    ::close(out[0]);
    ::close(err[0]);
    return k;
  }

  const auto son = Saat::now() + sure;
  int acik = 2;
  pollfd p[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  std::string* hedef[2] = {&k.cikti, &k.hata};
  while (acik > 0) {
    const int n = ::poll(p, 2, kalanMs(son));
    if (n == 0) {
      k.zamanAsimi = true;
      ::kill(pid, SIGKILL);
      break;
    }
    if (n < 0) continue;
    for (int i = 0; i < 2; ++i) {
      if (p[i].fd < 0 || p[i].revents == 0) continue;
      char b[4096];
      const ssize_t m = ::read(p[i].fd, b, sizeof b);
      if (m > 0) {
        hedef[i]->append(b, static_cast<std::size_t>(m));
      } else {
        p[i].fd = -1;
        --acik;
      }
    }
  }
  int durum = 0;
  ::waitpid(pid, &durum, 0);
  ::close(out[0]);
  ::close(err[0]);
  k.kod = durumKodu(durum);
  return k;
}

std::vector<std::string> ornekle(std::vector<std::string> args) {
  args.push_back("--");
  args.push_back(ZELMUN_ORNEK);
  return args;
}

std::vector<std::string> bozukla(std::vector<std::string> args, const std::string& kip) {
  args.insert(args.end(), {"--", ZELMUN_BOZUK, kip});
  return args;
}

::testing::AssertionResult bitti(const Kosu& k) {
  if (k.zamanAsimi) return ::testing::AssertionFailure() << "the tool hung; stderr:\n" << k.hata;
  return ::testing::AssertionSuccess();
}

// --- The command line -------------------------------------------------------------

TEST(DeneKomutSatiri, BadCommandLinesStopBeforeThePluginStarts) {
  // The "plugin" would say so on stderr if it were started.
  const std::vector<std::string> eklenti = {"--", "/bin/sh", "-c", "echo basladi >&2"};
  struct Durum {
    std::vector<std::string> args;
    std::string hata;
  };
  const std::vector<Durum> durumlar = {
      {{"--cagir", "merhaba"}, "the plugin's command must follow --"},
      {{"--ayar", "{\"a\":"}, "--ayar: not valid JSON"},
      {{"--cagir", "merhaba", "{'a':1}"}, "--cagir merhaba: not valid JSON"},
      {{"--cagir", "a", "1", "2"}, "at most one PARAMS_JSON"},
      {{"--onay", "belki"}, "--onay"},
      {{"--zaman-asimi", "0"}, "--zaman-asimi"},
      {{"--ping", "0"}, "--ping"},
      {{"--yok-boyle"}, "yok-boyle"},
  };
  for (const Durum& d : durumlar) {
    std::vector<std::string> args = d.args;
    if (d.hata != "the plugin's command must follow --") args.insert(args.end(), eklenti.begin(), eklenti.end());
    const Kosu k = dene(args);
    ASSERT_TRUE(bitti(k));
    EXPECT_EQ(k.kod, 2) << d.hata;
    EXPECT_THAT(k.hata, AllOf(HasSubstr(d.hata), Not(HasSubstr("basladi")))) << d.hata;
    EXPECT_EQ(k.cikti, "");
  }
}

TEST(DeneKomutSatiri, HelpShowsTheUsageAnExampleSessionAndTheExitStatuses) {
  const Kosu k = dene({"--help"});
  ASSERT_TRUE(bitti(k));
  EXPECT_EQ(k.kod, 0);
  EXPECT_THAT(k.cikti, AllOf(HasSubstr("Usage: eklenti-dene [OPTIONS] -- PLUGIN_COMMAND [ARGS...]"),
                             HasSubstr("Example session:"), HasSubstr("--cagir OP [PARAMS_JSON]"),
                             HasSubstr("Exit status"), HasSubstr("5  no reply within --zaman-asimi")));
}

TEST(DeneKomutSatiri, VersionIsTheLibrarysAndNeedsNoPlugin) {
  const Kosu k = dene({"--version"});
  ASSERT_TRUE(bitti(k));
  EXPECT_EQ(k.kod, 0) << k.hata;
  EXPECT_EQ(k.cikti, "eklenti-dene " + std::string(zelmun::sdk::Surum) + "\n");
}

TEST(DeneKomutSatiri, ThePluginsOwnOptionsAfterTheSeparatorAreNotOurs) {
  // "--help" and "--cagir" after "--" belong to the plugin's command line.
  const Kosu k = dene({"--cagir", "merhaba", "--", "/bin/sh", "-c", "exec \"$0\"", ZELMUN_ORNEK, "--help", "--cagir"});
  ASSERT_TRUE(bitti(k));
  EXPECT_EQ(k.kod, 0) << k.hata;
  EXPECT_EQ(k.cikti, "{\"ayar\":\"\",\"mesaj\":\"merhaba\",\"veri\":\"\"}\n");
}

// --- A session with the example plugin ---------------------------------------------

TEST(DeneOrnek, HandshakeSettingsAndCallsInOrderResultsAloneOnStdout) {
  const Kosu k = dene(ornekle({"--ayar", " {\"dil\": \"tr\"} ", "--cagir", "merhaba", "{\"a\": 1}", "--cagir",
                               "parca", "--onay", "evet", "--cagir", "onay"}));
  ASSERT_TRUE(bitti(k));
  EXPECT_EQ(k.kod, 0) << k.hata;
  // Off a terminal each result is exactly what the plugin sent, one a line. The
  // params and settings went out compacted, and so the plugin echoes them.
  EXPECT_EQ(k.cikti,
            "{\"ayar\":\"{\\\"dil\\\":\\\"tr\\\"}\",\"mesaj\":\"merhaba\",\"veri\":\"{\\\"a\\\":1}\"}\n"
            "{\"parcaId\":\"p1\"}\n"
            "{\"izin\":true}\n");
  EXPECT_THAT(k.hata, HasSubstr("eklenti-dene: plugin \"ornek\", protocol 2\n"));
  EXPECT_THAT(k.hata, Not(HasSubstr("warning")));
  // The plugin's own stderr line, under its name.
  EXPECT_THAT(k.hata, HasSubstr("[zelmun-eklenti-ornek] merhaba islemi cagrildi\n"));
  EXPECT_THAT(k.hata, HasSubstr("approval \"demo\" asked: answering yes (--onay evet)"));
  EXPECT_LT(k.hata.find("\"merhaba\" answered in"), k.hata.find("\"parca\" answered in"));
}

TEST(DeneOrnek, ApprovalsAreAnsweredNoByOptionOrForWantOfATerminal) {
  for (const std::vector<std::string>& secenek : {std::vector<std::string>{"--onay", "hayir"}, {}}) {
    std::vector<std::string> args = secenek;
    args.insert(args.end(), {"--cagir", "onay"});
    const Kosu k = dene(ornekle(args));
    ASSERT_TRUE(bitti(k));
    EXPECT_EQ(k.kod, 0) << k.hata;
    EXPECT_EQ(k.cikti, "{\"izin\":false}\n");
    EXPECT_THAT(k.hata, HasSubstr(secenek.empty() ? "no terminal to ask, answering no" : "answering no (--onay hayir)"));
  }
}

TEST(DeneOrnek, NeverAnsweringAnApprovalEndsInTheReplyDeadline) {
  const Kosu k = dene(ornekle({"--onay", "cevapsiz", "--zaman-asimi", "2", "--cagir", "onay", "--cagir", "merhaba"}));
  ASSERT_TRUE(bitti(k));
  EXPECT_EQ(k.kod, 5);
  EXPECT_EQ(k.cikti, "");
  EXPECT_THAT(k.hata, AllOf(HasSubstr("not answering (--onay cevapsiz)"),
                            HasSubstr("no reply to \"onay\" within 2 s"), HasSubstr("not called: \"merhaba\"")));
}

TEST(DeneOrnek, AnErrorReplyIsReportedAndTheCallsGoOn) {
  const Kosu k = dene(ornekle({"--cagir", "yok", "[1]", "--cagir", "merhaba", "[1, 2]"}));
  ASSERT_TRUE(bitti(k));
  EXPECT_EQ(k.kod, 1);
  EXPECT_THAT(k.hata, HasSubstr("eklenti-dene: \"yok\" failed: error -32601: islem desteklenmiyor\n"));
  // A parameter written as a JSON array reaches the plugin as an array.
  EXPECT_EQ(k.cikti, "{\"ayar\":\"\",\"mesaj\":\"merhaba\",\"veri\":\"[1,2]\"}\n");
}

TEST(DeneOrnek, ParallelCallsDoNotWaitForEachOther) {
  // One after the other, "merhaba" would never be sent: the unanswered approval
  // runs into the deadline first.
  const Kosu k = dene(ornekle({"--paralel", "--onay", "cevapsiz", "--zaman-asimi", "2", "--cagir", "onay",
                               "--cagir", "merhaba", "--cagir", "parca"}));
  ASSERT_TRUE(bitti(k));
  EXPECT_EQ(k.kod, 5);
  EXPECT_EQ(k.cikti, "{\"ayar\":\"\",\"mesaj\":\"merhaba\",\"veri\":\"\"}\n{\"parcaId\":\"p1\"}\n");
  EXPECT_THAT(k.hata, HasSubstr("no reply to \"onay\" within 2 s"));
  EXPECT_THAT(k.hata, Not(HasSubstr("not called")));
}

TEST(DeneOrnek, ChunkStreamsArePrintedPutTogether) {
  const Kosu k = dene(ornekle({"--parcalar", "--cagir", "parca"}));
  ASSERT_TRUE(bitti(k));
  EXPECT_EQ(k.kod, 0) << k.hata;
  EXPECT_EQ(k.cikti, "{\"sonuc\":\"dosya\"}\n{\"parcaId\":\"p1\"}\n");
  EXPECT_THAT(k.hata, HasSubstr("stream \"p1\", 3 chunks:"));
}

TEST(DeneOrnek, PingPrintsMinMedianAndP99) {
  const Kosu k = dene(ornekle({"--ping", "20"}));
  ASSERT_TRUE(bitti(k));
  EXPECT_EQ(k.kod, 0) << k.hata;
  const auto j = nlohmann::json::parse(k.cikti, nullptr, false);
  ASSERT_TRUE(j.is_object()) << k.cikti;
  const auto& p = j["ping"];
  EXPECT_EQ(p["adet"], 20);
  EXPECT_GT(p["min_ms"].get<double>(), 0);
  EXPECT_LE(p["min_ms"].get<double>(), p["medyan_ms"].get<double>());
  EXPECT_LE(p["medyan_ms"].get<double>(), p["p99_ms"].get<double>());
}

TEST(DeneOrnek, TraceShowsEveryFrameWithDirectionAndLength) {
  const Kosu k = dene(ornekle({"--iz", "--ayar", "{}", "--onay", "evet", "--cagir", "onay"}));
  ASSERT_TRUE(bitti(k));
  EXPECT_EQ(k.kod, 0) << k.hata;
  EXPECT_THAT(k.hata, HasSubstr("--> 50 {\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"zelmun/merhaba\"}\n"
                                "<-- 66 {\"jsonrpc\":\"2.0\",\"id\":1,\"result\":{\"eklenti\":\"ornek\",\"protokol\":2}}\n"));
  EXPECT_THAT(k.hata, HasSubstr("--> 52 {\"jsonrpc\":\"2.0\",\"method\":\"zelmun/ayar\",\"params\":{}}\n"));
  EXPECT_THAT(k.hata, HasSubstr("<-- 69 {\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"onay.iste\",\"params\":{\"tur\":\"demo\"}}\n"));
  EXPECT_THAT(k.hata, HasSubstr("--> 47 {\"jsonrpc\":\"2.0\",\"id\":1,\"result\":{\"izin\":true}}\n"));
  EXPECT_THAT(k.hata, HasSubstr("<-- 47 {\"jsonrpc\":\"2.0\",\"id\":2,\"result\":{\"izin\":true}}\n"));
  EXPECT_EQ(k.cikti, "{\"izin\":true}\n");
}

// --- Plugins that misbehave -----------------------------------------------------------

TEST(DeneBozuk, EveryFailureEndsWithAMessageAndItsExitStatus) {
  struct Durum {
    std::string kip;
    std::vector<std::string> args;
    int kod;
    std::vector<std::string> hatalar;
  };
  const std::vector<Durum> durumlar = {
      {"hemen-cik", {"--cagir", "merhaba"}, 4, {"\"zelmun/merhaba\"", "the plugin exited with status 3"}},
      {"bozuk-cerceve", {}, 4, {"no reply to \"zelmun/merhaba\": the plugin wrote a bad frame"}},
      {"yarim-cerceve", {}, 4, {"no reply to \"zelmun/merhaba\": the plugin's output ended in the middle of a frame"}},
      {"cevapsiz", {"--zaman-asimi", "0.3"}, 5, {"no reply to \"zelmun/merhaba\" within 0.3 s"}},
      {"ol",
       {"--cagir", "merhaba", "--cagir", "parca"},
       4,
       {"no reply to \"merhaba\": the plugin closed its output", "not called: \"parca\"",
        "the plugin was killed by signal 9"}},
      {"kapanmaz", {"--zaman-asimi", "2"}, 4, {"did not exit within 2 s of its input being closed"}},
      {"surum3", {}, 0, {"plugin \"eski\", protocol 3", "warning: this tool speaks protocol 2 and the plugin speaks 3"}},
  };
  for (const Durum& d : durumlar) {
    const auto bas = Saat::now();
    const Kosu k = dene(bozukla(d.args, d.kip));
    ASSERT_TRUE(bitti(k)) << d.kip;
    EXPECT_EQ(k.kod, d.kod) << d.kip << "\n" << k.hata;
    for (const std::string& h : d.hatalar) EXPECT_THAT(k.hata, HasSubstr(h)) << d.kip;
    EXPECT_EQ(k.cikti, "") << d.kip;
    // No case waits for the 90 s default: failures are noticed as they happen.
    EXPECT_LT(Saat::now() - bas, 10s) << d.kip;
  }
}

TEST(DeneBozuk, AProgramThatCannotBeStarted) {
  const Kosu k = dene({"--cagir", "merhaba", "--", "/yok/boyle-bir-eklenti"});
  ASSERT_TRUE(bitti(k));
  EXPECT_EQ(k.kod, 3);
  EXPECT_THAT(k.hata, HasSubstr("cannot start the plugin: konak: /yok/boyle-bir-eklenti baslatilamadi"));
}

TEST(DeneBozuk, ChunksOutOfOrderAndAStreamLeftUnfinished) {
  const Kosu k = dene(bozukla({"--parcalar", "--cagir", "akis"}, "karisik"));
  ASSERT_TRUE(bitti(k));
  EXPECT_EQ(k.kod, 0) << k.hata;
  EXPECT_EQ(k.cikti, "abc\n{}\nx\n");
  EXPECT_THAT(k.hata, HasSubstr("stream \"b\" unfinished: 1 chunk(s) of 2, missing position(s) 1; what came:"));
  // The plugin's stderr lines keep its program name.
  EXPECT_THAT(k.hata, HasSubstr("[eklenti-dene-bozuk] istek akis\n"));
}

TEST(DeneBozuk, ARequestOtherThanApprovalIsAnsweredAsUnknown) {
  const Kosu k = dene(bozukla({"--cagir", "sor"}, "istek"));
  ASSERT_TRUE(bitti(k));
  EXPECT_EQ(k.kod, 0) << k.hata;
  EXPECT_EQ(k.cikti, "{\"kod\":-32601}\n");
  EXPECT_THAT(k.hata, HasSubstr("the plugin sent the request \"baska.istek\""));
}

// --- On a terminal --------------------------------------------------------------------

// The tool on a pseudo-terminal: its stdin, stdout and stderr, and its controlling
// terminal, as when a person runs it.
class Terminal {
 public:
  explicit Terminal(const std::vector<std::string>& args) {
    usta_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (usta_ < 0 || ::grantpt(usta_) != 0 || ::unlockpt(usta_) != 0) return;
    char ad[128];
    if (::ptsname_r(usta_, ad, sizeof ad) != 0) return;
    std::vector<std::string> hepsi = {ZELMUN_DENE};
    hepsi.insert(hepsi.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : hepsi) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_ = ::fork();
    if (pid_ == 0) {  // only async-signal-safe calls until exec
      ::setsid();
      const int t = ::open(ad, O_RDWR);  // the first terminal a session leader opens is its own
      if (t < 0) ::_exit(126);
      ::dup2(t, 0);
      ::dup2(t, 1);
      ::dup2(t, 2);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
  }
  ~Terminal() {
    if (pid_ > 0 && !bitti_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (usta_ >= 0) ::close(usta_);
  }

  bool Hazir() const { return usta_ >= 0 && pid_ > 0; }

  /// Reads until the screen holds `metin`; false if it never came.
  bool Bekle(const std::string& metin) {
    const auto son = Saat::now() + uzun;
    while (ekran_.find(metin) == std::string::npos) {
      if (!oku(son)) return false;
    }
    return true;
  }
  void Yaz(std::string_view s) { (void)!::write(usta_, s.data(), s.size()); }
  /// Reads to the end and returns the exit status; -1 if it did not end in time.
  int Bitir() {
    const auto son = Saat::now() + uzun;
    while (oku(son)) {
    }
    if (Saat::now() >= son) return -1;
    int durum = 0;
    ::waitpid(pid_, &durum, 0);
    bitti_ = true;
    return durumKodu(durum);
  }
  const std::string& Ekran() const { return ekran_; }

 private:
  bool oku(Saat::time_point son) {
    pollfd p{usta_, POLLIN, 0};
    if (::poll(&p, 1, kalanMs(son)) <= 0) return false;
    char b[4096];
    const ssize_t n = ::read(usta_, b, sizeof b);
    if (n <= 0) return false;  // EIO once every process has let go of the terminal
    ekran_.append(b, static_cast<std::size_t>(n));
    return true;
  }

  int usta_ = -1;
  pid_t pid_ = -1;
  bool bitti_ = false;
  std::string ekran_;
};

TEST(DeneTerminal, AsksForApprovalShowsProgressAndIndentsResults) {
  Terminal t(ornekle({"--cagir", "parca", "--cagir", "onay", "--cagir", "merhaba"}));
  ASSERT_TRUE(t.Hazir());
  ASSERT_TRUE(t.Bekle("Allow? [y/N] ")) << t.Ekran();
  t.Yaz("y\n");
  EXPECT_EQ(t.Bitir(), 0) << t.Ekran();
  const std::string& e = t.Ekran();
  EXPECT_THAT(e, HasSubstr("the plugin asks for approval \"demo\". Allow? [y/N] "));
  // Progress as the chunks come, then the finished stream.
  EXPECT_THAT(e, AllOf(HasSubstr("chunks: p1 1/3"), HasSubstr("chunks: p1 2/3"), HasSubstr("stream \"p1\": 3/3 chunks")));
  EXPECT_THAT(e, HasSubstr("{\r\n  \"izin\": true\r\n}"));
  EXPECT_THAT(e, HasSubstr("{\r\n  \"ayar\": \"\",\r\n  \"mesaj\": \"merhaba\",\r\n  \"veri\": \"\"\r\n}"));
}

TEST(DeneTerminal, RawResultsStayCompactAndAnEmptyAnswerIsNo) {
  Terminal t(ornekle({"--ham", "--cagir", "onay"}));
  ASSERT_TRUE(t.Hazir());
  ASSERT_TRUE(t.Bekle("Allow? [y/N] ")) << t.Ekran();
  t.Yaz("\n");
  EXPECT_EQ(t.Bitir(), 0) << t.Ekran();
  EXPECT_THAT(t.Ekran(), HasSubstr("{\"izin\":false}\r\n"));
}

// --- The pieces on their own ----------------------------------------------------------

class EkranDosyasi {
 public:
  EkranDosyasi() : cikti_(std::tmpfile()), hata_(std::tmpfile()) {}
  ~EkranDosyasi() {
    std::fclose(cikti_);
    std::fclose(hata_);
  }
  dene::Ekran& Ekran() { return ekran_; }
  std::string Cikti() { return oku(cikti_); }
  std::string Hata() { return oku(hata_); }

 private:
  static std::string oku(std::FILE* f) {
    std::string s;
    char b[4096];
    off_t konum = 0;
    ssize_t n;
    while ((n = ::pread(::fileno(f), b, sizeof b, konum)) > 0) {
      s.append(b, static_cast<std::size_t>(n));
      konum += n;
    }
    return s;
  }
  std::FILE* cikti_;
  std::FILE* hata_;
  dene::Ekran ekran_{::fileno(cikti_), ::fileno(hata_), false, false};
};

std::string parcaParams(const std::string& id, int sira, int toplam, const std::string& veri) {
  return nlohmann::json{{"id", id}, {"sira", sira}, {"toplam", toplam}, {"veri", veri}}.dump();
}

TEST(DeneParcalar, InterleavedStreamsOfOneNameComeOutWholeAndApart) {
  EkranDosyasi d;
  Parcalar p(d.Ekran(), true);
  // Two calls stream "s" at once, and a third stream is cut short.
  p.Al(parcaParams("s", 1, 2, "B"));
  p.Al(parcaParams("s", 1, 2, "b"));
  p.Al(parcaParams("t", 0, 3, "x"));
  p.Al(parcaParams("s", 0, 2, "A"));
  p.Al(parcaParams("s", 0, 2, "a"));
  p.Al(R"({"id":"s","sira":"0"})");
  p.Bitir();
  EXPECT_EQ(d.Cikti(), "AB\nab\nx\n");
  EXPECT_THAT(d.Hata(), AllOf(HasSubstr("a \"zelmun/parca\" notification that is not a chunk: {\"id\":\"s\""),
                              HasSubstr("stream \"t\" unfinished: 1 chunk(s) of 3, missing position(s) 1, 2")));
}

TEST(DeneParcalar, AHugeTotalNamesOnlyTheFirstGaps) {
  Akis a{"s", 1'000'000'000'000, {{0, "a"}, {2, "c"}}};
  EXPECT_FALSE(a.Tamam());
  EXPECT_EQ(a.Eksikler(3), (std::vector<std::int64_t>{1, 3, 4}));
  EXPECT_EQ(a.Metin(), "ac");
  EXPECT_FALSE((Akis{"s", 0, {}}).Tamam());
  EXPECT_FALSE((Akis{"s", -1, {{0, "a"}}}).Tamam());
}

TEST(DeneOlcum, PercentilesByNearestRank) {
  std::vector<Sure> yuz;
  for (int i = 100; i >= 1; --i) yuz.push_back(std::chrono::milliseconds(i));
  const GecikmeOzeti o = Ozetle(yuz);
  EXPECT_EQ(o.adet, 100u);
  EXPECT_EQ(o.enAz, 1ms);
  EXPECT_EQ(o.medyan, 50ms);
  EXPECT_EQ(o.p99, 99ms);

  const GecikmeOzeti uc = Ozetle({3ms, 1ms, 2ms});
  EXPECT_EQ(uc.medyan, 2ms);
  EXPECT_EQ(uc.p99, 3ms);
  EXPECT_EQ(Ozetle({7ms}).p99, 7ms);
  EXPECT_DOUBLE_EQ(Milisaniye(std::chrono::microseconds(1234)), 1.234);
}

}  // namespace
}  // namespace zelmun::dene
