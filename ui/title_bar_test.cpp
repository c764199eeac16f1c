// The custom title bar on the real window layer (offscreen): its place and
// close button, the five-bar limit, dragging the parent, the close button,
// the skin painting and the tooltip.
#include "ui/title_bar.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/ui/ui_test_util.h"
#include "platform/ui/vxui_test.h"
#include "resources/resources.h"
#include "ui/display.h"

using namespace vxtest;
using vx::ui::Display;

namespace {

class TitleBarTest : public UiTest {
 protected:
  static void SetUpTestSuite() {
    UiTest::SetUpTestSuite();
    ASSERT_EQ(vx::ui::register_title_bar_class(), 1);
    ASSERT_EQ(vx::ui::register_title_bar_class(), 1);  // a second call finds it registered
    ASSERT_TRUE(display().build(vx_skin_bmp, vx_skin_bmp_size, vx_icon_small_bmp, vx_icon_small_bmp_size, nullptr));
    vx::ui::set_title_bar_display(&display());
  }
  static Display& display() {
    static Display d;
    return d;
  }
  void SetUp() override {
    UiTest::SetUp();
    vx_move_window(top, 100, 100, 160, 136, 1);
    bar = vx::ui::create_title_bar(top, 8193, "-DSP");
    ASSERT_NE(bar, nullptr);
    log().clear();
  }
  uint32_t rgb(uint8_t index) const {
    const auto& c = display().palette()[index];
    return VX_RGB(c.r, c.g, c.b);
  }
  std::vector<uint32_t> grab(vx_hwnd h, int* w) {
    std::vector<uint32_t> px(200 * 40);
    int ht = 0;
    px.resize(static_cast<size_t>(vx_test_grab_rgb(h, px.data(), static_cast<int>(px.size()), w, &ht)));
    return px;
  }
  vx_hwnd bar = nullptr;
};

TEST_F(TitleBarTest, SitsAtTheTopWithItsCloseButtonAndFiveAtMost) {
  VxRect r{};
  vx_get_window_rect(bar, &r);
  EXPECT_EQ(r.left, 100);
  EXPECT_EQ(r.top, 100);
  EXPECT_EQ(r.right - r.left, 159);
  EXPECT_EQ(r.bottom - r.top, vx::ui::kTitleBarHeight);
  EXPECT_EQ(vx_get_dlg_ctrl_id(bar), 8193u);
  EXPECT_EQ(text_of(bar), "-DSP");
  vx_hwnd close = vx_get_dlg_item(bar, vx::ui::kTitleBarCloseId);
  ASSERT_NE(close, nullptr);
  VxRect c{};
  vx_get_window_rect(close, &c);
  EXPECT_EQ(c.left - r.left, 159 - 19);  // placed again by the bar's WM_SIZE
  EXPECT_EQ(c.top - r.top, 1);
  EXPECT_EQ(c.right - c.left, 16);

  // The parent grows: forwarding its WM_SIZE widens the bar and moves the button.
  vx_move_window(top, 100, 100, 300, 136, 1);
  vx_send_message(bar, WM_SIZE, 0, VX_MAKELONG(300, 136));
  vx_get_window_rect(bar, &r);
  vx_get_window_rect(close, &c);
  EXPECT_EQ(r.right - r.left, 299);
  EXPECT_EQ(c.left - r.left, 299 - 19);

  EXPECT_EQ(vx::ui::title_bar_count(), 1);
  std::vector<vx_hwnd> more;
  for (int i = 0; i < 4; ++i) more.push_back(vx::ui::create_title_bar(top, 16385, "x"));
  for (vx_hwnd m : more) EXPECT_NE(m, nullptr);
  EXPECT_EQ(vx::ui::title_bar_count(), 5);
  EXPECT_EQ(vx::ui::create_title_bar(top, 16385, "sixth"), nullptr);
  vx_destroy_window(more[0]);
  EXPECT_EQ(vx::ui::title_bar_count(), 4);
  EXPECT_NE(vx::ui::create_title_bar(top, 16385, "fits again"), nullptr);
  vx_destroy_window(top);  // the bars go with their parent and free their slots
  EXPECT_EQ(vx::ui::title_bar_count(), 0);
}

TEST_F(TitleBarTest, DraggingMovesTheParentAndReleaseSendsTheBarId) {
  ASSERT_EQ(vx_test_mouse(bar, WM_LBUTTONDOWN, 40, 6), 1);
  EXPECT_EQ(vx_get_capture(), bar);
  // Points are in the bar's client area where it is at the time of each move.
  vx_test_mouse(bar, WM_MOUSEMOVE, 65, 36);  // 25 right, 30 down
  vx_test_mouse(bar, WM_MOUSEMOVE, 10, -14); // then 30 left, 20 up from there
  VxRect r{};
  vx_get_window_rect(top, &r);
  EXPECT_EQ(r.left, 95);
  EXPECT_EQ(r.top, 110);
  EXPECT_TRUE(commands(top).empty()) << "nothing is sent before the release";
  vx_test_mouse(bar, WM_LBUTTONUP, 40, 6);
  EXPECT_EQ(vx_get_capture(), nullptr);
  auto cmds = messages(WM_COMMAND, top);
  ASSERT_EQ(cmds.size(), 1u);
  EXPECT_EQ(VX_LOWORD(cmds[0].wp), 8193);
  EXPECT_EQ(reinterpret_cast<vx_hwnd>(cmds[0].lp), bar);
  // A move without a press moves nothing.
  vx_test_mouse(bar, WM_MOUSEMOVE, 80, 10);
  vx_get_window_rect(top, &r);
  EXPECT_EQ(r.left, 95);
}

TEST_F(TitleBarTest, CloseButtonSendsTheParentClose) {
  vx_test_click(vx_get_dlg_item(bar, vx::ui::kTitleBarCloseId));
  EXPECT_EQ(messages(WM_CLOSE, top).size(), 1u);
  EXPECT_FALSE(vx_is_window(top));  // the stand-in parent closes by default
}

// The skin strip fills the bar, the icon sits at (2, 1), the text is light
// grey from x 18, and the close button shows its sprite, pressed or not.
TEST_F(TitleBarTest, PaintsTheSkinStripIconTextAndCloseSprite) {
  int w = 0;
  auto inactive = grab(bar, &w);
  ASSERT_EQ(w, 159);
  vx_send_message(bar, WM_NCACTIVATE, 1, 0);
  EXPECT_TRUE(vx::ui::title_bar_active(bar));
  auto active = grab(bar, &w);
  ASSERT_EQ(active.size(), inactive.size());

  std::vector<uint8_t> want_active(159 * 18), want_inactive(159 * 18);
  display().paint_title_bar(want_active.data(), 159, 18, true);
  display().paint_title_bar(want_inactive.data(), 159, 18, false);
  // Column 100 of the last row holds neither icon, text nor button.
  EXPECT_EQ(active[17 * 159 + 100], rgb(want_active[17 * 159 + 100]));
  EXPECT_EQ(inactive[17 * 159 + 100], rgb(want_inactive[17 * 159 + 100]));
  EXPECT_NE(active[17 * 159 + 100], inactive[17 * 159 + 100]) << "the two strips differ in the shipped skin";
  for (int y = 1; y < 17; ++y)
    for (int x = 2; x < 18; ++x) ASSERT_EQ(active[y * 159 + x], rgb(want_active[y * 159 + x])) << x << "," << y;
  int text_pixels = 0;
  for (int y = 1; y < 17; ++y)
    for (int x = 18; x < 60; ++x) text_pixels += active[y * 159 + x] == vx::ui::kTitleTextColour;
  EXPECT_GT(text_pixels, 10);

  uint8_t sprite[2][16 * 16];
  display().paint_close_button(sprite[0], false);
  display().paint_close_button(sprite[1], true);
  EXPECT_NE(std::vector<uint8_t>(sprite[0], sprite[0] + 256), std::vector<uint8_t>(sprite[1], sprite[1] + 256));
  vx_hwnd close = vx_get_dlg_item(bar, vx::ui::kTitleBarCloseId);
  auto normal = grab(close, &w);
  ASSERT_EQ(normal.size(), 256u);
  for (int i = 0; i < 256; ++i) ASSERT_EQ(normal[i], rgb(sprite[0][i])) << i;
}

TEST_F(TitleBarTest, TooltipCoversTheBarWithItsText) {
  vx_hwnd tip = vx::ui::attach_tooltip(bar, "Key/Speed");
  ASSERT_NE(tip, nullptr);
  EXPECT_EQ(vx_send_message(tip, TTM_GETTOOLCOUNT, 0, 0), 1);
  char text[64] = {};
  VxToolInfo ti{TTF_SUBCLASS, bar, 0, {}, text};
  EXPECT_EQ(vx_send_message(tip, TTM_GETTEXT, sizeof text, reinterpret_cast<intptr_t>(&ti)), 9);
  EXPECT_STREQ(text, "Key/Speed");
}

}  // namespace

