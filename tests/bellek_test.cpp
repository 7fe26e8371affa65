// The library's heap policy and the switch that leaves the heap to glibc: whether a
// large block, freed and asked for again, comes back in a mapping of its own; and the
// store of large frames' blocks, reused while they come and emptied once they stop.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "cerceve_ic.h"
#include "yardimci.h"
#include "zelmun/sdk/sdk.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define ZELMUN_YIGIN_BASKA 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define ZELMUN_YIGIN_BASKA 1
#endif
#endif

namespace zelmun::sdk {
namespace {

#if defined(__GLIBC__) && !defined(ZELMUN_YIGIN_BASKA)

// Blocks in mappings of their own gained by asking for 3 MiB right after freeing
// 3 MiB: glibc's own threshold has by then risen past that size, so the block
// comes from the heap (0); the library's fixed one has not (1).
void* volatile tutulan;  // the blocks are stored here, so that no allocation is optimised away

long eslenenBlok() {
  constexpr std::size_t boy = 3u << 20;
  tutulan = std::malloc(boy);
  std::free(tutulan);
  const auto once = mallinfo2().hblks;
  tutulan = std::malloc(boy);
  const auto sonra = mallinfo2().hblks;
  std::free(tutulan);
  return static_cast<long>(sonra) - static_cast<long>(once);
}

// A run that reads nothing: the policy is set, and no thread is made.
void bosCalistir() {
  auto e = Yeni("bellek");
  BellekGirdi in("");
  test::BellekCikti out;
  (void)e->Calistir(in, out);
}

// Each case in a process of its own: a policy once set stays for the process.
TEST(BellekIadesi, CalistirFixesTheMappingThresholdUnlessTurnedOffFirst) {
  EXPECT_EXIT(
      {
        bosCalistir();
        std::exit(eslenenBlok() == 1 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_EXIT(
      {
        BellekIadesi(false);
        bosCalistir();
        std::exit(eslenenBlok() == 0 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

#else

TEST(BellekIadesi, CalistirFixesTheMappingThresholdUnlessTurnedOffFirst) {
  GTEST_SKIP() << "glibc's heap only, without a sanitizer's allocator";
}

#endif

// A large request takes the smallest block given back that fits it, whatever its
// contents; a block of a size the library keeps per thread is not stored. The
// store empties itself 200 ms after the last block given back: a run stalled that
// long in between is tried again.
TEST(BuyukBlokDeposu, ALargeRequestTakesTheSmallestBlockGivenBackThatFits) {
  for (int deneme = 0;; ++deneme) {
    std::string kucuk = buyukBlokAl(yedekSiniri / 2);  // libc++ rounds a reserve of yedekSiniri itself up past it
    std::string orta = buyukBlokAl(1u << 20);
    std::string iri = buyukBlokAl(3u << 20);
    orta.assign(1000, 'x');
    const char* const ortaYeri = orta.data();
    const char* const iriYeri = iri.data();
    const std::size_t once = buyukBlokDeposuBayti();
    buyukBlokVer(std::move(kucuk));
    EXPECT_EQ(buyukBlokDeposuBayti(), once);
    buyukBlokVer(std::move(iri));
    buyukBlokVer(std::move(orta));

    std::string a = buyukBlokAl(512u << 10);
    std::string b = buyukBlokAl(2u << 20);
    if ((a.data() != ortaYeri || b.data() != iriYeri) && deneme < 3) continue;
    EXPECT_EQ(a.data(), ortaYeri);
    EXPECT_EQ(a.size(), 1000u);  // left as it was: the caller overwrites
    EXPECT_EQ(b.data(), iriYeri);
    std::string c = buyukBlokAl(5u << 20);  // nothing left that fits: a new one
    EXPECT_GE(c.capacity(), 5u << 20);
    EXPECT_NE(c.data(), ortaYeri);
    EXPECT_NE(c.data(), iriYeri);
    break;
  }
}

// The store counts only the blocks it holds: a plugin that takes and gives back the
// same block for hours keeps it (an empty place once counted for its short-string
// bytes, and after a few thousand requests the count said the store was full).
TEST(BuyukBlokDeposu, KeepsItsCountExactOverManyRequests) {
  std::string b = buyukBlokAl(100u << 10);
  const std::size_t boy = b.capacity();
  for (int i = 0; i < 20000; ++i) {
    buyukBlokVer(std::move(b));
    b = buyukBlokAl(100u << 10);
  }
  const std::size_t once = buyukBlokDeposuBayti();
  buyukBlokVer(std::move(b));
  const std::size_t sonra = buyukBlokDeposuBayti();
  // 0 only if a stall of 200 ms let the store empty itself in between.
  EXPECT_TRUE(sonra == once + boy || sonra == 0) << once << " + " << boy << " != " << sonra;
}

// Held only while large frames keep coming: a moment after the last one, the store
// is empty (the thread waits 200 ms; a loaded machine may take longer).
TEST(BuyukBlokDeposu, IsEmptiedOnceNoLargeBlockComesForAMoment) {
  buyukBlokVer(buyukBlokAl(2u << 20));
  EXPECT_GT(buyukBlokDeposuBayti(), 0u);
  const auto son = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (buyukBlokDeposuBayti() != 0 && std::chrono::steady_clock::now() < son) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(buyukBlokDeposuBayti(), 0u);
}

}  // namespace
}  // namespace zelmun::sdk
