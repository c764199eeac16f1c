// The vocal cancel's panel, hosted offscreen and driven by control id: the
// method combo, the level scroll bar and its label, language changes, and
// what processing makes of the settings the panel wrote.
#include "plugins/effects/vocalcut/vocalcut_pane.h"

#include <gtest/gtest.h>

#include "plugins/effects/frame/pane_host_test_util.h"
#include "plugins/effects/vocalcut/vocalcut.h"

namespace {

using namespace vxfx;
using namespace vxfx::canc;
using vxfx::testing::PaneHost;

FunctionTable g_table{};

class VocalCancelPane : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    install_pane();
    ASSERT_EQ(message(0, PM_INIT, reinterpret_cast<uintptr_t>(&g_table), 0), PK_DSP);
    ASSERT_NE(g_table.dsp.dsp_pane_proc, nullptr);
    PaneHost::start("CancPaneTest", g_table.dsp.dsp_pane_proc);
  }
  void SetUp() override { message(0, PM_SET_LANGUAGE, LANG_JAPANESE, 0); }
  void scroll(int code, int thumb = 0) { ASSERT_EQ(vx_test_scroll(pane.item(kIdLevelBar), code, thumb), 1); }
  int32_t bar_position() { return int32_t(pane.send(kIdLevelBar, SBM_GETPOS)); }

  PaneHost pane{"CancPaneTest"};
};

// One 16-bit stereo frame through dsp_process.
struct Frame16 {
  int16_t left, right;
};
int32_t process(Frame16& f) {
  AudioFormat format{};
  format.rate = 44100;
  format.bits = 16;
  format.channels = 2;
  uint32_t frames = 1;
  return g_table.dsp.dsp_process(&f, &frames, 0, &format);
}

TEST_F(VocalCancelPane, OpensWithMethodDisableAndFullLevel) {
  ASSERT_NE(pane.window, nullptr);
  EXPECT_EQ(frame().panel.load(), pane.window);
  EXPECT_EQ(pane.text(kIdTitle), "ヴォーカル消去");
  EXPECT_EQ(pane.text(kIdLevelGroup), "消去レベル");
  EXPECT_EQ(pane.text(kIdLevelValue), "Lv 7 ");
  EXPECT_EQ(pane.send(kIdMethod, CB_GETCOUNT), 3);
  EXPECT_EQ(pane.send(kIdMethod, CB_GETCURSEL), 0);
  EXPECT_EQ(pane.combo_item(kIdMethod, 1), "消去タイプＡ");
  int32_t lo = -1, hi = -1;
  pane.send(kIdLevelBar, SBM_GETRANGE, reinterpret_cast<uintptr_t>(&lo), reinterpret_cast<intptr_t>(&hi));
  EXPECT_EQ(lo, 0);
  EXPECT_EQ(hi, 7);
  EXPECT_EQ(bar_position(), 7);
  EXPECT_EQ(settings().method.load(), kDisable);
  EXPECT_EQ(settings().processing_level.load(), 7);
  const VxRect bar = pane.place(kIdLevelBar);
  EXPECT_EQ(bar.left, 16);
  EXPECT_EQ(bar.top, 98);
  EXPECT_FALSE(pane.grab("vocalcut_pane.png").empty());
}

TEST_F(VocalCancelPane, ScrollMovesTheLevelWithinItsLimits) {
  struct Case {
    int start, code, thumb, want;
  } cases[] = {
      {7, SB_LINELEFT, 0, 6},   {6, SB_LINERIGHT, 0, 7},  {7, SB_LINERIGHT, 0, 7}, {0, SB_LINELEFT, 0, 0},
      {5, SB_PAGELEFT, 0, 3},   {1, SB_PAGELEFT, 0, 0},   {0, SB_PAGELEFT, 0, 0},  {4, SB_PAGERIGHT, 0, 6},
      {6, SB_PAGERIGHT, 0, 7},  {7, SB_PAGERIGHT, 0, 7},  {7, SB_THUMBPOSITION, 2, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "code " << c.code << " from " << c.start);
    scroll(SB_THUMBPOSITION, c.start);
    ASSERT_EQ(bar_position(), c.start);
    scroll(c.code, c.thumb);
    EXPECT_EQ(bar_position(), c.want);
    EXPECT_EQ(settings().panel_level.load(), c.want);
    EXPECT_EQ(settings().processing_level.load(), c.want);
    EXPECT_EQ(pane.text(kIdLevelValue), "Lv " + std::to_string(c.want) + " ");
  }
  // Dragging the thumb sets the level as it goes.
  scroll(SB_THUMBTRACK, 4);
  EXPECT_EQ(settings().processing_level.load(), 4);
  EXPECT_EQ(pane.text(kIdLevelValue), "Lv 4 ");
  scroll(SB_THUMBPOSITION, 4);
  EXPECT_EQ(bar_position(), 4);
}

