// Reading the command line with CLI11; JSON given there is checked before anything starts.
#include "gorev.h"

#include <CLI/CLI.hpp>
#include <zelmun/sdk/json.h>
#include <zelmun/sdk/surum.h>

#include <algorithm>
#include <iostream>
#include <memory>
#include <string_view>

#include "sure.h"
#include "web/adres.h"

namespace zelmun::dene {
namespace {

// The escapes are written with a doubled backslash so that --help prints the visible text \x1b and
// not a real ESC byte.
constexpr std::string_view aciklama =
    "Starts a plugin, speaks the host's half of the protocol with it and shows what it does:\n"
    "the handshake first, then the settings (--ayar), the pings (--ping) and the calls\n"
    "(--cagir), in that order. Results go to stdout; everything else (the handshake, chunk\n"
    "progress, approval questions, the plugin's own stderr lines prefixed with its name,\n"
    "frame traces, errors) goes to stderr, with control characters from the plugin shown\n"
    "escaped (\\x1b, \\u009b).\n";

// A raw literal, so the quotes and backslashes of the sample session print as written. It ends at
// the first closing parenthesis directly followed by a double quote; new text must not hold that
// pair.
constexpr std::string_view dipnot = R"(Example session:
  $ eklenti-dene --ayar '{"dil":"tr"}' --cagir merhaba '{"a":1}' --cagir parca \
        --parcalar --onay evet --cagir onay -- ./zelmun-eklenti-ornek
  eklenti-dene: plugin "ornek", protocol 2
  [zelmun-eklenti-ornek] merhaba islemi cagrildi
  eklenti-dene: "merhaba" answered in 0.3 ms
  {"ayar":"{\"dil\":\"tr\"}","mesaj":"merhaba","veri":"{\"a\":1}"}
  eklenti-dene: stream "p1", 3 chunks:
  {"sonuc":"dosya"}
  eklenti-dene: "parca" answered in 0.2 ms
  {"parcaId":"p1"}
  eklenti-dene: approval "demo" asked: answering yes (--onay evet)
  eklenti-dene: "onay" answered in 0.3 ms
  {"izin":true}

  On a terminal, results are indented, chunk progress is shown live ("p1 2/3") and
  an approval is asked as a y/N question.

Frames traced with --iz, one line each on stderr:
  --> 50 {"jsonrpc":"2.0","id":1,"method":"zelmun/merhaba"}     (host to plugin)
  <-- 66 {"jsonrpc":"2.0","id":1,"result":{...}}                (plugin to host)

Exit status (when several apply, the largest):
  0  every call was answered with a result
  1  a call or a ping was answered with an error (its code and message are on stderr)
  2  bad command line
  3  the plugin could not be started
  4  the plugin exited or closed its output too early, wrote a bad frame, failed the
     handshake, did not end cleanly once its input was closed, or left a chunk
     stream unfinished
  5  no reply within --zaman-asimi seconds, or the plugin did not read what was
     sent to it in that time)";

// CLI11 would print "[OPTIONS]" alone; the plugin's command is not one of ours.
class Bicimleyici final : public CLI::Formatter {
 public:
  // Replaces the usage line alone; the option list, description and footer still come from
  // CLI::Formatter.
  std::string make_usage(const CLI::App*, std::string ad) const override {
    return "Usage: " + ad + " [OPTIONS] -- PLUGIN_COMMAND [ARGS...]\n";
  }
};

// By the rules the host library checks params with before it sends them.
bool jsonMu(const std::string& metin) { return !sdk::JsonDenetle(metin); }

// A raw JSON value travels without the white space around it.
std::string kirp(const std::string& metin) {
  constexpr std::string_view bosluk = " \t\r\n";
  // Callers pass text that jsonMu accepted, which holds at least one value, so the empty return
  // below is only a guard for blank text.
  const auto bas = metin.find_first_not_of(bosluk);
  if (bas == std::string::npos) return {};
  // The last index is inclusive, hence the + 1: for two spaces, {} and a line feed, bas is 2 and
  // the last match is 3, so 3 - 2 + 1 = 2 characters are kept.
  return metin.substr(bas, metin.find_last_not_of(bosluk) - bas + 1);
}

// Prints the error and builds the value to return, so a failed check is one return statement. The
// Gorev inside is a default one and means nothing, because cikis is set.
GorevOkumasi hata(CLI::App& app, const std::string& metin) {
  std::cerr << app.get_name() << ": " << metin << "\nRun with --help for more information.\n";
  return {{}, Kullanim};
}

}  // namespace

