// The measurements of one program: each row after a warm-up, by the lean client or
// by the host-side library.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "boru.h"

namespace zelmun::konak {
class Konak;
}

namespace surucu {

using Saat = std::chrono::steady_clock;

inline double saniye(Saat::duration d) { return std::chrono::duration<double>(d).count(); }
inline Saat::duration sureden(double s) {
  return std::chrono::duration_cast<Saat::duration>(std::chrono::duration<double>(s));
}

/// How long each row runs.
struct Zaman {
  double sure = 1.0;     ///< seconds measured
  double isinma = 0.25;  ///< seconds of the same traffic before, not counted
};

/// One row's figures for one program.
struct Olcum {
  double hiz = 0;       ///< requests per second (MB/s of params for the large row)
  double medyanUs = 0;  ///< median round trip, microseconds (one request at a time only)
  double p99Us = 0;     ///< 99th percentile round trip, microseconds (likewise)
  double cpuUs = 0;     ///< CPU time of the measured program per request, all its threads
  double surucuUs = 0;  ///< CPU time of the driver per request, all its threads
};

/// Counts the CPU time of a child and of the driver over a measured stretch.
class CpuSayaci {
 public:
  explicit CpuSayaci(pid_t cocuk) : cocuk_(cocuk) {}
  void basla();
  /// Fills `cpuUs` and `surucuUs` of `o` for `n` requests since `basla`.
  void bitir(std::uint64_t n, Olcum& o) const;

 private:
  pid_t cocuk_;
  std::uint64_t cocuk0_ = 0;
  std::uint64_t surucu0_ = 0;
};

/// The phases of a row that counts replies as they stream in: the warm-up, the
/// measured stretch, then draining what is still in flight. Fed one count per reply.
class Evre {
 public:
  Evre(pid_t cocuk, const Zaman& z) : cpu_(cocuk), isinmaSon_(Saat::now() + sureden(z.isinma)), sure_(z.sure) {}
  /// Counts one reply; true for the one reply that ends the measured stretch.
  bool Say();
  /// The measured stretch is over: what arrives now is only drained.
  bool Bosaltma() const noexcept { return faz_ == Faz::Bosaltma; }
  /// Replies counted so far, in every phase.
  std::uint64_t Sayi() const noexcept { return a_; }
  /// The figures of the measured stretch, once it is over.
  Olcum Sonuc() const;

 private:
  enum class Faz { Isinma, Olcme, Bosaltma };
  Faz faz_ = Faz::Isinma;
  CpuSayaci cpu_;
  Saat::time_point isinmaSon_;
  double sure_;
  Saat::time_point t0_, t1_;
  std::uint64_t a_ = 0, a0_ = 0, a1_ = 0;
  Olcum s_;
};

/// The `q` quantile of `v`, which it reorders.
double yuzdelik(std::vector<std::uint32_t>& v, double q);

/// One request at a time: `bir` (one request and its reply) runs for the warm-up,
/// then for the measured stretch, each round trip timed. Gives the rate per second,
/// the median and p99 round trip and the CPU of the child `cocuk` and the driver.
template <class F>
Olcum adimlarla(pid_t cocuk, const Zaman& z, F&& bir) {
  for (const auto son = Saat::now() + sureden(z.isinma); Saat::now() < son;) bir();
  std::vector<std::uint32_t> ns;
  ns.reserve(1 << 20);
  CpuSayaci cpu(cocuk);
  cpu.basla();
  const auto t0 = Saat::now();
  const auto son = t0 + sureden(z.sure);
  auto onceki = t0;
  for (;;) {
    bir();
    const auto simdi = Saat::now();
    ns.push_back(static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(simdi - onceki).count()));
    onceki = simdi;
    if (simdi >= son) break;
  }
  Olcum s;
  cpu.bitir(ns.size(), s);
  s.hiz = static_cast<double>(ns.size()) / saniye(onceki - t0);
  s.medyanUs = yuzdelik(ns, 0.5) / 1000;
  s.p99Us = yuzdelik(ns, 0.99) / 1000;
  return s;
}

/// Params of "merhaba" `boy` bytes long: an object with one string that holds
/// escaped quotes and `<`, as markup would.
std::string buyukParams(std::size_t boy);

/// Params of "merhaba" `boy` bytes long as prose: one string of Turkish sentences
/// with two- and three-byte UTF-8 letters and signs, markup, entities, escaped
/// quotes, backslashes, tabs and newlines, so that an escape or a non-ASCII
/// character comes every few bytes to few dozen bytes.
std::string gercekciParams(std::size_t boy);

