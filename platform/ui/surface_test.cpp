// 8-bit surfaces: drawing primitives, bitmap decoding, text without
// anti-aliasing, and painting a surface into a window.
#include <cstring>
#include <set>

#include "platform/ui/ui_test_util.h"

using namespace vxtest;

namespace {

class SurfaceTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    s = vx_surface_create(256, 256);
    ASSERT_NE(s, nullptr);
  }
  void TearDown() override {
    vx_surface_destroy(s);
    UiTest::TearDown();
  }
  int px(int x, int y) { return vx_surface_get_pixel(s, x, y); }
  vx_surface s = nullptr;
};

TEST_F(SurfaceTest, FillCopyAndStretchAreClipped) {
  EXPECT_EQ(vx_surface_create(0, 10), nullptr);
  vx_surface_fill(s, -10, -10, 20, 20, 254);
  EXPECT_EQ(px(9, 9), 254);
  EXPECT_EQ(px(10, 9), 0);
  vx_surface_fill(s, 250, 250, 100, 100, 7);  // past the edge: clipped
  EXPECT_EQ(px(255, 255), 7);
  EXPECT_EQ(px(-1, 0), -1);

  // A block copied one row down within the same surface (the title band restore).
  for (int x = 0; x < 8; ++x)
    for (int y = 0; y < 4; ++y) vx_surface_set_pixel(s, 100 + x, 100 + y, static_cast<uint8_t>(10 * y + x));
  vx_surface_copy(s, 100, 101, 8, 4, s, 100, 100);
  for (int x = 0; x < 8; ++x)
    for (int y = 0; y < 4; ++y) EXPECT_EQ(px(100 + x, 101 + y), 10 * y + x);
  vx_surface_copy(s, 250, 0, 20, 2, s, 100, 101);  // clipped at the right
  EXPECT_EQ(px(255, 0), 5);

  // The title-bar strip: 16 x 1 stretched over a 100 x 18 bar, nearest pixel.
  for (int x = 0; x < 16; ++x) vx_surface_set_pixel(s, 152 + x, 38, static_cast<uint8_t>(x + 1));
  vx_surface dst = vx_surface_create(100, 18);
  vx_surface_stretch(dst, 0, 0, 100, 18, s, 152, 38, 16, 1);
  for (int x = 0; x < 100; x += 7)
    for (int y : {0, 17}) EXPECT_EQ(vx_surface_get_pixel(dst, x, y), x * 16 / 100 + 1) << x;
  vx_surface_destroy(dst);
}

TEST_F(SurfaceTest, JoinedLinesLeaveTheEndPointsOfTheLastSegmentUndrawn) {
  // The raised frame of the main window: white up and right, black down and left.
  vx_surface_fill(s, 0, 0, 160, 96, 16);
  vx_surface_line(s, 0, 94, 0, 0, 255);
  vx_surface_line(s, 0, 0, 159, 0, 255);
  vx_surface_line(s, 159, 0, 159, 95, 0);
  vx_surface_line(s, 159, 95, 0, 95, 0);
  EXPECT_EQ(px(0, 94), 255);
  EXPECT_EQ(px(0, 0), 255);
  EXPECT_EQ(px(158, 0), 255);
  EXPECT_EQ(px(159, 0), 0);
  EXPECT_EQ(px(159, 95), 0);
  EXPECT_EQ(px(1, 95), 0);
  EXPECT_EQ(px(0, 95), 16);  // never drawn
  // A diagonal scope segment covers one pixel per column.
  vx_surface_fill(s, 160, 0, 64, 32, 0);
  vx_surface_line(s, 160, 0, 162, 31, 255);
  int lit = 0;
  for (int y = 0; y < 32; ++y)
    for (int x = 160; x < 163; ++x) lit += px(x, y) == 255;
  EXPECT_EQ(lit, 31);
}

// An 8-bit bitmap file: 14-byte file header, 40-byte info header, colours, rows
// bottom-up padded to 4 bytes.
std::vector<uint8_t> bmp8(int w, int h, int bits = 8, int colors = 256) {
  int stride = (w + 3) & ~3;
  int table = colors * 4;
  std::vector<uint8_t> b(54 + table + stride * h, 0);
  auto put32 = [&](size_t at, uint32_t v) { memcpy(&b[at], &v, 4); };
  b[0] = 'B';
  b[1] = 'M';
  put32(2, static_cast<uint32_t>(b.size()));
  put32(10, 54 + table);
  put32(14, 40);
  put32(18, w);
  put32(22, h);
  b[26] = 1;
  b[28] = static_cast<uint8_t>(bits);
  put32(46, colors == 256 ? 0 : colors);
  for (int i = 0; i < colors; ++i) {
    b[54 + i * 4 + 0] = static_cast<uint8_t>(i);        // blue
    b[54 + i * 4 + 1] = static_cast<uint8_t>(255 - i);  // green
    b[54 + i * 4 + 2] = static_cast<uint8_t>(i / 2);    // red
  }
  for (int y = 0; y < h; ++y)  // file row y holds image row h - 1 - y
    for (int x = 0; x < w; ++x) b[54 + table + y * stride + x] = static_cast<uint8_t>(16 * (h - 1 - y) + x);
  return b;
}

