#include "plugins/effects/keyspeed/keyspeed_pcm.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "plugins/effects/frame/pcm.h"

namespace {

using namespace vxfx;

// Stores one mono sample of a width (24-bit given as a 24-bit integer).
std::vector<uint8_t> one(int bits, int32_t v) {
  std::vector<uint8_t> b(bits / 8);
  if (bits == 8) b[0] = uint8_t(v);
  if (bits == 16) pcm::store_s16(b.data(), v);
  if (bits == 24) pcm::store_s24(b.data(), int32_t(uint32_t(v) << 8));
  return b;
}
int32_t read_one(int bits, const uint8_t* p) {
  if (bits == 8) return p[0];
  if (bits == 16) return pcm::load_s16(p);
  return pcm::load_s24(p) >> 8;
}

TEST(KeySpeedPcm, ToFloatScales) {
  struct Case {
    int bits;
    int32_t stored;
    float want;
  } cases[] = {
      {8, 0, -1.0f},        {8, 128, 0.0f},       {8, 255, 127.0f / 128},       {16, -32768, -1.0f},
      {16, 32767, 32767.0f / 32768}, {24, -8388608, -1.0f}, {24, 8388607, 8388607.0f / 8388608}, {24, 1, 1.0f / 8388608},
  };
  for (const Case& c : cases) {
    const ksch::Converters cv = ksch::converters_for(c.bits, 1, false);
    float x = 99;
    cv.to_float(one(c.bits, c.stored).data(), 1, &x, nullptr);
    EXPECT_EQ(x, c.want) << c.bits << " bits " << c.stored;
  }
}

TEST(KeySpeedPcm, FromFloatTruncatesAndLimits) {
  struct Case {
    int bits;
    float x;
    int32_t want;  // stored byte for 8 bits, signed value otherwise (24 bits as 24-bit)
  } cases[] = {
      {8, 1.0f, 255},         {8, -1.0f, 1},         {8, 0.5f, 191},          {8, 1.5f, 255},
      {8, -1.5f, 0},          {8, 0.0f, 128},        {16, 1.0f, 32767},       {16, -1.0f, -32767},
      {16, 0.5f, 16383},      {16, 1.5f, 32767},     {16, -1.5f, -32768},     {24, 1.0f, 8388607},  // not wrapped
      {24, -1.0f, -8388608},  {24, 0.5f, 4194304},   {24, 1.5f, 8388607},     {24, -1.5f, -8388608},
      {24, -300.0f / 2147483648.0f, -2},  // trunc gives -300; bits 8..31 of it are -2
  };
  for (const Case& c : cases) {
    const ksch::Converters cv = ksch::converters_for(c.bits, 1, false);
    std::vector<uint8_t> b(c.bits / 8, 0xAA);
    cv.from_float(&c.x, nullptr, b.data(), 1);
    EXPECT_EQ(read_one(c.bits, b.data()), c.want) << c.bits << " bits " << c.x;
  }
}

TEST(KeySpeedPcm, StereoChannelsStayApartEveryWidth) {
  for (auto [bits, is_float] : {std::pair{8, false}, {16, false}, {24, false}, {32, true}}) {
    const ksch::Converters cv = ksch::converters_for(bits, 2, is_float);
    ASSERT_NE(cv.to_float, nullptr);
    const int b = bits / 8;
    std::vector<uint8_t> in(3 * 2 * b), out(in.size());
    for (size_t i = 0; i < in.size(); ++i) in[i] = uint8_t(i * 37 + 11);
    if (is_float)
      for (int i = 0; i < 6; ++i) pcm::store_f32(in.data() + 4 * i, 0.1f * float(i) - 0.3f);
    float l[3], r[3];
    cv.to_float(in.data(), 3, l, r);
    for (int i = 0; i < 3; ++i) EXPECT_NE(l[i], r[i]);
    // Zeroing the left channel must leave the right channel's samples alone.
    float zero[3] = {0, 0, 0};
    cv.from_float(zero, r, out.data(), 3);
    float l2[3], r2[3];
    cv.to_float(out.data(), 3, l2, r2);
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(l2[i], 0.0f) << bits;
      EXPECT_NEAR(r2[i], r[i], 1.0 / 64) << bits;  // 127 out vs 128 in for 8 bits
    }
  }
}

TEST(KeySpeedPcm, UnsupportedLayouts) {
  for (auto [bits, ch, fl] : {std::tuple{32, 2, false}, {16, 3, false}, {12, 2, false}, {16, 0, false}, {64, 1, true}})
    EXPECT_EQ(ksch::converters_for(bits, ch, fl).to_float, nullptr) << bits << "/" << ch;
}

TEST(KeySpeedPcm, FrameCopyPicksTruncatedPositions) {
  struct Case {
    int32_t per_mille;
    uint32_t in_frames;
  } cases[] = {{2000, 1000}, {500, 1000}, {889, 1000}, {1125, 999}, {533, 7}};
  for (const Case& c : cases) {
    const ksch::Converters cv = ksch::converters_for(24, 2, false);  // 6-byte frames
    std::vector<uint8_t> in(c.in_frames * 6);
    for (size_t i = 0; i < in.size(); ++i) in[i] = uint8_t(i / 6 * 7 + i % 6);
    const uint32_t out_frames = uint32_t(uint64_t(c.in_frames) * 1000 / c.per_mille);
    std::vector<uint8_t> out(out_frames * 6);
    cv.copy(out.data(), in.data(), out_frames, c.per_mille);
    for (uint32_t k = 0; k < out_frames; ++k) {
      const uint64_t src = uint64_t(k) * c.per_mille / 1000;
      ASSERT_LT(src, c.in_frames);
      ASSERT_EQ(std::memcmp(out.data() + k * 6, in.data() + src * 6, 6), 0) << c.per_mille << " frame " << k;
    }
  }
}

}  // namespace
