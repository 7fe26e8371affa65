// eklenti-dene run as a program: every option against the example plugin, the failures
// against the misbehaving plugin, the terminal behaviour on a pseudo-terminal; and the
// chunk reassembly, the reading of the plugin's texts, their display and the
// percentiles on their own.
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

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "ekran.h"
#include "girinti.h"
#include "json.h"
#include "okuma.h"
#include "olcum.h"
#include "parca.h"

// Runs the tool as a child process and judges it from outside. dene() spawns it on two pipes and
// gathers both outputs and the exit status into a Kosu, while Terminal runs it on a
// pseudo-terminal and plays the person at the keyboard. ornekle() and bozukla() append "--" and
// the plugin's command, so a test spells out just the tool's own options. bitti() is asserted
// before the other fields of a Kosu are judged, since a killed run leaves them incomplete. The
// last group starts no process: it calls the chunk, text, indentation and percentile code
// directly, with EkranDosyasi catching the screen output in temporary files.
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

// Time left until `son`, cut off at 0 because poll() takes a negative timeout as "wait for ever".
// The cast rounds towards zero, so with 0.9 ms left the result is 0 and poll returns at once.
int kalanMs(Saat::time_point son) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(son - Saat::now()).count();
  return ms < 0 ? 0 : static_cast<int>(ms);
}

// `kod` stays -1 when the tool was never started. After a timeout zamanAsimi is set, the two texts
// hold what had arrived by then, and `kod` is 137 (128 + 9) if the kill is what ended the tool.
struct Kosu {
  int kod = -1;  // exit status; 128 + signal when a signal ended it
  std::string cikti;
  std::string hata;
  bool zamanAsimi = false;
};

// Folds a wait status into one number the way a shell does: exit 5 gives 5, SIGKILL gives 128 + 9
// = 137. The statuses the tests expect of the tool run from 0 to 6, so death by a signal cannot
// pass for one of them.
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
  // Close-on-exec matters here: the child should keep just the copies made at 1 and 2. An original
  // write end that leaked into the tool could hold the pipe open after the outputs were closed,
  // and the reader would not see the end.
  if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe2";
    return k;
  }
  std::vector<std::string> hepsi = {ZELMUN_DENE};
  hepsi.insert(hepsi.end(), args.begin(), args.end());
  // These pointers lead into the strings of `hepsi`, so that vector must not grow or change from
  // here on and has to outlive the spawn. The null pointer closes the list, as exec requires.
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
  // The error number is the return value itself; errno is not the place to look. argv[0] is taken
  // as a path, without a search through PATH.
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

  // One deadline for the whole run, not for each wait: a tool that keeps printing is stopped by it
  // too. The write ends are closed in this process by now; otherwise read() would not return 0 and
  // each run would last until the deadline.
  const auto son = Saat::now() + sure;
  int acik = 2;
  // Both pipes are watched together. Reading one to its end first could lock up: the tool would
  // block on the other once that was full, and so never close the first.
  pollfd p[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  std::string* hedef[2] = {&k.cikti, &k.hata};
  while (acik > 0) {
    const int n = ::poll(p, 2, kalanMs(son));
    // Out of time. The kill lets the waitpid below return, and what was read so far stays in `k`
    // for the failure message.
    if (n == 0) {
      k.zamanAsimi = true;
      ::kill(pid, SIGKILL);
      break;
    }
    // An interrupted poll is simply tried again; the time left is worked out anew at the top, so a
    // signal does not lengthen the run.
    if (n < 0) continue;
    for (int i = 0; i < 2; ++i) {
      // Tested against zero and not for POLLIN, because a closed pipe with nothing left in it
      // reports POLLHUP alone. The read then returns 0, which is how the end is noticed.
      if (p[i].fd < 0 || p[i].revents == 0) continue;
      char b[4096];
      const ssize_t m = ::read(p[i].fd, b, sizeof b);
      if (m > 0) {
        hedef[i]->append(b, static_cast<std::size_t>(m));
      } else {
        // poll() skips an entry whose descriptor is negative, so the finished pipe no longer wakes
        // the loop. The descriptor itself is still in out[0] or err[0] and is closed after the
        // loop.
        p[i].fd = -1;
        --acik;
      }
    }
  }
  // Waiting comes after the reading: a tool with more output than a pipe holds could not exit
  // while nobody read it.
  int durum = 0;
  ::waitpid(pid, &durum, 0);
  ::close(out[0]);
  ::close(err[0]);
  k.kod = durumKodu(durum);
  return k;
}

// Works on its own copy of `args`. What follows "--" is the plugin's command line, so the tool's
// options must all be in `args` before this call.
std::vector<std::string> ornekle(std::vector<std::string> args) {
  args.push_back("--");
  args.push_back(ZELMUN_ORNEK);
  return args;
}

// `kip` lands in the plugin's argv[1], where it picks the way it misbehaves.
std::vector<std::string> bozukla(std::vector<std::string> args, const std::string& kip) {
  args.insert(args.end(), {"--", ZELMUN_BOZUK, kip});
  return args;
}

