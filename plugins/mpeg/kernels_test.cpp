// The vector kernels equal their scalar definitions bit for bit, in every variant the
// processor runs: the decoder's output must not depend on the machine.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "plugins/mpeg/kernels.h"

namespace vx::mpeg {
namespace {

template <typename T>
bool same_bits(const T& a, const T& b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

TEST(Kernels, EveryVariantEqualsTheScalarSumsBitForBit) {
  std::mt19937 rng(11);
  // Wide dynamic range, so that the order of additions shows in the last bits.
  std::uniform_real_distribution<float> mant(-1.0f, 1.0f);
  std::uniform_int_distribution<int> expo(-20, 15);
  auto value = [&] { return std::ldexp(mant(rng), expo(rng)); };
  static float ring[1024], win[16][32], lines[18], cos36[18][24], cos12[6][6];
  for (int round = 0; round < 20; ++round) {
    for (float& x : ring) x = value();
    for (auto& row : win) for (float& x : row) x = value();
    for (float& x : lines) x = value();
    for (auto& row : cos36) for (float& x : row) x = value();
    for (auto& row : cos12) for (float& x : row) x = value();
    const int p = 64 * (round % 16);

    float want_w[32], want_36[24], want_12[3][8] = {};
    for (int j = 0; j < 32; ++j) {
      float acc = 0.0f;
      for (int m = 0; m < 16; ++m) acc += ring[((p + 64 * m) & 1023) + ((m & 1) ? 32 : 0) + j] * win[m][j];
      want_w[j] = acc;
    }
    for (int r = 0; r < 24; ++r) {
      float acc = 0.0f;
      for (int k = 0; k < 18; ++k) acc += lines[k] * cos36[k][r];
      want_36[r] = acc;
    }
    for (int w = 0; w < 3; ++w)
      for (int r = 0; r < 6; ++r) {
        float s = 0.0f;
        for (int k = 0; k < 6; ++k) s += lines[3 * k + w] * cos12[r][k];
        want_12[w][r] = s;
      }

    for (int v = 0; v < 2; ++v) {
      const Kernels* k = kernels_variant(v);
      if (!k) continue;
      float got_w[32], got_36[24], got_12[3][8];
      k->window(ring, p, win, got_w);
      k->imdct36_core(lines, cos36, got_36);
      k->imdct12_core(lines, cos12, got_12);
      EXPECT_TRUE(same_bits(got_w, want_w)) << k->name << " window, round " << round;
      EXPECT_TRUE(same_bits(got_36, want_36)) << k->name << " imdct36, round " << round;
      for (int w = 0; w < 3; ++w)
        EXPECT_EQ(std::memcmp(got_12[w], want_12[w], 6 * sizeof(float)), 0) << k->name << " imdct12, round " << round;
    }
  }
}

}  // namespace
}  // namespace vx::mpeg
