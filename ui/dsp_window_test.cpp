// The effect pane window with the real effect modules, the built-in effects'
// panes and the engine's effect selection, over a stand-in main window on
// the real window layer (offscreen).
#include "engine/builtins.h"
#include "ui/dsp_window.h"

#include <gtest/gtest.h>

#include <set>

#include "platform/ui/ui_test_util.h"
#include "platform/ui/vxui_test.h"
#include "resources/resources.h"
#include "ui/aux_test_util.h"
#include "ui/display_view.h"
#include "ui/panes/builtin_panes.h"
#include "ui/title_bar.h"

using namespace vxtest;
using namespace vx::ui;

namespace {

// The display and its view are file-level because they are handed out by address: the title bars
// draw from g_display and engine_startup receives &g_view, so both must outlive each test and the
// suite's teardown.
Display g_display;
DisplayView g_view(&g_display);

class DspTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ui_up();
    register_rec();
    ASSERT_EQ(register_title_bar_class(), 1);
    ASSERT_EQ(register_effect_pane_class(), 1);
    g_display.build(vx_skin_bmp, vx_skin_bmp_size, vx_icon_small_bmp, vx_icon_small_bmp_size, nullptr);
    set_title_bar_display(&g_display);
    vx::panes::register_builtin_panes();
    // These three modules plus the two built-in effects give the five effects the first test
    // counts; adding a file here changes that number.
    program_folder_with({"dsp_keyspeed.vxi", "dsp_vocalcut.vxi", "dsp_vocoder.vxi"});
    vx::LoadOptions load(vx::engine_plugin_services());
    load.language = 1;
    vx::plugins_load(load);
    ASSERT_TRUE(vx::engine_startup(vx::manager_catalog(), &g_view));
  }
  static void TearDownTestSuite() {
    vx::engine_shutdown();
    // No settings store is passed, whereas the real main window hands over its own at exit.
    vx::plugins_unload(nullptr);
    vxk_set_program_folder(nullptr);
  }
  void SetUp() override {
    // The size and place fix the numbers used throughout: a pane docked below this window sits at
    // x 200 and y 100 + 96 = 196.
    main = vx_create_window(0, "Rec", "-PLAYER!", WS_POPUP | WS_VISIBLE, 200, 100, 160, 96, nullptr, 0, nullptr);
    ASSERT_NE(main, nullptr);
    // The dock, snap, docked and undock hooks stay empty, so the pane does its own docking unless
    // a test installs them.
    EffectPaneHooks hooks;
    hooks.main = main;
    // The callback captures this fixture, and gtest builds a new one for each test, so the hooks
    // have to be set again every time.
    hooks.switched_off = [this](int old) { switched_off.push_back(old); };
    set_effect_pane_hooks(hooks);
  }
  void TearDown() override {
    // The pane goes before its main window, and transparency is reset because the setting outlasts
    // a pane and would carry over into the next test.
    open_effect_pane(0);
    set_pane_transparency(false);
    vx_destroy_window(main);
    vx_pump(0);
  }
  static VxPoint where(vx_hwnd w) {
    VxRect r{};
    vx_get_window_rect(w, &r);
    return VxPoint{r.left, r.top};
  }
  // Drags the pane's title bar by (dx, dy) and lets go.
  static void drag_bar(int dx, int dy) {
    vx_hwnd bar = vx_get_dlg_item(effect_pane_window(), kDspTitleBarId);
    ASSERT_NE(bar, nullptr);
    vx_test_mouse(bar, WM_LBUTTONDOWN, 60, 8);
    vx_test_mouse(bar, WM_MOUSEMOVE, 60 + dx, 8 + dy);
    // Mouse points are relative to the bar. Once the pane has followed the move by (dx, dy), the
    // pointer is over the bar's (60, 8) again, so the release uses the starting point.
    vx_test_mouse(bar, WM_LBUTTONUP, 60, 8);
  }
  void move_main(int x, int y) {
    vx_set_window_pos(main, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    follow_main_window();  // as the main window does after each move
  }
  vx_hwnd main = nullptr;
  std::vector<int> switched_off;
};

