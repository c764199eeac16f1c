#include <gtest/gtest.h>

#include <cstring>

#include "plugins/effects/frame/loaded_module_test_util.h"

namespace {

TEST(VocoderModule, AnswersTheContract) {
  vxfx::testing::LoadedModule m("dsp_vocoder.vxi");
  FunctionTable table{};
  vxfx::testing::expect_identity(m, {VX_ID('v', 'o', 'c', 'o'), "DSP Vocoder", "ヴォコーダー", "Vocoder"}, &table);
  if (::testing::Test::HasFatalFailure()) return;

  // Through the hook and the table, as a front end without windows runs it:
  // the hook, then the reset of a track start.  Silent modulator: silence.
  ASSERT_EQ(m.setup("volume=200"), 1);
  table.dsp.dsp_reset();
  AudioFormat f{};
  f.rate = 44100;
  f.bits = 16;
  f.channels = 2;
  int16_t pcm[4] = {1000, 0, -1000, 0};
  uint32_t frames = 2;
  EXPECT_EQ(table.dsp.dsp_process(pcm, &frames, 0, &f), 1);
  EXPECT_EQ(frames, 2u);
  for (int16_t v : pcm) EXPECT_EQ(v, 0);
  EXPECT_EQ(m.entry(0, PM_EXIT, 0, 0), 1);
}

}  // namespace
