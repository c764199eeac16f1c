// The vocoder's panel, hosted offscreen and driven by control id: the volume
// scroll bar and its label, language changes, and what processing makes of
// the volume the panel wrote.
#include "plugins/effects/vocoder/vocoder_pane.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "plugins/effects/frame/pane_host_test_util.h"
#include "plugins/effects/vocoder/vocoder.h"

namespace {

using namespace vxfx;
using namespace vxfx::voco;
using vxfx::testing::PaneHost;

FunctionTable g_table{};

class VocoderPane : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    install_pane();
    ASSERT_EQ(message(0, PM_INIT, reinterpret_cast<uintptr_t>(&g_table), 0), PK_DSP);
    ASSERT_NE(g_table.dsp.dsp_pane_proc, nullptr);
    PaneHost::start("VocoPaneTest", g_table.dsp.dsp_pane_proc);
  }
  void SetUp() override { message(0, PM_SET_LANGUAGE, LANG_JAPANESE, 0); }
  void scroll(int code, int thumb = 0) { ASSERT_EQ(vx_test_scroll(pane.item(kIdVolumeBar), code, thumb), 1); }
  int32_t bar_position() { return int32_t(pane.send(kIdVolumeBar, SBM_GETPOS)); }

  PaneHost pane{"VocoPaneTest"};
};

TEST_F(VocoderPane, OpensAtHalfVolume) {
  ASSERT_NE(pane.window, nullptr);
  EXPECT_EQ(frame().panel.load(), pane.window);
  EXPECT_EQ(pane.text(kIdTitle), "ヴォコーダー");
  EXPECT_EQ(pane.text(kIdVolumeLabel), "音量調整");
  EXPECT_EQ(pane.text(kIdVolumeValue), "50%");
  int32_t lo = -1, hi = -1;
  pane.send(kIdVolumeBar, SBM_GETRANGE, reinterpret_cast<uintptr_t>(&lo), reinterpret_cast<intptr_t>(&hi));
  EXPECT_EQ(lo, 0);
  EXPECT_EQ(hi, 40);
  EXPECT_EQ(bar_position(), 10);
  EXPECT_EQ(settings().volume.load(), 50);
  const VxRect value = pane.place(kIdVolumeValue);
  EXPECT_EQ(value.left, 104);
  EXPECT_EQ(value.top, 45);
  EXPECT_FALSE(pane.grab("vocoder_pane.png").empty());
}

TEST_F(VocoderPane, ScrollMovesTheVolumeWithinItsLimits) {
  struct Case {
    int start, code, thumb, want;
  } cases[] = {
      {10, SB_LINERIGHT, 0, 11}, {10, SB_LINELEFT, 0, 9},   {0, SB_LINELEFT, 0, 0},     {40, SB_LINERIGHT, 0, 40},
      {10, SB_PAGERIGHT, 0, 13}, {10, SB_PAGELEFT, 0, 7},   {2, SB_PAGELEFT, 0, 0},     {39, SB_PAGERIGHT, 0, 40},
      {10, SB_THUMBPOSITION, 33, 33}, {10, SB_THUMBPOSITION, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "code " << c.code << " from " << c.start);
    scroll(SB_THUMBPOSITION, c.start);
    ASSERT_EQ(bar_position(), c.start);
    scroll(c.code, c.thumb);
    EXPECT_EQ(bar_position(), c.want);
    EXPECT_EQ(settings().volume.load(), c.want * 5);
    EXPECT_EQ(pane.text(kIdVolumeValue), std::to_string(c.want * 5) + "%  ");
  }
  scroll(SB_THUMBTRACK, 12);
  EXPECT_EQ(settings().volume.load(), 60);
  EXPECT_EQ(pane.text(kIdVolumeValue), "60%  ");
  scroll(SB_THUMBPOSITION, 12);
  EXPECT_EQ(bar_position(), 12);
}

// Left carrier, right modulator: two sines, 16-bit.
std::vector<int16_t> signal(uint32_t frames) {
  std::vector<int16_t> pcm(2 * frames);
  for (uint32_t i = 0; i < frames; ++i) {
    pcm[2 * i] = int16_t(20000 * std::sin(0.05 * i));
    pcm[2 * i + 1] = int16_t(20000 * std::sin(0.011 * i));
  }
  return pcm;
}

std::vector<int16_t> vocode(uint32_t frames, int32_t* result) {
  std::vector<int16_t> pcm = signal(frames);
  AudioFormat f{};
  f.rate = 44100;
  f.bits = 16;
  f.channels = 2;
  uint32_t n = frames;
  *result = g_table.dsp.dsp_process(pcm.data(), &n, 0, &f);
  return pcm;
}

TEST_F(VocoderPane, ProcessingUsesThePanelsVolume) {
  constexpr uint32_t kFrames = 2000;
  int32_t result = 0;
  g_table.dsp.dsp_reset();
  const std::vector<int16_t> half = vocode(kFrames, &result);  // the panel's 50 %
  ASSERT_EQ(result, 1);
  EXPECT_NE(half, signal(kFrames));

  // A panel opened while a stream runs passes it unchanged until the next reset.
  PaneHost second{"VocoPaneTest"};
  EXPECT_EQ(vocode(kFrames, &result), signal(kFrames));
  EXPECT_EQ(result, 1);

  ASSERT_EQ(vx_test_scroll(second.item(kIdVolumeBar), SB_THUMBPOSITION, 20), 1);  // 100 %
  g_table.dsp.dsp_reset();
  const std::vector<int16_t> full = vocode(kFrames, &result);
  int32_t loudest = 0;
  for (uint32_t i = 0; i < 2 * kFrames; ++i) {
    // Each output is trunc(out x v x 16384): doubling v doubles it to within
    // the two truncations.
    ASSERT_LE(std::abs(full[i] - 2 * half[i]), 1) << i;
    loudest = std::max(loudest, std::abs(int32_t(full[i])));
  }
  EXPECT_GT(loudest, 100);

  for (int i = 0; i < 7; ++i) ASSERT_EQ(vx_test_scroll(second.item(kIdVolumeBar), SB_PAGELEFT, 0), 1);
  EXPECT_EQ(second.text(kIdVolumeValue), "0%  ");
  g_table.dsp.dsp_reset();
  for (int16_t s : vocode(kFrames, &result)) ASSERT_EQ(s, 0);
}

TEST_F(VocoderPane, LanguageChangeRefreshesTheTexts) {
  ASSERT_EQ(message(0, PM_SET_LANGUAGE, LANG_ENGLISH, 0), 1);
  EXPECT_EQ(pane.text(kIdTitle), "Vocoder");
  EXPECT_EQ(pane.text(kIdVolumeLabel), "volume");
  EXPECT_EQ(pane.text(kIdVolumeValue), "50%");  // the value has no language
  pane.grab("vocoder_pane_english.png");
}

TEST_F(VocoderPane, ClosedPanelIsForgotten) {
  vx_destroy_window(pane.window);
  EXPECT_EQ(frame().panel.load(), nullptr);
  EXPECT_EQ(message(0, PM_SET_LANGUAGE, LANG_ENGLISH, 0), 1);
}

}  // namespace