// The display's title bar and close button images on their own.
TEST(DisplayTitleBar, StripStretchesAndIconLandsAtTwoOne) {
  Display d;
  ASSERT_TRUE(d.build(vx_skin_bmp, vx_skin_bmp_size, vx_icon_small_bmp, vx_icon_small_bmp_size, nullptr));
  // 32 columns: each strip pixel covers two of them.
  std::vector<uint8_t> img(32 * 18);
  d.paint_title_bar(img.data(), 32, 18, true);
  for (int x = 0; x < 32; ++x) {
    EXPECT_EQ(img[x], d.pixel(152 + x / 2, 100 + 38)) << x;
    EXPECT_EQ(img[17 * 32 + x], d.pixel(152 + x / 2, 100 + 38)) << x;
  }
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) ASSERT_EQ(img[(1 + y) * 32 + 2 + x], d.pixel(160 + x, 80 + y));
  uint8_t close[256];
  d.paint_close_button(close, true);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) ASSERT_EQ(close[y * 16 + x], d.pixel(136 + x, 116 + y));
  // A bar narrower than the icon keeps within its own bytes.
  std::vector<uint8_t> tiny(8 * 4, 0xAA);
  d.paint_title_bar(tiny.data(), 8, 4, false);
  EXPECT_EQ(tiny[0], d.pixel(152, 139));
}
