// The host library's internal parts on their own: the queue of standard-error lines.
#include <gtest/gtest.h>

#include <string>

#include "satir_kuyrugu.h"
#include "zelmun/konak/konak.h"

namespace zelmun::konak {
namespace {

TEST(KonakSatirKuyrugu, EachLineCountsWhatHoldingItCostsNotOnlyItsBytes) {
  // Empty lines cost their string each: a few fit where their bytes alone would
  // let thousands in.
  constexpr std::size_t sinir = 4096;
  SatirKuyrugu q(sinir);
  std::size_t alinan = 0;
  while (alinan < sinir && q.Ekle("\n")) ++alinan;
  EXPECT_GT(alinan, 0u);
  EXPECT_LE(alinan * sizeof(std::string), sinir);
  EXPECT_FALSE(q.Ekle(""));

  // Taking a line frees what it cost, and no more: exactly one fits again.
  auto [satir, err] = q.Al(SureSonu::Simdi(), ErrZamanAsimi);
  ASSERT_FALSE(err);
  EXPECT_EQ(satir, "\n");
  EXPECT_TRUE(q.Ekle("\n"));
  EXPECT_FALSE(q.Ekle("\n"));
}

TEST(KonakSatirKuyrugu, ALongLineCostsItsHeapBlockBesideItsString) {
  const std::string uzun(1000, 'a');
  EXPECT_GE(SatirKuyrugu::yuk(uzun), sizeof(std::string) + uzun.capacity());
  // Bound just short of what it costs: refused, while a short line still fits.
  SatirKuyrugu q(SatirKuyrugu::yuk(uzun) - 1);
  EXPECT_FALSE(q.Ekle(uzun));
  EXPECT_TRUE(q.Ekle("kisa\n"));
}

}  // namespace
}  // namespace zelmun::konak
