// The post-mortem history: the last frames in both directions and the requests still waiting for replies.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "kilit.h"
#include "zelmun/konak/konak.h"

namespace zelmun::konak {

/// Kept when `Secenekler::GecmisSayisi` is set. The reader thread adds the frames it
/// reads, the senders the frames they are about to write (under the turn to write);
/// any thread reads. One leaf lock: nothing is called under it.
class Gecmis {
 public:
  explicit Gecmis(std::size_t sayi) : sayi_(sayi) {}

  /// A frame about to be written, and its message (null when it holds none).
  void Giden(std::string_view cerceve, const sdk::Mesaj* m);
  /// A frame read.
  void Gelen(const konak::Gelen& g);

  std::vector<GecmisCerceve> Cerceveler() const;
  std::vector<SurenCagri> Surenler() const;

 private:
  using Saat = std::chrono::steady_clock;
  struct Suren {
    std::string method;
    Saat::time_point an;
    std::uint64_t sira = 0;  // order of sending, to list them oldest first
  };

  void ekle(Yon yon, std::string_view cerceve) REQUIRES(mu_);

  const std::size_t sayi_;
  mutable sdk::Kilit mu_;
  std::deque<GecmisCerceve> cerceveler_ GUARDED_BY(mu_);
  std::unordered_map<std::string, Suren> suren_ GUARDED_BY(mu_);  // by raw id
  std::uint64_t sonrakiSira_ GUARDED_BY(mu_) = 0;
};

}  // namespace zelmun::konak
