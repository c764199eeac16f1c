/*
 * Drives Display through its public calls and reads the result back pixel by pixel from the 256 x
 * 256 surface. The fixture builds a display from the real skin and icon, substitutes a text drawer
 * of fixed width and collects the rectangles passed to invalidate. Digits are recognised by
 * comparing surface blocks with a glyph table, so the time and number tests check what is shown
 * and not what was stored. The golden tests at the end compare the whole window image with stored
 * PNG files.
 */
#include "ui/display.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "resources/resources.h"

namespace {
using vx::ui::Display;
using vx::ui::Rect;

// Every character is 10 pixels wide; drawing sets one pixel at the text origin
// so tests can see where the text starts.
class FixedText : public vx::ui::TextDrawer {
 public:
  int width(const char* text) override { return 10 * static_cast<int>(std::strlen(text)); }
  // The origin is recorded even when the clip rectangle rejects the pixel, so a placement can be
  // checked for text that starts outside its band.
  void draw(uint8_t* px, int stride, int cx, int cy, int cw, int ch, int x, int y, const char* text,
            uint8_t colour) override {
    last_x = x;
    last_y = y;
    if (x >= cx && x < cx + cw && y >= cy && y < cy + ch) px[y * stride + x] = 7;
  }
  int last_x = -1, last_y = -1;
};

// A failed build in SetUp is fatal, so the test body does not run on a half-built display.
struct Fixture : ::testing::Test {
  void SetUp() override {
    ASSERT_TRUE(d.build(vx_skin_bmp, vx_skin_bmp_size, vx_icon_small_bmp, vx_icon_small_bmp_size, &text));
    // Hooked up after build, so the list holds rectangles from later calls alone. Tests clear it
    // before the step they measure.
    d.invalidate = [this](const Rect& r) { invalidated.push_back(r); };
  }
  // Reads a 6x7 digit block of the surface back as a digit, -1 if blank, -2 if unknown.
  int read_digit(int x, int y, uint8_t colour) {
    static const uint8_t rows[10][7] = {
        {0x38, 0x44, 0x44, 0x44, 0x44, 0x44, 0x38}, {0x18, 0x28, 0x08, 0x08, 0x08, 0x08, 0x08},
        {0x38, 0x44, 0x04, 0x08, 0x10, 0x20, 0x7C}, {0x78, 0x04, 0x04, 0x38, 0x04, 0x04, 0x78},
        {0x08, 0x18, 0x28, 0x28, 0x48, 0x7C, 0x08}, {0x7C, 0x40, 0x40, 0x38, 0x04, 0x04, 0x78},
        {0x3C, 0x40, 0x40, 0x78, 0x44, 0x44, 0x38}, {0x7C, 0x44, 0x04, 0x08, 0x08, 0x10, 0x10},
        {0x38, 0x44, 0x44, 0x38, 0x44, 0x44, 0x38}, {0x38, 0x44, 0x44, 0x3C, 0x04, 0x04, 0x04}};
    uint8_t got[7] = {};
    for (int r = 0; r < 7; ++r)
      for (int c = 0; c < 6; ++c) {
        uint8_t p = d.pixel(x + c, y + r);
        // The leftmost column goes to the top bit: column 0 sets 0x80 and column 5 sets 0x04, the
        // bit order of the table above. A pixel that is neither the asked colour nor 0 gives -2,
        // so a digit in the wrong colour does not pass.
        if (p == colour) got[r] |= static_cast<uint8_t>(0x80 >> c);
        else if (p != 0) return -2;
      }
    bool blank = true;
    for (uint8_t g : got) blank = blank && g == 0;
    if (blank) return -1;
    for (int k = 0; k < 10; ++k)
      if (!std::memcmp(got, rows[k], 7)) return k;
    return -2;
  }
  // "mm:ss" read from the window at the digit positions of a time copied to dx.
  std::string read_time(int dx) {
    // compose_time draws at x 165.. in the scratch; dx is where scratch x 160 lands.
    std::string s;
    // Offsets from scratch x 160: two minute digits at 5 and 12, two second digits at 21 and 28.
    // With dx 115 the first digit is read at x 120. The colon is inserted here and not read from
    // the surface.
    const int offs[4] = {5, 12, 21, 28};
    for (int i = 0; i < 4; ++i) {
      int v = read_digit(dx + offs[i], 34, 255);
      // Blank and unknown digits both become '?', so a failed comparison shows which position is
      // wrong.
      s += v >= 0 ? static_cast<char>('0' + v) : '?';
      if (i == 1) s += ':';
    }
    return s;
  }
  Display d;
  FixedText text;
  std::vector<Rect> invalidated;
};

TEST_F(Fixture, BuildLaysOutBackgroundFrameAndLabel) {
  EXPECT_EQ(d.palette()[246], (vx::ui::Rgb{166, 202, 240}));
  EXPECT_EQ(d.palette()[254], (vx::ui::Rgb{255, 240, 240}));
  EXPECT_EQ(d.palette()[16], (vx::ui::Rgb{216, 216, 216}));
  EXPECT_EQ(d.palette()[63], (vx::ui::Rgb{122, 122, 122}));
  EXPECT_EQ(d.pixel(0, 50), 255) << "white left edge";
  EXPECT_EQ(d.pixel(80, 0), 255) << "white top edge";
  EXPECT_EQ(d.pixel(159, 50), 0) << "black right edge";
  EXPECT_EQ(d.pixel(80, 95), 0) << "black bottom edge";
  // Row y has index 16 + y / 2: row 2 gives 17 and row 93 gives 62. The palette checks above cover
  // both ends of that range, 16 and 63.
  EXPECT_EQ(d.pixel(40, 2), 16 + 1) << "gradient: two rows per index";
  EXPECT_EQ(d.pixel(40, 93), 16 + 46);
  // "P" of POWER: top row C0 at x 7.
  EXPECT_EQ(d.pixel(7, 86), 0);
  EXPECT_EQ(d.pixel(8, 86), 0);
  EXPECT_NE(d.pixel(9, 86), 0);
  // The sprite copy holds the sheet at y + 100; the play button shows it.
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 20; ++x) ASSERT_EQ(d.pixel(60 + x, 69 + y), d.pixel(x, 100 + y));
}

