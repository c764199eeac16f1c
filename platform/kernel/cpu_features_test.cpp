#include <gtest/gtest.h>

#include "platform/kernel/cpu_features.h"

namespace {

// The player's own reading of CPUID and XCR0 answers as the compiler's
// run-time check does (which also asks whether the OS saves the YMM state).
TEST(CpuFeatures, AgreeWithTheCompilersCheck) {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_cpu_init();
  EXPECT_EQ(vxk_cpu::has(vxk_cpu::kAvx2), __builtin_cpu_supports("avx2") != 0);
  EXPECT_EQ(vxk_cpu::has(vxk_cpu::kFma), __builtin_cpu_supports("fma") != 0);
  EXPECT_EQ(vxk_cpu::has(vxk_cpu::kAvx2 | vxk_cpu::kFma),
            __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma"));
#else
  EXPECT_EQ(vxk_cpu::features(), 0u);
#endif
}

}  // namespace
