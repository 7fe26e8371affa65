// The library's heap policy and the switch that leaves the heap to glibc: whether a
// large block, freed and asked for again, comes back in a mapping of its own.
#include <gtest/gtest.h>

#include <cstdlib>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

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

}  // namespace
}  // namespace zelmun::sdk