TEST_F(Fixture, ButtonsPressedAndNormal) {
  // Sheet rows sit 100 lower on the surface, and the pressed sprite lies 9 rows below the normal
  // one, hence 109 here and 100 after the release.
  d.draw_button(7, true);
  for (int y = 0; y < 9; ++y)
    for (int x = 0; x < 16; ++x) ASSERT_EQ(d.pixel(86 + x, 46 + y), d.pixel(152 + x, 109 + y));
  d.draw_button(7, false);
  for (int y = 0; y < 9; ++y)
    for (int x = 0; x < 16; ++x) ASSERT_EQ(d.pixel(86 + x, 46 + y), d.pixel(152 + x, 100 + y));
  // The whole surface is compared, not just the window, so a stray write into the sprite copy or a
  // scratch area would show too.
  std::vector<uint8_t> before(d.pixels(), d.pixels() + 256 * 256);
  d.draw_button(9, true);
  d.draw_button(-1, true);
  EXPECT_TRUE(std::equal(before.begin(), before.end(), d.pixels())) << "other indexes are ignored";
}

TEST_F(Fixture, Times) {
  // Minutes do not carry into hours: 3725 s is 62 x 60 + 5. 6000 s would need 100 minutes and is
  // held at 99:59.
  struct Case { uint32_t total; const char* shown; } totals[] = {{3725, "62:05"}, {6000, "99:59"}, {59, "00:59"}};
  for (auto& c : totals) {
    d.set_total_time(c.total);
    EXPECT_EQ(read_time(115), c.shown) << c.total;
    EXPECT_EQ(d.pixel(115, 41), 255) << "the slash precedes the total";
  }
  d.set_total_time(0);
  for (int x = 118; x < 150; ++x) ASSERT_EQ(d.pixel(x, 36), 0) << "below 1 s blacks the total out";

  invalidated.clear();
  // The current time differs from the total here: 6000 s reads 00:00 instead of stopping at 99:59.
  d.set_current_time(6000);
  EXPECT_EQ(read_time(78), "00:00");  // scratch x 164 lands at 82
  ASSERT_EQ(invalidated.size(), 1u);
  EXPECT_EQ(invalidated[0], (Rect{81, 32, 112, 42}));
  d.set_current_time(754);
  EXPECT_EQ(read_time(78), "12:34");
}

TEST_F(Fixture, NumberDigits) {
  // Leading zeros are blank, so 128 has an empty first place and 0 shows no digit at all. 12345
  // does not fit four places and shows as 9999.
  struct Case { uint32_t value; int digits[4]; } cases[] = {
      {128, {-1, 1, 2, 8}}, {1000, {1, 0, 0, 0}}, {0, {-1, -1, -1, -1}}, {12345, {9, 9, 9, 9}}};
  for (auto& c : cases) {
    d.set_number(c.value);
    const int xs[4] = {160, 167, 174, 181};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(read_digit(xs[i], 46, 246), c.digits[i]) << c.value << " digit " << i;
  }
}

