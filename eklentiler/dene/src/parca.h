// Chunk streams ("zelmun/parca"): live progress, and their text put back together.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ekran.h"
#include "kilit.h"
#include "zelmun/konak/parca.h"
#include "zelmun/sdk/cerceve.h"

namespace zelmun::dene {

/// How much of the plugin's chunks is held at most: the host library's limits. A
/// chunk that would go past a limit is dropped and reported, and its stream is then
/// reported unfinished.
using ParcaSinirlari = konak::ParcaSinirlari;

/// Problems with chunks reported one by one; past this many they are only counted.
inline constexpr std::uint64_t maksParcaSorunu = 20;
/// Unfinished streams named one by one at the end; past this many they are counted.
inline constexpr std::size_t maksBitmemisAkis = 10;

/// The streams of one session, put together by the host library's
/// `konak::ParcaBirlestirici`; shown here. `Al` runs on the host's reader thread,
/// `Bitir` on the main thread once the session is over; both may meet, hence the
/// lock. Nothing is shown under it: what to show is gathered there and written after.
///
/// A stream is finished once every position from 0 to `toplam` - 1 has arrived once;
/// it is then shown and forgotten. A chunk that names another total, a position
/// outside it, or a position that already arrived is reported and dropped, and the
/// stream goes on.
class Parcalar {
 public:
  /// `birlestir`: keep each stream's text and print it on stdout (--parcalar).
  Parcalar(Ekran& ekran, bool birlestir, ParcaSinirlari sinir = {})
      : ekran_(ekran), birlestir_(birlestir), sinir_(sinir), b_(birlestir, sinir) {}

  /// The params of one "zelmun/parca" notification. Params that are not a chunk
  /// ({"id": text, "sira": integer, "toplam": integer, "veri": text}) are reported.
  void Al(const sdk::HamJSON& params);
  /// The session is over: unfinished streams are reported, and printed as far as they
  /// came with --parcalar. True when there was one: the plugin broke its word.
  bool Bitir();

 private:
  /// What to write once the lock is let go, in order.
  struct Gosterim {
    std::vector<std::pair<bool, std::string>> satirlar;  // (a result on stdout?, text)
    bool ilerlemeVar = false;
    std::string ilerleme;
  };

  void sorun(Gosterim& g, std::string metin) REQUIRES(mu_);
  void goster(Gosterim g);

  Ekran& ekran_;
  const bool birlestir_;
  const ParcaSinirlari sinir_;
  sdk::Kilit mu_;
  konak::ParcaBirlestirici b_ GUARDED_BY(mu_);
  std::uint64_t sorunlar_ GUARDED_BY(mu_) = 0;  // problems so far, shown or not
};

}  // namespace zelmun::dene
