// Chunk streams ("zelmun/parca"): live progress, and their text put back together.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "ekran.h"
#include "kilit.h"
#include "zelmun/sdk/cerceve.h"

namespace zelmun::dene {

/// One stream of chunks as it arrives.
struct Akis {
  std::string id;
  std::int64_t toplam = 0;                       ///< as the latest chunk said
  std::map<std::int64_t, std::string> parcalar;  ///< "veri" by position

  /// Every position from 0 to `toplam` - 1 has arrived (and `toplam` is positive).
  bool Tamam() const;
  /// The chunks joined in position order; missing positions are skipped.
  std::string Metin() const;
  /// The first `enCok` positions below `toplam` that have not arrived, in order.
  std::vector<std::int64_t> Eksikler(std::size_t enCok) const;
};

/// The streams of one session. `Al` runs on the host's reader thread, `Bitir` on the
/// main thread once the session is over; both may meet, hence the lock.
///
/// Chunks carry a stream name but no request id, so two calls that stream under the
/// same name at once cannot be told apart. A chunk goes to the oldest unfinished
/// stream of its name that lacks its position, otherwise to a new one; a stream is
/// finished once every position below its total has arrived. Two such calls thus
/// make two streams, each complete, whatever the interleaving.
class Parcalar {
 public:
  /// `birlestir`: print each stream's text on stdout (--parcalar).
  Parcalar(Ekran& ekran, bool birlestir) : ekran_(ekran), birlestir_(birlestir) {}

  /// The params of one "zelmun/parca" notification. Params that are not a chunk
  /// ({"id": text, "sira": integer, "toplam": integer, "veri": text}) are reported.
  void Al(const sdk::HamJSON& params);
  /// The session is over: unfinished streams are reported, and printed as far as they
  /// came with --parcalar.
  void Bitir();

 private:
  void tamamla(const Akis& a) REQUIRES(mu_);
  std::string ilerlemeMetni() const REQUIRES(mu_);

  Ekran& ekran_;
  const bool birlestir_;
  sdk::Kilit mu_;
  std::vector<Akis> acik_ GUARDED_BY(mu_);  // unfinished streams, oldest first
};

}  // namespace zelmun::dene
