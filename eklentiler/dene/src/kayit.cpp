// Sessions on the command line: recording a run into a file, replaying one and comparing.
#include "kayit.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <string_view>
#include <thread>

#include "sure.h"
#include "web/adres.h"
#include "zelmun/konak/konak.h"
#include "zelmun/sdk/json.h"

namespace zelmun::dene {
namespace {

using Saat = std::chrono::steady_clock;

// The differences a replay shows at most; the rest are counted. The first ones say
// what went wrong, and a plugin that answers everything wrongly would otherwise bury
// them under thousands more.
constexpr std::size_t gosterilenFark = 100;

// Returns the status, the same 2 as Kullanim, so that a caller can print and set g.cikis in one
// statement.
int hata(const std::string& metin) {
  std::cerr << "eklenti-dene: " << metin << "\nRun with --help for more information.\n";
  return 2;
}

// The host library's process, as a replay reaches it.
class KonakKanali final : public sdk::OynatmaKanali {
 public:
  // Only a reference is kept: the Konak must outlive the channel.
  explicit KonakKanali(konak::Konak& k) : k_(k) {}
  sdk::Sorun Gonder(std::string_view cerceve) override { return k_.HamGonder(cerceve); }
  void GirdiyiKapat() override { (void)k_.GirdiyiKapat(); }
  // Waits for the process until son, then kills it and waits again. The event describes whichever
  // wait succeeded; nullopt means the process could not be collected even after SIGKILL.
  std::optional<sdk::OturumOlayi> Cikis(Saat::time_point son) override {
    sdk::OturumOlayi o;
    o.Olay = "cikis";
    // A deadline already past would give a negative wait; it becomes zero, which still asks once
    // whether the process has ended.
    auto [c, err] = k_.Bekle(std::max<konak::Sure>(son - Saat::now(), konak::Sure::zero()));
    if (err) {
      (void)k_.Oldur(SIGKILL);
      // Bounded, so a process that is slow to go after the kill cannot hold the replay for ever.
      auto [c2, err2] = k_.Bekle(std::chrono::seconds(5));
      if (err2) return std::nullopt;
      c = c2;
      // Marks an end forced from here, so the signal below is not read as the plugin's own crash.
      o.Ek["olduren"] = "eklenti-dene";
    }
    o.Ek["kod"] = c.Kod;
    o.Ek["sinyal"] = c.Sinyal;
    // Lines written before it ended reach the replay before it compares.
    (void)k_.StderrSatiri(std::chrono::seconds(1));
    return o;
  }