// Every effect that has landed opens its own pane docked below the main
// window, with the bar's tooltip showing its short name; the next choice
// replaces the window.
TEST_F(DspTest, ChoosingEachEffectOpensItsPaneDockedBelowTheMainWindow) {
  const int effects = vx::effect_count();
  ASSERT_EQ(effects, 5) << "three modules and the two built-in effects";
  std::set<std::string> names;
  vx_hwnd previous = nullptr;
  for (int n = 1; n <= effects; ++n) {
    open_effect_pane(n);
    vx_hwnd pane = effect_pane_window();
    ASSERT_NE(pane, nullptr) << n;
    // On the first pass previous is null, which must not count as a window; after that it is the
    // pane the new choice has replaced.
    EXPECT_FALSE(vx_is_window(previous));
    previous = pane;
    EXPECT_EQ(vx::engine_selected_effect(), n);
    EXPECT_TRUE(effect_pane_docked());
    const VxPoint p = where(pane);
    EXPECT_EQ(p.x, 200);
    EXPECT_EQ(p.y, 196);
    VxRect c{};
    vx_get_client_rect(pane, &c);
    EXPECT_EQ(c.right, kDspWidth);
    EXPECT_EQ(c.bottom, kDspHeight);

    std::string expected;
    // Effects are chosen from 1, with 0 meaning none, but this query counts from 0, hence n - 1.
    vx::plugin_query(33, static_cast<uintptr_t>(n - 1), &expected);
    EXPECT_FALSE(expected.empty());
    EXPECT_EQ(effect_pane_short_name(), expected);
    names.insert(expected);
    vx_hwnd bar = vx_get_dlg_item(pane, kDspTitleBarId);
    ASSERT_NE(bar, nullptr);
    char title[16] = {};
    vx_get_window_text(bar, title, sizeof title);
    EXPECT_STREQ(title, "-DSP");
    char tip_text[64] = {};
    VxToolInfo ti{TTF_SUBCLASS, bar, 0, {}, tip_text};
    vx_send_message(effect_pane_tooltip(), TTM_GETTEXT, sizeof tip_text, reinterpret_cast<intptr_t>(&ti));
    EXPECT_EQ(tip_text, expected);
    // A count of one shows that the replaced pane's bar went with it.
    EXPECT_EQ(title_bar_count(), 1);
  }
  // The set drops duplicates, so five entries mean that no two effects share a short name.
  EXPECT_EQ(names.size(), 5u);
  open_effect_pane(0);
  EXPECT_EQ(effect_pane_window(), nullptr);
  EXPECT_EQ(vx::engine_selected_effect(), 0);
}

