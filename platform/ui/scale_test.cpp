// The window scale on a desktop that scales by 2 (QT_SCALE_FACTOR=2, set
// before the application starts): windows are drawn as whole blocks of device
// pixels, and every coordinate callers see stays in window pixels.
#include <gtest/gtest.h>

#include <cstdlib>
#include <utility>
#include <vector>

#include "platform/ui/ui_test_util.h"

namespace {

// Before vx_ui_init makes the application: the desktop's device pixel ratio.
const bool kDesktopAt2 = setenv("QT_SCALE_FACTOR", "2", 1) == 0;

constexpr int kW = 160, kH = 96;

// A skinned window: a surface whose neighbouring pixels all differ, a line of
// text on top, and a push button child.
vx_surface g_skin = nullptr;
intptr_t skin_proc(vx_hwnd h, uint32_t msg, uintptr_t wp, intptr_t lp) {
  if (msg == WM_PAINT) {
    VxPaint ps;
    vx_dc dc = vx_begin_paint(h, &ps);
    vx_dc_draw_surface(dc, 0, 0, kW, kH, g_skin, 0, 0);
    vx_dc_set_bk_mode(dc, VX_TRANSPARENT);
    vx_dc_set_text_color(dc, 0xFFFFFF);
    vx_dc_text_out(dc, 4, 70, "Skin text");
    vx_end_paint(h, &ps);
    return 0;
  }
  if (msg == WM_ERASEBKGND) return 1;
  return vxtest::rec_proc(h, msg, wp, lp);
}

class ScaleTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(kDesktopAt2);
    vxtest::ui_up();
    VxClass c{};
    c.name = "ScaleSkin";
    c.proc = skin_proc;
    vx_register_class(&c);
    g_skin = vx_surface_create(kW, kH);
    uint32_t* colors = vx_surface_colors(g_skin);
    for (int i = 0; i < 256; ++i) colors[i] = static_cast<uint32_t>(i * 0x010305) & 0xFFFFFF;
    uint8_t* px = vx_surface_pixels(g_skin);
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) px[y * kW + x] = static_cast<uint8_t>((x * 7 + y * 13) & 0xFF);
  }
  void SetUp() override {
    vxtest::log().clear();
    ASSERT_TRUE(vx_set_window_scale(VX_SCALE_FOLLOW_DESKTOP));
    win = vx_create_window(0, "ScaleSkin", "skin", WS_POPUP | WS_VISIBLE, 40, 30, kW, kH, nullptr, 0, nullptr);
    ASSERT_NE(win, nullptr);
    button = vx_create_window(0, "BUTTON", "b", WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, 100, 60, 40, 20, win, 7,
                              nullptr);
    ASSERT_NE(button, nullptr);
    vx_pump(0);
    vxtest::log().clear();
  }
  void TearDown() override {
    vx_destroy_window(win);
    vx_set_window_scale(VX_SCALE_FOLLOW_DESKTOP);
    vx_pump(0);
  }
  // The grabbed window is n times the skin in device pixels, every n x n block
  // is one colour, and blocks away from the text and the button are the skin's.
  void expect_blocks(int n) {
    std::vector<uint32_t> img(kW * kH * 16);
    int32_t w = 0, h = 0;
    ASSERT_GT(vx_test_grab_rgb(win, img.data(), static_cast<int32_t>(img.size()), &w, &h), 0);
    ASSERT_EQ(w, kW * n);
    ASSERT_EQ(h, kH * n);
    int bad = 0, mismatched = 0;
    for (int by = 0; by < kH; ++by)
      for (int bx = 0; bx < kW; ++bx) {
        const uint32_t c = img[(by * n) * w + bx * n];
        for (int y = 0; y < n; ++y)
          for (int x = 0; x < n; ++x) bad += img[(by * n + y) * w + bx * n + x] != c;
        // Above the text line and left of the button: the skin itself.
        if (by < 60 && bx < 100) mismatched += c != vx_surface_colors(g_skin)[vx_surface_get_pixel(g_skin, bx, by)];
      }
    EXPECT_EQ(bad, 0) << "pixels unlike the rest of their " << n << "x" << n << " block";
    EXPECT_EQ(mismatched, 0) << "blocks unlike their skin pixel";
  }
  vx_hwnd win = nullptr, button = nullptr;
};

