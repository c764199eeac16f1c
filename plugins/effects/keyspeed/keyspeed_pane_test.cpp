// The key/speed changer's panel, hosted offscreen and driven by control id as
// a user would: up-down presses, combo choices, focus, language changes, and
// what processing makes of the settings the panel wrote.
#include "plugins/effects/keyspeed/keyspeed_pane.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "plugins/effects/frame/pane_host_test_util.h"
#include "plugins/effects/keyspeed/keyspeed.h"

namespace {

using namespace vxfx;
using namespace vxfx::ksch;
using vxfx::testing::PaneHost;

FunctionTable g_table{};

class KeySpeedPane : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    install_pane();
    ASSERT_EQ(message(0, PM_INIT, reinterpret_cast<uintptr_t>(&g_table), 0), PK_DSP);
    ASSERT_NE(g_table.dsp.dsp_pane_proc, nullptr);
    PaneHost::start("KschPaneTest", g_table.dsp.dsp_pane_proc);
  }
  void SetUp() override { message(0, PM_SET_LANGUAGE, LANG_JAPANESE, 0); }
  void press(uint32_t updown, bool up, int times = 1) {
    for (int i = 0; i < times; ++i) ASSERT_EQ(vx_test_updown(pane.item(updown), up ? 1 : 0), 1);
  }
  void choose(uint32_t combo, int item) { ASSERT_EQ(vx_test_select(pane.item(combo), item), 1); }
  int32_t position(uint32_t updown) { return int32_t(pane.send(updown, UDM_GETPOS32)); }

  PaneHost pane{"KschPaneTest"};
};

TEST_F(KeySpeedPane, OpensWithTheDefaultsAndOnlyTheUpDownsEnabled) {
  ASSERT_NE(pane.window, nullptr);
  EXPECT_EQ(settings().panel.load(), pane.window);
  EXPECT_EQ(pane.text(kIdSemitoneEdit), "+0");
  EXPECT_EQ(pane.text(kIdSpeedEdit), "1.000");
  EXPECT_EQ(pane.text(kIdSemitoneLabel), "キー変更");
  EXPECT_EQ(position(kIdSemitoneUpDown), 12);
  EXPECT_EQ(position(kIdSpeedUpDown), 8);
  EXPECT_EQ(pane.send(kIdMode, CB_GETCOUNT), 5);
  EXPECT_EQ(pane.send(kIdMode, CB_GETCURSEL), 0);
  EXPECT_EQ(pane.combo_item(kIdMode, 2), "速度＋自動調整");
  EXPECT_EQ(pane.send(kIdQuality, CB_GETCOUNT), 5);
  EXPECT_EQ(pane.send(kIdQuality, CB_GETCURSEL), 1);
  EXPECT_EQ(pane.combo_item(kIdQuality, 4), "4096*16");
  EXPECT_FALSE(pane.enabled(kIdSemitoneEdit));
  EXPECT_FALSE(pane.enabled(kIdQuality));
  EXPECT_FALSE(pane.enabled(kIdSpeedEdit));
  EXPECT_TRUE(pane.enabled(kIdSemitoneUpDown));
  EXPECT_TRUE(pane.enabled(kIdSpeedUpDown));
  // Creation brings the quality to "2048*4" and asks for a reconfiguration.
  EXPECT_EQ(settings().frame_size.load(), 2048);
  EXPECT_EQ(settings().overlap.load(), 4);
  EXPECT_EQ(settings().reconfigure.load(), 1);
  // Two controls where the layout puts them (the rest use the same table).
  const VxRect mode = pane.place(kIdMode);
  EXPECT_EQ(mode.left, 6);
  EXPECT_EQ(mode.top, 20);
  const VxRect speed = pane.place(kIdSpeedEdit);
  EXPECT_EQ(speed.left, 90);
  EXPECT_EQ(speed.top, 105);
  EXPECT_EQ(speed.right - speed.left, 46);
  const std::string png = pane.grab("keyspeed_pane.png");
  EXPECT_FALSE(png.empty());
}

