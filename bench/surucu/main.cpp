// zelmun-surucu: runs a plugin and the floor over pipes, alternately, round after
// round, and prints the medians of each row with the ratio plugin/floor.
//
//   zelmun-surucu [--eklenti PROG] [--taban PROG] [--tur N] [--sure S] [--isinma S]
//                 [--kez N] [--istemci yalin|konak|ikisi] [--kaydet FILE] [--oztest-yok] [--ayrinti]
//
// Speed is reported, never judged: the exit status is 1 only when a program
// misbehaved (a wrong reply, a broken pipe), whatever the figures.
#include <signal.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "kabul.h"
#include "olcum.h"
#include "yuk.h"
#include "zelmun/konak/konak.h"

namespace surucu {
namespace {

using namespace std::chrono_literals;

// Measures two programs in turn over several rounds and prints the medians of their figures side
// by side. main reads the options and pins the CPUs, then calistir fills one Degerler per program,
// round and client, indexed by the values below. The tables are driven by satirlar and
// cpuSatirlari, which tie those indexes to names, formats and targets. A figure of 0 means not
// measured, and the tables leave such rows out. Last come the comparison with the accepted
// figures, if asked for, and the self-test, which needs the ping rates measured before it.
enum Olcu {
  PingAdim,
  PingAdimMedyan,
  PingAdimP99,
  PingHat,
  MerhabaAdim,
  MerhabaAdimMedyan,
  MerhabaAdimP99,
  MerhabaHat,
  Buyuk,
  Gercekci,
  Baslangic,
  BosRss,
  TepeRss,
  AsiriBos,
  AsiriTepe,
  AsiriSonra,
  YankiBos,
  YankiTepe,
  YankiSonra,
  // CPU time per request of the measured program, then of the driver.
  PingAdimCpu,
  PingHatCpu,
  MerhabaAdimCpu,
  MerhabaHatCpu,
  BuyukCpu,
  GercekciCpu,
  PingAdimSurucu,
  PingHatSurucu,
  MerhabaAdimSurucu,
  MerhabaHatSurucu,
  BuyukSurucu,
  GercekciSurucu,
  // Must stay last: its value is the number of measures and sizes Degerler.
  OlcuSayisi
};
using Degerler = std::array<double, OlcuSayisi>;

// EnCokBostanFark: at most `sinir` MiB above the idle RSS of the same child.
enum class Hedef { Yok, EnAzOran, EnCokOran, EnCokMiB, EnCokIstekKati, EnCokBostanFark };

// One line of the main table. The name is also part of the key under which olculenler stores the
// measure, so renaming a row makes it a new measure in the accepted file.
struct Satir {
  Olcu olcu;
  const char* ad;
  const char* bicim;  // printf format of one value
  Hedef hedef;
  // Its unit follows hedef: a plugin/floor ratio, MiB, a multiple of the request size, or MiB
  // above idle. Unused with Yok.
  double sinir;
  bool konaklaOlculur;  // a frame row, measured with either client
  Olcu bos = AsiriBos;  // EnCokBostanFark: the idle row it is measured from
};

constexpr Satir satirlar[] = {
    {PingAdim, "\"zelmun/ping\" lockstep, round trips/s", "%.0f", Hedef::EnAzOran, 0.87, true},
    {PingAdimMedyan, "\"zelmun/ping\" lockstep, median round trip, us", "%.1f", Hedef::EnCokOran, 1.15, true},
    {PingAdimP99, "\"zelmun/ping\" lockstep, p99 round trip, us", "%.1f", Hedef::Yok, 0, true},
    {PingHat, "\"zelmun/ping\" pipelined, replies/s", "%.0f", Hedef::EnAzOran, 0.8, true},
    {MerhabaAdim, "\"merhaba\" lockstep, small params, round trips/s", "%.0f", Hedef::EnAzOran, 0.67, true},
    {MerhabaAdimMedyan, "\"merhaba\" lockstep, median round trip, us", "%.1f", Hedef::Yok, 0, true},
    {MerhabaAdimP99, "\"merhaba\" lockstep, p99 round trip, us", "%.1f", Hedef::Yok, 0, true},
    {MerhabaHat, "\"merhaba\" pipelined, <= 64 in flight, replies/s", "%.0f", Hedef::EnAzOran, 0.5, true},
    {Buyuk, "\"merhaba\" 1 MiB params, MB/s of params", "%.1f", Hedef::EnAzOran, 0.9, true},
    {Gercekci, "\"merhaba\" 1 MiB realistic text, MB/s of params", "%.1f", Hedef::EnAzOran, 0.8, true},
    {Baslangic, "start to handshake reply, ms", "%.2f", Hedef::EnCokOran, 1.5, false},
    {BosRss, "idle RSS, MiB", "%.2f", Hedef::EnCokMiB, 4, false},
    {TepeRss, "peak RSS serving 4 MiB requests, MiB", "%.1f", Hedef::EnCokIstekKati, 8, false},
    {AsiriBos, "four 4 MiB over-limit requests at once: idle RSS before, MiB", "%.2f", Hedef::Yok, 0, false},
    {AsiriTepe, "four 4 MiB over-limit requests at once: peak RSS, MiB", "%.1f", Hedef::EnCokMiB, 48, false},
    {AsiriSonra, "four 4 MiB over-limit requests at once: RSS 1 s after, MiB", "%.1f", Hedef::EnCokBostanFark, 12,
     false},
    {YankiBos, "four 4 MiB echoes at once: idle RSS before, MiB", "%.2f", Hedef::Yok, 0, false},
    {YankiTepe, "four 4 MiB echoes at once: peak RSS, MiB", "%.1f", Hedef::Yok, 0, false},
    {YankiSonra, "four 4 MiB echoes at once: RSS 2 s after, MiB", "%.1f", Hedef::EnCokBostanFark, 4, false,
     YankiBos},
};

// The CPU table: a frame row, its program's CPU per request, the driver's.
struct CpuSatir {
  const char* ad;
  Olcu cpu;
  Olcu surucu;
};

constexpr CpuSatir cpuSatirlari[] = {
    {"\"zelmun/ping\" lockstep", PingAdimCpu, PingAdimSurucu},
    {"\"zelmun/ping\" pipelined", PingHatCpu, PingHatSurucu},
    {"\"merhaba\" lockstep", MerhabaAdimCpu, MerhabaAdimSurucu},
    {"\"merhaba\" pipelined", MerhabaHatCpu, MerhabaHatSurucu},
    {"\"merhaba\" 1 MiB params", BuyukCpu, BuyukSurucu},
    {"\"merhaba\" 1 MiB realistic text", GercekciCpu, GercekciSurucu},
};

// The defaults are repeated in the text of kullanim, so the two have to change together.
struct Secenek {
  std::string eklenti = ZELMUN_ORNEK;
  std::string taban = ZELMUN_TABAN;
  int tur = 5;
  Zaman zaman;
  int kez = 10;  // process starts per round for the start-up row
  bool yalin = true;
  bool konak = false;
  bool oztest = true;
  bool ayrinti = false;
  int cekirdek = -1;     // CPU of the measured programs; -1: not pinned
  // An empty name runs the full set of rows.
  std::string yalniz;   // run only this frame row
  int yogun = 0;        // CPU-bound processes at nice 5 kept running for the whole run
  std::string kabul;    // the accepted figures this pass is compared with
  bool kabulEkle = false;  // and widened by
};

// Help that was asked for goes to stdout with status 0. A wrong command line goes to stderr with
// status 2, which keeps it apart from the 1 that dur gives for a failed run.
[[noreturn]] void kullanim(int durum = 2) {
  std::fputs(
      "usage: zelmun-surucu [--eklenti PROG] [--taban PROG] [--tur N] [--sure S] [--isinma S]\n"
      "                     [--kez N] [--istemci yalin|konak|ikisi] [--cekirdek N]\n"
      "                     [--yalniz SATIR] [--kaydet FILE] [--oztest-yok] [--ayrinti]\n"
      "                     [--kabul FILE [--kabul-ekle]]\n"
      "  --eklenti PROG   the plugin measured (default: the example plugin of this build)\n"
      "  --taban PROG     the floor it is compared with (default: zelmun-taban of this build)\n"
      "  --tur N          rounds, each running the plugin and then the floor (default 5)\n"
      "  --sure S         seconds measured per row and program (default 1)\n"
      "  --isinma S       seconds of warm-up before each row (default 0.25)\n"
      "  --kez N          process starts per round for the start-up row (default 10)\n"
      "  --istemci K      yalin: the lean pipe client (default); konak: the host-side\n"
      "                   library; ikisi: both, the second in a table of its own\n"
      "  --cekirdek N     run the measured programs on CPU N only and the driver on the\n"
      "                   other CPUs, so that neither takes the other's time (default:\n"
      "                   no pinning)\n"
      "  --yalniz SATIR   only this row, for profiling: ping-adim, ping-hat,\n"
      "                   merhaba-adim, merhaba-hat, buyuk, gercekci (1 MiB of\n"
      "                   realistic text), asiri (four 4 MiB over-limit requests)\n"
      "                   or yanki (four 4 MiB echoes)\n"
      "  --yogun [N]      a busy machine: N CPU-bound processes at nice 5 (default: one\n"
      "                   per CPU) run from start to end, as the programs beside a\n"
      "                   plugin usually do\n"
      "  --kaydet FILE    the host-side library records each session into FILE, to\n"
      "                   measure what recording costs\n"
      "  --oztest-yok     skip the driver's self-test\n"
      "  --ayrinti        print every round's figures on stderr\n"
      "  --kabul FILE     compare each row's median with the range accepted in FILE,\n"
      "                   marking a row more than a tenth past the worse end\n"
      "  --kabul-ekle     then widen FILE's ranges to take in this pass: accept it\n",
      durum == 0 ? stdout : stderr);
  std::exit(durum);
}

Secenek secenekOku(int argc, char** argv) {
  Secenek s;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // Takes the next argument and moves i past it, so the loop does not read the value as an
    // option.
    auto deger = [&]() -> std::string {
      if (i + 1 >= argc) kullanim();
      return argv[++i];
    };
    if (a == "--help" || a == "-h") {
      kullanim(0);
    } else if (a == "--eklenti") {
      s.eklenti = deger();
    } else if (a == "--taban") {
      s.taban = deger();
    } else if (a == "--tur") {
      s.tur = std::atoi(deger().c_str());
    } else if (a == "--sure") {
      s.zaman.sure = std::atof(deger().c_str());
    } else if (a == "--isinma") {
      s.zaman.isinma = std::atof(deger().c_str());
    } else if (a == "--kez") {
      s.kez = std::atoi(deger().c_str());
    } else if (a == "--istemci") {
      const std::string k = deger();
      if (k != "yalin" && k != "konak" && k != "ikisi") kullanim();
      // Each client is switched off only by the other's name, so "ikisi" leaves both on.
      s.yalin = k != "konak";
      s.konak = k != "yalin";
    } else if (a == "--cekirdek") {
      s.cekirdek = std::atoi(deger().c_str());
    } else if (a == "--yalniz") {
      s.yalniz = deger();
      if (s.yalniz != "ping-adim" && s.yalniz != "ping-hat" && s.yalniz != "merhaba-adim" &&
          s.yalniz != "merhaba-hat" && s.yalniz != "buyuk" && s.yalniz != "gercekci" && s.yalniz != "asiri" &&
          s.yalniz != "yanki") {
        kullanim();
      }
      // The self-test compares itself with the pipelined ping rate, which a run of one row may not
      // have.
      s.oztest = false;
    } else if (a == "--yogun") {
      s.yogun = static_cast<int>(::sysconf(_SC_NPROCESSORS_ONLN));
      // The count is optional: a next argument that starts with '-' is left for the loop. "--yogun
      // --tur 3" thus uses one process per online CPU.
      if (i + 1 < argc && argv[i + 1][0] != '-') s.yogun = std::atoi(argv[++i]);
    } else if (a == "--kaydet") {
      kayitDosyasi = deger();
    } else if (a == "--oztest-yok") {
      s.oztest = false;
    } else if (a == "--ayrinti") {
      s.ayrinti = true;
    } else if (a == "--kabul") {
      s.kabul = deger();
    } else if (a == "--kabul-ekle") {
      s.kabulEkle = true;
    } else {
      kullanim();
    }
  }
  // atoi and atof give 0 for text that is not a number, so this also turns away a misspelt value
  // for --tur, --kez or --sure. At least one round is needed because medyan cannot take an empty
  // list.
  if (s.tur < 1 || s.kez < 1 || s.yogun < 0 || s.zaman.sure <= 0 || s.zaman.isinma < 0) kullanim();
  if (s.kabulEkle && s.kabul.empty()) kullanim();
  return s;
}

// Takes a copy because it sorts. There must be at least one value: with none, the even branch
// would index before the start. 3, 1, 2 gives 2, and 4, 1, 2, 3 gives 2.5.
double medyan(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// bicim must be a format for exactly one double, such as "%.1f".
std::string sayi(const char* bicim, double d) {
  char b[64];
  std::snprintf(b, sizeof b, bicim, d);
  // Thousands grouped with a space, for the large rates.
  const std::string_view v = b;
  // Without a decimal point find gives npos, and min turns that into the full length, so that the
  // whole number is grouped.
  const std::size_t nokta = std::min(v.find('.'), v.size());
  std::string s;
  for (std::size_t i = 0; i < nokta; ++i) {
    // nokta - i is the number of digits still to come. For 1234567 it is 6 at i = 1 and 3 at i =
    // 4, which gives "1 234 567".
    if (i > 0 && (nokta - i) % 3 == 0) s += ' ';
    s += v[i];
  }
  s += v.substr(nokta);
  return s;
}

constexpr std::string_view kucukParams = R"({"a":1})";

// The frame rows of one program, on a client of either kind.
template <class Istemci>
void cerceveSatirlari(Istemci&& satir, Degerler& d, const std::string& yalniz) {
  // Stores the three figures that every frame row has. Median and p99 exist for the lockstep rows
  // alone and are set beside the calls.
  auto koy = [&](const Olcum& o, Olcu hiz, Olcu cpu, Olcu surucu) {
    d[hiz] = o.hiz;
    d[cpu] = o.cpuUs;
    d[surucu] = o.surucuUs;
  };
  // A row that is skipped leaves its entries in d untouched, at the 0 that calistir set.
  auto calis = [&](const char* ad) { return yalniz.empty() || yalniz == ad; };
  if (calis("ping-adim")) {
    const Olcum ping = satir.adim("zelmun/ping", "");
    koy(ping, PingAdim, PingAdimCpu, PingAdimSurucu);
    d[PingAdimMedyan] = ping.medyanUs;
    d[PingAdimP99] = ping.p99Us;
  }
  // The 0 asks for no limit on requests in flight; KonakIstemci replaces it with 1024.
  if (calis("ping-hat")) koy(satir.hat("zelmun/ping", "", 0), PingHat, PingHatCpu, PingHatSurucu);
  if (calis("merhaba-adim")) {
    const Olcum merhaba = satir.adim("merhaba", kucukParams);
    koy(merhaba, MerhabaAdim, MerhabaAdimCpu, MerhabaAdimSurucu);
    d[MerhabaAdimMedyan] = merhaba.medyanUs;
    d[MerhabaAdimP99] = merhaba.p99Us;
  }
  // The window of 64 is quoted in this row's name in satirlar, so both have to change together.
  if (calis("merhaba-hat")) koy(satir.hat("merhaba", kucukParams, 64), MerhabaHat, MerhabaHatCpu, MerhabaHatSurucu);
  if (calis("buyuk")) koy(satir.buyuk(), Buyuk, BuyukCpu, BuyukSurucu);
  if (calis("gercekci")) koy(satir.gercekci(), Gercekci, GercekciCpu, GercekciSurucu);
}

// Gives the lean client the four calls that cerceveSatirlari expects: adim, hat, buyuk and
// gercekci. It holds references only, so it must not outlive the client, the times and the texts
// it is built from.
struct YalinIstemci {
  Istemci& o;
  const Zaman& z;
  const std::string& params;
  const std::string& gercekciParams;
  Olcum adim(std::string_view m, std::string_view p) { return adimAdim(o, m, p, z); }
  Olcum hat(std::string_view m, std::string_view p, std::size_t w) { return hatta(o, m, p, w, z); }
  // The qualifier is needed: inside the struct the plain name would find this member instead of
  // the free function.
  Olcum buyuk() { return surucu::buyuk(o, params, z); }
  Olcum gercekci() { return surucu::buyuk(o, gercekciParams, z); }
};

// The same four calls on the host-side library, so that both clients run identical rows through
// one template.
struct KonakIstemci {
  zelmun::konak::Konak& k;
  const Zaman& z;
  const std::string& params;
  const std::string& gercekciParams;
  Olcum adim(std::string_view m, std::string_view p) { return konakAdimAdim(k, m, p, z); }
  // The library keeps a record per pending request: an unbounded stream of pings
  // gets a window of 1024.
  Olcum hat(std::string_view m, std::string_view p, std::size_t w) { return konakHatta(k, m, p, w ? w : 1024, z); }
  Olcum buyuk() { return konakBuyuk(k, params, z); }
  Olcum gercekci() { return konakBuyuk(k, gercekciParams, z); }
};

// Gives the text after the colon of the first line that starts with `on`, or the whole line if it
// has no colon. A file that cannot be opened, or has no such line, gives "?".
std::string ilkSatir(const char* dosya, std::string_view on) {
  std::ifstream f(dosya);
  std::string s;
  while (std::getline(f, s)) {
    if (s.compare(0, on.size(), on) == 0) {
      const std::size_t p = s.find(':');
      // Skips the colon and the blank after it. The min keeps a line that ends at the colon from
      // passing substr a start beyond its end, which would throw.
      return p == std::string::npos ? s : s.substr(std::min(s.size(), p + 2));
    }
  }
  return "?";
}

// The first three fields are the averages over 1, 5 and 15 minutes.
std::string yukOrtalamasi() {
  std::ifstream f("/proc/loadavg");
  std::string a, b, c;
  f >> a >> b >> c;
  return a + " " + b + " " + c;
}

// Prints what a reader needs to set the figures beside those of another run. The load average is
// printed again at the end of calistir, so that a change during the run shows.
void makine(const Secenek& s) {
  utsname u{};
  ::uname(&u);
  std::printf("machine: %s, %ld cores; %s %s; %s\n", ilkSatir("/proc/cpuinfo", "model name").c_str(),
              ::sysconf(_SC_NPROCESSORS_ONLN), u.sysname, u.release,
#if defined(__clang__)
              "clang " __clang_version__
#else
              "g++ " __VERSION__
#endif
  );
  std::printf("plugin: %s\nfloor:  %s\n", s.eklenti.c_str(), s.taban.c_str());
  std::printf("%d rounds (plugin, then floor), %.2f s per row after %.2f s of warm-up; load average %s\n", s.tur,
              s.zaman.sure, s.zaman.isinma, yukOrtalamasi().c_str());
  if (s.cekirdek >= 0) {
    std::printf("measured programs pinned to CPU %d, the driver to the other CPUs\n", s.cekirdek);
  } else {
    std::printf("nothing pinned: programs and driver share every CPU\n");
  }
  if (s.yogun > 0) std::printf("busy machine: %d CPU-bound processes at nice 5 run throughout\n", s.yogun);
  std::printf("\n");
}

// Each program's median is taken over the rounds first and the ratio is then that of the two
// medians, not a median of per-round ratios.
void tabloYaz(const char* baslik, const std::vector<Degerler>& eklenti, const std::vector<Degerler>& taban,
              bool yalnizCerceve, double istekMiB) {
  auto orta = [](const std::vector<Degerler>& v, Olcu o) {
    std::vector<double> a;
    for (const Degerler& d : v) a.push_back(d[o]);
    return medyan(a);
  };
  std::printf("%s\n\n", baslik);
  std::printf("| measure | plugin | floor | plugin/floor | target |\n|---|--:|--:|--:|---|\n");
  for (const Satir& r : satirlar) {
    // With the host-side library just the frame rows are measured; the others would be 0.
    if (yalnizCerceve && !r.konaklaOlculur) continue;
    std::vector<double> a;
    std::vector<double> b;
    for (const Degerler& d : eklenti) a.push_back(d[r.olcu]);
    for (const Degerler& d : taban) b.push_back(d[r.olcu]);
    const double ma = medyan(a);
    const double mb = medyan(b);
    // This also protects the division by istekMiB below, which stays 0 in runs that skip the peak
    // RSS row.
    if (ma == 0 && mb == 0) continue;  // not measured in this run
    const double oran = mb > 0 ? ma / mb : 0;
    char hedef[96] = "";
    switch (r.hedef) {
      case Hedef::Yok: break;
      case Hedef::EnAzOran:
        // Rates: a plugin at 400 000 replies/s against a floor at 480 000 has a ratio of 0.83,
        // which meets a limit of 0.80.
        std::snprintf(hedef, sizeof hedef, ">= %.2f: %s", r.sinir, oran >= r.sinir ? "met" : "**missed**");
        break;
      case Hedef::EnCokOran:
        std::snprintf(hedef, sizeof hedef, "<= %.2f: %s", r.sinir, oran <= r.sinir ? "met" : "**missed**");
        break;
      case Hedef::EnCokMiB:
        // Judged by the plugin's own value; the floor's is printed for comparison and plays no
        // part.
        std::snprintf(hedef, sizeof hedef, "<= %.0f MiB: %s", r.sinir, ma <= r.sinir ? "met" : "**missed**");
        break;
      case Hedef::EnCokIstekKati:
        // With 4 MiB requests a limit of 8 allows 32 MiB. A peak of 26 MiB prints as 6.5x and is
        // met.
        std::snprintf(hedef, sizeof hedef, "<= %.0fx request: %.1fx, %s", r.sinir, ma / istekMiB,
                      ma <= r.sinir * istekMiB ? "met" : "**missed**");
        break;
      case Hedef::EnCokBostanFark: {
        // The idle value comes from the row named by r.bos, again as the plugin's median over the
        // rounds. Idle 3.0 and 9.5 afterwards gives +6.5, which a limit of 12 allows.
        const double fark = ma - orta(eklenti, r.bos);
        std::snprintf(hedef, sizeof hedef, "<= idle + %.0f MiB: +%.1f, %s", r.sinir, fark,
                      fark <= r.sinir ? "met" : "**missed**");
        break;
      }
    }
    std::printf("| %s | %s | %s | %.2f | %s |\n", r.ad, sayi(r.bicim, ma).c_str(), sayi(r.bicim, mb).c_str(), oran,
                hedef);
  }
  std::printf("\n");
}

// The driver's own cost stands beside each program's, so that a row where the client takes much of
// the time can be recognised.
void cpuTablosuYaz(const std::vector<Degerler>& eklenti, const std::vector<Degerler>& taban) {
  auto orta = [](const std::vector<Degerler>& v, Olcu o) {
    std::vector<double> a;
    for (const Degerler& d : v) a.push_back(d[o]);
    return medyan(a);
  };
  std::printf("CPU time per request, us, all threads (from /proc/<pid>/task/*/schedstat; the 1 MiB row per request):\n\n");
  std::printf("| row | plugin | floor | plugin/floor | driver, with the plugin | driver, with the floor |\n"
              "|---|--:|--:|--:|--:|--:|\n");
  for (const CpuSatir& r : cpuSatirlari) {
    const double a = orta(eklenti, r.cpu);
    const double b = orta(taban, r.cpu);
    // Both 0 means that the row was left out of this run.
    if (a == 0 && b == 0) continue;
    std::printf("| %s | %.2f | %.2f | %.2f | %.2f | %.2f |\n", r.ad, a, b, b > 0 ? a / b : 0, orta(eklenti, r.surucu),
                orta(taban, r.surucu));
  }
  std::printf("\n");
}

// The measures the accepted figures keep for one client: each row's plugin/floor
// ratio where the floor is the measure, the plugin's own value for memory, and the
// plugin's CPU per request. Rows not measured in this run are left out.
void olculenler(const char* istemci, const std::vector<Degerler>& eklenti, const std::vector<Degerler>& taban,
                std::vector<Olculen>& v) {
  auto orta = [](const std::vector<Degerler>& d, Olcu o) {
    std::vector<double> a;
    for (const Degerler& x : d) a.push_back(x[o]);
    // The guard lets an empty set of rounds count as not measured, since medyan needs a value.
    return a.empty() ? 0.0 : medyan(a);
  };
  // The client's name goes in front because both clients share one file, and equal row names would
  // otherwise merge into one range.
  const std::string on = std::string(istemci) + ": ";
  for (const Satir& r : satirlar) {
    const double a = orta(eklenti, r.olcu);
    const double b = orta(taban, r.olcu);
    if (a == 0) continue;
    const std::string_view ad = r.ad;
    // The direction is read from the name, so a new rate row needs "/s" in its name to be judged
    // as higher is better. No time or memory row may contain it.
    const bool hiz = ad.find("/s") != std::string_view::npos;  // rates: more is better
    // Tests the end of the name, not any place in it: "1 MiB params, MB/s of params" also contains
    // MiB but is a rate.
    if (ad.ends_with("MiB")) {  // memory
      v.push_back({on + r.ad + ", plugin", a, true});
    } else if (b > 0) {
      // A ratio keeps the direction of its row: for a time, a rise from 1.1 to 1.4 times the floor
      // is worse, while for a rate it is better.
      v.push_back({on + r.ad + ", plugin/floor", a / b, !hiz});
    }
  }
  for (const CpuSatir& r : cpuSatirlari) {
    if (const double a = orta(eklenti, r.cpu); a > 0) {
      // CPU time is kept as the plugin's own value in microseconds, not as a ratio to the floor.
      v.push_back({on + "CPU per request, us, " + r.ad + ", plugin", a, true});
    }
  }
}

// This pass against the accepted figures, and accepted into them when asked.
void kabulYaz(const Secenek& s, const std::vector<Olculen>& gecis) {
  Kabul k;
  std::string hata;
  // Ending here keeps a file that was not understood from being overwritten below.
  if (!k.Oku(s.kabul, hata)) dur(hata);
  int dusen = 0;
  // The comparison comes before Ekle, against the ranges as they were. Tablo also sets dusen,
  // which is why it is read in the next statement and not in this one.
  std::printf("Against the accepted figures (%s):\n\n%s\n", s.kabul.c_str(), k.Tablo(gecis, dusen).c_str());
  std::printf(dusen ? "%d measures fell more than a tenth past their range\n\n" : "no measure fell past its range\n\n",
              dusen);
  if (!s.kabulEkle) return;
  k.Ekle(gecis);
  if (!k.Yaz(s.kabul, hata)) dur(hata);
  std::printf("this pass was added to %s\n\n", s.kabul.c_str());
}

// The values carry no labels: they come in the order of satirlar, and rows that were not measured
// show as 0.
void ayrintiYaz(const char* kim, int tur, const Degerler& d, bool yalnizCerceve) {
  std::fprintf(stderr, "  round %d %s:", tur, kim);
  for (const Satir& r : satirlar) {
    if (yalnizCerceve && !r.konaklaOlculur) continue;
    std::fprintf(stderr, " %s", sayi(r.bicim, d[r.olcu]).c_str());
  }
  std::fprintf(stderr, "\n");
}

// Returns 0 whatever the figures say; a program that misbehaves ends the driver inside dur
// instead. kendi is the path of the driver's own program file, passed on to the self-test.
int calistir(const Secenek& s, const std::string& kendi) {
  // Declared first, so that it lives through all rounds and the self-test until the function
  // returns.
  const Yuk yuk(s.yogun, 5);
  makine(s);
  // Built once, outside the rounds, so that both programs get the same bytes each time.
  const std::string params = buyukParams(1 << 20);
  const std::string gercekci = gercekciParams(1 << 20);
  const std::string programlar[2] = {s.eklenti, s.taban};
  const char* adlar[2] = {"plugin", "floor"};
  // Index 0 is the plugin and 1 the floor, as in programlar and adlar. Each vector gains one entry
  // per round, or stays empty if its client is off.
  std::vector<Degerler> yalin[2];
  std::vector<Degerler> konak[2];
  double istekMiB = 0;

  for (int tur = 1; tur <= s.tur; ++tur) {
    // Running both programs within each round spreads a slow change in the machine's load over the
    // two, where separate blocks would put it on one.
    for (int p = 0; p < 2; ++p) {
      const std::vector<std::string> komut = {programlar[p]};
      std::fprintf(stderr, "round %d/%d: %s\n", tur, s.tur, adlar[p]);
      if (s.yalin) {
        // The braces set all entries to 0, which the tables rely on to tell rows that were not
        // measured.
        Degerler d{};
        {
          // The inner block ends this client before the start-up and memory rows below run on
          // programs of their own.
          Istemci o(komut);
          (void)o.cagir("zelmun/merhaba");
          cerceveSatirlari(YalinIstemci{o, s.zaman, params, gercekci}, d, s.yalniz);
        }
        // --yalniz has no name for these rows, so they run only in a full pass.
        if (s.yalniz.empty()) {
          d[Baslangic] = baslangicMs(komut, s.kez);
          const RssSonucu r = rss(komut);
          d[BosRss] = r.bosMiB;
          d[TepeRss] = r.tepeMiB;
          istekMiB = r.istekMiB;
        }
        if (s.yalniz.empty() || s.yalniz == "asiri") {
          const AsiriSonucu a = asiriRss(komut);
          d[AsiriBos] = a.bosMiB;
          d[AsiriTepe] = a.tepeMiB;
          d[AsiriSonra] = a.sonraMiB;
        }
        if (s.yalniz.empty() || s.yalniz == "yanki") {
          const AsiriSonucu a = yankiRss(komut);
          d[YankiBos] = a.bosMiB;
          d[YankiTepe] = a.tepeMiB;
          d[YankiSonra] = a.sonraMiB;
        }
        yalin[p].push_back(d);
        if (s.ayrinti) ayrintiYaz(adlar[p], tur, d, false);
      }
      if (s.konak) {
        Degerler d{};
        auto k = konakBaslat(komut);
        // The same first request as with the lean client, made before timing starts. Only a failed
        // call ends the driver here; the reply itself is not looked at.
        if (auto r = k->Cagir("zelmun/merhaba", "", 30s); r.Sorun) dur("konak: " + r.Sorun.Error());
        cerceveSatirlari(KonakIstemci{*k, s.zaman, params, gercekci}, d, s.yalniz);
        konak[p].push_back(d);
        if (s.ayrinti) ayrintiYaz(adlar[p], tur, d, true);
      }
    }
  }
  std::fprintf(stderr, "\n");

  if (s.yalin) {
    tabloYaz("Lean pipe client:", yalin[0], yalin[1], false, istekMiB);
    cpuTablosuYaz(yalin[0], yalin[1]);
  }
  if (s.konak) {
    tabloYaz("Host-side library (zelmun::konak) as the client:", konak[0], konak[1], true, istekMiB);
    cpuTablosuYaz(konak[0], konak[1]);
  }
  if (!s.kabul.empty()) {
    // Both clients go into one list, so that the file is read, compared and written once per run.
    std::vector<Olculen> gecis;
    if (s.yalin) olculenler("lean client", yalin[0], yalin[1], gecis);
    if (s.konak) olculenler("host library", konak[0], konak[1], gecis);
    kabulYaz(s, gecis);
  }

  if (s.oztest) {
    std::fprintf(stderr, "self-test\n");
    const OzTest o = ozTest(kendi, s.zaman.sure);
    double enHizli = 0;
    // A client that was off has empty vectors and is passed over. The largest of the medians is
    // used, so the multiples printed below are the least favourable to the driver.
    for (const auto* v : {&yalin[0], &yalin[1], &konak[0], &konak[1]}) {
      if (!v->empty()) {
        std::vector<double> h;
        for (const Degerler& d : *v) h.push_back(d[PingHat]);
        enHizli = std::max(enHizli, medyan(h));
      }
    }
    std::printf("Driver self-test: canned replies taken in, each reply's id checked:\n\n");
    std::printf("| source | replies/s | x the fastest pipelined ping above |\n|---|--:|--:|\n");
    auto satir = [&](const char* ad, double h) {
      // 5 000 000 replies/s against a fastest ping of 500 000 prints 10.0: the driver could take
      // in ten times what was asked of it. Values near 1 would mean that the rows measure the
      // driver.
      std::printf("| %s | %s | %.1f |\n", ad, sayi("%.0f", h).c_str(), enHizli > 0 ? h / enHizli : 0);
    };
    satir("ping replies from memory, 64 KiB pieces", o.bellekPing);
    satir("small \"merhaba\" replies from memory", o.bellekMerhaba);
    satir("ping replies through a pipe fed by a thread", o.boruPing);
    satir("ping replies from a canned child process", o.cocukYalin);
    satir("the same through zelmun::konak", o.cocukKonak);
    // Stands outside the table because it is in MB/s and cannot be set against a ping rate.
    std::printf("\n1 MiB \"merhaba\" replies from memory: %s MB/s of params\n", sayi("%.0f", o.bellekBuyukMBs).c_str());
  }
  std::printf("load average at the end: %s\n", yukOrtalamasi().c_str());
  return 0;
}

}  // namespace
}  // namespace surucu

int main(int argc, char** argv) {
  // Handled before secenekOku, which does not know this option and would end with the usage text.
  // No pinning or signal setup from below applies on this path.
  if (argc == 3 && std::strcmp(argv[1], "--hazir-yanit") == 0) return surucu::hazirYanitVer(std::atoll(argv[2]));
  const surucu::Secenek s = surucu::secenekOku(argc, argv);
  // A program that dies mid-run makes a write fail with a message, not kill the driver.
  ::signal(SIGPIPE, SIG_IGN);
  std::setvbuf(stdout, nullptr, _IOLBF, 0);  // the table and the progress lines interleave in order
  surucu::cekirdekAyir(s.cekirdek);           // before the driver starts any thread
  char kendi[4096];
  // readlink does not end the text with a zero byte; the size less one leaves room for the one
  // added below.
  const ssize_t n = ::readlink("/proc/self/exe", kendi, sizeof kendi - 1);
  if (n <= 0) surucu::dur("cannot find my own program file");
  kendi[n] = '\0';
  return surucu::calistir(s, kendi);
}
