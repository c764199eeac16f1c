// The auxiliary windows and the effect pane wired into the real main window:
// its commands open them, an open one disables it, the effect pane docks in
// its set and moves with it, and its exit closes them.
#include "ui/aux_hookup.h"

#include <gtest/gtest.h>

#include "engine/engine.h"
#include "platform/ui/vxui.h"
#include "platform/ui/vxui_test.h"
#include "ui/aux_test_util.h"
#include "ui/aux_windows.h"
#include "ui/dsp_window.h"
#include "ui/main_window.h"
#include "ui/main_window_hooks.h"
#include "ui/title_bar.h"

using namespace vx::ui;

namespace {

class AuxHookupTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ASSERT_TRUE(vx_ui_init());
    ASSERT_TRUE(register_main_window_class());
  }
  void SetUp() override {
    vxtest::program_folder_with({"dsp_vocalcut.vxi"});
    install_aux_windows();
    main = create_main_window(MainWindowOptions{});
    ASSERT_NE(main, nullptr);
    vx_show_window(main, SW_SHOWNORMAL);
    vx_set_window_pos(main, nullptr, 300, 200, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  }
  void TearDown() override {
    if (vx_is_window(main)) vx_destroy_window(main);
    main_window_hooks() = MainWindowHooks{};
    vx_pump(0);
    vxk_set_program_folder(nullptr);
  }
  void command(uint32_t id) { vx_send_message(main, WM_COMMAND, id, 0); }
  static VxPoint where(vx_hwnd w) {
    VxRect r{};
    vx_get_window_rect(w, &r);
    return VxPoint{r.left, r.top};
  }
  vx_hwnd main = nullptr;
};

TEST_F(AuxHookupTest, CommandsOpenOneModalWindowAtATime) {
  command(CMD_ABOUT);
  vx_hwnd about = aux_window();
  ASSERT_NE(about, nullptr);
  EXPECT_EQ(aux_kind(), AUX_ABOUT);
  EXPECT_FALSE(vx_is_window_enabled(main));
  EXPECT_EQ(where(about).x, 340);
  EXPECT_EQ(where(about).y, 230);
  command(CMD_FILE_INFO);  // refused while the about window is open
  EXPECT_EQ(aux_window(), about);
  // Keys do not reach the disabled main window either.
  const VxAccel keys[] = {{FVIRTKEY, 'E', static_cast<uint16_t>(CMD_EFFECT_FIRST + 1)}};
  vx_accel table = vx_create_accelerator_table(keys, 1);
  vx_set_accelerators(main, table);
  vx_test_key(about, 'E', 0);
  EXPECT_EQ(effect_pane_window(), nullptr);
  EXPECT_EQ(main_effect_index(), 0);
  vx_set_accelerators(nullptr, nullptr);
  vx_destroy_accelerator_table(table);
  vx_test_click(vx_get_dlg_item(about, kAboutCloseId));
  EXPECT_TRUE(vx_is_window_enabled(main));

  command(CMD_FILE_INFO);
  EXPECT_EQ(aux_kind(), AUX_FILE_INFO);
  char text[64] = {};
  vx_get_window_text(vx_get_dlg_item(aux_window(), kFileInfoEditId), text, sizeof text);
  EXPECT_STREQ(text, main_language() == 1 ? "No Playing." : "再生していません。");
  // The exit closes what is open.
  vx_destroy_window(main);
  EXPECT_EQ(aux_window(), nullptr);
}

TEST_F(AuxHookupTest, EffectChoiceOpensTheDockedPaneThatMovesWithTheMainWindow) {
  command(CMD_EFFECT_FIRST + 1);
  vx_hwnd pane = effect_pane_window();
  ASSERT_NE(pane, nullptr);
  EXPECT_EQ(main_effect_index(), 1);
  EXPECT_EQ(vx::engine_selected_effect(), 1);
  EXPECT_EQ(where(pane).x, 300);
  EXPECT_EQ(where(pane).y, 296);
  EXPECT_TRUE(effect_pane_docked());

  // Dragging the main window by a free spot of its face takes the pane along.
  vx_test_mouse(main, WM_LBUTTONDOWN, 40, 16);
  vx_test_mouse(main, WM_MOUSEMOVE, 60, 26);
  vx_test_mouse(main, WM_LBUTTONUP, 60, 26);
  ASSERT_EQ(where(main).x, 320);
  EXPECT_EQ(where(pane).x, 320);
  EXPECT_EQ(where(pane).y, 306);

  // Its close button switches the effect off.
  vx_hwnd bar = vx_get_dlg_item(pane, kDspTitleBarId);
  vx_test_click(vx_get_dlg_item(bar, kTitleBarCloseId));
  EXPECT_FALSE(vx_is_window(pane));
  EXPECT_EQ(main_effect_index(), 0);
  EXPECT_EQ(vx::engine_selected_effect(), 0);

  command(CMD_EFFECT_FIRST + 1);
  ASSERT_NE(effect_pane_window(), nullptr);
  command(CMD_EFFECT_FIRST);  // none
  EXPECT_EQ(effect_pane_window(), nullptr);

  // At exit an open pane goes before the plug-ins, and the choice is kept.
  command(CMD_EFFECT_FIRST + 1);
  vx_destroy_window(main);
  EXPECT_EQ(effect_pane_window(), nullptr);
  EXPECT_EQ(title_bar_count(), 0);
}

}  // namespace