::testing::AssertionResult bitti(const Kosu& k) {
  // The text gathered before the kill goes into the message, since it is often the one hint of
  // where the tool stood still.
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
  // With two calls on the line, the message has to name the one at fault: in the sixth case
  // "merhaba", whose params are empty, and not "a" before it. An empty params argument is an
  // error, not another way to leave the params out.
  const std::vector<Durum> durumlar = {
      {{"--cagir", "merhaba"}, "the plugin's command must follow --"},
      {{"--ayar", "{\"a\":"}, "--ayar: not valid JSON"},
      {{"--cagir", "merhaba", "{'a':1}"}, "--cagir merhaba: not valid JSON"},
      {{"--cagir", "a", "1", "2"}, "at most one PARAMS_JSON"},
      {{"--cagir", "merhaba", ""}, "--cagir merhaba: PARAMS_JSON is empty; leave it out to call without params"},
      {{"--cagir", "a", "--cagir", "merhaba", ""}, "--cagir merhaba: PARAMS_JSON is empty"},
      {{"--onay", "belki"}, "--onay"},
      {{"--zaman-asimi", "0"}, "--zaman-asimi"},
      {{"--ping", "0"}, "--ping"},
      {{"--yok-boyle"}, "yok-boyle"},
  };
  for (const Durum& d : durumlar) {
    std::vector<std::string> args = d.args;
    // The case about the missing separator must run without a plugin command, and it is picked out
    // by its message. If that text changes in the table, it has to change here as well.
    if (d.hata != "the plugin's command must follow --") args.insert(args.end(), eklenti.begin(), eklenti.end());
    const Kosu k = dene(args);
    ASSERT_TRUE(bitti(k));
    EXPECT_EQ(k.kod, 2) << d.hata;
    // The absence of "basladi" is the proof that the command line was refused before anything was
    // started.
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

// The expected line is built from the library's own constant, so a new version number needs no
// change here.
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
  // In the shell, $0 is the first word after the script, the example plugin's path; "--help" and
  // "--cagir" become $1 and $2, which the script ignores. A single result, and no usage text,
  // shows that the tool acted on the one call before "--" alone.
  EXPECT_EQ(k.cikti, "{\"ayar\":\"\",\"mesaj\":\"merhaba\",\"veri\":\"\"}\n");
}

// --- A session with the example plugin ---------------------------------------------

TEST(DeneOrnek, HandshakeSettingsAndCallsInOrderResultsAloneOnStdout) {
  // The settings are given with a space at each end and one after the colon. The echo has lost the
  // outer spaces and kept the inner one: the text is trimmed, but not parsed and written again.
  const Kosu k = dene(ornekle({"--ayar", " {\"dil\": \"tr\"} ", "--cagir", "merhaba", "{\"a\": 1}", "--cagir",
                               "parca", "--onay", "evet", "--cagir", "onay"}));
  ASSERT_TRUE(bitti(k));
  EXPECT_EQ(k.kod, 0) << k.hata;
  // Off a terminal each result is exactly what the plugin sent, one a line. The
  // params and settings went out as they were given, and so the plugin echoes them.
  EXPECT_EQ(k.cikti,
            "{\"ayar\":\"{\\\"dil\\\": \\\"tr\\\"}\",\"mesaj\":\"merhaba\",\"veri\":\"{\\\"a\\\": 1}\"}\n"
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
  // The empty second list leaves --onay out. The tool then looks for a terminal, and dene() has
  // put it in a session without one, so the answer has to be no instead of a wait.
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
  // The reply to "onay" depends on an approval that is never given, so the silence turns into
  // status 5 after 2 s. "merhaba" comes later in the sequence and is reported as not called.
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
  // One failed call is enough for status 1, although the next call went out and its result is on
  // stdout.
  EXPECT_EQ(k.kod, 1);
  EXPECT_THAT(k.hata, HasSubstr("eklenti-dene: \"yok\" failed: error -32601: islem desteklenmiyor\n"));
  // A parameter written as a JSON array reaches the plugin as an array, as it was written.
  EXPECT_EQ(k.cikti, "{\"ayar\":\"\",\"mesaj\":\"merhaba\",\"veri\":\"[1, 2]\"}\n");
}

TEST(DeneOrnek, ParallelCallsDoNotWaitForEachOther) {
  // One after the other, "merhaba" would never be sent: the unanswered approval
  // runs into the deadline first.
  const Kosu k = dene(ornekle({"--paralel", "--onay", "cevapsiz", "--zaman-asimi", "2", "--cagir", "onay",
                               "--cagir", "merhaba", "--cagir", "parca"}));
  ASSERT_TRUE(bitti(k));
  EXPECT_EQ(k.kod, 5);
  // The answered calls are printed although the run as a whole ends with 5.
  EXPECT_EQ(k.cikti, "{\"ayar\":\"\",\"mesaj\":\"merhaba\",\"veri\":\"\"}\n{\"parcaId\":\"p1\"}\n");
  EXPECT_THAT(k.hata, HasSubstr("no reply to \"onay\" within 2 s"));
  EXPECT_THAT(k.hata, Not(HasSubstr("not called")));
}

TEST(DeneOrnek, ChunkStreamsArePrintedPutTogether) {
  const Kosu k = dene(ornekle({"--parcalar", "--cagir", "parca"}));
  ASSERT_TRUE(bitti(k));
  EXPECT_EQ(k.kod, 0) << k.hata;
  // The stream comes out before the reply that names its id. Both go to stdout; the line that
  // introduces the stream goes to stderr, so a program reading stdout gets contents alone.
  EXPECT_EQ(k.cikti, "{\"sonuc\":\"dosya\"}\n{\"parcaId\":\"p1\"}\n");
  EXPECT_THAT(k.hata, HasSubstr("stream \"p1\", 3 chunks:"));
}

TEST(DeneOrnek, PingPrintsMinMedianAndP99) {
  const Kosu k = dene(ornekle({"--ping", "20"}));
  ASSERT_TRUE(bitti(k));
  EXPECT_EQ(k.kod, 0) << k.hata;
  // With exceptions turned off, text that is not JSON gives a discarded value. is_object() is
  // false for that, so the test fails with the output shown instead of ending in a throw.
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
  // The number is the byte length of the body, without the header: `{"jsonrpc":"2.0",` is 17
  // bytes, `"id":1,` 7, `"method":` 9, the quoted name 16 and the closing brace 1, which makes 50.
  EXPECT_THAT(k.hata, HasSubstr("--> 50 {\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"zelmun/merhaba\"}\n"
                                "<-- 66 {\"jsonrpc\":\"2.0\",\"id\":1,\"result\":{\"eklenti\":\"ornek\",\"protokol\":2}}\n"));
  EXPECT_THAT(k.hata, HasSubstr("--> 52 {\"jsonrpc\":\"2.0\",\"method\":\"zelmun/ayar\",\"params\":{}}\n"));
  // Each side numbers its own requests. This id 1 is the plugin's and has nothing to do with the
  // handshake's id 1. The settings go out as a notification and use up no id, so the call of
  // "onay" has id 2.
  EXPECT_THAT(k.hata, HasSubstr("<-- 69 {\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"onay.iste\",\"params\":{\"tur\":\"demo\"}}\n"));
  EXPECT_THAT(k.hata, HasSubstr("--> 47 {\"jsonrpc\":\"2.0\",\"id\":1,\"result\":{\"izin\":true}}\n"));
  EXPECT_THAT(k.hata, HasSubstr("<-- 47 {\"jsonrpc\":\"2.0\",\"id\":2,\"result\":{\"izin\":true}}\n"));
  EXPECT_EQ(k.cikti, "{\"izin\":true}\n");
}

TEST(DeneOrnek, TraceShowsEachRequestBeforeItsReply) {
  const Kosu k = dene(ornekle({"--iz", "--ping", "200"}));
  ASSERT_TRUE(bitti(k));
  EXPECT_EQ(k.kod, 0) << k.hata;
  // 200 pings and the handshake make ids 1 to 201. The comma at the end of the search text keeps
  // id 1 from matching 10 or 100.
  for (int id = 1; id <= 201; ++id) {  // the handshake, then the pings
    const std::string i = "\"id\":" + std::to_string(id) + ",";
    const auto istek = k.hata.find(i + "\"method\"");
    const auto yanit = k.hata.find(i + "\"result\"");
    // The reply alone needs this check. A missing request would give npos, the largest value there
    // is, and fail the comparison below by itself.
    ASSERT_NE(yanit, std::string::npos) << id;
    EXPECT_LT(istek, yanit) << id;
  }
}

// --- Plugins that misbehave -----------------------------------------------------------

TEST(DeneOturum, ARecordedRunReplaysCleanAgainstItsPluginAndShowsWhatAnotherDoes) {
  // The process id in the name keeps test programs that run at the same time from writing to one
  // another's recording.
  const std::string yol = ::testing::TempDir() + "dene_oturum_" + std::to_string(::getpid()) + ".jsonl";
  const Kosu k = dene(ornekle({"--kaydet", yol, "--ayar", "{\"dil\":\"tr\"}", "--paralel", "--onay", "evet",
                               "--cagir", "merhaba", "{\"a\":1}", "--cagir", "parca", "--cagir", "onay"}));
  ASSERT_TRUE(bitti(k));
  EXPECT_EQ(k.kod, 0) << k.hata;

  const Kosu ayni = dene({"--oynat", yol, "--stderr", "--", ZELMUN_ORNEK});
  ASSERT_TRUE(bitti(ayni));
  EXPECT_EQ(ayni.kod, 0) << ayni.cikti << ayni.hata;
  // Differences are what a replay writes to stdout, so a run that matches leaves it empty; the
  // verdict itself is on stderr.
  EXPECT_EQ(ayni.cikti, "");
  EXPECT_THAT(ayni.hata, HasSubstr("eklenti-dene: the replay of " + yol + " matches the recording"));

  // A plugin that speaks another protocol version and asks for no approval.
  const Kosu baska = dene({"--oynat", yol, "--", ZELMUN_BOZUK, "surum3"});
  ASSERT_TRUE(bitti(baska));
  // Status 6 means that the replay differed. In this mode the plugin answers the handshake with
  // another name and protocol, and other requests with "{}", never asking for an approval. That is
  // why the recorded approval has "(yok)" on its new side.
  EXPECT_EQ(baska.kod, 6) << baska.hata;
  EXPECT_THAT(baska.cikti, HasSubstr("cagri \"zelmun/merhaba\"\n  tutanak:    {\"eklenti\":\"ornek\",\"protokol\":2}\n"));
  EXPECT_THAT(baska.cikti, HasSubstr("onay istegi 1\n  tutanak:    tur \"demo\", {\"tur\":\"demo\"}\n  yeni:       (yok)\n"));
  std::remove(yol.c_str());
}

// Returns void because the ASSERT macros return from the function they stand in. A failure here
// therefore ends this helper and marks the test as failed, but the caller goes on.
void dosyaYaz(const std::string& yol, const std::string& metin) {
  std::FILE* f = std::fopen(yol.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(std::fwrite(metin.data(), 1, metin.size(), f), metin.size());
  std::fclose(f);
}

TEST(DeneOturum, SessionFilesThatCannotBeReadAndOptionsWithoutAReplay) {
  const std::string yol = ::testing::TempDir() + "dene_oturum_bozuk_" + std::to_string(::getpid()) + ".jsonl";
  dosyaYaz(yol, "{\"zelmun-oturum\":9}\n");
  // A line past the limit, ended by nothing: it is refused, not held until its end.
  const std::string uzun = ::testing::TempDir() + "dene_oturum_uzun_" + std::to_string(::getpid()) + ".jsonl";
  // The filler alone is 32 MiB, so the opening of the line takes it past the limit. The local
  // `uzun` hides the time limit of the same name only inside this test; the default argument of
  // dene() still means the constant.
  dosyaYaz(uzun, "{\"zelmun-oturum\":1}\n{\"t\":1,\"olay\":\"stderr\",\"satir\":\"" + std::string(32 << 20, 'x'));
  const struct {
    std::vector<std::string> args;
    std::string hata;
  } durumlar[] = {
      {{"--oynat", yol, "--", ZELMUN_ORNEK}, "cannot replay " + yol + ": " + yol + ": sdk: oturum: satir 1: bicim surumu 9 okunamaz"},
      {{"--oynat", uzun, "--", ZELMUN_ORNEK}, "cannot replay " + uzun + ": " + uzun + ": sdk: oturum: satir 2: 32 MiB sinirini asiyor\n"},
      {{"--oynat", "/yok/oturum.jsonl", "--", ZELMUN_ORNEK}, "cannot replay /yok/oturum.jsonl: sdk: oturum: /yok/oturum.jsonl okunamadi"},
      {{"--oynat", yol, "--cagir", "merhaba", "--", ZELMUN_ORNEK}, "--cagir cannot be given with it"},
      {ornekle({"--yoksay", "/a", "--cagir", "merhaba"}), "--yoksay is for a replay: give --oynat FILE"},
      {ornekle({"--kaydet", "/yok/dizin/oturum.jsonl", "--cagir", "merhaba"}), "--kaydet: sdk: oturum: /yok/dizin/oturum.jsonl acilamadi"},
  };
  for (const auto& d : durumlar) {
    const Kosu k = dene(d.args);
    ASSERT_TRUE(bitti(k));
    // A recording that cannot be read or created counts as a wrong command line: status 2, the
    // same as for options that do not go together.
    EXPECT_EQ(k.kod, 2) << k.hata;
    EXPECT_THAT(k.hata, HasSubstr(d.hata));
  }
  std::remove(yol.c_str());
  std::remove(uzun.c_str());
}

// Every call of the recording gets an error now where it had a result: the first
// differences are shown and the rest counted.
TEST(DeneOturum, ManyDifferencesAreCutToTheFirstAndCounted) {
  const std::string yol = ::testing::TempDir() + "dene_oturum_farklar_" + std::to_string(::getpid()) + ".jsonl";
  // Three more than the 100 differences that are shown, so that the cut and the count of the rest
  // can both be checked.
  constexpr int cagri = 103;
  std::string metin = "{\"zelmun-oturum\":1}\n";
  std::string beklenen;
  for (int i = 1; i <= cagri; ++i) {
    const std::string n = std::to_string(i);
    // Each body is JSON inside a JSON string, so the backslashes in the raw literals belong to the
    // file. For i = 7 the pair is a request "yok" with id 7 and params {"n":7}, then a reply with
    // result 7. The example plugin does not know "yok" and answers with an error instead, which
    // makes one difference per pair.
    metin += R"({"t":1,"olay":"cerceve","yon":"giden","govde":"{\"jsonrpc\":\"2.0\",\"id\":)" + n +
             R"(,\"method\":\"yok\",\"params\":{\"n\":)" + n + R"(}}"})" "\n" +
             R"({"t":2,"olay":"cerceve","yon":"gelen","govde":"{\"jsonrpc\":\"2.0\",\"id\":)" + n +
             R"(,\"result\":)" + n + R"(}"})" "\n";
    if (i <= 100) {
      beklenen += "cagri \"yok\" {\"n\":" + n + "}\n  tutanak:    " + n + "\n  yeni:       hata -32601: islem desteklenmiyor\n";
    }
  }
  dosyaYaz(yol, metin);
  const Kosu k = dene({"--oynat", yol, "--", ZELMUN_ORNEK});
  ASSERT_TRUE(bitti(k));
  EXPECT_EQ(k.kod, 6) << k.hata;
  EXPECT_THAT(k.hata, HasSubstr("eklenti-dene: 103 differences from the recording " + yol + ":\n"));
  // Compared as a whole: 100 differences in the order of the recording, then the one line for 103
  // - 100 = 3. The full number is on stderr.
  EXPECT_EQ(k.cikti, beklenen + "... and 3 more differences\n");
  std::remove(yol.c_str());
}

TEST(DeneBozuk, EveryFailureEndsWithAMessageAndItsExitStatus) {
  // Larger than the pipe to the plugin, and than an argument may be at most.
  const std::string buyuk = "{\"a\":\"" + std::string(100000, 'x') + "\"}";
  struct Durum {
    std::string kip;
    std::vector<std::string> args;
    int kod;
    std::vector<std::string> hatalar;
  };
  // The texts in `hatalar` must all occur, in whatever order. In "okumaz" the plugin shrinks its
  // input pipe to 4096 bytes, while `buyuk` has 100008, so the write itself gets stuck and the
  // deadline has to cover sending too. "surum3" expects status 0: another protocol version is
  // worth a warning, not a failure.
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
      // A plugin that stops reading holds no send past its deadline.
      {"okumaz",
       {"--zaman-asimi", "0.5", "--cagir", "x", buyuk},
       5,
       {"no reply to \"x\" within 0.5 s (--zaman-asimi): the plugin did not read the request"}},
      {"okumaz",
       {"--zaman-asimi", "0.5", "--ayar", buyuk},
       5,
       {"cannot send \"zelmun/ayar\": the plugin did not read it within 0.5 s (--zaman-asimi)"}},
      // Answers stuck in a write do not hold the end, and approvals past the host
      // library's cap are turned away.
      {"onay-sel",
       {"--onay", "evet", "--zaman-asimi", "1", "--cagir", "x"},
       5,
       {"no reply to \"x\" within 1 s",
        "approval request(s) of the plugin were turned away: more than 1024, or 16 MiB, waited for an answer"}},
      // Header lines without end, kept for the trace, end as a bad frame at its limit.
      {"baslik-sel", {"--iz", "--cagir", "x"}, 4, {"no reply to \"x\": the plugin wrote a bad frame"}},
  };
  for (const Durum& d : durumlar) {
    const auto bas = Saat::now();
    const Kosu k = dene(bozukla(d.args, d.kip));
    ASSERT_TRUE(bitti(k)) << d.kip;
    EXPECT_EQ(k.kod, d.kod) << d.kip << "\n" << k.hata;
    for (const std::string& h : d.hatalar) EXPECT_THAT(k.hata, HasSubstr(h)) << d.kip;
    // Holds for "surum3" too, which succeeds: no call was made, and what the handshake brought is
    // reported on stderr.
    EXPECT_EQ(k.cikti, "") << d.kip;
    // No case waits for the 90 s default: failures are noticed as they happen.
    EXPECT_LT(Saat::now() - bas, 10s) << d.kip;
  }
}