TEST_F(ScaleTest, FollowingTheDesktopAndEachChoiceDrawsWholeBlocks) {
  // A control at odd window pixels: at 3x on this desktop it lies between two
  // of Qt's pixels, and its blocks must still line up with the window's.
  ASSERT_NE(vx_create_window(0, "Edit", "odd", WS_CHILD | WS_VISIBLE, 13, 75, 31, 13, win, 8, nullptr), nullptr);
  vx_pump(0);
  EXPECT_EQ(vx_window_scale_factor(), 2) << "a desktop at 2 is followed at 2";
  expect_blocks(2);
  for (int n : {3, 1, 2}) {
    SCOPED_TRACE(n);
    ASSERT_TRUE(vx_set_window_scale(n));
    vx_pump(0);
    EXPECT_EQ(vx_get_window_scale(), n);
    EXPECT_EQ(vx_window_scale_factor(), n);
    expect_blocks(n);
  }
  EXPECT_FALSE(vx_set_window_scale(4)) << "out of range";
  EXPECT_FALSE(vx_set_window_scale(-1));
  EXPECT_EQ(vx_get_window_scale(), 2);
}

// The middle of the dark pixels (the label's text) inside the button, in
// window pixels, from a grab at n device pixels per window pixel.
static std::pair<double, double> label_centre(vx_hwnd win, int n) {
  std::vector<uint32_t> img(kW * kH * 16);
  int32_t w = 0, h = 0;
  vx_test_grab_rgb(win, img.data(), static_cast<int32_t>(img.size()), &w, &h);
  double sx = 0, sy = 0;
  int count = 0;
  for (int y = 60; y < 80; ++y)
    for (int x = 100; x < 140; ++x) {
      const uint32_t c = img[(y * n) * w + x * n];
      if (((c >> 16) & 0xFF) + ((c >> 8) & 0xFF) + (c & 0xFF) < 3 * 0x60) sx += x, sy += y, ++count;
    }
  return count ? std::make_pair(sx / count, sy / count) : std::make_pair(0.0, 0.0);
}

// A control is drawn whole at every factor: its label stays in its middle
// (not magnified off towards a corner at a factor off the desktop's).
TEST_F(ScaleTest, ControlsKeepTheirLayoutAtEveryScale) {
  const auto at2 = label_centre(win, 2);
  EXPECT_NEAR(at2.first, 120, 3);
  EXPECT_NEAR(at2.second, 70, 3);
  for (int n : {1, 3}) {
    SCOPED_TRACE(n);
    ASSERT_TRUE(vx_set_window_scale(n));
    vx_pump(0);
    const auto at = label_centre(win, n);
    EXPECT_NEAR(at.first, at2.first, 2);
    EXPECT_NEAR(at.second, at2.second, 2);
  }
}

