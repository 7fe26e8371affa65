// The accepted figures of every row: a range per measure over the passes accepted, kept in a file in the tree,
// and where a new pass falls against it.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace surucu {

/// One measure of a pass: its name as the tables write it, its median, and which
/// way is better.
struct Olculen {
  std::string ad;
  double deger = 0;
  bool azIyi = false;  ///< lower is better (times, CPU, memory); else higher (rates, ratios of rates)
};

/// The ranges accepted so far, by measure name. A measure falls short when it lies
/// beyond the worse end of its range by more than a tenth of that end, so that a
/// row's usual spread, which the range holds, is never flagged.
class Kabul {
 public:
  /// Reads `yol`; a missing file is an empty set of ranges. False, with `hata`, for a
  /// file that is not one this driver wrote.
  bool Oku(const std::string& yol, std::string& hata);
  /// Widens each measure's range to take in this pass.
  void Ekle(const std::vector<Olculen>& gecis);
  /// Writes the ranges back to `yol`, one measure per line, in name order.
  bool Yaz(const std::string& yol, std::string& hata) const;
  /// The table of this pass against the ranges, in Markdown; the number of measures
  /// that fell short in `dusen`.
  std::string Tablo(const std::vector<Olculen>& gecis, int& dusen) const;

 private:
  struct Aralik {
    double az = 0;
    double cok = 0;
    int gecis = 0;  // passes accepted
  };
  std::map<std::string, Aralik> araliklar_;
};

}  // namespace surucu