TEST(DeneBozuk, ChunkProblemsAreReportedAndTheStreamsBounded) {
  const Kosu k = dene(bozukla({"--parcalar", "--zaman-asimi", "20", "--cagir", "x"}, "parca-sel"));
  ASSERT_TRUE(bitti(k));
  EXPECT_EQ(k.kod, 4) << k.hata.substr(0, 4000);  // streams left unfinished
  // The finished stream, the reply, then what came of the first unfinished streams.
  EXPECT_TRUE(k.cikti.starts_with("ab\n{}\nx\ny\n")) << k.cikti.substr(0, 100);
  // "s0" and y0 to y1022 fill the 1024 places, so y1023 is the first stream turned away. That
  // leaves 20000 - 1023 = 18977 dropped streams, and the three bad chunks of "s0" make 18980
  // problems. The 20 shown are those three and y1023 to y1039, hence y1040 must not appear. Of the
  // 1024 unfinished streams 10 are named, which leaves 1014.
  for (const char* h : {
           "stream \"s0\": position 0 came again; the first one is kept",
           "stream \"s0\": position 5 is not among its 2 chunks; dropped",
           "stream \"s0\": a chunk at position 1 says 3 chunks in all, the first said 2; dropped",
           "stream \"y1023\": more than 1024 streams open at once; dropped",
           "more problems with chunks: they are counted, not shown",
           "stream \"s0\" unfinished: 1 chunk(s) of 2, missing position(s) 1; what came:",
           "and 1014 more unfinished stream(s)",
           "18980 problems with chunks in all; the first 20 were shown",
       }) {
    EXPECT_THAT(k.hata, HasSubstr(h));
  }
  // The 21st problem and later are only counted.
  EXPECT_THAT(k.hata, Not(HasSubstr("\"y1040\"")));
}

