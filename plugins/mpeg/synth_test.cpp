// The fast filter bank against the standard's synthesis computed in double:
// 64 x 32 matrixing into a 1024-value V buffer, U from V, window D[i].
#include "plugins/mpeg/synth.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

namespace vx::mpeg {
namespace {

struct ReferenceSynth {
  double v[1024] = {};
  void slot(const float* s, double* out) {
    std::memmove(v + 64, v, sizeof(double) * 960);
    for (int i = 0; i < 64; ++i) {
      double sum = 0;
      for (int k = 0; k < 32; ++k) sum += std::cos((16 + i) * (2 * k + 1) * M_PI / 64) * s[k];
      v[i] = sum;
    }
    double u[512];
    for (int i = 0; i < 8; ++i)
      for (int j = 0; j < 32; ++j) {
        u[i * 64 + j] = v[i * 128 + j];
        u[i * 64 + 32 + j] = v[i * 128 + 96 + j];
      }
    for (int j = 0; j < 32; ++j) {
      double sum = 0;
      for (int i = 0; i < 16; ++i) sum += u[j + 32 * i] * synth_window_coefficient(j + 32 * i);
      out[j] = sum;
    }
  }
};

TEST(Synth, WindowHasTheStandardsValuesAndSymmetry) {
  // Spot values of ISO/IEC 11172-3 Table 3-B.3.
  const struct { int i; double d; } spot[] = {{0, 0.0},           {1, -0.000015259},   {64, 0.003250122},
                                              {104, -0.015121460}, {128, 0.031082153},  {192, 0.100311279},
                                              {255, -1.144287109}, {256, 1.144989014},  {257, 1.144287109},
                                              {292, 0.459472656},  {448, 0.003250122},  {511, 0.000015259}};
  for (auto& s : spot) EXPECT_NEAR(synth_window_coefficient(s.i), s.d, 1e-9) << s.i;
  // Every coefficient is a multiple of 2^-16.
  for (int i = 0; i < 512; ++i) {
    double q = synth_window_coefficient(i) * 65536.0;
    EXPECT_NEAR(q, std::round(q), 0.02) << i;
  }
}

// Random subband input at 16-bit scale through 40 slots (well past the 16
// slots of history) on both channels; the float bank must stay within
// single-precision rounding of the double reference.
TEST(Synth, EqualsStandardSynthesis) {
  Synth s;
  synth_reset(&s);
  synth_select_converter(&s, 32);
  ReferenceSynth ref[2];
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> amp(-2000.0f, 2000.0f);
  double worst = 0;
  for (int t = 0; t < 40; ++t)
    for (int ch = 0; ch < 2; ++ch) {
      float in[32];
      for (float& x : in) x = amp(rng);
      float got[32];
      synth_slot(&s, ch, in, got);
      double want[32];
      ref[ch].slot(in, want);
      // Compared at the float output's scale (1/32767).
      for (int j = 0; j < 32; ++j) worst = std::max(worst, std::fabs((got[j] - want[j]) / 32767.0));
    }
  EXPECT_LT(worst, 2e-6);
}

TEST(Synth, Layer12InterleavesChannelsAndResetClearsHistory) {
  Synth s;
  synth_reset(&s);
  synth_select_converter(&s, 24);
  float samples[2 * 64] = {};
  samples[0] = 8000.0f;        // left, subband 0, slot 0
  samples[64 + 1] = -8000.0f;  // right, subband 0, slot 1
  uint8_t out[2 * 32 * 2 * 3];
  synth_layer12(&s, samples, 2, 2, out);
  // A Layer I/II slot of stereo int24 is 192 bytes: L0 R0 L1 R1 ...
  auto at = [&](int slot, int j, int ch) {
    const uint8_t* p = out + slot * 192 + (j * 2 + ch) * 3;
    int32_t v = p[0] | (p[1] << 8) | (p[2] << 16);
    return (v << 8) >> 8;
  };
  bool left_moved = false, right_first_slot_silent = true;
  for (int j = 0; j < 32; ++j) {
    left_moved |= at(1, j, 0) != 0;
    right_first_slot_silent &= at(0, j, 1) == 0;
  }
  EXPECT_TRUE(left_moved);
  EXPECT_TRUE(right_first_slot_silent);
  synth_reset(&s);
  float zero[64] = {};
  synth_layer12(&s, zero, 1, 2, out);
  for (int i = 0; i < 192; ++i) ASSERT_EQ(out[i], 0) << i;
}

}  // namespace
}  // namespace vx::mpeg