TEST_F(SurfaceTest, BitmapsDecodeTopDownWithTheirColoursAndOthersAreRefused) {
  auto b = bmp8(5, 3);
  vx_surface bm = vx_surface_from_bmp(b.data(), b.size());
  ASSERT_NE(bm, nullptr);
  EXPECT_EQ(vx_surface_width(bm), 5);
  EXPECT_EQ(vx_surface_height(bm), 3);
  EXPECT_EQ(vx_surface_get_pixel(bm, 0, 0), 0);
  EXPECT_EQ(vx_surface_get_pixel(bm, 4, 2), 36);
  EXPECT_EQ(vx_surface_colors(bm)[200], VX_RGB(100, 55, 200));
  vx_surface_destroy(bm);

  vx_register_resource(VX_RES_BITMAP, "SKIN", b.data(), b.size());
  bm = vx_load_bitmap("SKIN");
  ASSERT_NE(bm, nullptr);
  vx_surface_destroy(bm);
  EXPECT_EQ(vx_load_bitmap("NOPE"), nullptr);

  auto deep = bmp8(5, 3, 24, 0);
  auto cut = b;
  cut.resize(cut.size() - 3);
  auto bad_table = bmp8(5, 3, 8, 16);
  uint32_t huge = 1000;
  memcpy(&bad_table[46], &huge, 4);  // more colours than 256: read as 256, past the data
  auto bad_magic = b;
  bad_magic[0] = 'X';
  for (auto* v : {&deep, &cut, &bad_magic}) EXPECT_EQ(vx_surface_from_bmp(v->data(), v->size()), nullptr);
  vx_surface small = vx_surface_from_bmp(bad_table.data(), bad_table.size());
  EXPECT_TRUE(small == nullptr || vx_surface_width(small) == 5);
  vx_surface_destroy(small);
  EXPECT_EQ(vx_surface_from_bmp(b.data(), 20), nullptr);
  EXPECT_EQ(vx_surface_from_bmp(nullptr, 0), nullptr);
}

TEST_F(SurfaceTest, TextHasJapaneseGlyphsAndNoAntialiasing) {
  EXPECT_NE(std::string(vx_font_face(nullptr)).find("IPA"), std::string::npos) << vx_font_face(nullptr);
  vx_font f = vx_create_font(nullptr, 16, 400);
  ASSERT_NE(f, nullptr);
  int32_t w1, h1, w2;
  vx_text_extent(f, "日", &w1, &h1);
  vx_text_extent(f, "日本語のタイトル", &w2, nullptr);
  EXPECT_GT(w1, 4);
  EXPECT_GT(w2, 6 * w1);
  EXPECT_LE(h1, 16);

  auto glyph = [&](const char* t) {
    vx_surface_fill(s, 0, 144, 256, 24, 3);
    vx_surface_text(s, f, 0, 148, t, 0);
    std::vector<uint8_t> out;
    std::set<int> values;
    for (int y = 144; y < 168; ++y)
      for (int x = 0; x < 24; ++x) {
        out.push_back(static_cast<uint8_t>(px(x, y)));
        values.insert(px(x, y));
      }
    EXPECT_EQ(values, (std::set<int>{0, 3}));  // only the text index and the untouched background
    return out;
  };
  auto a = glyph("日");
  auto b = glyph("本");
  EXPECT_NE(a, b);  // real glyphs, not one replacement box
  EXPECT_GT(std::count(a.begin(), a.end(), 0), 20);
  vx_delete_font(f);
}