/// Checks that a "merhaba" reply body echoes `params` in "veri", byte for byte once
/// decoded. Ends the driver when it does not.
void yankiDenetle(std::string_view govde, std::string_view params);

/// A child on the lean client, with the next request id.
struct Istemci {
  explicit Istemci(const std::vector<std::string>& komut);
  ~Istemci();
  Istemci(const Istemci&) = delete;
  Istemci& operator=(const Istemci&) = delete;

  /// One request, then its reply body (valid until the next read); the reply must
  /// carry the request's id and a "result".
  std::string_view cagir(std::string_view method, std::string_view params = {});

  Surec s;
  FdKaynak k;
  YanitOkuyucu r;
  std::int64_t sonrakiId = 1;
  std::string t;  // request buffer, reused
};

Olcum adimAdim(Istemci& o, std::string_view method, std::string_view params, const Zaman& z);
/// A writer thread sends while this thread counts replies; `pencere` caps the
/// requests in flight (0: only the pipes limit them).
Olcum hatta(Istemci& o, std::string_view method, std::string_view params, std::size_t pencere, const Zaman& z);
/// "merhaba" with `params`, one at a time; `hiz` is params bytes per second, in MB/s.
Olcum buyuk(Istemci& o, const std::string& params, const Zaman& z);
/// Median milliseconds from starting `komut` to reading its handshake reply.
double baslangicMs(const std::vector<std::string>& komut, int kez);

struct RssSonucu {
  double bosMiB = 0;    ///< VmRSS after the handshake and a ping, at rest
  double tepeMiB = 0;   ///< VmHWM after serving the large requests
  double istekMiB = 0;  ///< body size of one large request
};
/// A fresh child: idle RSS, then peak RSS after eight "merhaba" requests, one at a
/// time, of nearly the largest frame whose echo still fits in a frame.
RssSonucu rss(const std::vector<std::string>& komut);

struct AsiriSonucu {
  double bosMiB = 0;    ///< VmRSS after the handshake and a ping, at rest
  double tepeMiB = 0;   ///< VmHWM after the four replies
  double sonraMiB = 0;  ///< VmRSS one second after the last reply
};
/// A fresh child: idle RSS, then four "merhaba" requests of nearly 4 MiB whose params
/// string is all `<`, sent at once: a plugin that escapes `<` cannot fit the echo in a
/// frame and answers each with its "sonuc kodlanamadi" error. Peak RSS after the four
/// replies, and RSS one second later.
AsiriSonucu asiriRss(const std::vector<std::string>& komut);
/// A fresh child: idle RSS, then four "merhaba" requests of nearly 4 MiB whose echoes
/// fit a frame, sent at once; peak RSS after the four echoes, and RSS two seconds
/// later (`sonraMiB`): what the program keeps of the memory of large frames.
AsiriSonucu yankiRss(const std::vector<std::string>& komut);

// --- The same rows through the host-side library -----------------------------

std::unique_ptr<zelmun::konak::Konak> konakBaslat(const std::vector<std::string>& komut);
/// Where the host-side library records each session it starts (`--kaydet`), each start
/// emptying the file; empty: nothing is recorded.
extern std::string kayitDosyasi;
Olcum konakAdimAdim(zelmun::konak::Konak& k, std::string_view method, std::string_view params, const Zaman& z);
Olcum konakHatta(zelmun::konak::Konak& k, std::string_view method, std::string_view params, std::size_t pencere,
                  const Zaman& z);
Olcum konakBuyuk(zelmun::konak::Konak& k, const std::string& params, const Zaman& z);

// --- The driver measured on its own ---------------------------------------------

/// The child mode `--hazir-yanit N`: reads its input to the end, then writes N
/// canned ping replies with ids 1..N and exits.
int hazirYanitVer(std::int64_t n);

struct OzTest {
  double bellekPing = 0;      ///< ping replies/s split from memory
  double bellekMerhaba = 0;   ///< small "merhaba" replies/s split from memory
  double bellekBuyukMBs = 0;  ///< 1 MiB replies split from memory, MB/s
  double boruPing = 0;        ///< ping replies/s through a pipe fed by a thread
  double cocukYalin = 0;      ///< ping replies/s from a canned child, lean client
  double cocukKonak = 0;      ///< the same through the host-side library
};
/// `kendi` is the driver's own program file; `olcek` (at most 1) shrinks the counts
/// for a quick check.
OzTest ozTest(const std::string& kendi, double olcek);

}  // namespace surucu
