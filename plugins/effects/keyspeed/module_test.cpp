#include <gtest/gtest.h>

#include <cstring>

#include "plugins/effects/frame/loaded_module.h"

namespace {

TEST(KeySpeedModule, AnswersTheContract) {
  vxfx::testing::LoadedModule m("dsp_keyspeed.vxi");
  ASSERT_NE(m.handle, nullptr) << dlerror();
  ASSERT_NE(m.entry, nullptr);
  ASSERT_NE(m.setup, nullptr);

  PluginInfo info{};
  ASSERT_EQ(m.entry(0, PM_QUERY_INFO, reinterpret_cast<uintptr_t>(&info), 0), 1);
  EXPECT_EQ(info.version, 0x28001111u);
  EXPECT_EQ(info.id, VX_ID('k', 's', 'c', 'h'));
  EXPECT_EQ(info.kinds, uint32_t(PK_DSP));

  FunctionTable table{};
  ASSERT_EQ(m.entry(0, PM_INIT, reinterpret_cast<uintptr_t>(&table), 0), PK_DSP);
  ASSERT_NE(table.dsp.dsp_process, nullptr);
  ASSERT_NE(table.dsp.dsp_reset, nullptr);
  EXPECT_NE(table.dsp.dsp_pane_proc, nullptr);  // the effect pane window hosts it
  EXPECT_NE(table.dsp.dsp_entry, nullptr);

  TextRef t{};
  ASSERT_EQ(m.entry(0, PM_GET_NAME, reinterpret_cast<uintptr_t>(&t), 0), 1);
  EXPECT_STREQ(static_cast<const char*>(t.text), "DSP Key/Speed Changer");
  EXPECT_EQ(t.type, uint32_t(TEXT_ANSI));
  ASSERT_EQ(m.entry(0, PM_GET_SHORT_NAME, reinterpret_cast<uintptr_t>(&t), 0), 1);
  EXPECT_STREQ(static_cast<const char*>(t.text), "キー/スピード チェンジャー");
  ASSERT_EQ(m.entry(0, PM_SET_LANGUAGE, 1, 0), 1);
  ASSERT_EQ(m.entry(0, PM_GET_SHORT_NAME, reinterpret_cast<uintptr_t>(&t), 0), 1);
  EXPECT_STREQ(static_cast<const char*>(t.text), "Key/Speed Changer");
  EXPECT_EQ(m.entry(0, PM_GET_SETTINGS, 0, 0), 0);
  EXPECT_EQ(m.entry(0, 0x7777, 0, 0), 0);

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
