// |v|^(4/3) beyond the table: the module's own cube root must give the floats
// the library's std::cbrt gives, so that outputs stay bit for bit the same.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "plugins/mpeg/layer3_internal.h"

namespace vx::mpeg {
namespace {

TEST(Pow43Large, SameFloatsAsLibraryCubeRootOverEveryLinbitsMagnitude) {
  // 15 + 2^13 - 1: the largest magnitude linbits 13 can code.
  int differing = 0;
  for (int v = 1; v <= 15 + 8191; ++v) {
    const double m = v;
    const float want = static_cast<float>(m * std::cbrt(m));
    const float got = pow43_large(v);
    if (std::memcmp(&want, &got, sizeof want) != 0 && ++differing <= 5)
      ADD_FAILURE() << "v " << v << ": " << got << " instead of " << want;
  }
  EXPECT_EQ(differing, 0);
}

}  // namespace
}  // namespace vx::mpeg
