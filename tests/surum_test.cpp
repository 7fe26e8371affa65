// The version header: its macros, its constants and its text say the same version.
#include "zelmun/sdk/surum.h"

#include <gtest/gtest.h>

#include <string>

namespace zelmun::sdk {
namespace {

// The number form is for the preprocessor, so it has to work there.
#if !(ZELMUN_SDK_SURUM >= 0 && ZELMUN_SDK_SURUM == ZELMUN_SDK_SURUM_ANA * 10000 + ZELMUN_SDK_SURUM_ARA * 100 + \
      ZELMUN_SDK_SURUM_YAMA)
#error "ZELMUN_SDK_SURUM does not pack the three parts"
#endif

TEST(Surum, MacrosConstantsAndTextAgree) {
  static_assert(SurumAna == ZELMUN_SDK_SURUM_ANA && SurumAra == ZELMUN_SDK_SURUM_ARA &&
                SurumYama == ZELMUN_SDK_SURUM_YAMA);
  static_assert(Surum == ZELMUN_SDK_SURUM_METNI);
  EXPECT_EQ(std::string(Surum),
            std::to_string(SurumAna) + "." + std::to_string(SurumAra) + "." + std::to_string(SurumYama));
  EXPECT_GE(SurumAra, 0);
  EXPECT_LT(SurumAra, 100);
  EXPECT_GE(SurumYama, 0);
  EXPECT_LT(SurumYama, 100);
}

}  // namespace
}  // namespace zelmun::sdk