TEST_F(KeySpeedPane, UpDownsShowTheirValuesAndStopAtTheLimits) {
  press(kIdSemitoneUpDown, true, 5);
  EXPECT_EQ(pane.text(kIdSemitoneEdit), "+5 ");
  EXPECT_EQ(settings().semitones.load(), 5);
  press(kIdSemitoneUpDown, false, 8);
  EXPECT_EQ(pane.text(kIdSemitoneEdit), "-3 ");
  press(kIdSemitoneUpDown, false, 9);
  EXPECT_EQ(pane.text(kIdSemitoneEdit), "-12 ");
  press(kIdSemitoneUpDown, false);  // at the bottom: stays
  EXPECT_EQ(pane.text(kIdSemitoneEdit), "-12 ");
  EXPECT_EQ(settings().semitones.load(), -12);
  EXPECT_EQ(position(kIdSemitoneUpDown), 0);
  press(kIdSemitoneUpDown, true, 24);
  press(kIdSemitoneUpDown, true);
  EXPECT_EQ(pane.text(kIdSemitoneEdit), "+12 ");
  EXPECT_EQ(position(kIdSemitoneUpDown), 24);

  press(kIdSpeedUpDown, true);
  EXPECT_EQ(pane.text(kIdSpeedEdit), "1.125");
  press(kIdSpeedUpDown, true, 8);  // one more than the table has
  EXPECT_EQ(pane.text(kIdSpeedEdit), "2.000");
  EXPECT_EQ(settings().speed_index.load(), 16);
  EXPECT_EQ(position(kIdSpeedUpDown), 16);
  press(kIdSpeedUpDown, false, 17);
  EXPECT_EQ(pane.text(kIdSpeedEdit), "0.500");
  EXPECT_EQ(position(kIdSpeedUpDown), 0);
}