TEST_F(Fixture, TitlePlacementAndScroll) {
  d.set_title("0123456789");  // 100 pixels
  EXPECT_EQ(text.last_x, 29);
  EXPECT_EQ(text.last_y, 148);
  EXPECT_FALSE(d.scrolling());

  d.set_title(std::string(30, 'x').c_str());  // 300 pixels
  ASSERT_TRUE(d.scrolling());
  EXPECT_EQ(d.scroll_limit(), 98) << "the last 46 pixels are never shown";
  const uint8_t frame[32] = {};
  // Each tick supplies one frame stamped 0 and updates at position 0, so the update has a frame to
  // consume and the title advances by one count.
  auto tick = [&] { d.push_scope(frame, 0); d.update(0); };
  for (int i = 0; i < 59; ++i) tick();
  EXPECT_EQ(d.scroll_position(), 0) << "pauses 60 ticks first";
  tick();
  EXPECT_EQ(d.scroll_position(), 2);
  // The scroll moves 2 pixels a tick: 48 ticks from 2 reach the limit, 2 + 96 = 98. The next 59
  // ticks wait there and the 60th turns back to 96.
  for (int i = 0; i < 48; ++i) tick();
  EXPECT_EQ(d.scroll_position(), 98);
  for (int i = 0; i < 59; ++i) tick();
  EXPECT_EQ(d.scroll_position(), 98) << "pauses at the far end";
  tick();
  EXPECT_EQ(d.scroll_position(), 96);
  ASSERT_FALSE(invalidated.empty());
  EXPECT_EQ(invalidated.back(), (Rect{0, 0, 160, 96})) << "scrolling repaints the whole window";
}

TEST_F(Fixture, KnobClampsAndFollowsSeekState) {
  d.set_seek_state(-1);
  d.set_knob(10);
  EXPECT_EQ(d.knob(), 0) << "no seek bar: set knob does nothing";
  EXPECT_EQ(d.set_seek_state(0), 0);
  // 75 lies beyond kKnobMax and is held at 49.
  d.set_knob(75);
  EXPECT_EQ(d.knob(), 49);
  EXPECT_EQ(d.pixel(21 + 49, 62), d.pixel(146, 132)) << "knob sprite at 21 + 49";
  EXPECT_EQ(d.pixel(21, 62), 0) << "the rest of the track is black";
  // The track starts at x 21, so a pointer at 28 means position 7. A pointer at 0 would give -21
  // and is held at 0.
  d.drag_knob(21 + 7);
  EXPECT_EQ(d.knob(), 7);
  d.drag_knob(0);
  EXPECT_EQ(d.knob(), 0);
}

TEST_F(Fixture, ScopePicksNewestDueFrameAndConsumesAll) {
  invalidated.clear();
  for (int i = 0; i < 10; ++i) {
    uint8_t v[32];
    for (auto& x : v) x = static_cast<uint8_t>(i);
    d.push_scope(v, static_cast<uint64_t>(i) * 100);
  }
  // The stamps run from 0 to 900, so all ten frames are due at 5000. One update draws the last and
  // discards the others, which is why a single rectangle is expected.
  d.update(5000);
  // The newest frame has every value 9: a flat line at scratch row 9, shown at y 32 + 9 - 2.
  EXPECT_EQ(d.pixel(12 + 10, 32 + 9 - 2), 255);
  EXPECT_EQ(d.pixel(12 + 10, 32 + 8 - 2), 0);
  ASSERT_EQ(invalidated.size(), 1u);
  EXPECT_EQ(invalidated[0], (Rect{12, 32, 76, 60}));
  invalidated.clear();
  d.update(6000);
  EXPECT_TRUE(invalidated.empty()) << "all ten were consumed";
  // A frame stamped after the position still shows when it is the only one pending.
  uint8_t v[32] = {};
  // Neither stamp has been reached at position 0, so each update takes one frame from the ring,
  // unlike the ten due frames above that went in one call.
  d.push_scope(v, 100000);
  d.push_scope(v, 200000);
  d.update(0);
  EXPECT_EQ(invalidated.size(), 1u);
  d.update(0);
  EXPECT_EQ(invalidated.size(), 2u) << "the second stays pending until its turn";
}

TEST_F(Fixture, EffectIndicatorAndReset) {
  uint8_t v[32] = {};
  // This call just stores a flag. The sprite appears when the next scope frame is composed, so a
  // push and an update must follow.
  d.set_effect_indicator(true);
  d.push_scope(v, 0);
  d.update(0);
  // Scratch (2, 23) lands at window (14, 53), as the scope is copied to x 12 and y 32 from scratch
  // row 2 on.
  EXPECT_EQ(d.pixel(12 + 2, 32 + 23 - 2), d.pixel(120, 135)) << "DSP sprite in the scope";
  d.reset();
  d.push_scope(v, 0);
  d.update(0);
  for (int y = 21; y < 26; ++y)
    for (int x = 2; x < 13; ++x) ASSERT_NE(d.pixel(12 + x, 32 + y - 2), 11) << "indicator off after reset";
}