 private:
  konak::Konak& k_;
};

}  // namespace

// The literal opens with a line feed, so the text starts with an empty line and can follow other
// help. The pointer is to static storage and is not to be freed.
const char* OturumYardimi() {
  return R"(
Sessions:
  --kaydet FILE       Record the whole session into FILE as it runs (JSON Lines: every
                      frame with its exact bytes and time, the plugin's stderr lines,
                      the settings, the approval answers, the process's start and end).
                      With --oynat, records the replay.
  --oynat FILE        Replay the host's side of the session in FILE against the plugin
                      after --, and compare what it does with the recording, by meaning:
                      replies matched to their calls whatever their order, chunk streams
                      by their text, approval requests by kind and details. Takes
                      --yoksay, --stderr, --kaydet, --iz and --zaman-asimi (the longest
                      wait for each step, default 10 s), no other option.
  --yoksay PATH       With --oynat: leave the member PATH of results out of the
                      comparison (a JSON pointer such as /zaman; * stands for any one
                      member or element). Repeatable.
  --stderr            With --oynat: compare the plugin's stderr lines too.
  --web [ADDR:PORT]   With --oynat FILE and no command: show the recording on a
                      local page (frames, latencies, streams, log), starting nothing.
  Exit status 6: the replay found a difference, shown on stdout.
)";
}

// Splits the command line in one pass: session options are taken out, the rest goes to g.kalan in
// its order. The rules that depend on --oynat come afterwards, since it may stand anywhere before
// "--". On an error g.cikis is set and the other fields may be half filled.
OturumGorevi OturumGoreviOku(int argc, const char* const* argv) {
  OturumGorevi g;
  std::string kaydet;
  bool yoksayVar = false, stderrVar = false;
  const char* zaman = nullptr;
  int i = 0;
  if (argc > 0) g.kalan.push_back(argv[i++]);
  // Moves i onto the value it returns. A "--" is not accepted as a value, so "--oynat -- ./p" is
  // reported as lacking one instead of losing the separator.
  auto deger = [&]() -> const char* {
    if (i + 1 >= argc || std::string_view(argv[i + 1]) == "--") return nullptr;
    return argv[++i];
  };
  for (; i < argc; ++i) {
    const std::string_view a = argv[i];
    if (a == "--") break;
    if (a == "--kaydet" || a == "--oynat" || a == "--yoksay" || a == "--zaman-asimi") {
      const char* d = deger();
      if (!d) {
        g.cikis = hata(std::string(a) + " needs a value");
        return g;
      }
      // Given twice, --kaydet and --oynat keep the last value, while each --yoksay adds a path.
      if (a == "--kaydet") kaydet = d;
      if (a == "--oynat") g.oynatDosyasi = d;
      if (a == "--yoksay") {
        g.karsilastirma.Yoksay.emplace_back(d);
        yoksayVar = true;
      }
      if (a == "--zaman-asimi") {
        // The run's own reader takes it, unless this is a replay.
        g.kalan.push_back(argv[i - 1]);
        g.kalan.push_back(d);
        // Only remembered here: whether this is a replay, and so whether the number is checked
        // below, is not known until the loop ends.
        zaman = d;
      }
      continue;
    }
    if (a == "--stderr") {
      g.karsilastirma.Stderr = stderrVar = true;
      continue;
    }
    // Noted but not taken out: it also stays in g.kalan for the run's own reader. The same goes
    // for the help options.
    if (a == "--iz") g.iz = true;
    if (a == "--help" || a == "-h") g.yardim = true;
    g.kalan.push_back(argv[i]);
  }
  // Index of "--", or argc when there is none; the tests on argc - 1 below rely on both meanings.
  const int ayrac = i;
  // The separator and the plugin's words are passed on unread, so a plugin option named --stderr
  // is not taken for the tool's.
  for (; i < argc; ++i) g.kalan.push_back(argv[i]);

  if (g.oynatDosyasi.empty()) {
    if (yoksayVar || stderrVar) {
      g.cikis = hata(std::string(yoksayVar ? "--yoksay" : "--stderr") + " is for a replay: give --oynat FILE");
      return g;
    }
  } else {
    // A replay does what the recording did: options that would add to it are refused.
    for (std::size_t k = 1; k < g.kalan.size(); ++k) {
      const std::string_view a = g.kalan[k];
      if (a == "--") break;
      if (a == "--iz") continue;
      if (a == "--web" || a.starts_with("--web=")) {
        std::string adres(a == "--web" ? std::string_view() : a.substr(6));
        // The next word is the address unless it starts with a dash, so "--web --iz" gets the
        // default address and "--web --" keeps its separator.
        if (a == "--web" && k + 1 < g.kalan.size() && g.kalan[k + 1][0] != '-') adres = g.kalan[++k];
        g.web = adres.empty() ? std::string("127.0.0.1:0") : adres;
        continue;
      }
      if (a == "--zaman-asimi") {
        // Steps over the value, which is there because the first loop pushed the option and its
        // value as a pair.
        ++k;
        continue;
      }
      // Help wins over what follows it; options before it have already been judged.
      if (a == "--help" || a == "-h") break;
      g.cikis = hata("--oynat replays the recorded session: " + std::string(a) + " cannot be given with it");
      return g;
    }
    if (zaman) {
      char* son = nullptr;
      const double sn = std::strtod(zaman, &son);
      // Text left over, as in "10s", is refused. The range is written as a negated "inside" test
      // because strtod accepts "nan", for which every comparison is false.
      if (son == zaman || *son != '\0' || !(sn >= 0.001 && sn <= sdk::enUzunSaniye)) {
        g.cikis = hata("--zaman-asimi: not a number of seconds from 0.001 up to a year: " + std::string(zaman));
        return g;
      }
      // Fractions survive down to the nanosecond: 0.5 becomes 500,000,000.
      g.karsilastirma.Sure = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(sn));
    }
    if (!g.yardim && g.web) {
      std::string neden;
      if (!web::AdresOku(*g.web, neden)) {
        g.cikis = hata(neden);
        return g;
      }
      // True only when a word follows "--": with argc 6 and "--" at 4, 4 < 5. A bare trailing "--"
      // passes.
      if (ayrac < argc - 1) {
        g.cikis = hata("--web --oynat FILE shows the recording and starts no plugin: give no command after --; "
                       "replay it against a plugin from the page of --web -- PLUGIN");
        return g;
      }
      if (!kaydet.empty()) {
        g.cikis = hata("--kaydet records a plugin, and --web --oynat FILE starts none");
        return g;
      }
    }
    if (!g.yardim) {
      // Covers both a missing separator (ayrac is argc) and one with nothing after it (argc - 1).
      if (ayrac >= argc - 1 && !g.web) {
        g.cikis = hata("the plugin's command must follow --");
        return g;
      }
      // Without a separator, ayrac + 1 would lie past the end of argv.
      if (ayrac < argc) g.komut.assign(argv + ayrac + 1, argv + argc);
      auto [o, err] = sdk::OturumDosyasiOku(g.oynatDosyasi);
      if (err) {
        g.cikis = hata("cannot replay " + g.oynatDosyasi + ": " + err.Error());
        return g;
      }
      g.oynat = std::move(o);
    }
  }
  // Comes last, so that no refusal above leaves a recording file opened for nothing.
  if (!kaydet.empty() && !g.yardim) {
    auto [y, err] = sdk::OturumYazici::Ac(kaydet);
    if (err) {
      g.cikis = hata("--kaydet: " + err.Error());
      return g;
    }
    g.yazici = std::move(y);
    g.kaydetDosyasi = kaydet;
  }
  return g;
}

