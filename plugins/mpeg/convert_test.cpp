// The three sample converters: truncation toward zero, limits, byte order.
#include "plugins/mpeg/convert.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace vx::mpeg {
namespace {

int32_t int16_of(float x) {
  uint8_t b[2];
  convert_int16(&x, 1, b, 2);
  return int16_t(b[0] | (b[1] << 8));
}
int32_t int24_of(float x) {
  uint8_t b[3];
  convert_int24(&x, 1, b, 3);
  int32_t v = b[0] | (b[1] << 8) | (b[2] << 16);
  return (v << 8) >> 8;
}
float float_of(float x) {
  uint8_t b[4];
  convert_float32(&x, 1, b, 4);
  float f;
  std::memcpy(&f, b, 4);
  return f;
}

TEST(Convert, TruncatesAndLimits) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct {
    float x;
    int32_t i16, i24;
    float f32;
  } cases[] = {
      {-32768.0f, -32768, -8388608, -1.0f},
      {32767.9f, 32767, 8388582, 1.0f},  // truncation, not rounding
      {-0.9f, 0, -230, -0.9f * 3.0518509e-5f},
      {0.9f, 0, 230, 0.9f * 3.0518509e-5f},
      {40000.0f, 32767, 8388607, 1.0f},
      {-40000.0f, -32768, -8388608, -1.0f},
      {1234.75f, 1234, 316096, 1234.75f * 3.0518509e-5f},
      {-1234.75f, -1234, -316096, -1234.75f * 3.0518509e-5f},
      {inf, 32767, 8388607, 1.0f},
      {-inf, -32768, -8388608, -1.0f},
      {nan, 0, 0, -1.0f},
  };
  for (auto& c : cases) {
    EXPECT_EQ(int16_of(c.x), c.i16) << c.x;
    EXPECT_EQ(int24_of(c.x), c.i24) << c.x;
    EXPECT_FLOAT_EQ(float_of(c.x), c.f32) << c.x;
  }
  // 32767 is exactly full scale for float32 (1/32767 per step).
  EXPECT_FLOAT_EQ(float_of(32767.0f), 1.0f);
}

TEST(Convert, StoresLittleEndianAtTheStride) {
  const float x[2] = {-2.0f, 300.5f};
  uint8_t out[12];
  std::memset(out, 0xAA, sizeof out);
  convert_int24(x, 2, out, 6);  // every other 3-byte slot, as for the left channel of stereo
  const uint8_t want[12] = {0x00, 0xFE, 0xFF, 0xAA, 0xAA, 0xAA, 0x80, 0x2C, 0x01, 0xAA, 0xAA, 0xAA};
  EXPECT_EQ(0, std::memcmp(out, want, 12));
  int bytes = 0;
  EXPECT_EQ(select_converter(24, &bytes), &convert_int24);
  EXPECT_EQ(bytes, 3);
  EXPECT_EQ(select_converter(32, &bytes), &convert_float32);
  EXPECT_EQ(bytes, 4);
  EXPECT_EQ(select_converter(8, &bytes), &convert_int16);
  EXPECT_EQ(bytes, 2);
}

}  // namespace
}  // namespace vx::mpeg
