#include <gtest/gtest.h>

#include <cstring>

#include "plugins/effects/frame/loaded_module_test_util.h"
#include "plugins/effects/frame/pane_host_test_util.h"

namespace {

TEST(VocalCancelModule, AnswersTheContract) {
  vxfx::testing::LoadedModule m("dsp_vocalcut.vxi");
  FunctionTable table{};
  vxfx::testing::expect_identity(m, {VX_ID('c', 'a', 'n', 'c'), "DSP Vocal Cancel", "ヴォーカル キャンセル", "Vocal Cancel"}, &table);
  if (::testing::Test::HasFatalFailure()) return;

  // Through the hook and the table, as a front end without windows runs it.
  ASSERT_EQ(m.setup("method=1,level=7"), 1);
  AudioFormat f{};
  f.rate = 44100;
  f.bits = 16;
  f.channels = 2;
  int16_t pcm[4] = {1000, -1000, 1000, 1000};
  uint32_t frames = 2;
  EXPECT_EQ(table.dsp.dsp_process(pcm, &frames, 0, &f), 1);
  EXPECT_EQ(pcm[0], 2000);
  EXPECT_EQ(pcm[1], -2000);
  EXPECT_EQ(pcm[2], 0);
  EXPECT_EQ(pcm[3], 0);
  EXPECT_EQ(m.entry(0, PM_EXIT, 0, 0), 1);
}

// The module's own panel, hosted as the player hosts it: its choices reach the
// module's processing.
TEST(VocalCancelModule, PanelDrivesTheModule) {
  vxfx::testing::LoadedModule m("dsp_vocalcut.vxi");
  ASSERT_NE(m.entry, nullptr) << dlerror();
  FunctionTable table{};
  ASSERT_EQ(m.entry(0, PM_INIT, reinterpret_cast<uintptr_t>(&table), 0), PK_DSP);
  ASSERT_NE(table.dsp.dsp_pane_proc, nullptr);
  vxfx::testing::PaneHost::start("CancModulePane", table.dsp.dsp_pane_proc);
  vxfx::testing::PaneHost pane("CancModulePane");
  ASSERT_NE(pane.window, nullptr);
  ASSERT_EQ(m.entry(0, PM_SET_LANGUAGE, 1, 0), 1);
  EXPECT_EQ(pane.text(0x100), "Vocal Cancel");
  ASSERT_EQ(vx_test_select(pane.item(0x601), 2), 1);  // "Erase Type-B"
  AudioFormat f{};
  f.rate = 44100;
  f.bits = 16;
  f.channels = 2;
  int16_t pcm[2] = {1000, 1000};
  uint32_t frames = 1;
  EXPECT_EQ(table.dsp.dsp_process(pcm, &frames, 0, &f), 1);
  EXPECT_EQ(pcm[0], 0);
  EXPECT_EQ(pcm[1], 0);
  vx_destroy_window(pane.window);
  EXPECT_EQ(m.entry(0, PM_SET_LANGUAGE, 0, 0), 1);  // no panel left to refresh
}

}  // namespace
