// The three sample converters of every kernel variant: truncation toward zero, limits,
// NaN, byte order and the interleaving of two channels, in the vector body and the tail.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "plugins/mpeg/kernels.h"

namespace vx::mpeg {
namespace {

struct Case {
  float x;
  int32_t i16, i24;
  float f32;
};
const float kNan = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();
const Case kCases[] = {
    {-32768.0f, -32768, -8388608, -1.0f},
    {32767.9f, 32767, 8388582, 1.0f},  // truncation, not rounding
    {-0.9f, 0, -230, -0.9f * 3.0518509e-5f},
    {0.9f, 0, 230, 0.9f * 3.0518509e-5f},
    {40000.0f, 32767, 8388607, 1.0f},
    {-40000.0f, -32768, -8388608, -1.0f},
    {1234.75f, 1234, 316096, 1234.75f * 3.0518509e-5f},
    {-1234.75f, -1234, -316096, -1234.75f * 3.0518509e-5f},
    {kInf, 32767, 8388607, 1.0f},
    {-kInf, -32768, -8388608, -1.0f},
    {kNan, 0, 0, -1.0f},
    {32767.0f, 32767, 8388352, 1.0f},  // exactly full scale for float32
    {-0.0f, 0, 0, -0.0f},
};
constexpr int kN = sizeof kCases / sizeof kCases[0];

int32_t sample(const uint8_t* out, int width, int index, float* f) {
  const uint8_t* p = out + index * (width / 8);
  if (width == 16) return int16_t(p[0] | (p[1] << 8));
  if (width == 24) return (int32_t(p[0] | (p[1] << 8) | (p[2] << 16)) << 8) >> 8;
  std::memcpy(f, p, 4);
  return 0;
}

TEST(Convert, EveryVariantTruncatesLimitsAndInterleaves) {
  for (int v = 0; v < 2; ++v) {
    const Kernels* k = kernels_variant(v);
    if (!k) continue;
    // 19 sample frames: two vector blocks of 8 and a tail of 3; 16: blocks only, the
    // last sample's bytes the output's last.  The right channel takes the cases
    // shifted by 5, so every case meets every position.
    for (int n : {19, 16}) {
      for (int shift = 0; shift < kN; ++shift) {
        float left[19], right[19];
        for (int i = 0; i < n; ++i) {
          left[i] = kCases[(i + shift) % kN].x;
          right[i] = kCases[(i + shift + 5) % kN].x;
        }
        const int widths[3] = {16, 24, 32};
        for (int c = 0; c < 3; ++c)
          for (int channels = 1; channels <= 2; ++channels) {
            std::vector<uint8_t> out(19 * 2 * 4 + 8, 0xAA);
            k->convert[c](left, channels == 2 ? right : nullptr, n, out.data());
            for (int i = 0; i < n * channels; ++i) {
              const Case& want = kCases[(i / channels + shift + (i % channels) * 5) % kN];
              float f = 0;
              const int32_t got = sample(out.data(), widths[c], i, &f);
              const char* what = k->name;
              if (c == 0) {
                EXPECT_EQ(got, want.i16) << what << " x=" << want.x;
              } else if (c == 1) {
                EXPECT_EQ(got, want.i24) << what << " x=" << want.x;
              } else {
                EXPECT_EQ(std::memcmp(&f, &want.f32, 4), 0) << what << " x=" << want.x << " got " << f;
              }
            }
            // Nothing written past the last sample.
            EXPECT_EQ(out[n * channels * widths[c] / 8], 0xAA) << k->name << ", " << n << " frames";
          }
      }
    }
  }
}

TEST(Convert, PicksAVariantThisProcessorRuns) {
  const Kernels& k = kernels();
  EXPECT_TRUE(&k == kernels_variant(0) || &k == kernels_variant(1));
  ASSERT_NE(kernels_variant(0), nullptr);  // the baseline runs everywhere
}

}  // namespace
}  // namespace vx::mpeg
