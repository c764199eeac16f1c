#include <gtest/gtest.h>

#include "platform/kernel/cpu_features.h"

namespace {

// Both readings (the loader's table and CPUID with XCR0) answer as the
// compiler's run-time check does, which also asks whether the OS saves the
// YMM state.
TEST(CpuFeatures, AgreeWithTheCompilersCheck) {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_cpu_init();
  const unsigned expected = (__builtin_cpu_supports("avx2") ? vxk_cpu::kAvx2 : 0u) |
                            (__builtin_cpu_supports("fma") ? vxk_cpu::kFma : 0u);
  EXPECT_EQ(vxk_cpu::detail::read_cpuid(), expected);
  EXPECT_EQ(vxk_cpu::features(), expected);
  EXPECT_EQ(vxk_cpu::has(vxk_cpu::kAvx2 | vxk_cpu::kFma), expected == (vxk_cpu::kAvx2 | vxk_cpu::kFma));
#else
  EXPECT_EQ(vxk_cpu::features(), 0u);
#endif
}

}  // namespace