TEST(Display, MissingOrWrongSheetKeepsFillAndGradient) {
  Display d;
  EXPECT_FALSE(d.build(nullptr, 0, nullptr, 0, nullptr));
  EXPECT_EQ(d.pixel(60, 69), 254) << "no sheet: buttons show the fill colour";
  EXPECT_EQ(d.pixel(5, 62), 16 + 31) << "the gradient is drawn all the same";
  EXPECT_EQ(d.pixel(200, 200), 254);
  std::vector<uint8_t> bad(vx_skin_bmp, vx_skin_bmp + vx_skin_bmp_size);
  bad[28] = 24;  // claims 24 bits per pixel
  Display e;
  EXPECT_FALSE(e.build(bad.data(), bad.size(), nullptr, 0, nullptr));
  // With the bit depth restored, the truncation is the one defect left. 200 bytes cannot hold the
  // 168 x 40 = 6720 pixels.
  bad[28] = 8;
  bad.resize(200);  // truncated
  EXPECT_FALSE(e.build(bad.data(), bad.size(), nullptr, 0, nullptr));
}

}  // namespace

// Golden images of the window: idle, and one playing frame.  Set
// VX_UPDATE_GOLDEN=1 to write them anew after an intended change.
#include "testing/png.h"
#include <cstdlib>

namespace {

vxtest::IndexedImage window_image(const vx::ui::Display& d) {
  vxtest::IndexedImage im;
  im.width = Display::kWindowW;
  im.height = Display::kWindowH;
  im.pixels.resize(static_cast<size_t>(im.width * im.height));
  d.copy_window(im.pixels.data());
  for (int i = 0; i < 256; ++i) {
    auto c = d.palette()[static_cast<size_t>(i)];
    // Packs a colour as 0xRRGGBB, so {166, 202, 240} becomes 0xA6CAF0.
    im.palette[static_cast<size_t>(i)] = (uint32_t{c.r} << 16) | (c.g << 8) | c.b;
  }
  return im;
}

void expect_golden(const vxtest::IndexedImage& im, const std::string& name) {
  const std::string path = std::string(VX_SOURCE_DIR) + "/ui/testdata/" + name;
  // The presence of the variable is what counts, whatever its value. After writing, the file is
  // read back and compared as usual, which also checks the PNG round trip.
  if (std::getenv("VX_UPDATE_GOLDEN")) {
    ASSERT_TRUE(vxtest::write_png(path, im));
  }
  vxtest::IndexedImage golden;
  ASSERT_TRUE(vxtest::read_png(path, &golden)) << path;
  // The sizes must match before the loop below, which indexes the golden pixels by the size of the
  // new image.
  ASSERT_EQ(golden.width, im.width);
  ASSERT_EQ(golden.height, im.height);
  EXPECT_EQ(golden.palette, im.palette);
  // Differences are counted so that a changed image gives one failure and not one for each pixel.
  int differing = 0;
  for (size_t i = 0; i < im.pixels.size(); ++i) differing += golden.pixels[i] != im.pixels[i];
  EXPECT_EQ(differing, 0) << name << ": pixels differ from the golden image";
}

TEST(DisplayGolden, IdleAndPlaying) {
  Display d;
  // The fixed drawer marks a title with a single pixel, so the images do not depend on installed
  // fonts.
  FixedText text;
  ASSERT_TRUE(d.build(vx_skin_bmp, vx_skin_bmp_size, vx_icon_small_bmp, vx_icon_small_bmp_size, &text));
  expect_golden(window_image(d), "display_idle.png");

  d.set_title("Demo");
  d.set_total_time(225);
  d.set_current_time(83);
  d.set_number(128);
  // The seek state has to leave -1 first, or set_knob would be ignored.
  d.set_seek_state(0);
  d.set_knob(18);
  d.set_effect_indicator(true);
  uint8_t wave[32];
  // A triangle wave with a period of 8: the factor runs 0 1 2 3 4 3 2 1, giving values from 16 to
  // 28, inside the scope's range of 0..31.
  for (int i = 0; i < 32; ++i) wave[i] = static_cast<uint8_t>(16 + (i % 8 < 4 ? i % 8 : 8 - i % 8) * 3);
  d.push_scope(wave, 0);
  d.update(10);
  d.draw_button(1, true);
  expect_golden(window_image(d), "display_playing.png");
}

}  // namespace
