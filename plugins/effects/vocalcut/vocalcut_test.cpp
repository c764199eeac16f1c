#include "plugins/effects/vocalcut/vocalcut.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "plugins/effects/frame/pcm.h"

namespace {

using namespace vxfx;

AudioFormat format(int bits, int channels, uint32_t sample_format = SAMPLE_PLAIN) {
  AudioFormat f{};
  f.rate = 44100;
  f.bits = uint16_t(bits);
  f.channels = uint16_t(channels);
  f.sample_format = sample_format;
  f.max_decode_bytes = 65536;
  return f;
}

void select(int32_t method, int32_t level) {
  FunctionTable table{};
  ASSERT_EQ(canc::message(0, PM_INIT, reinterpret_cast<uintptr_t>(&table), 0), PK_DSP);
  canc::panel_created(nullptr);
  canc::method_selected(method);
  canc::level_scrolled(canc::kThumbPosition, level, nullptr);
}

// One stereo frame in a given width, in and out as integers (24-bit values as
// 24-bit integers, 8-bit values as the stored bytes).
struct IntCase {
  int bits;
  int32_t method, level;
  int32_t l, r, want_l, want_r;
};

std::vector<uint8_t> pack(int bits, int32_t l, int32_t r) {
  std::vector<uint8_t> b(2 * bits / 8);
  for (int c = 0; c < 2; ++c) {
    const int32_t v = c ? r : l;
    uint8_t* p = b.data() + c * bits / 8;
    if (bits == 8) p[0] = uint8_t(v);
    if (bits == 16) pcm::store_s16(p, v);
    if (bits == 24) pcm::store_s24(p, int32_t(uint32_t(v) << 8));
    if (bits == 32) pcm::store_s32(p, v);
  }
  return b;
}

int32_t unpack(int bits, const uint8_t* p) {
  if (bits == 8) return p[0];
  if (bits == 16) return pcm::load_s16(p);
  if (bits == 24) return pcm::load_s24(p) >> 8;
  return pcm::load_s32(p);
}

TEST(VocalCancel, IntegerArithmeticEveryWidth) {
  const IntCase cases[] = {
      {16, canc::kTypeA, 7, 1000, 1000, 0, 0},
      {16, canc::kTypeB, 7, 1000, 1000, 0, 0},
      {16, canc::kTypeA, 7, 1000, -1000, 2000, -2000},
      {16, canc::kTypeB, 7, 1000, -1000, 1000, -1000},
      {16, canc::kTypeA, 7, 30000, -30000, 32767, -32768},  // limited, not wrapped
      {16, canc::kTypeA, 3, 100, 0, 100, -42},              // 300/7 truncates
      {16, canc::kTypeB, 3, 101, 0, 80, -21},               // c = 303/14 = 21
      {16, canc::kTypeA, 0, 1234, -4321, 1234, -4321},      // level 0 changes nothing
      {8, canc::kTypeB, 7, 200, 56, 200, 56},               // L = 72, R = -72, c = 0
      {8, canc::kTypeA, 7, 228, 128, 228, 28},              // (100, 0) -> (100, -100)
      {8, canc::kTypeA, 7, 255, 0, 255, 0},                 // (127, -128) -> limited
      {24, canc::kTypeA, 7, 1000, -1000, 2000, -2000},
      {24, canc::kTypeA, 7, 8000000, -8000000, 8388607, -8388608},
      {24, canc::kTypeB, 7, 3, 0, 1, -2},  // left-aligned: c = 768 * 7 / 14 = 384; -384 keeps its sign bits
      {32, canc::kTypeA, 7, 2000000000, -2000000000, 2147483647, -2147483647 - 1},
      {32, canc::kTypeB, 7, 1000, -3000, 2000, -2000},  // c = -14000 / 14
  };
  for (const IntCase& c : cases) {
    select(c.method, c.level);
    canc::reset();
    std::vector<uint8_t> b = pack(c.bits, c.l, c.r);
    uint32_t frames = 1;
    const AudioFormat f = format(c.bits, 2);
    EXPECT_EQ(canc::process(b.data(), &frames, 0, &f), 1);
    EXPECT_EQ(frames, 1u);
    EXPECT_EQ(unpack(c.bits, b.data()), c.want_l) << c.bits << " bits, method " << c.method << ", (" << c.l << "," << c.r << ")";
    EXPECT_EQ(unpack(c.bits, b.data() + c.bits / 8), c.want_r) << c.bits << " bits, method " << c.method << ", (" << c.l << "," << c.r << ")";
  }
}

TEST(VocalCancel, FloatArithmeticIsLimited) {
  struct Case {
    int32_t method, level;
    float l, r, want_l, want_r;
  } cases[] = {
      {canc::kTypeA, 7, 0.9f, -0.9f, 1.0f, -1.0f},
      {canc::kTypeB, 7, 0.5f, 0.25f, 0.5f - 0.375f, 0.25f - 0.375f},
      {canc::kTypeA, 7, 0.5f, 0.5f, 0.0f, 0.0f},
  };
  for (const Case& c : cases) {
    select(c.method, c.level);
    canc::reset();
    float b[2] = {c.l, c.r};
    uint32_t frames = 1;
    const AudioFormat f = format(32, 2, SAMPLE_FLOAT);
    EXPECT_EQ(canc::process(b, &frames, 0, &f), 1);
    EXPECT_NEAR(b[0], c.want_l, 1e-6f);
    EXPECT_NEAR(b[1], c.want_r, 1e-6f);
  }
}

TEST(VocalCancel, PassesUntouchedWhenItCannotWork) {
  struct Case {
    int32_t method;
    AudioFormat f;
  } cases[] = {
      {canc::kDisable, format(16, 2)},
      {canc::kTypeA, format(16, 1)},
      {canc::kTypeB, format(16, 6)},
      {canc::kTypeA, format(12, 2)},
  };
  for (const Case& c : cases) {
    select(c.method, 7);
    canc::reset();
    int16_t b[12] = {1000, -1000, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14};
    int16_t copy[12];
    std::memcpy(copy, b, sizeof b);
    uint32_t frames = 1;
    for (int call = 0; call < 2; ++call) {  // also on later calls, without a new examination
      EXPECT_EQ(canc::process(b, &frames, 0, &c.f), 0);
      EXPECT_EQ(frames, 1u);
      EXPECT_EQ(std::memcmp(b, copy, sizeof b), 0);
    }
  }
}

TEST(VocalCancel, PanelCreationWhilePlayingPassesThroughUntilMethodChosen) {
  select(canc::kTypeA, 7);
  canc::reset();
  const AudioFormat f = format(16, 2);
  int16_t b[2] = {1000, -1000};
  uint32_t frames = 1;
  ASSERT_EQ(canc::process(b, &frames, 0, &f), 1);
  EXPECT_EQ(b[0], 2000);
  canc::panel_created(nullptr);
  int16_t c[2] = {1000, -1000};
  EXPECT_EQ(canc::process(c, &frames, 0, &f), 1);
  EXPECT_EQ(c[0], 1000);
  EXPECT_EQ(c[1], -1000);
  canc::method_selected(canc::kTypeB);
  EXPECT_EQ(canc::process(c, &frames, 0, &f), 1);
  EXPECT_EQ(c[0], 1000);  // Type-B level 7 on (1000, -1000): c = 0
  canc::method_selected(canc::kDisable);
  EXPECT_EQ(canc::process(c, &frames, 0, &f), 0);
}

TEST(VocalCancel, LevelScrollingStaysInRange) {
  struct Step {
    int32_t code, thumb, want;
    bool set_position;
    const char* label;
  } steps[] = {
      {canc::kThumbPosition, 0, 0, true, "Lv 0 "}, {canc::kPageLeft, 0, 0, true, "Lv 0 "},
      {canc::kLineLeft, 0, 0, true, "Lv 0 "},      {canc::kPageRight, 0, 2, true, "Lv 2 "},
      {canc::kLineRight, 0, 3, true, "Lv 3 "},     {canc::kThumbTrack, 6, 6, false, "Lv 6 "},
      {canc::kPageRight, 0, 7, true, "Lv 7 "},     {canc::kLineRight, 0, 7, true, "Lv 7 "},
      {8 /* end scroll */, 0, 7, false, "Lv 7 "},
  };
  canc::panel_created(nullptr);
  for (const Step& s : steps) {
    bool set = !s.set_position;
    EXPECT_EQ(canc::level_scrolled(s.code, s.thumb, &set), s.want) << s.code;
    EXPECT_EQ(set, s.set_position) << s.code;
    EXPECT_EQ(canc::settings().processing_level.load(), s.want);
    char text[16];
    canc::level_text(text, sizeof text);
    EXPECT_STREQ(text, s.label);
  }
}

TEST(VocalCancel, SetupHookActsLikeThePanel) {
  ASSERT_EQ(canc::setup("method=1, level=3"), 1);
  canc::reset();
  const AudioFormat f = format(16, 2);
  int16_t b[2] = {100, 0};
  uint32_t frames = 1;
  EXPECT_EQ(canc::process(b, &frames, 0, &f), 1);
  EXPECT_EQ(b[1], -42);
  // Rejected lists change nothing.
  for (const char* bad : {"method=3", "level=8", "volume=5", "method", "method=1,level=x", "level=-1"})
    EXPECT_EQ(canc::setup(bad), 0) << bad;
  EXPECT_EQ(canc::settings().method.load(), canc::kTypeA);
  EXPECT_EQ(canc::settings().processing_level.load(), 3);
  ASSERT_EQ(canc::setup(""), 1);  // defaults of a new panel
  EXPECT_EQ(canc::settings().method.load(), canc::kDisable);
  EXPECT_EQ(canc::settings().processing_level.load(), 7);
}

}  // namespace