TEST(DeneBozuk, ControlCharactersFromThePluginAreShownEscaped) {
  const Kosu k = dene(bozukla({"--parcalar", "--onay", "hayir", "--cagir", "x"}, "kacis"));
  ASSERT_TRUE(bitti(k));
  EXPECT_EQ(k.kod, 1) << k.hata;
  for (const char* h : {
           "plugin \"k\\x1b]0;baslik\\x07\\x1b[2J\", protocol 2\n",
           "[eklenti-dene-bozuk] satir \\x1b[31mkirmizi\\x1b[0m \\u009b \\xff a\\x0db\n",
           "notification \"bildirim\\x1b[H\" from the plugin: {\"a\":\"\\u009b\"}\n",
           "approval \"t\\x1b[2J\" asked: answering no",
           "approval \"d\" ({\"boyut\":3,\"yol\":\"a\\u001b[2J\\u009b\"}) asked: answering no",
           "stream \"c\\x1b\", 1 chunk:\n",
           "\"x\" failed: error -32000: kotu\\x1b[2J\\x0asahte satir\n",
       }) {
    EXPECT_THAT(k.hata, HasSubstr(h));
  }
  // Not one control byte of the plugin's reaches stderr: no ESC, BEL, CR, C1 or stray byte.
  for (const std::string_view ham : {"\x1b", "\x07", "\r", "\xc2\x9b", "\xff"}) {
    // A failure prints the last byte as a number, 155 for the C1 character, so that the test's own
    // report does not send control characters to a terminal.
    EXPECT_EQ(k.hata.find(ham), std::string::npos) << static_cast<int>(static_cast<unsigned char>(ham.back()));
  }
  // Off a terminal a result is left as it came, for the program that reads it.
  EXPECT_EQ(k.cikti, "v\x1b[1m\n");
}

