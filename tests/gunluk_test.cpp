// The diagnostic log: the budget to the byte, the single notice, separate budgets per
// plugin object, nothing formatted past the budget, and whole lines under
// concurrent calls.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <thread>

#include "eklenti_ic.h"
#include "yardimci.h"

namespace zelmun::sdk {
namespace {

constexpr std::string_view notu = "sdk: gunluk butcesi asildi, sonraki satirlar yazilmayacak\n";

// Compares long texts without printing them whole.
::testing::AssertionResult ayni(const std::string& gelen, const std::string& beklenen) {
  if (gelen == beklenen) return ::testing::AssertionSuccess();
  std::size_t i = 0;
  while (i < gelen.size() && i < beklenen.size() && gelen[i] == beklenen[i]) ++i;
  return ::testing::AssertionFailure() << "uzunluk " << gelen.size() << ", beklenen " << beklenen.size()
                                       << "; ilk fark " << i << ": \"" << gelen.substr(i, 60) << "\" yerine \""
                                       << beklenen.substr(i, 60) << "\"";
}

// Counts how often it is printed.
struct Sayac {
  int* sayi;
};
std::ostream& operator<<(std::ostream& o, const Sayac& s) {
  ++*s.sayi;
  return o << "sayac";
}

TEST(Gunluk, LinesAddingUpToTheBudgetAreWrittenAndTheNextIsReplaced) {
  ASSERT_EQ(notu.size(), 58u);
  test::StderrYakala yakala;
  auto e = Yeni("t");
  test::BellekCikti out;
  EklentiIc::cikti(*e, out);
  Cagri c = EklentiIc::cagri(*e);

  // 15 lines of 4096 bytes with a line feed inside each, which counts like any
  // byte; then 4096 more through the call record: 65536 in all.
  std::string satir(4095, 'x');
  satir[100] = '\n';
  std::string beklenen;
  for (int i = 0; i < 15; ++i) {
    e->Gunlukle("%s", satir);
    beklenen += satir + "\n";
  }
  c.Gunlukle("%s-%d", std::string(4093, 'y'), 7);
  beklenen += std::string(4093, 'y') + "-7\n";
  ASSERT_EQ(beklenen.size(), 65536u);

  e->Gunlukle("");  // one byte, the line feed: over the budget
  e->Gunlukle("sonra");
  c.Gunlukle("%d", 1);
  EXPECT_TRUE(ayni(yakala.bitir(), beklenen + std::string(notu)));
  EXPECT_EQ(out.yazmaSayisi(), 0);  // the protocol output never carries the log
}

TEST(Gunluk, SingleLineLongerThanTheBudget) {
  test::StderrYakala yakala;
  auto tam = Yeni("t");
  tam->Gunlukle("%s", std::string(65535, 'a'));  // 65536 with its line feed: fits
  auto asan = Yeni("t");
  asan->Gunlukle("%s", std::string(65536, 'b'));  // 65537: the notice instead
  asan->Gunlukle("kisa");
  asan->Gunlukle("");
  EXPECT_TRUE(ayni(yakala.bitir(), std::string(65535, 'a') + "\n" + std::string(notu)));
}

TEST(Gunluk, TwoPluginObjectsHaveSeparateBudgets) {
  test::StderrYakala yakala;
  auto bir = Yeni("bir");
  auto iki = Yeni("iki");
  bir->Gunlukle("%s", std::string(70000, 'x'));
  iki->Gunlukle("ikinci %d", 2);
  bir->Gunlukle("birinci");
  iki->Gunlukle("%s", std::string(65536 - 9 - 1, 'z'));  // fills the rest of its budget exactly
  iki->Gunlukle("son");
  EXPECT_TRUE(
      ayni(yakala.bitir(), std::string(notu) + "ikinci 2\n" + std::string(65536 - 10, 'z') + "\n" + std::string(notu)));
}

TEST(Gunluk, NothingIsFormattedPastTheBudget) {
  test::StderrYakala yakala;
  auto e = Yeni("t");
  int sayi = 0;
  const Sayac s{&sayi};
  e->Gunlukle("%v", s);
  EXPECT_EQ(sayi, 1);
  e->Gunlukle("%v%s", s, std::string(65536, 'x'));  // formatted once, to learn it does not fit
  EXPECT_EQ(sayi, 2);
  e->Gunlukle("%v %v", s, s);
  Cagri c = EklentiIc::cagri(*e);
  c.Gunlukle("%v", s);
  EXPECT_EQ(sayi, 2);
  EXPECT_EQ(yakala.bitir(), "sayac\n" + std::string(notu));
}

// Four threads log 100-byte lines past the budget: every line arrives whole, each
// thread's lines in its own order, exactly 655 of them fit, and the notice comes
// once, last.
TEST(Gunluk, ConcurrentLinesNeverMix) {
  test::StderrYakala yakala;
  auto e = Yeni("t");
  constexpr int isParcacigi = 4;
  constexpr int adet = 250;
  std::vector<std::thread> t;
  for (int k = 0; k < isParcacigi; ++k) {
    t.emplace_back([&, k] {
      for (int i = 0; i < adet; ++i) {
        std::string s = std::to_string(k) + ":" + std::to_string(i) + ":";
        s.resize(99, static_cast<char>('a' + k));
        e->Gunlukle("%s", s);
      }
    });
  }
  for (auto& x : t) x.join();
  const std::string metin = yakala.bitir();

  ASSERT_GE(metin.size(), notu.size());
  EXPECT_EQ(metin.substr(metin.size() - notu.size()), notu);
  const std::string satirlar = metin.substr(0, metin.size() - notu.size());
  EXPECT_EQ(satirlar.size(), 655u * 100u);
  std::map<int, int> sonraki;
  std::istringstream akis(satirlar);
  int sayi = 0;
  for (std::string s; std::getline(akis, s); ++sayi) {
    ASSERT_EQ(s.size(), 99u) << s;
    const int k = std::stoi(s);
    const int i = std::stoi(s.substr(s.find(':') + 1));
    EXPECT_EQ(i, sonraki[k]) << s;  // a thread's lines are a prefix of what it logged
    sonraki[k] = i + 1;
    std::string beklenen = std::to_string(k) + ":" + std::to_string(i) + ":";
    beklenen.resize(99, static_cast<char>('a' + k));
    EXPECT_EQ(s, beklenen);
  }
  EXPECT_EQ(sayi, 655);
}

}  // namespace
}  // namespace zelmun::sdk
