#include <gtest/gtest.h>

#include <cstring>

#include "plugins/effects/frame/loaded_module_test_util.h"

namespace {

TEST(KeySpeedModule, AnswersTheContract) {
  vxfx::testing::LoadedModule m("dsp_keyspeed.vxi");
  FunctionTable table{};
  vxfx::testing::expect_identity(m, {VX_ID('k', 's', 'c', 'h'), "DSP Key/Speed Changer", "キー/スピード チェンジャー", "Key/Speed Changer"}, &table);
  if (::testing::Test::HasFatalFailure()) return;

  // Through the hook and the table, as a front end without windows runs it.
  ASSERT_EQ(m.setup("mode=4,speed=16"), 1);
  table.dsp.dsp_reset();
  AudioFormat f{};
  f.rate = 44100;
  f.bits = 16;
  f.channels = 2;
  f.max_decode_bytes = 4000;
  int16_t pcm[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  uint32_t frames = 4;
  EXPECT_EQ(table.dsp.dsp_process(pcm, &frames, 0, &f), 1);
  EXPECT_EQ(frames, 2u);
  EXPECT_EQ(pcm[2], 5);
  EXPECT_EQ(pcm[3], 6);
  EXPECT_EQ(m.entry(0, PM_EXIT, 0, 0), 1);
}

}  // namespace
