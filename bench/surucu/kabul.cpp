// The accepted figures: read, compared with a pass, widened by one, written back.
#include "kabul.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace surucu {

namespace {

// Keeps a low, a high and a pass count for each measure name, loaded from a JSON file and judged
// against a new pass. Oku fills the map, Tablo compares a pass with it, Ekle widens it and Yaz
// stores it again. Tablo has to run before Ekle, since a pass already taken in would lie inside
// its own range. The bicim mark written by Yaz is what Oku checks before it accepts a file.
constexpr const char* bicim = "zelmun-surucu kabul";

// Fewer decimals for larger values: 123.4 gives "123", 12.34 gives "12.3" and 1.234 gives "1.23".
std::string sayi(double d) {
  char b[32];
  std::snprintf(b, sizeof b, std::fabs(d) >= 100 ? "%.0f" : std::fabs(d) >= 10 ? "%.1f" : "%.2f", d);
  return b;
}

}  // namespace

bool Kabul::Oku(const std::string& yol, std::string& hata) {
  std::ifstream f(yol);
  if (!f) return true;  // nothing accepted yet
  // The last argument turns parse exceptions off; bad text comes back as a discarded value, tested
  // next.
  const nlohmann::json j = nlohmann::json::parse(f, nullptr, false);
  if (j.is_discarded() || !j.is_object() || j.value("bicim", "") != bicim || !j.contains("olculer") ||
      !j["olculer"].is_object()) {
    hata = yol + ": not a file of accepted figures";
    return false;
  }
  for (const auto& [ad, a] : j["olculer"].items()) {
    // On a bad entry the measures read before it stay in the map, so a caller must not go on using
    // it after false.
    if (!a.is_array() || a.size() != 3 || !a[0].is_number() || !a[1].is_number() || !a[2].is_number_integer()) {
      hata = yol + ": \"" + ad + "\" is not [low, high, passes]";
      return false;
    }
    araliklar_[ad] = {a[0].get<double>(), a[1].get<double>(), a[2].get<int>()};
  }
  return true;
}

void Kabul::Ekle(const std::vector<Olculen>& gecis) {
  for (const Olculen& o : gecis) {
    // A new measure starts as a range of one point with 0 passes, and the increment below makes it
    // 1. An old range of 1.0 to 1.2 over 3 passes that meets 1.3 becomes 1.0 to 1.3 over 4.
    auto [it, yeni] = araliklar_.try_emplace(o.ad, Aralik{o.deger, o.deger, 0});
    Aralik& a = it->second;
    a.az = std::min(a.az, o.deger);
    a.cok = std::max(a.cok, o.deger);
    ++a.gecis;
  }
}

bool Kabul::Yaz(const std::string& yol, std::string& hata) const {
  // By hand, one measure a line, so that accepting a pass shows in a diff as the
  // lines whose range moved.
  std::string s = "{\"bicim\": \"" + std::string(bicim) + "\", \"olculer\": {\n";
  bool ilk = true;
  for (const auto& [ad, a] : araliklar_) {
    if (!ilk) s += ",\n";
    ilk = false;
    s += "  " + nlohmann::json(ad).dump() + ": [" + nlohmann::json(a.az).dump() + ", " + nlohmann::json(a.cok).dump() +
         ", " + std::to_string(a.gecis) + "]";
  }
  s += "\n}}\n";
  std::ofstream f(yol, std::ios::trunc);
  if (!(f << s)) {
    hata = "cannot write " + yol;
    return false;
  }
  return true;
}

std::string Kabul::Tablo(const std::vector<Olculen>& gecis, int& dusen) const {
  dusen = 0;
  std::ostringstream t;
  t << "| measure | this pass | accepted (passes) | where |\n|---|--:|--:|---|\n";
  for (const Olculen& o : gecis) {
    t << "| " << o.ad << " | " << sayi(o.deger) << " | ";
    const auto it = araliklar_.find(o.ad);
    // A measure without a range has nothing to fall short of, so it is listed but not counted in
    // dusen.
    if (it == araliklar_.end()) {
      t << "none | new |\n";
      continue;
    }
    const Aralik& a = it->second;
    t << sayi(a.az) << "-" << sayi(a.cok) << " (" << a.gecis << ") | ";
    // How far past the worse end, as a share of that end; negative: on the better side.
    const double kotu = o.azIyi ? a.cok : a.az;
    // Lower is better, range 10 to 12, value 13.8: (13.8 - 12) / 12 = 0.15, flagged as 15.0%
    // worse. Higher is better, range 0.80 to 0.90, value 0.76: 0.04 / 0.80 = 0.05, within the
    // tenth. An end of 0 allows no share, so oran stays 0.
    const double oran = kotu != 0 ? (o.azIyi ? o.deger - kotu : kotu - o.deger) / std::fabs(kotu) : 0;
    if (oran > 0.1) {
      ++dusen;
      t << "**" << sayi(oran * 100) << "% worse than the range**";
    } else if (oran > 0) {
      t << "worse end, within a tenth";
    } else if (o.deger >= a.az && o.deger <= a.cok) {
      t << "in range";
    } else {
      t << "better than the range";
    }
    t << " |\n";
  }
  return t.str();
}

}  // namespace surucu