// Callers keep one coordinate system: client, window and screen rectangles,
// mouse points and positions set and read back are window pixels at every scale.
TEST_F(ScaleTest, CoordinatesStayInWindowPixels) {
  const int desktop_w = vx_get_system_metrics(SM_CXSCREEN);
  for (int n : {1, 2, 3}) {
    SCOPED_TRACE(n);
    ASSERT_TRUE(vx_set_window_scale(n));
    vx_pump(0);
    VxRect r;
    ASSERT_TRUE(vx_get_client_rect(win, &r));
    EXPECT_EQ(r.right, kW);
    EXPECT_EQ(r.bottom, kH);
    EXPECT_EQ(vx_get_system_metrics(SM_CXSCREEN), desktop_w * 2 / n) << "the desktop in whole window pixels";
    // Positions within a window pixel of Qt's own grid come back unchanged
    // (at 1x on this desktop one Qt pixel is two window pixels).
    vx_set_window_pos(win, nullptr, 120, 58, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    ASSERT_TRUE(vx_get_window_rect(win, &r));
    EXPECT_EQ(r.left, 120);
    EXPECT_EQ(r.top, 58);
    EXPECT_EQ(r.right - r.left, kW);
    VxPoint p{10, 20};
    ASSERT_TRUE(vx_client_to_screen(win, &p));
    EXPECT_EQ(p.x, 130);
    EXPECT_EQ(p.y, 78);
    ASSERT_TRUE(vx_get_window_rect(button, &r));
    EXPECT_EQ(r.left, 220);
    EXPECT_EQ(r.right - r.left, 40);
  }
}

// A press at a window pixel reaches the procedure as that pixel, and a click
// on a child control's pixels clicks the control, at every scale.
TEST_F(ScaleTest, ClicksHitTheSameWindowPixelAndControlAtEveryScale) {
  for (int n : {1, 2, 3}) {
    SCOPED_TRACE(n);
    ASSERT_TRUE(vx_set_window_scale(n));
    vx_pump(0);
    vxtest::log().clear();
    const VxPoint points[] = {{0, 0}, {159, 95}, {57, 33}, {99, 59}};
    for (VxPoint p : points) {
      ASSERT_TRUE(vx_test_mouse(win, WM_LBUTTONDOWN, p.x, p.y));
      ASSERT_TRUE(vx_test_mouse(win, WM_LBUTTONUP, p.x, p.y));
    }
    auto downs = vxtest::messages(WM_LBUTTONDOWN, win);
    ASSERT_EQ(downs.size(), std::size(points));
    for (size_t i = 0; i < downs.size(); ++i) {
      EXPECT_EQ(VX_GET_X(downs[i].lp), points[i].x);
      EXPECT_EQ(VX_GET_Y(downs[i].lp), points[i].y);
    }
    // Near the button's corners (at 1x on this desktop a Qt pixel holds two
    // window pixels, and Qt rounds a point at the button's far edge outside it).
    for (VxPoint p : {VxPoint{100, 60}, VxPoint{138, 78}}) {
      ASSERT_TRUE(vx_test_mouse(win, WM_LBUTTONDOWN, p.x, p.y));
      ASSERT_TRUE(vx_test_mouse(win, WM_LBUTTONUP, p.x, p.y));
    }
    vx_pump(0);
    auto clicks = vxtest::commands(win);
    EXPECT_EQ(clicks.size(), 2u);
    for (auto [id, code] : clicks) EXPECT_EQ(id, 7u);
  }
}

// A scale change resizes open windows at once: each keeps its corner on the
// desktop and hears of its new position in window pixels.
TEST_F(ScaleTest, OpenWindowsResizeAndKeepTheirDesktopCorner) {
  vx_set_window_pos(win, nullptr, 300, 200, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  vx_pump(0);
  vxtest::log().clear();
  ASSERT_TRUE(vx_set_window_scale(3));  // 2 -> 3 device pixels per window pixel
  vx_pump(0);
  VxRect r;
  ASSERT_TRUE(vx_get_window_rect(win, &r));
  EXPECT_EQ(r.left, 200);
  EXPECT_EQ(r.top, 133);
  EXPECT_EQ(r.right - r.left, kW);
  auto moves = vxtest::messages(WM_MOVE, win);
  ASSERT_FALSE(moves.empty());
  EXPECT_EQ(VX_GET_X(moves.back().lp), 200);
  EXPECT_TRUE(vxtest::messages(WM_SIZE, win).empty()) << "the client size in window pixels is unchanged";
}

}  // namespace
