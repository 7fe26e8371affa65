// The worked exchanges of docs/protokol.md replayed against the example plugin: the
// page says byte for byte what a host writes and what the plugin answers, so each
// exchange is read out of the page and run, and the plugin must write exactly that.
//
// A block "```text protokol=NAME ROLE" belongs to the exchange NAME, in the page's
// order. ROLE is "konak" (bytes the host writes), "eklenti" (bytes the plugin must
// write next on stdout), "stderr" (the plugin's whole standard error, the blocks of
// an exchange put together) or "cikis" (the exit status of a plugin that ends
// without its input being closed). In a block, "␍" is CR and "␊" is LF, and the
// block's own line breaks are no bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "yardimci.h"
#include "zelmun/konak/konak.h"

namespace zelmun::konak {
namespace {

using namespace std::chrono_literals;

// Never reached when the plugin behaves; keeps a test bounded when it does not.
constexpr auto uzun = 10s;

enum class Rol { konak, eklenti, hataAkisi, cikis };

struct Blok {
  Rol rol;
  std::string bayt;
};

struct Degis {
  std::string ad;
  std::vector<Blok> bloklar;
};

// A failing exchange is named by its name, not dumped as bytes of the object.
void PrintTo(const Degis& d, std::ostream* os) { *os << d.ad; }

// A block's text as bytes: its line breaks dropped, the two signs made CR and LF.
std::string cozumle(const std::vector<std::string>& satirlar) {
  std::string t;
  for (const auto& s : satirlar) t += s;
  std::string b;
  for (std::size_t i = 0; i < t.size();) {
    if (t.compare(i, 3, "\xE2\x90\x8D") == 0) {  // U+240D
      b += '\r';
      i += 3;
    } else if (t.compare(i, 3, "\xE2\x90\x8A") == 0) {  // U+240A
      b += '\n';
      i += 3;
    } else {
      b += t[i++];
    }
  }
  return b;
}

// Every marked block of the page, grouped by exchange in the order of first
// appearance. A fence that starts like a mark but is not one fails the test rather
// than being skipped, so a mistyped block is never silently left out.
std::vector<Degis> degisler() {
  std::ifstream f(ZELMUN_PROTOKOL_MD);
  EXPECT_TRUE(f) << "cannot open " << ZELMUN_PROTOKOL_MD;
  const std::regex isaret(R"(^```text protokol=([a-z0-9]+) (konak|eklenti|stderr|cikis)$)");
  std::vector<Degis> v;
  std::string satir;
  while (std::getline(f, satir)) {
    if (satir.rfind("```text protokol", 0) != 0) continue;
    std::smatch m;
    if (!std::regex_match(satir, m, isaret)) {
      ADD_FAILURE() << "not a mark of an exchange: " << satir;
      continue;
    }
    // Copied out: the match views `satir`, which the block's lines overwrite.
    const std::string ad = m[1];
    const std::string rol = m[2];
    Blok b{rol == "konak" ? Rol::konak : rol == "eklenti" ? Rol::eklenti : rol == "stderr" ? Rol::hataAkisi : Rol::cikis,
           {}};
    std::vector<std::string> icerik;
    bool kapandi = false;
    while (std::getline(f, satir)) {
      if (satir == "```") {
        kapandi = true;
        break;
      }
      icerik.push_back(satir);
    }
    EXPECT_TRUE(kapandi) << "block of " << ad << " not closed";
    b.bayt = cozumle(icerik);
    auto it = std::find_if(v.begin(), v.end(), [&](const Degis& d) { return d.ad == ad; });
    if (it == v.end()) it = v.insert(v.end(), Degis{ad, {}});
    it->bloklar.push_back(std::move(b));
  }
  return v;
}

// Every exchange the page promises, so that one dropped or renamed by mistake fails
// here instead of going untested.
TEST(ProtokolSayfasi, HoldsEveryExchange) {
  std::set<std::string> adlar;
  for (const Degis& d : degisler()) {
    adlar.insert(d.ad);
    bool konak = false;
    bool beklenen = false;
    for (const Blok& b : d.bloklar) {
      konak = konak || b.rol == Rol::konak;
      beklenen = beklenen || b.rol == Rol::eklenti || b.rol == Rol::cikis;
    }
    EXPECT_TRUE(konak && beklenen) << d.ad << ": an exchange needs what the host writes and what follows";
  }
  EXPECT_EQ(adlar, (std::set<std::string>{"merhaba", "ping", "cagri", "ayar", "bilinmeyen", "onay", "parca", "kimlik",
                                          "bozuk"}));
}

class Protokol : public ::testing::TestWithParam<Degis> {};

TEST_P(Protokol, ThePluginWritesWhatThePageSays) {
  const Degis& d = GetParam();
  Secenekler s;
  s.Komut = {ZELMUN_ORNEK};
  s.CerceveKuyrugu = true;
  s.HamBayt = true;
  auto [k, err] = Konak::Baslat(std::move(s));
  ASSERT_FALSE(err) << err.Error();

  std::string stderrBeklenen;
  std::optional<int> cikis;
  for (const Blok& b : d.bloklar) {
    switch (b.rol) {
      case Rol::konak:
        ASSERT_FALSE(k->HamGonder(b.bayt));
        break;
      case Rol::eklenti: {
        // Whole frames, as many as the block holds: the next block is written only
        // once the plugin has said all of this one.
        std::string gelen;
        while (gelen.size() < b.bayt.size()) {
          auto [g, e] = k->SonrakiCerceve(uzun);
          if (e) {
            gelen += "<" + e.Error() + ">";
            break;
          }
          gelen += g.Bayt;
        }
        const auto fark = static_cast<std::size_t>(
            std::mismatch(gelen.begin(), gelen.end(), b.bayt.begin(), b.bayt.end()).first - gelen.begin());
        EXPECT_EQ(gelen, b.bayt) << "first difference at byte " << fark << ": " << sdk::test::alinti(gelen, fark);
        break;
      }
      case Rol::hataAkisi:
        stderrBeklenen += b.bayt;
        break;
      case Rol::cikis:
        cikis = std::stoi(b.bayt);
        break;
    }
  }

  // An exchange without an exit status ends with the host closing the input. Either
  // way nothing more may come, and the plugin must end as the page says.
  if (!cikis) {
    ASSERT_FALSE(k->GirdiyiKapat());
  }
  auto [g, e] = k->SonrakiCerceve(uzun);
  EXPECT_EQ(e, sdk::ErrGirdiSonu) << "frame: " << g.Bayt << " error: " << e.Error();
  EXPECT_EQ(k->Bekle(uzun).Deger, (Cikis{cikis.value_or(0), 0}));

  std::string stderrGelen;
  for (;;) {
    auto [satir, se] = k->StderrSatiri(uzun);
    if (se) {
      EXPECT_EQ(se, sdk::ErrGirdiSonu) << se.Error();
      break;
    }
    stderrGelen += satir;
  }
  EXPECT_EQ(stderrGelen, stderrBeklenen);
}

INSTANTIATE_TEST_SUITE_P(Sayfa, Protokol, ::testing::ValuesIn(degisler()),
                         [](const ::testing::TestParamInfo<Degis>& i) { return i.param.ad; });

}  // namespace
}  // namespace zelmun::konak