// Works in three steps: options are bound by reference to g and to locals, argv is cut at the
// first "--" and the front half parsed, then what CLI11 cannot check is checked here. The bound
// variables must outlive app.parse, and those that need checking or converting reach g only after
// it.
GorevOkumasi GorevOku(int argc, const char* const* argv) {
  Gorev g;
  CLI::App app(std::string(aciklama), "eklenti-dene");
  app.formatter(std::make_shared<Bicimleyici>());
  app.footer(std::string(dipnot));
  // The tool is built from the library's sources, so it has the library's version.
  app.set_version_flag("--version", "eklenti-dene " + std::string(zelmun::sdk::Surum), "Print the version and exit");
  // Changes the formatter installed above, so it has to come after app.formatter; set earlier, the
  // width would go to the one that was replaced.
  app.get_formatter()->column_width(32);

  std::string ayar;
  std::vector<std::vector<std::string>> cagrilar;
  std::string onay;
  auto* ayarSecenegi = app.add_option("--ayar", ayar, "Settings to push with \"zelmun/ayar\" before the calls")
                           ->type_name("JSON");
  // One occurrence is one call; without allow_extra_args(false) CLI11 would take a
  // parameter written as a JSON array for a list and strip its brackets.
  app.add_option("--cagir", cagrilar,
                 "Call the operation OP, with PARAMS_JSON as its params if given; repeatable, "
                 "the calls are made in the order given")
      ->expected(1, 2)
      ->allow_extra_args(false)
      ->type_name("OP [PARAMS_JSON]");
  app.add_flag("--paralel", g.paralel, "Send all the calls at once, then wait for every reply");
  // Validators keep their checks but not their descriptions, which would repeat the
  // type names given here.
  app.add_option("--ping", g.ping,
                 "Measure N \"zelmun/ping\" round trips (N from 1 to 1000000); print min, median and p99")
      ->type_name("N")
      ->check(CLI::Range(1, 1000000).description(""));
  app.add_flag("--ham", g.ham,
               "Print each result exactly as the plugin sent it, also on a terminal; by default "
               "results are indented on a terminal and left as they came when piped");
  app.add_flag("--parcalar", g.parcalar,
               "Print the text of each chunk stream (\"zelmun/parca\") put together in position order");
  // Kept as text and turned into an OnayKipi at the end; when the option is absent the text stays
  // empty and the default, Sor, holds.
  app.add_option("--onay", onay,
                 "Answer the plugin's approval requests (\"onay.iste\") with yes, no, or never "
                 "(to try the plugin's own deadline). Default: ask on the terminal; with no "
                 "terminal, answer no")
      ->type_name("evet|hayir|cevapsiz")
      ->check(CLI::IsMember({"evet", "hayir", "cevapsiz"}).description(""));
  app.add_flag("--iz", g.iz, "Trace every frame in both directions on stderr: direction, length, body");
  // The replay's own check in kayit.cpp uses the same two bounds; change them together.
  app.add_option("--zaman-asimi", g.zamanAsimi,
                 "Seconds each call may take, its request written and its reply waited for, from "
                 "0.001 up to a year; default 90. The settings and the tool's answers to the plugin "
                 "may take as long to be written")
      ->type_name("S")
      ->check(CLI::Range(0.001, sdk::enUzunSaniye).description(""));

  // A list because the option may come with no value at all; whether it was given is asked of
  // webSecenegi, not of this.
  std::vector<std::string> webAdresi;
  auto* webSecenegi =
      app.add_option("--web", webAdresi,
                     "Serve a live page of the plugin's life (frames, calls, approvals, chunks, log, its "
                     "end) on this machine's ADDRESS:PORT, default 127.0.0.1:0 (a free port), until "
                     "interrupted; the address to open, with its key, is printed on stderr. Takes "
                     "--ayar, --onay and --zaman-asimi")
          ->expected(0, 1)
          ->type_name("[ADDRESS:PORT]");

  // The plugin's command is whatever follows the first "--", untouched.
  std::vector<const char*> bizim(argv, argv + argc);
  // The search starts after the program name, so argv[0] is never taken for the separator; with
  // argc 0 it starts at the end and finds nothing.
  const auto ayrac = std::find_if(bizim.begin() + (argc > 0 ? 1 : 0), bizim.end(),
                                  [](const char* a) { return std::string_view(a) == "--"; });
  // Remembered now, because the erase below invalidates ayrac and the answer is needed again after
  // parsing.
  const bool ayracVar = ayrac != bizim.end();
  if (ayracVar) {
    // Copied before the erase. From "eklenti-dene --ping 3 -- ./p --ping", komut gets "./p --ping"
    // and CLI11 sees only "eklenti-dene --ping 3".
    g.komut.assign(ayrac + 1, bizim.end());
    bizim.erase(ayrac, bizim.end());
  }
  // An empty PARAMS_JSON would reach CLI11 as an empty value, which it reports as a
  // failed conversion; said here in the tool's own words.
  for (std::size_t i = 1; i + 2 < bizim.size(); ++i) {
    // The bound i + 2 keeps both look-aheads inside the tool's own words. A next word starting
    // with a dash is an option, not an operation, and is left to CLI11 to report.
    if (std::string_view(bizim[i]) == "--cagir" && *bizim[i + 1] != '-' && *bizim[i + 2] == '\0') {
      return hata(app, "--cagir " + std::string(bizim[i + 1]) +
                           ": PARAMS_JSON is empty; leave it out to call without params, or give JSON such as {}");
    }
  }
  try {
    app.parse(static_cast<int>(bizim.size()), bizim.data());
  } catch (const CLI::ParseError& e) {
    // CLI11 also throws for --help and --version; exit prints the text and returns 0 for those.
    // Its other codes are its own numbering, so they are folded into Kullanim and cannot be
    // mistaken for a status in Durum.
    const int kod = app.exit(e);
    return {{}, kod == 0 ? 0 : static_cast<int>(Kullanim)};
  }

  // Checked after parsing, so --help and --version work without a plugin command.
  if (!ayracVar || g.komut.empty()) return hata(app, "the plugin's command must follow --");
  if (g.komut.front().empty()) return hata(app, "the plugin's command is empty");
  // Asks whether the option was given, so g.ayar stays unset, rather than empty, when there is
  // nothing to push.
  if (*ayarSecenegi) {
    if (!jsonMu(ayar)) return hata(app, "--ayar: not valid JSON: " + ayar);
    g.ayar = kirp(ayar);
  }
  for (const auto& c : cagrilar) {
    // Guards the indexing below: c[0] must exist, and c[1] is read only when the size is 2.
    if (c.empty() || c.size() > 2) return hata(app, "--cagir takes an operation and at most one PARAMS_JSON");
    if (c.size() == 2 && !jsonMu(c[1])) return hata(app, "--cagir " + c[0] + ": not valid JSON: " + c[1]);
    // Empty params can stand for "none" because checked JSON is never empty after trimming.
    g.islemler.push_back({c[0], c.size() == 2 ? kirp(c[1]) : std::string()});
  }
  if (*webSecenegi) {
    // Given alone, the option leaves an empty value.
    g.web = webAdresi.empty() || webAdresi.front().empty() ? std::string("127.0.0.1:0") : webAdresi.front();
    std::string neden;
    // Run here for its verdict and its message in neden; g.web keeps the address as text.
    if (!web::AdresOku(*g.web, neden)) return hata(app, neden);
    if (!g.islemler.empty() || g.ping > 0 || g.paralel) {
      return hata(app, "--web takes no --cagir, --ping or --paralel: calls are made from the page");
    }
  }
  // These words repeat the IsMember list above; a new mode has to be added in both places, or it
  // would be accepted and silently leave Sor.
  if (onay == "evet") g.onay = OnayKipi::Evet;
  if (onay == "hayir") g.onay = OnayKipi::Hayir;
  if (onay == "cevapsiz") g.onay = OnayKipi::Cevapsiz;
  // An empty cikis tells the caller to run the task.
  return {std::move(g), std::nullopt};
}

}  // namespace zelmun::dene