TEST_F(VocalCancelPane, ProcessingUsesTheChosenMethodAndLevel) {
  Frame16 f{1000, -1000};
  EXPECT_EQ(process(f), 0);  // "Disable"
  ASSERT_EQ(vx_test_select(pane.item(kIdMethod), 1), 1);
  EXPECT_EQ(settings().method.load(), kTypeA);
  EXPECT_EQ(process(f), 1);
  EXPECT_EQ(f.left, 2000);
  EXPECT_EQ(f.right, -2000);
  scroll(SB_THUMBPOSITION, 3);
  f = {100, 0};
  process(f);
  EXPECT_EQ(f.left, 100);
  EXPECT_EQ(f.right, -42);  // 0 - 300/7
  ASSERT_EQ(vx_test_select(pane.item(kIdMethod), 2), 1);
  scroll(SB_PAGERIGHT);
  scroll(SB_PAGERIGHT);  // 3 -> 5 -> 7
  f = {1000, -1000};
  process(f);
  EXPECT_EQ(f.left, 1000);  // Type-B at level 7 keeps (L-R)/2
  EXPECT_EQ(f.right, -1000);

  // A panel opened while Type-B runs passes the stream until a method is chosen.
  PaneHost second{"CancPaneTest"};
  f = {1000, 1000};
  EXPECT_EQ(process(f), 1);
  EXPECT_EQ(f.left, 1000);
  EXPECT_EQ(f.right, 1000);
  ASSERT_EQ(vx_test_select(second.item(kIdMethod), 1), 1);
  process(f);
  EXPECT_EQ(f.left, 0);
  EXPECT_EQ(f.right, 0);
  ASSERT_EQ(vx_test_select(second.item(kIdMethod), 0), 1);
  EXPECT_EQ(process(f), 0);
}

TEST_F(VocalCancelPane, LanguageChangeRefillsTextsAndKeepsTheSelection) {
  ASSERT_EQ(vx_test_select(pane.item(kIdMethod), 2), 1);
  ASSERT_EQ(message(0, PM_SET_LANGUAGE, LANG_ENGLISH, 0), 1);
  EXPECT_EQ(pane.send(kIdMethod, CB_GETCOUNT), 3);
  EXPECT_EQ(pane.send(kIdMethod, CB_GETCURSEL), 2);
  EXPECT_EQ(pane.combo_item(kIdMethod, 0), "Disable");
  EXPECT_EQ(pane.combo_item(kIdMethod, 2), "Erase Type-B");
  EXPECT_EQ(pane.text(kIdTitle), "Vocal Cancel");
  EXPECT_EQ(pane.text(kIdLevelGroup), "Erase Level");
  EXPECT_EQ(settings().method.load(), kTypeB);
  pane.grab("vocalcut_pane_english.png");
  ASSERT_EQ(message(0, PM_SET_LANGUAGE, LANG_JAPANESE, 0), 1);
  EXPECT_EQ(pane.send(kIdMethod, CB_GETCURSEL), 2);
  EXPECT_EQ(pane.combo_item(kIdMethod, 2), "消去タイプＢ");
}

TEST_F(VocalCancelPane, ClosedPanelIsForgotten) {
  vx_destroy_window(pane.window);
  EXPECT_EQ(frame().panel.load(), nullptr);
  EXPECT_EQ(message(0, PM_SET_LANGUAGE, LANG_ENGLISH, 0), 1);
}

}  // namespace