TEST_F(DspTest, TitleBarDropNearTheDockingPointSnapsBack) {
  open_effect_pane(1);
  ASSERT_NE(effect_pane_window(), nullptr);
  // The cases sit on both sides of the limits: 31 across and 23 down still snap back, 32 or 24 do
  // not. A drag by (32, 0) leaves the pane at (232, 196).
  const struct { int dx, dy; bool docks; } cases[] = {
      {20, 10, true}, {-31, -23, true}, {32, 0, false}, {0, 24, false}, {50, 40, false}};
  for (const auto& c : cases) {
    drag_bar(c.dx, c.dy);
    const VxPoint p = where(effect_pane_window());
    if (c.docks) {
      EXPECT_EQ(p.x, 200) << c.dx << "," << c.dy;
      EXPECT_EQ(p.y, 196) << c.dx << "," << c.dy;
    } else {
      EXPECT_EQ(p.x, 200 + c.dx) << c.dx << "," << c.dy;
      EXPECT_EQ(p.y, 196 + c.dy) << c.dx << "," << c.dy;
      // Back to the docking point for the next case.
      vx_set_window_pos(effect_pane_window(), nullptr, 200, 196, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    }
    EXPECT_EQ(effect_pane_docked(), c.docks) << c.dx << "," << c.dy;
  }
}

TEST_F(DspTest, MovingTheMainWindowMovesADockedPaneOnly) {
  open_effect_pane(2);
  move_main(300, 150);
  EXPECT_EQ(where(effect_pane_window()).x, 300);
  EXPECT_EQ(where(effect_pane_window()).y, 246);
  drag_bar(100, 60);  // undocked at (400, 306)
  ASSERT_FALSE(effect_pane_docked());
  // The docking point is now (320, 266), which is 80 and 40 away from the pane at (400, 306), so
  // it is out of reach.
  move_main(320, 170);
  EXPECT_EQ(where(effect_pane_window()).x, 400) << "an undocked pane stays";
  EXPECT_FALSE(effect_pane_docked());
  // The main window comes within reach: the pane counts as docked from now
  // on without being moved, and the next move takes it along.
  move_main(380, 220);
  // With the main window at (380, 220) the docking point is (380, 316), only 20 and 10 from the
  // pane.
  EXPECT_EQ(where(effect_pane_window()).x, 400);
  EXPECT_TRUE(effect_pane_docked());
  move_main(100, 100);
  // The pane lands exactly on the docking point; had it kept its offset of 20 and -10, it would be
  // at (120, 186).
  EXPECT_EQ(where(effect_pane_window()).x, 100);
  EXPECT_EQ(where(effect_pane_window()).y, 196);
}

TEST_F(DspTest, CloseButtonSwitchesTheEffectOff) {
  open_effect_pane(3);
  vx_hwnd pane = effect_pane_window();
  ASSERT_NE(pane, nullptr);
  vx_hwnd bar = vx_get_dlg_item(pane, kDspTitleBarId);
  vx_test_click(vx_get_dlg_item(bar, kTitleBarCloseId));
  // Runs any messages still queued after the click before the result is checked.
  vx_pump(0);
  EXPECT_FALSE(vx_is_window(pane));
  EXPECT_EQ(effect_pane_window(), nullptr);
  EXPECT_EQ(vx::engine_selected_effect(), 0);
  EXPECT_EQ(effect_pane_index(), 0);
  // The hook reports the number of the effect that was on, and exactly once.
  EXPECT_EQ(switched_off, std::vector<int>{3});
  EXPECT_EQ(title_bar_count(), 0);
}

// With the main window keeping its docked windows, the pane hands docking
// over: registered at opening (keeping the look the main window gives it),
// snapped through it after a drag, and dropped before it goes.
TEST_F(DspTest, DockingHandedToTheMainWindow) {
  std::vector<std::string> calls;
  EffectPaneHooks hooks;
  hooks.main = main;
  hooks.dock = [&](vx_hwnd h) {
    calls.push_back("dock");
    if (vx_layered_available()) {
      vx_set_window_long(h, GWL_EXSTYLE, vx_get_window_long(h, GWL_EXSTYLE) | WS_EX_LAYERED);
      vx_set_layered_window_attributes(h, 0, 128, LWA_ALPHA);
    }
  };
  hooks.snap = [&](vx_hwnd) { calls.push_back("snap"); };
  // Always answers no, so the undocked result below comes from this hook and not from the pane's
  // position.
  hooks.docked = [&](vx_hwnd) { return false; };
  hooks.undock = [&](vx_hwnd) { calls.push_back("undock"); };
  set_effect_pane_hooks(hooks);
  open_effect_pane(1);
  ASSERT_NE(effect_pane_window(), nullptr);
  if (vx_layered_available()) {
    // The half opacity set inside the dock hook must survive the rest of the opening.
    EXPECT_NEAR(vx_get_window_opacity(effect_pane_window()), 128.0 / 255.0, 0.01);
  }
  // A drag of 5 and 5 is well within the pane's own snapping reach, so staying at 205 shows that
  // this snapping is off.
  drag_bar(5, 5);
  EXPECT_EQ(where(effect_pane_window()).x, 205) << "no snapping of its own";
  EXPECT_FALSE(effect_pane_docked());
  move_main(0, 0);
  EXPECT_EQ(where(effect_pane_window()).x, 205) << "the main window moves it, not follow_main_window";
  // Closed here, not left to TearDown, because the hooks refer to the local calls and undock must
  // be recorded before the comparison.
  open_effect_pane(0);
  EXPECT_EQ(calls, (std::vector<std::string>{"dock", "snap", "undock"}));
}

TEST_F(DspTest, TransparencyAppliesNowAndToPanesOpenedLater) {
  if (!vx_layered_available()) GTEST_SKIP() << "no window opacity here";
  open_effect_pane(1);
  set_pane_transparency(true);
  EXPECT_NEAR(vx_get_window_opacity(effect_pane_window()), 128.0 / 255.0, 0.01);
  // The new pane must take the setting over without another call to set_pane_transparency.
  open_effect_pane(2);
  EXPECT_NEAR(vx_get_window_opacity(effect_pane_window()), 128.0 / 255.0, 0.01);
  set_pane_transparency(false);
  EXPECT_NEAR(vx_get_window_opacity(effect_pane_window()), 1.0, 0.01);
}

}  // namespace