// Runs the replay on the calling thread while a second thread feeds it the plugin's frames.
// Returns nullopt, with the reason in hata, only when the plugin did not start.
std::optional<sdk::OynatmaSonucu> OturumuOynat(const sdk::Oturum& oturum, const std::vector<std::string>& komut,
                                              const sdk::OynatmaSecenekleri& secenekler,
                                              std::shared_ptr<sdk::OturumYazici> kayit,
                                              std::function<void(konak::Yon, std::string_view, const sdk::Mesaj*)> iz,
                                              std::string& hata) {
  // Declared before the Konak so that it is destroyed after it: the stderr callback and the pump
  // thread hold references to it.
  sdk::OturumOynatici oynatici(oturum, secenekler);
  konak::Secenekler s;
  s.Komut = komut;
  s.CerceveKuyrugu = true;
  s.HamBayt = true;
  s.YazmaSuresi = std::chrono::duration_cast<konak::Sure>(secenekler.Sure);
  s.Tutanak = std::move(kayit);
  s.StderrSatiri = [&oynatici](std::string_view satir) { oynatici.Stderr(satir); };
  s.Iz = std::move(iz);
  auto [k, err] = konak::Konak::Baslat(std::move(s));
  // Leaving here is simple because the pump thread does not exist yet; once it does, it must be
  // joined before returning.
  if (err) {
    hata = err.Error();
    return std::nullopt;
  }
  // Frames go to the replay in the order they were read, from a thread of their own,
  // so that the replay waits for frames and stderr lines alike.
  std::thread pompa([&k = *k, &oynatici] {
    for (;;) {
      auto [gelen, e] = k.SonrakiCerceve(sdk::enUzunSure);
      // The one way out of the loop: the error ends the stream for the replay too, after the last
      // frame has been handed over.
      if (e) {
        oynatici.CiktiBitti(e);
        return;
      }
      oynatici.Gelen(gelen.Bayt);
    }
  });
  KonakKanali kanal(*k);
  sdk::OynatmaSonucu r = oynatici.Calistir(kanal);
  (void)k->CiktiyiKapat();
  // Closing the output first makes the pending SonrakiCerceve give up; the join could otherwise
  // last as long as enUzunSure. It must finish before k and oynatici go out of scope.
  pompa.join();
  return r;
}

// Needs g.oynat to be filled, as it is dereferenced unchecked. The summary goes to stderr and the
// differences to stdout, so they can be piped alone.
int Oynat(const OturumGorevi& g, Ekran& ekran) {
  std::function<void(konak::Yon, std::string_view, const sdk::Mesaj*)> iz;
  // Left empty without --iz, so no trace callback is handed on.
  if (g.iz) iz = [&ekran](konak::Yon y, std::string_view c, const sdk::Mesaj*) { ekran.Iz(y, c); };
  std::string hata;
  const auto sonuc = OturumuOynat(*g.oynat, g.komut, g.karsilastirma, g.yazici, std::move(iz), hata);
  if (!sonuc) {
    ekran.Not("cannot start the plugin: " + hata);
    return 3;
  }
  const sdk::OynatmaSonucu& r = *sonuc;
  if (r.Farklar.empty()) {
    ekran.Not("the replay of " + g.oynatDosyasi + " matches the recording");
    return 0;
  }
  ekran.Not(std::to_string(r.Farklar.size()) + (r.Farklar.size() == 1 ? " difference" : " differences") +
            " from the recording " + g.oynatDosyasi + ":");
  // With 250 differences, 100 are shown and the closing line counts the other 150.
  const std::size_t gosterilen = std::min(r.Farklar.size(), gosterilenFark);
  for (std::size_t i = 0; i < gosterilen; ++i) {
    std::string m = r.Farklar[i].Metin();
    // Sonuc adds a line feed of its own; one already there would leave a blank line.
    if (!m.empty() && m.back() == '\n') m.pop_back();
    ekran.Sonuc(m);
  }
  if (const std::size_t kalan = r.Farklar.size() - gosterilen; kalan > 0) {
    ekran.Sonuc("... and " + std::to_string(kalan) + (kalan == 1 ? " more difference" : " more differences"));
  }
  return Farkli;
}

}  // namespace zelmun::dene
