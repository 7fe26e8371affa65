// Chunk streams ("zelmun/parca"): live progress, and their text put back together.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "ekran.h"
#include "kilit.h"
#include "zelmun/sdk/cerceve.h"

namespace zelmun::dene {

/// How much of the plugin's chunks is held at most. A chunk that would go past a
/// limit is dropped and reported, and its stream is then reported unfinished.
struct ParcaSinirlari {
  std::size_t akis = 1024;        ///< streams open at once
  std::size_t ileride = 65536;    ///< chunks held past a missing position, in all open streams
  std::size_t bayt = 256u << 20;  ///< chunk text held, in all open streams (with --parcalar only)
};

/// Problems with chunks reported one by one; past this many they are only counted.
inline constexpr std::uint64_t maksParcaSorunu = 20;
/// Unfinished streams named one by one at the end; past this many they are counted.
inline constexpr std::size_t maksBitmemisAkis = 10;

/// The streams of one session. `Al` runs on the host's reader thread, `Bitir` on the
/// main thread once the session is over; both may meet, hence the lock. Nothing is
/// shown under it: what to show is gathered there and written after.
///
/// A stream is known by its id alone, and is finished once every position from 0 to
/// `toplam` - 1 has arrived once; it is then shown and forgotten, so a later chunk
/// of the same id opens a new stream. Each chunk costs the same however many
/// streams are open. Its first chunk fixes a stream's total; a chunk that names
/// another total, a position outside it, or a position that already arrived is
/// reported and dropped, and the stream goes on. Chunks carry no request id, so two
/// calls that stream under one id at once make one stream with repeated positions.
class Parcalar {
 public:
  /// `birlestir`: keep each stream's text and print it on stdout (--parcalar).
  Parcalar(Ekran& ekran, bool birlestir, ParcaSinirlari sinir = {})
      : ekran_(ekran), birlestir_(birlestir), sinir_(sinir) {}

  /// The params of one "zelmun/parca" notification. Params that are not a chunk
  /// ({"id": text, "sira": integer, "toplam": integer, "veri": text}) are reported.
  void Al(const sdk::HamJSON& params);
  /// The session is over: unfinished streams are reported, and printed as far as they
  /// came with --parcalar.
  void Bitir();

 private:
  struct Akis {
    std::uint64_t acilis = 0;  // the order streams opened in, for the report at the end
    std::int64_t toplam = 0;   // as the first chunk said
    std::int64_t sirali = 0;   // every position below this has arrived
    std::string metin;         // with --parcalar: the text of the positions below `sirali`
    std::unordered_map<std::int64_t, std::string> ileride;  // positions past a gap; their text with --parcalar
  };
  /// What to write once the lock is let go, in order.
  struct Gosterim {
    std::vector<std::pair<bool, std::string>> satirlar;  // (a result on stdout?, text)
    bool ilerlemeVar = false;
    std::string ilerleme;
  };

  void sorun(Gosterim& g, std::string metin) REQUIRES(mu_);
  void tamamla(Gosterim& g, const std::string& id, const Akis& a) REQUIRES(mu_);
  void goster(Gosterim g);

  Ekran& ekran_;
  const bool birlestir_;
  const ParcaSinirlari sinir_;
  sdk::Kilit mu_;
  std::unordered_map<std::string, Akis> acik_ GUARDED_BY(mu_);
  std::uint64_t acilan_ GUARDED_BY(mu_) = 0;     // streams opened so far
  std::size_t ileride_ GUARDED_BY(mu_) = 0;      // entries of every `ileride`
  std::size_t tutulan_ GUARDED_BY(mu_) = 0;      // bytes of text held in open streams
  std::uint64_t sorunlar_ GUARDED_BY(mu_) = 0;   // problems so far, shown or not
};

}  // namespace zelmun::dene