TEST(DeneBozuk, TextIsReadByTheLibrarysRules) {
  // A lone surrogate and a byte that is not UTF-8 become U+FFFD, as everywhere else.
  const Kosu k = dene(bozukla({"--parcalar", "--cagir", "x"}, "vekil"));
  ASSERT_TRUE(bitti(k));
  EXPECT_EQ(k.kod, 0) << k.hata;
  EXPECT_THAT(k.hata, HasSubstr("plugin \"v\xEF\xBF\xBD\", protocol 2\n"));
  EXPECT_THAT(k.hata, Not(HasSubstr("warning")));
  // The literal is broken before "b" and "c" because a hex escape takes every hex digit that
  // follows: "\xBDb" would be read as a single, too large character.
  EXPECT_EQ(k.cikti, "a\xEF\xBF\xBD" "b\xEF\xBF\xBD" "c\n{}\n");
}

TEST(DeneBozuk, StderrWithoutLineFeedsComesInPieces) {
  const Kosu k = dene(bozukla({}, "stderr-sel"));
  ASSERT_TRUE(bitti(k));
  EXPECT_EQ(k.kod, 0) << k.hata.substr(0, 200);
  const std::string onek = "[eklenti-dene-bozuk] ";
  std::vector<std::size_t> parcalar;
  // Each piece begins with the prefix, and the filler is made of "e", so the search finds the
  // pieces and passes over the plugin's line that starts with "istek". The length noted is that of
  // the line without its prefix.
  for (std::size_t p = k.hata.find(onek + 'e'); p != std::string::npos; p = k.hata.find(onek + 'e', p + 1)) {
    parcalar.push_back(k.hata.find('\n', p) - p - onek.size());
  }
  // 200000 bytes, then "istek zelmun/merhaba" on the same line.
  EXPECT_THAT(parcalar, ::testing::ElementsAre(65536, 65536, 65536, 200000 - 3 * 65536 + 20));
}

TEST(DeneBozuk, AProgramThatCannotBeStarted) {
  const Kosu k = dene({"--cagir", "merhaba", "--", "/yok/boyle-bir-eklenti"});
  ASSERT_TRUE(bitti(k));
  // Status 3 is the tool's own word for a plugin that would not start. A plugin that starts and
  // itself exits with 3, as in "hemen-cik", gives 4.
  EXPECT_EQ(k.kod, 3);
  EXPECT_THAT(k.hata, HasSubstr("cannot start the plugin: konak: /yok/boyle-bir-eklenti baslatilamadi"));
}

TEST(DeneBozuk, ChunksOutOfOrderAndAStreamLeftUnfinished) {
  const Kosu k = dene(bozukla({"--parcalar", "--cagir", "akis"}, "karisik"));
  ASSERT_TRUE(bitti(k));
  // Every call was answered, but a stream left unfinished broke the protocol.
  EXPECT_EQ(k.kod, 4) << k.hata;
  // "a" arrives as positions 2, 0, 1 with the texts c, a, b and is printed as "abc" once the gap
  // is closed. The one chunk of "b" comes last, after the reply, because only the end of the run
  // shows that its stream will not be finished.
  EXPECT_EQ(k.cikti, "abc\n{}\nx\n");
  EXPECT_THAT(k.hata, HasSubstr("stream \"b\" unfinished: 1 chunk(s) of 2, missing position(s) 1; what came:"));
  // The plugin's stderr lines keep its program name.
  EXPECT_THAT(k.hata, HasSubstr("[eklenti-dene-bozuk] istek akis\n"));
}

TEST(DeneBozuk, ARequestOtherThanApprovalIsAnsweredAsUnknown) {
  const Kosu k = dene(bozukla({"--cagir", "sor"}, "istek"));
  ASSERT_TRUE(bitti(k));
  EXPECT_EQ(k.kod, 0) << k.hata;
  // The plugin passes back the error code it got from the tool. -32601 is JSON-RPC's "method not
  // found", and refusing such a request leaves the run's status at 0.
  EXPECT_EQ(k.cikti, "{\"kod\":-32601}\n");
  EXPECT_THAT(k.hata, HasSubstr("the plugin sent the request \"baska.istek\""));
}

// --- On a terminal --------------------------------------------------------------------