TEST_F(KeySpeedPane, ModeComboEnablesTheControlsTheModeUses) {
  struct Case {
    int mode;
    bool semitone_edit, quality, speed_edit;
  } cases[] = {{1, true, true, true}, {2, false, true, true}, {3, true, true, false},
               {4, false, false, true}, {0, false, false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    settings().changed.store(0);
    choose(kIdMode, c.mode);
    EXPECT_EQ(settings().mode.load(), c.mode);
    EXPECT_EQ(settings().changed.load(), 1);
    EXPECT_EQ(pane.enabled(kIdSemitoneEdit), c.semitone_edit);
    EXPECT_EQ(pane.enabled(kIdQuality), c.quality);
    EXPECT_EQ(pane.enabled(kIdSpeedEdit), c.speed_edit);
    EXPECT_TRUE(pane.enabled(kIdSemitoneUpDown));
    EXPECT_TRUE(pane.enabled(kIdSpeedUpDown));
  }
  // The speed sets the changed flag only in "Speed + Adjust".
  settings().changed.store(0);
  press(kIdSpeedUpDown, true);
  EXPECT_EQ(settings().changed.load(), 0);
  choose(kIdMode, 2);
  settings().changed.store(0);
  press(kIdSpeedUpDown, true);
  EXPECT_EQ(settings().changed.load(), 1);
}

// The focus arrives as tabbing would bring it (the layer's test clicks are not
// real input and give no focus).
TEST_F(KeySpeedPane, EditsHandTheFocusToThePanel) {
  choose(kIdMode, 1);  // both edits enabled
  vx_set_foreground_window(pane.window);
  vx_pump(5);
  for (uint32_t id : {kIdSemitoneEdit, kIdSpeedEdit}) {
    SCOPED_TRACE(id);
    vx_set_focus(pane.item(kIdMode));
    vx_pump(5);
    ASSERT_EQ(vx_get_focus(), pane.item(kIdMode));
    vx_set_focus(pane.item(id));
    vx_pump(5);
    EXPECT_EQ(vx_get_focus(), pane.window);
  }
}

TEST_F(KeySpeedPane, LanguageChangeRefillsTextsAndKeepsTheSelection) {
  choose(kIdMode, 3);
  ASSERT_EQ(message(0, PM_SET_LANGUAGE, LANG_ENGLISH, 0), 1);
  EXPECT_EQ(pane.send(kIdMode, CB_GETCOUNT), 5);
  EXPECT_EQ(pane.send(kIdMode, CB_GETCURSEL), 3);
  EXPECT_EQ(pane.combo_item(kIdMode, 0), "Disable");
  EXPECT_EQ(pane.combo_item(kIdMode, 3), "Key Shift Only");
  EXPECT_EQ(pane.text(kIdSemitoneLabel), "Semitones");
  EXPECT_EQ(pane.text(kIdQualityLabel), "Quality");
  EXPECT_EQ(pane.text(kIdSpeedLabel), "Speed");
  EXPECT_EQ(pane.send(kIdQuality, CB_GETCURSEL), 1);  // the quality list has no language
  EXPECT_EQ(settings().mode.load(), 3);
  pane.grab("keyspeed_pane_english.png");
  // With no selection the mode is selected.
  pane.send(kIdMode, CB_SETCURSEL, uintptr_t(-1));
  ASSERT_EQ(message(0, PM_SET_LANGUAGE, LANG_JAPANESE, 0), 1);
  EXPECT_EQ(pane.send(kIdMode, CB_GETCURSEL), 3);
  EXPECT_EQ(pane.combo_item(kIdMode, 3), "キーシフトのみ");
  EXPECT_EQ(pane.text(kIdSpeedLabel), "速度変更");
}

TEST_F(KeySpeedPane, ClosedPanelIsForgotten) {
  vx_destroy_window(pane.window);
  EXPECT_EQ(settings().panel.load(), nullptr);
  EXPECT_EQ(message(0, PM_SET_LANGUAGE, LANG_ENGLISH, 0), 1);  // no panel to refill
}

AudioFormat stereo16() {
  AudioFormat f{};
  f.rate = 44100;
  f.bits = 16;
  f.channels = 2;
  f.max_decode_bytes = 4608 * 4;
  return f;
}

TEST_F(KeySpeedPane, ProcessingUsesWhatThePanelSet) {
  const AudioFormat f = stereo16();
  g_table.dsp.dsp_reset();
  // "Speed Only" at "2.000": every second frame.
  choose(kIdMode, 4);
  press(kIdSpeedUpDown, true, 8);
  std::vector<int16_t> pcm((1000 + 8191) * 2 * 2);
  for (int i = 0; i < 1000; ++i) pcm[2 * i] = pcm[2 * i + 1] = int16_t(i);
  uint32_t frames = 1000;
  ASSERT_EQ(g_table.dsp.dsp_process(pcm.data(), &frames, 0, &f), 1);
  ASSERT_EQ(frames, 500u);
  for (int k = 0; k < 500; k += 99) EXPECT_EQ(pcm[2 * k], 2 * k);

  // Back to "Disable": the block passes untouched.
  choose(kIdMode, 0);
  frames = 1000;
  EXPECT_EQ(g_table.dsp.dsp_process(pcm.data(), &frames, 0, &f), 0);
  EXPECT_EQ(frames, 1000u);

  // "Key Shift Only" +12 at "4096*8": the ratio and the shifters' configuration
  // are taken at the next call.
  choose(kIdMode, 3);
  press(kIdSemitoneUpDown, true, 12);
  choose(kIdQuality, 3);
  EXPECT_EQ(settings().frame_size.load(), 4096);
  EXPECT_EQ(settings().overlap.load(), 8);
  std::fill(pcm.begin(), pcm.end(), int16_t(0));
  frames = 100;
  ASSERT_EQ(g_table.dsp.dsp_process(pcm.data(), &frames, 0, &f), 1);
  EXPECT_EQ(frames, 0u);  // held until a whole block is there
  EXPECT_FLOAT_EQ(settings().pitch_ratio.load(), 2.0f);
  EXPECT_EQ(shifter(0).frame_size(), 4096);
  EXPECT_EQ(shifter(0).overlap(), 8);
  EXPECT_EQ(settings().reconfigure.load(), 0);
  g_table.dsp.dsp_reset();
}

}  // namespace