vx_surface g_paint_src = nullptr;
intptr_t painter_proc(vx_hwnd h, uint32_t msg, uintptr_t wp, intptr_t lp) {
  if (msg == WM_ERASEBKGND) return 1;
  if (msg == WM_PAINT) {
    VxPaint ps;
    vx_dc dc = vx_begin_paint(h, &ps);
    vx_dc_draw_surface(dc, 0, 0, 160, 96, g_paint_src, 0, 0);
    vx_dc_stretch_surface(dc, 0, 90, 160, 6, g_paint_src, 200, 0, 16, 1);
    vx_dc_set_text_color(dc, VX_RGB(216, 216, 216));
    vx_dc_set_bk_mode(dc, VX_TRANSPARENT);
    vx_dc_text_out(dc, 18, 1, "-Playlist");
    vx_end_paint(h, &ps);
    return 0;
  }
  return vx_def_window_proc(h, msg, wp, lp);
}

TEST_F(SurfaceTest, SurfacePaintsIntoAWindowThroughItsColourTable) {
  VxClass c{"Painter", painter_proc, 0, VX_BG_NONE, nullptr, nullptr, nullptr};
  vx_register_class(&c);
  uint32_t* colors = vx_surface_colors(s);
  colors[16] = VX_RGB(216, 216, 216);
  colors[63] = VX_RGB(122, 122, 122);
  colors[254] = VX_RGB(255, 240, 240);
  colors[9] = VX_RGB(0, 0, 255);
  vx_surface_fill(s, 0, 0, 160, 48, 16);
  vx_surface_fill(s, 0, 48, 160, 48, 63);
  vx_surface_fill(s, 200, 0, 16, 1, 9);
  g_paint_src = s;
  vx_hwnd w = vx_create_window(0, "Painter", "", WS_POPUP | WS_VISIBLE, 0, 0, 160, 96, nullptr, 0, nullptr);
  std::vector<uint32_t> img(160 * 96);
  int32_t iw, ih;
  ASSERT_EQ(vx_test_grab_rgb(w, img.data(), static_cast<int32_t>(img.size()), &iw, &ih), 160 * 96);
  EXPECT_EQ(img[30 * 160 + 100], VX_RGB(216, 216, 216));
  EXPECT_EQ(img[60 * 160 + 100], VX_RGB(122, 122, 122));
  EXPECT_EQ(img[93 * 160 + 5], VX_RGB(0, 0, 255));
  // The title text is drawn in its colour, leaving the rest as it was.
  int text = 0;
  for (int y = 0; y < 18; ++y)
    for (int x = 18; x < 100; ++x) text += img[y * 160 + x] != VX_RGB(216, 216, 216);
  EXPECT_EQ(text, 0);  // same colour as the band: nothing else painted there
  colors[16] = VX_RGB(0, 0, 0);
  vx_invalidate_rect(w, nullptr, 0);
  vx_test_grab_rgb(w, img.data(), static_cast<int32_t>(img.size()), &iw, &ih);
  int lit = 0;
  for (int y = 0; y < 18; ++y)
    for (int x = 18; x < 100; ++x) lit += img[y * 160 + x] == VX_RGB(216, 216, 216);
  EXPECT_GT(lit, 20);
  std::string png = ::testing::TempDir() + "/vxui_grab.png";
  EXPECT_EQ(vx_test_grab_png(w, png.c_str()), 1);
  vx_destroy_window(w);
}

TEST_F(SurfaceTest, IconPixelsTakeTheNearestTableColour) {
  // A 24-bit 2 x 1 bitmap image as icon bytes: red then green.
  std::vector<uint8_t> b(54 + 8, 0);
  auto put32 = [&](size_t at, uint32_t v) { memcpy(&b[at], &v, 4); };
  b[0] = 'B';
  b[1] = 'M';
  put32(2, static_cast<uint32_t>(b.size()));
  put32(10, 54);
  put32(14, 40);
  put32(18, 2);
  put32(22, 1);
  b[26] = 1;
  b[28] = 24;
  const uint8_t row[] = {0, 0, 250, 0, 240, 10, 0, 0};  // BGR red, BGR green, padding
  memcpy(&b[54], row, 8);
  vx_icon icon = vx_icon_from_bytes(b.data(), b.size());
  ASSERT_NE(icon, nullptr);
  uint32_t* colors = vx_surface_colors(s);
  colors[5] = VX_RGB(255, 0, 0);
  colors[9] = VX_RGB(0, 255, 0);
  vx_surface_fill(s, 0, 0, 256, 256, 1);
  colors[1] = VX_RGB(128, 128, 128);
  EXPECT_EQ(vx_surface_draw_icon(s, 160, 80, icon), 1);
  EXPECT_EQ(px(160, 80), 5);
  EXPECT_EQ(px(161, 80), 9);
  EXPECT_EQ(px(162, 80), 1);
  vx_destroy_icon(icon);
}

}  // namespace