// The tool on a pseudo-terminal: its stdin, stdout and stderr, and its controlling
// terminal, as when a person runs it.
class Terminal {
 public:
  // A step that fails returns early and leaves pid_ at -1. A constructor has no return value to
  // report that with, so each test asks Hazir() before anything else.
  explicit Terminal(const std::vector<std::string>& args) {
    // O_NOCTTY keeps this terminal from becoming the test program's own; the child's open() below
    // leaves the flag out on purpose. Close-on-exec keeps the master side out of the tool.
    usta_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (usta_ < 0 || ::grantpt(usta_) != 0 || ::unlockpt(usta_) != 0) return;
    char ad[128];
    if (::ptsname_r(usta_, ad, sizeof ad) != 0) return;
    // The argument list is built before the fork because it allocates memory, which is not allowed
    // in the child of a program that may have other threads.
    std::vector<std::string> hepsi = {ZELMUN_DENE};
    hepsi.insert(hepsi.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : hepsi) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_ = ::fork();
    if (pid_ == 0) {  // only async-signal-safe calls until exec
      ::setsid();
      const int t = ::open(ad, O_RDWR);  // the first terminal a session leader opens is its own
      // 126 and 127 are what a shell uses for a command it cannot run, and Bitir() would return
      // them. _exit() skips the exit handlers and the buffered output that the child copied from
      // the test program.
      if (t < 0) ::_exit(126);
      ::dup2(t, 0);
      ::dup2(t, 1);
      ::dup2(t, 2);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
  }
  // Ends a tool that a failed assertion left running. Once Bitir() has collected the process its
  // number may belong to another one, so bitti_ keeps the signal from being sent.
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
    // The search covers everything since the start, not just what is new: text that is already on
    // the screen is found at once, and waiting twice for the same text does not wait for a second
    // copy.
    const auto son = Saat::now() + uzun;
    while (ekran_.find(metin) == std::string::npos) {
      if (!oku(son)) return false;
    }
    return true;
  }
  // Arrives at the tool as if typed, so a line has to end in "\n" to be handed over. The "!" is
  // there because GCC still warns about an ignored write() result when it is merely cast to void.
  void Yaz(std::string_view s) { (void)!::write(usta_, s.data(), s.size()); }
  /// Reads to the end and returns the exit status; -1 if it did not end in time.
  int Bitir() {
    const auto son = Saat::now() + uzun;
    while (oku(son)) {
    }
    // oku() returns false both at the end of the output and at the deadline, and the clock tells
    // the two apart. In the second case the process is left alone here and the destructor kills
    // it.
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
  // Waiting for the question makes sure that the answer is typed when the tool is asking, and not
  // before.
  ASSERT_TRUE(t.Bekle("Allow? [y/N] ")) << t.Ekran();
  t.Yaz("y\n");
  EXPECT_EQ(t.Bitir(), 0) << t.Ekran();
  const std::string& e = t.Ekran();
  EXPECT_THAT(e, HasSubstr("the plugin asks for approval \"demo\". Allow? [y/N] "));
  // Progress as the chunks come, then the finished stream.
  EXPECT_THAT(e, AllOf(HasSubstr("chunks: p1 1/3"), HasSubstr("chunks: p1 2/3"), HasSubstr("stream \"p1\": 3/3 chunks")));
  // The terminal driver turns each "\n" that the tool writes into "\r\n", so the screen text
  // differs from what the pipe tests see.
  EXPECT_THAT(e, HasSubstr("{\r\n  \"izin\": true\r\n}"));
  EXPECT_THAT(e, HasSubstr("{\r\n  \"ayar\": \"\",\r\n  \"mesaj\": \"merhaba\",\r\n  \"veri\": \"\"\r\n}"));
}

TEST(DeneTerminal, RawResultsStayCompactAndAnEmptyAnswerIsNo) {
  Terminal t(ornekle({"--ham", "--cagir", "onay"}));
  ASSERT_TRUE(t.Hazir());
  ASSERT_TRUE(t.Bekle("Allow? [y/N] ")) << t.Ekran();
  // An empty line takes the default, the capital N of the prompt.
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
  // The type needs its namespace here, because inside the class the plain name means this
  // function.
  dene::Ekran& Ekran() { return ekran_; }
  std::string Cikti() { return oku(cikti_); }
  std::string Hata() { return oku(hata_); }

 private:
  // Reads with pread() and an offset of its own. The screen writes through the same open file, so
  // an ordinary read would move the place where its next output goes. It also lets a test read the
  // text more than once.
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
  // The two files must stay above ekran_: members are initialised in the order they are declared,
  // and ekran_ takes the descriptors of both.
  std::FILE* cikti_;
  std::FILE* hata_;
  dene::Ekran ekran_{::fileno(cikti_), ::fileno(hata_), false, false};
};

// dump() throws on text that is not UTF-8, so this is for well-formed chunks; tests with broken
// bytes or wrong types write their JSON by hand.
std::string parcaParams(const std::string& id, std::int64_t sira, std::int64_t toplam, const std::string& veri) {
  return nlohmann::json{{"id", id}, {"sira", sira}, {"toplam", toplam}, {"veri", veri}}.dump();
}

TEST(DeneParcalar, StreamsByIdInAnyOrderAndAnIdUsedAgainOnceFinished) {
  EkranDosyasi d;
  Parcalar p(d.Ekran(), true);
  p.Al(parcaParams("a", 2, 3, "C"));
  p.Al(parcaParams("b", 1, 2, "y"));
  p.Al(parcaParams("a", 0, 3, "A"));
  p.Al(parcaParams("b", 0, 2, "x"));
  p.Al(parcaParams("a", 1, 3, "B"));
  // "a" was finished by the call before, so its id is free again. This chunk opens a new stream
  // with a total of 1, which is complete at once.
  p.Al(parcaParams("a", 0, 1, "again"));
  p.Al(parcaParams("t", 0, 3, "x"));
  p.Bitir();
  // The order is that of completion: "b" is full at the fourth chunk and "a" at the fifth. "t"
  // never fills up, and Bitir() prints what there is of it.
  EXPECT_EQ(d.Cikti(), "xy\nABC\nagain\nx\n");
  EXPECT_THAT(d.Hata(), AllOf(HasSubstr("stream \"b\", 2 chunks:"), HasSubstr("stream \"a\", 1 chunk:"),
                              HasSubstr("stream \"t\" unfinished: 1 chunk(s) of 3, missing position(s) 1, 2")));
}

TEST(DeneParcalar, ABadChunkIsReportedAndDroppedAndItsStreamGoesOn) {
  struct Durum {
    std::string params;
    std::string rapor;
  };
  // The last of the number cases is one past the largest 64-bit value, and 1.0 is refused because
  // it is not written as an integer. Those with the wrong shape are reported as "not a chunk",
  // since no stream can be named for them.
  const std::vector<Durum> durumlar = {
      {parcaParams("s", 0, 3, "tekrar"), "stream \"s\": position 0 came again; the first one is kept"},
      {parcaParams("s", 3, 3, "z"), "stream \"s\": position 3 is not among its 3 chunks; dropped"},
      {parcaParams("s", -1, 3, "z"), "stream \"s\": position -1 is not among its 3 chunks; dropped"},
      {parcaParams("s", 2, 4, "z"), "stream \"s\": a chunk at position 2 says 4 chunks in all, the first said 3"},
      {parcaParams("u", 0, 0, "z"), "stream \"u\": position 0 is not among its 0 chunks; dropped"},
      {R"({"id":"s","sira":"1","toplam":3,"veri":"z"})", "not a chunk: {\"id\":\"s\",\"sira\":\"1\""},
      {R"({"id":"s","sira":1.0,"toplam":3,"veri":"z"})", "not a chunk"},
      {R"({"id":"s","sira":9223372036854775808,"toplam":3,"veri":"z"})", "not a chunk"},
      {R"({"id":"s","sira":1,"toplam":3})", "not a chunk"},
      {R"([1])", "not a chunk: [1]"},
      {"", "not a chunk: (no params)"},
  };
  // The bad chunk goes in after position 0 of "s", with 2 and 1 still to come. "abc" at the end
  // shows that it neither replaced a piece nor closed the stream.
  for (const Durum& durum : durumlar) {
    SCOPED_TRACE(durum.params);
    EkranDosyasi d;
    Parcalar p(d.Ekran(), true);
    p.Al(parcaParams("s", 0, 3, "a"));
    p.Al(durum.params);
    p.Al(parcaParams("s", 2, 3, "c"));
    p.Al(parcaParams("s", 1, 3, "b"));
    p.Bitir();
    EXPECT_EQ(d.Cikti(), "abc\n");
    EXPECT_THAT(d.Hata(), HasSubstr(durum.rapor));
  }
}

TEST(DeneParcalar, PastALimitAChunkIsDroppedAndSaidWhy) {
  struct Durum {
    const char* ad;
    ParcaSinirlari sinir;
    std::string rapor;
  };
  // The limits are open streams, chunks held past a gap, and bytes of text. In the first case "a"
  // and "b" take both places. In the second the chunk of "a" is the one allowed. In the third "aa"
  // and "bb" make 4 bytes and "ccc" would make 7; "AA" then brings it to exactly 6, which is still
  // accepted.
  const std::vector<Durum> durumlar = {
      {"open streams", {2, 100, 100}, "stream \"c\": more than 2 streams open at once; dropped"},
      {"chunks past a gap", {10, 1, 100}, "stream \"b\": more than 1 chunks held past missing positions; dropped"},
      {"text", {10, 100, 6}, "stream \"c\": more than 6 bytes of chunk text held; dropped"},
  };
  for (const Durum& durum : durumlar) {
    SCOPED_TRACE(durum.ad);
    EkranDosyasi d;
    Parcalar p(d.Ekran(), true, durum.sinir);
    p.Al(parcaParams("a", 1, 2, "aa"));  // held past the gap at 0
    p.Al(parcaParams("b", 1, 2, "bb"));
    p.Al(parcaParams("c", 0, 2, "ccc"));
    p.Al(parcaParams("a", 0, 2, "AA"));  // fills the gap: "a" is done and makes room
    p.Al(parcaParams("d", 0, 1, "d"));
    p.Bitir();
    EXPECT_THAT(d.Hata(), HasSubstr(durum.rapor));
    EXPECT_THAT(d.Cikti(), AllOf(HasSubstr("AAaa\n"), HasSubstr("d\n")));
  }
}

TEST(DeneParcalar, OnlyTheFirstProblemsAndStreamsAreNamed) {
  EkranDosyasi d;
  Parcalar p(d.Ekran(), false);
  for (int i = 0; i < 25; ++i) p.Al("{}");
  // A total a plugin got wrong may be huge: only the first gaps are named.
  p.Al(parcaParams("dev", 0, 1'000'000'000'000, "a"));
  p.Al(parcaParams("dev", 2, 1'000'000'000'000, "c"));
  for (int i = 0; i < 11; ++i) p.Al(parcaParams("k" + std::to_string(i), 0, 2, "k"));
  p.Bitir();
  const std::string h = d.Hata();
  EXPECT_EQ(d.Cikti(), "");
  // 20 problems, the notice that more are only counted, 10 unfinished streams, the line for the
  // other streams, and the total. There are 12 unfinished streams, "dev" and k0 to k10, so 2 are
  // left for the fourth of these.
  EXPECT_EQ(std::count(h.begin(), h.end(), '\n'), 20 + 1 + 10 + 1 + 1) << h;
  EXPECT_THAT(h, AllOf(HasSubstr("more problems with chunks: they are counted, not shown"),
                       HasSubstr("stream \"dev\" unfinished: 2 chunk(s) of 1000000000000, missing position(s) "
                                 "1, 3, 4, 5, 6, 7, 8, 9, 10, 11, ...\n"),
                       HasSubstr("and 2 more unfinished stream(s)"),
                       HasSubstr("25 problems with chunks in all; the first 20 were shown")));
}

// --- Reading and showing the plugin's texts -----------------------------------------

TEST(DeneOkuma, TextIsReadByTheLibrarysRulesAndItsShapeChecked) {
  struct Durum {
    std::string sonuc;
    std::string isim;
    std::string surum;
    bool ikiMi;
  };
  // A name is shown in quotes and a version as it was written: 2.0 equals 2 and counts as the
  // right protocol, while the string "2" does not. Keys must match in case, so "Eklenti" gives no
  // name.
  const std::vector<Durum> durumlar = {
      {R"({"eklenti":"ornek","protokol":2})", "\"ornek\"", "2", true},
      {R"({"eklenti":"a\ud800b","protokol":2.0})", "\"a\xEF\xBF\xBD" "b\"", "2.0", true},
      {"{\"eklenti\":\"\xff\",\"protokol\":\"2\"}", "\"\xEF\xBF\xBD\"", "\"2\"", false},
      {R"({"eklenti":7,"protokol":3})", "(no name)", "3", false},
      {R"({"Eklenti":"x"})", "(no name)", "(none)", false},
      {R"([1,2])", "(no name)", "(none)", false},
  };
  for (const Durum& d : durumlar) {
    SCOPED_TRACE(d.sonuc);
    const Tanitim t = TanitimOku(d.sonuc);
    EXPECT_EQ(t.isim, d.isim);
    EXPECT_EQ(t.surum, d.surum);
    EXPECT_EQ(t.ikiMi, d.ikiMi);
  }
  // Chunks are read by the host library, by the same rules.
  const auto [p, err] =
      konak::ParcaOku("{\"veri\":\"x\\ud800\xfe\",\"id\":\"\\u0041\",\"sira\":-3,\"toplam\":9223372036854775807}");
  ASSERT_FALSE(err) << err.Error();
  EXPECT_EQ(p.Id, "A");
  EXPECT_EQ(p.Veri, "x\xEF\xBF\xBD\xEF\xBF\xBD");
  EXPECT_EQ(p.Sira, -3);
  // The largest value that is accepted; one more is refused in the bad chunk test above.
  EXPECT_EQ(p.Toplam, INT64_MAX);
  // A `tur` that is text is shown alone, in quotes. When it is not, the whole params are shown, so
  // that the person asked still sees what the plugin sent.
  EXPECT_EQ(OnayTuru(R"({"tur":"a\udc00"})"), "\"a\xEF\xBF\xBD\"");
  EXPECT_EQ(OnayTuru(R"({"tur":1})"), R"({"tur":1})");
  EXPECT_EQ(OnayTuru(""), "(no params)");
  EXPECT_EQ(Kisalt("ab\xC3\xA7" "d", 3), "ab...");  // not inside the two bytes of a letter
}

TEST(DeneGorunur, ControlCharactersAreEscapedAndTheRestKept) {
  struct Durum {
    std::string metin;
    std::string gorunen;
  };
  const std::vector<Durum> durumlar = {
      {"duz metin, {\"a\":1} \\u001b", "duz metin, {\"a\":1} \\u001b"},
      {"\x1b[2J\x07\r\x7f", "\\x1b[2J\\x07\\x0d\\x7f"},
      {"a\tb\nc", "a\tb\\x0ac"},
      {std::string("n\0l", 3), "n\\x00l"},
      {"\xc2\x80\xc2\x9b\xc2\x9f\xc2\xa0", "\\u0080\\u009b\\u009f\xc2\xa0"},  // C1, then NBSP kept
      {"\xe7\x9f\xa5 \xf0\x9f\x98\x80 \xef\xbf\xbd", "\xe7\x9f\xa5 \xf0\x9f\x98\x80 \xef\xbf\xbd"},
      {"\xff\xc2 \xe2\x82 \xed\xa0\x80", "\\xff\\xc2 \\xe2\\x82 \\xed\\xa0\\x80"},  // not UTF-8, byte by byte
  };
  for (const Durum& d : durumlar) EXPECT_EQ(Gorunur(d.metin), d.gorunen) << d.metin;
  // With the second argument true, line feeds are kept and text of several lines stays readable. A
  // carriage return is escaped even so, since it could overwrite the start of its line.
  EXPECT_EQ(Gorunur("a\nb\r\n", true), "a\nb\\x0d\n");
}

TEST(DeneGorunur, TheTraceFindsTheBodyAfterTheFirstBlankLine) {
  EkranDosyasi d;
  // The header ends in a bare "\n", and the line after it holds nothing but carriage returns,
  // which still counts as blank. The body is 8 bytes and contains a blank line of its own; that
  // one must be shown, not taken for the end of the header.
  d.Ekran().Iz(konak::Yon::Gelen, "Content-Length: 8\n\r\r\n[\"\r\n\r\n\"]");
  d.Ekran().Iz(konak::Yon::Giden, "Content-Length: 2\r\n\r\n{}");
  EXPECT_EQ(d.Hata(), "<-- 8 [\"\\x0d\\x0a\\x0d\\x0a\"]\n--> 2 {}\n");
}

TEST(DeneGirinti, LaidOutAsTheUsualIndentationWithTokensAsTheyCame) {
  struct Durum {
    std::string ham;
    std::string girintili;
  };
  // Only the space between tokens changes: 1.50e+3 and the escapes keep their spelling, and a
  // comma or bracket inside a string does not break the line. Empty objects and arrays close on
  // the same line even when they came with a space inside.
  const std::vector<Durum> durumlar = {
      {R"({"a":1,"b":[true,null,{}],"c":[]})",
       "{\n  \"a\": 1,\n  \"b\": [\n    true,\n    null,\n    {}\n  ],\n  \"c\": []\n}"},
      {" [ 1.50e+3 , \"x\\\"y,]\\u001b\" ] ", "[\n  1.50e+3,\n  \"x\\\"y,]\\u001b\"\n]"},
      {"\"\\ud800 \xff\"", "\"\\ud800 \xff\""},
      {"-0", "-0"},
      {"[1,", "[1,"},  // not one value: as it came
      {"{\"a\" : { } , \"b\" : [ [ ] ] }", "{\n  \"a\": {},\n  \"b\": [\n    []\n  ]\n}"},
  };
  for (const Durum& d : durumlar) EXPECT_EQ(Girintile(d.ham), d.girintili) << d.ham;

  // Past the deepest indented level the rest stays on one line.
  std::string derin;
  for (int i = 0; i < maksGirinti + 2; ++i) derin += "[";
  derin += "1,2";
  for (int i = 0; i < maksGirinti + 2; ++i) derin += "]";
  const std::string g = Girintile(derin);
  EXPECT_THAT(g, HasSubstr(std::string(2 * maksGirinti, ' ') + "[[1,2]]\n"));
  // Each of the maksGirinti levels that are laid out adds one line break after its opening bracket
  // and one before its closing bracket. The two innermost levels add none.
  EXPECT_EQ(std::count(g.begin(), g.end(), '\n'), 2 * maksGirinti);
  // Too long to lay out: as it came.
  const std::string uzun = "[" + std::string(maksGirintiBayti, '1') + "]";
  EXPECT_EQ(Girintile(uzun), uzun);
}

TEST(DeneGirinti, RandomValuesReadBackTheSame) {
  // The fixed seed gives the same values on every run and platform, so a failure can be repeated.
  std::mt19937 r(7);
  const std::vector<std::string> yapraklar = {"0", "-1.5e3", "true", "null", "\"a\\\"b\"", "\"\\u00e7\"", "\"\"", "{}",
                                              "[]"};
  // A lambda cannot name itself, so it is handed in as `kendi`. The return type is written out
  // because the recursive call needs it before the body has been read to its end.
  auto uret = [&](auto& kendi, int derinlik) -> std::string {
    const unsigned secim = r() % 4;
    // The depth limit is what makes this end. Three of four values are containers with 1.5 members
    // on average, about 1.1 new values for each one, so without the limit a value could go on
    // growing.
    if (derinlik > 20 || secim == 0) return yapraklar[r() % yapraklar.size()];
    const bool nesne = secim == 1;
    std::string s = nesne ? "{" : "[";
    const unsigned n = r() % 4;
    for (unsigned i = 0; i < n; ++i) {
      if (i) s += r() % 2 ? " , " : ",";
      if (nesne) s += "\"k" + std::to_string(i) + "\" :";
      s += kendi(kendi, derinlik + 1);
    }
    return s + (nesne ? "}" : "]");
  };
  for (int i = 0; i < 500; ++i) {
    const std::string ham = uret(uret, 0);
    nlohmann::json once;
    nlohmann::json sonra;
    ASSERT_FALSE(sdk::json::degerOku(ham, once)) << ham;
    const std::string g = Girintile(ham);
    ASSERT_FALSE(sdk::json::degerOku(g, sonra)) << g;
    // Compared as parsed values, not as text: the spaces strewn between the tokens are meant to be
    // lost, and anything else that changed shows up here.
    EXPECT_EQ(once, sonra) << ham;
  }
}

TEST(DeneOlcum, PercentilesByNearestRank) {
  std::vector<Sure> yuz;
  // Filled from the largest down, so the summary has to put the values in order itself.
  for (int i = 100; i >= 1; --i) yuz.push_back(std::chrono::milliseconds(i));
  const GecikmeOzeti o = Ozetle(yuz);
  EXPECT_EQ(o.adet, 100u);
  EXPECT_EQ(o.enAz, 1ms);
  // Nearest rank takes a value that was measured and does not interpolate: of 100 values the
  // median is number 50 and the 99th percentile number 99. For three values the ranks 1.5 and 2.97
  // are rounded up to 2 and 3.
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
