/*
 * Draws the player's main window as palette indices in one square image, whose top-left corner is
 * the window and whose remaining areas hold sprites, saved background and scratch drawings.
 * build() must run first: it places the sprites and the background that the other methods copy
 * from. Most changing parts are composed in a scratch area and then copied into the window in one
 * step. Scope frames wait in a ring until update() picks one by playback position, and the same
 * call moves a long title along. After build(), changes to the window area are made under
 * window_lock_, which copy_window() also takes to read a complete picture.
 */
#include "ui/display.h"

#include <algorithm>
#include <cstring>

namespace vx::ui {
namespace {

// Palette indices the drawing relies on.
constexpr uint8_t kBlack = 0, kGradientTop = 16, kDigitColour = 246, kFill = 254, kWhite = 255;
// build() moves the sheet to row kSpriteY, so a sprite at sheet row sy is found at image row 100 +
// sy.
constexpr int kSheetW = 168, kSheetH = 40, kSpriteY = 100;

// The 6 x 7 digit font, one byte per row, bit 7 leftmost.
constexpr uint8_t kDigits[10][7] = {
    {0x38, 0x44, 0x44, 0x44, 0x44, 0x44, 0x38}, {0x18, 0x28, 0x08, 0x08, 0x08, 0x08, 0x08},
    {0x38, 0x44, 0x04, 0x08, 0x10, 0x20, 0x7C}, {0x78, 0x04, 0x04, 0x38, 0x04, 0x04, 0x78},
    {0x08, 0x18, 0x28, 0x28, 0x48, 0x7C, 0x08}, {0x7C, 0x40, 0x40, 0x38, 0x04, 0x04, 0x78},
    {0x3C, 0x40, 0x40, 0x78, 0x44, 0x44, 0x38}, {0x7C, 0x44, 0x04, 0x08, 0x08, 0x10, 0x10},
    {0x38, 0x44, 0x44, 0x38, 0x44, 0x44, 0x38}, {0x38, 0x44, 0x44, 0x3C, 0x04, 0x04, 0x04},
};

// The 5 x 5 label font for P, O, W, E, R and where "POWER" stands.
constexpr uint8_t kLabel[5][5] = {
    {0xC0, 0xA0, 0xC0, 0x80, 0x80}, {0x40, 0xA0, 0xA0, 0xA0, 0x40}, {0x88, 0xA8, 0xA8, 0xA8, 0x50},
    {0xE0, 0x80, 0xE0, 0x80, 0xE0}, {0xC0, 0xA0, 0xC0, 0xA0, 0xA0},
};
constexpr int kLabelX[5] = {7, 11, 15, 21, 25};
constexpr int kLabelY = 86;

// Buttons: window position, size, sheet position of the normal image (the
// pressed one lies directly below).
struct Button { int x, y, w, h, sx, sy; };
// The order is the index that draw_button() takes. A pressed image starts h rows further down:
// play is read from image row 100 when normal and from row 120 when pressed.
constexpr Button kButtons[9] = {
    {9, 69, 16, 16, 120, 0},   // power
    {60, 69, 20, 20, 0, 0},    // play
    {84, 69, 20, 20, 20, 0},   // pause
    {108, 69, 20, 20, 40, 0},  // stop
    {108, 46, 20, 20, 80, 0},  // back
    {132, 46, 20, 20, 100, 0}, // next
    {132, 69, 20, 20, 60, 0},  // open
    {86, 46, 16, 9, 152, 0},   // playlist
    {86, 57, 16, 9, 152, 18},  // minimise
};
constexpr int kKnobSX = 146, kKnobSY = 32, kKnobW = 6, kKnobH = 4;
constexpr int kCloseSX = 136, kCloseSY = 0;                 // pressed image 16 rows below
constexpr int kStripSX = 152, kStripActiveSY = 38, kStripInactiveSY = 39;
constexpr int kIconX = 160, kIconY = 80, kIconSize = 16;
constexpr int kIndicatorSX = 120, kIndicatorSY = 35, kIndicatorW = 11, kIndicatorH = 5;

// Assembles little-endian values byte by byte, so the position in the file needs no alignment. The
// cast keeps the top byte from being shifted into a sign bit.
uint32_t get32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24); }
uint16_t get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

}  // namespace

// Accepts only uncompressed 8-bit bitmaps and returns the pixels top row first without row
// padding. All checks come before the first write, so a false return leaves the outputs untouched.
bool decode_bmp8(const uint8_t* d, size_t size, int* width, int* height, std::vector<uint8_t>* pixels,
                 std::array<Rgb, 256>* colours) {
  if (!d || size < 54 || d[0] != 'B' || d[1] != 'M') return false;
  const uint32_t offset = get32(d + 10), header = get32(d + 14);
  const int32_t w = static_cast<int32_t>(get32(d + 18)), h_raw = static_cast<int32_t>(get32(d + 22));
  if (header < 40 || get16(d + 26) != 1 || get16(d + 28) != 8 || get32(d + 30) != 0) return false;
  // The limits keep the size products below small, and they also rule out the one negative height
  // that could not be negated.
  if (w <= 0 || w > 4096 || h_raw == 0 || h_raw < -4096 || h_raw > 4096) return false;
  const int h = h_raw < 0 ? -h_raw : h_raw;
  // In this format a count of 0 stands for the full 256 entries; larger counts are cut to what the
  // colour array holds.
  uint32_t used = get32(d + 46);
  if (used == 0 || used > 256) used = 256;
  const size_t table = 14 + static_cast<size_t>(header);
  // Stored rows are padded to a multiple of four bytes, so a width of 5 takes 8 bytes.
  const size_t stride = (static_cast<size_t>(w) + 3) & ~size_t{3};
  // The offset is compared with the size first, so that size - offset cannot wrap around in the
  // last test.
  if (table + used * 4 > size || offset > size || stride * static_cast<size_t>(h) > size - offset) return false;
  colours->fill(Rgb{0, 0, 0});
  // File entries are stored as blue, green, red and a spare byte, hence the reversed order.
  for (uint32_t i = 0; i < used; ++i) (*colours)[i] = Rgb{d[table + 4 * i + 2], d[table + 4 * i + 1], d[table + 4 * i]};
  pixels->assign(static_cast<size_t>(w) * h, 0);
  for (int y = 0; y < h; ++y) {
    int src_row = h_raw > 0 ? h - 1 - y : y;  // positive height: bottom-up rows
    std::memcpy(pixels->data() + static_cast<size_t>(y) * w, d + offset + stride * src_row, static_cast<size_t>(w));
  }
  *width = w;
  *height = h;
  return true;
}

void Display::set(int x, int y, uint8_t c) {
  if (x >= 0 && y >= 0 && x < kSize && y < kSize) px_[static_cast<size_t>(y * kSize + x)] = c;
}

void Display::fill(int x, int y, int w, int h, uint8_t c) {
  for (int j = std::max(0, y); j < std::min(kSize, y + h); ++j)
    for (int i = std::max(0, x); i < std::min(kSize, x + w); ++i) px_[static_cast<size_t>(j * kSize + i)] = c;
}

// Clips against the image at both source and destination. Rows are copied from top to bottom, so
// moving a block down onto itself would read rows that were already overwritten.
void Display::copy(int sx, int sy, int w, int h, int dx, int dy) {
  // Rows never overlap in the uses here except within one band; memmove keeps them safe.
  for (int j = 0; j < h; ++j) {
    int ys = sy + j, yd = dy + j;
    if (ys < 0 || yd < 0 || ys >= kSize || yd >= kSize) continue;
    // x0 and x1 bound the columns that lie inside the image on both sides. With sx = -3 and dx = 2
    // the copy starts at offset 3.
    int x0 = std::max({0, -sx + 0, -dx + 0}), x1 = std::min({w, kSize - sx, kSize - dx});
    if (x1 <= x0) continue;
    std::memmove(&px_[static_cast<size_t>(yd * kSize + dx + x0)], &px_[static_cast<size_t>(ys * kSize + sx + x0)],
                 static_cast<size_t>(x1 - x0));
  }
}

void Display::line(int x0, int y0, int x1, int y1, uint8_t c) {
  // Bresenham, the end point left out (as a pen moving to a point draws).
  int dx = std::abs(x1 - x0), sx = x0 < x1 ? 1 : -1;
  int dy = -std::abs(y1 - y0), sy = y0 < y1 ? 1 : -1;
  int err = dx + dy;
  // From (0, 0) to (4, 2) this sets (0, 0), (1, 1), (2, 1) and (3, 2). Equal end points draw
  // nothing.
  while (x0 != x1 || y0 != y1) {
    set(x0, y0, c);
    int e2 = 2 * err;
    if (e2 >= dy) { err += dy; x0 += sx; }
    if (e2 <= dx) { err += dx; y0 += sy; }
  }
}

// Paints the whole cell, black where the glyph is empty, so a new digit erases the old one. The
// value indexes the font directly and must be 0 to 9.
void Display::digit(int x, int y, int d, uint8_t colour) {
  for (int row = 0; row < 7; ++row)
    for (int col = 0; col < 6; ++col) set(x + col, y + row, (kDigits[d][row] & (0x80 >> col)) ? colour : kBlack);
}

void Display::label() {
  const int letters[5] = {0, 1, 2, 3, 4};  // P O W E R
  for (int i = 0; i < 5; ++i)
    for (int row = 0; row < 5; ++row)
      for (int col = 0; col < 8; ++col)
        if (kLabel[letters[i]][row] & (0x80 >> col)) set(kLabelX[i] + col, kLabelY + row, kBlack);
}

// Returns whether the sheet was usable. The drawing is completed either way, and an unusable icon
// does not change the result.
bool Display::build(const uint8_t* sheet_bmp, size_t sheet_size, const uint8_t* icon_bmp, size_t icon_size,
                    TextDrawer* text) {
  // Runs before any other thread draws: no lock needed until reset().
  text_ = text;
  // Any value other than 0 makes set_knob() do nothing, so the knob stays away until
  // set_seek_state(0) is called.
  seek_state_ = -1;
  palette_.fill(Rgb{0, 0, 0});
  palette_[kWhite] = Rgb{255, 255, 255};
  px_.fill(kFill);

  int w = 0, h = 0;
  std::vector<uint8_t> sheet;
  std::array<Rgb, 256> colours;
  const bool loaded = decode_bmp8(sheet_bmp, sheet_size, &w, &h, &sheet, &colours) && w == kSheetW && h == kSheetH;
  if (loaded) {
    palette_ = colours;
    for (int y = 0; y < kSheetH; ++y) std::memcpy(&px_[static_cast<size_t>(y * kSize)], &sheet[static_cast<size_t>(y * kSheetW)], kSheetW);
  }
  // The sheet was first laid over the top-left corner, which the background is about to cover, so
  // it is moved to its lasting place now.
  copy(0, 0, kSheetW, kSheetH, 0, kSpriteY);

  std::vector<uint8_t> icon;
  std::array<Rgb, 256> icon_colours;
  // Only the icon's indices are kept. Its own colours are dropped, so it appears in the sheet's
  // palette.
  if (decode_bmp8(icon_bmp, icon_size, &w, &h, &icon, &icon_colours) && w == 16 && h == 16)
    for (int y = 0; y < 16; ++y) std::memcpy(&px_[static_cast<size_t>((80 + y) * kSize + 160)], &icon[static_cast<size_t>(y * 16)], 16);

  // Background: indices 16..63 from the top, each two rows high.
  for (int y = 0; y < kWindowH; ++y) fill(0, y, kWindowW, 1, static_cast<uint8_t>(kGradientTop + y / 2));
  // Saves rows 4 to 27 of the bare gradient before the frame and buttons are drawn over it. Two
  // copies side by side make the title strip at row 144, and the copy at row 168 stays clean for
  // set_title() to restore from.
  copy(0, 4, 128, 24, 0, 144);
  copy(0, 4, 128, 24, 128, 144);
  copy(0, 144, kSize, 24, 0, 168);

  // Raised frame: white along the left and top, black along the right and bottom.
  line(0, 94, 0, 0, kWhite);
  // line() leaves out its end point, so the corner (0, 0) missed by the previous stroke is drawn
  // here, and (159, 0) is left to the black stroke that follows.
  line(0, 0, 159, 0, kWhite);
  line(159, 0, 159, 95, kBlack);
  line(159, 95, 0, 95, kBlack);
  fill(160, 32, 40, 12, kBlack);
  // This slash in the time scratch lies left of the digit cells, so compose_time() never erases
  // it.
  line(160, 41, 162, 32, kWhite);
  fill(21, 62, 55, 4, kBlack);
  label();
  for (int i = 0; i < 9; ++i) {
    const Button& b = kButtons[i];
    copy(b.sx, b.sy + kSpriteY, b.w, b.h, b.x, b.y);
  }
  reset();
  return loaded;
}

void Display::draw_button(int index, bool pressed) {
  if (index < 0 || index > 8) return;
  const Button& b = kButtons[index];
  std::lock_guard<std::mutex> lock(window_lock_);
  copy(b.sx, b.sy + kSpriteY + (pressed ? b.h : 0), b.w, b.h, b.x, b.y);
}

void Display::reset() {
  written_ = read_ = 0;
  indicator_ = false;
  for (auto& f : ring_) f = Frame{};
  {
    std::lock_guard<std::mutex> lock(window_lock_);
    // This clears down to row 79 and so stops just above the icon, which starts at row 80.
    fill(160, 48, 64, 32, kBlack);
    fill(12, 32, 64, 28, kBlack);
    fill(81, 32, 71, 12, kBlack);
    fill(21, 62, 55, 4, kBlack);
  }
  invalidate_window();
}

void Display::set_title(const char* text) {
  if (!text) text = "";
  std::lock_guard<std::mutex> lock(window_lock_);
  copy(0, 168, kSize, 24, 0, 144);
  const int width = text_ ? text_->width(text) : 0;
  scroll_ = Scroll{};
  int x;
  if (width <= 156) {
    // The strip is shown two pixels in from the window's left edge, so a title 100 pixels wide
    // starts at 29 here and at 31 in the window.
    x = (158 - width) / 2;
  } else {
    x = 0;
    // The limit is how far the strip may shift: 44 for a title of 200 pixels. Longer titles stop
    // at 98, because 98 + 156 = 254 still lies within the strip.
    scroll_ = Scroll{true, 0, 2, 0, std::min(width - 156, 98), width};
  }
  if (text_) text_->draw(px_.data(), kSize, 0, 144, kSize, 24, x, 148, text, kBlack);
  copy(0, 144, 156, 24, 2, 4);
}

// Writes minutes and seconds into the scratch area, so 125 gives 02:05. The caller must hold
// window_lock_ and keep t below 6000, or the tens of minutes would run past the digit font.
void Display::compose_time(uint32_t t) {
  const uint32_t m = t / 60, s = t % 60;
  digit(165, 34, static_cast<int>(m / 10), kWhite);
  digit(172, 34, static_cast<int>(m % 10), kWhite);
  digit(181, 34, static_cast<int>(s / 10), kWhite);
  digit(188, 34, static_cast<int>(s % 10), kWhite);
  set(179, 36, kWhite);
  set(179, 38, kWhite);
}

void Display::set_total_time(uint32_t seconds) {
  std::lock_guard<std::mutex> lock(window_lock_);
  if (seconds >= 6000) seconds = 5999;  // 99:59
  if (seconds < 1) {
    fill(118, 32, 32, 11, kBlack);
    return;
  }
  compose_time(seconds);
  copy(160, 32, 36, 11, 115, 32);  // the scratch's slash precedes the total
}

void Display::set_current_time(uint32_t seconds) {
  {
    std::lock_guard<std::mutex> lock(window_lock_);
    // Unlike the total, which stops at 99:59, a current time from 6000 seconds on shows as 00:00.
    // The copy starts at column 164 to leave the slash out.
    compose_time(seconds >= 6000 ? 0 : seconds);
    copy(164, 32, 32, 11, 82, 32);
  }
  if (invalidate) invalidate(Rect{81, 32, 112, 42});
}

// Draws only into scratch; the number reaches the window when update() next draws a frame. 42
// leaves two blank places, while 1005 keeps its inner zeros.
void Display::set_number(uint32_t value) {
  if (value > 9999) value = 9999;
  fill(160, 44, 28, 10, kBlack);
  const int digits[4] = {static_cast<int>(value / 1000), static_cast<int>(value / 100 % 10),
                         static_cast<int>(value / 10 % 10), static_cast<int>(value % 10)};
  const int xs[4] = {160, 167, 174, 181};
  bool leading = true;
  for (int i = 0; i < 4; ++i) {
    if (leading && digits[i] == 0) continue;  // leading zeros stay blank; 0 shows nothing
    leading = false;
    digit(xs[i], 46, digits[i], kDigitColour);
  }
}

// written_ and read_ count frames and are reduced to a slot only on access, so their difference is
// the number waiting. Values are capped at 31 to fit the 32-row scratch, and stamps should rise,
// since update() stops at the first later one.
void Display::push_scope(const uint8_t values[32], uint64_t stamp) {
  Frame& f = ring_[written_ % ring_.size()];
  for (int i = 0; i < 32; ++i) f.values[static_cast<size_t>(i)] = values[i] > 31 ? 31 : values[i];
  f.stamp = stamp;
  ++written_;
}

void Display::push_scope_none() { written_ = read_ = 0; }

void Display::update(uint64_t position) {
  // Without a new frame nothing is drawn, so a long title does not scroll either.
  if (written_ == read_) return;
  // Frames older than the ring holds were overwritten; start at the oldest kept.
  if (written_ - read_ > ring_.size()) read_ = written_ - ring_.size();
  // Takes the newest waiting frame that is due and skips those before it: with stamps 10, 20 and
  // 30 at position 25 it draws the second. The oldest waiting frame is used whatever its stamp.
  uint64_t pick = read_;
  while (pick + 1 < written_ && ring_[(pick + 1) % ring_.size()].stamp <= position) ++pick;
  read_ = pick + 1;
  Frame& frame = ring_[pick % ring_.size()];

  std::lock_guard<std::mutex> lock(window_lock_);
  if (scroll_.on) {
    // The counter holds the title still until the 60th call. It then stays at 60, so each call
    // moves the title two pixels until an end resets the counter and turns the direction.
    if (scroll_.counter < 60) ++scroll_.counter;
    if (scroll_.counter >= 60) {
      scroll_.position += scroll_.step;
      if (scroll_.step > 0 && scroll_.position >= scroll_.limit) {
        scroll_.position = scroll_.limit;
        scroll_.counter = 0;
        scroll_.step = -2;
      } else if (scroll_.step < 0 && scroll_.position < 0) {
        scroll_.position = 0;
        scroll_.counter = 0;
        scroll_.step = 2;
      }
    }
    copy(scroll_.position, 144, 156, 24, 2, 4);
  }
  fill(160, 0, 64, 32, kBlack);
  // The number and the indicator go in before the trace, so the trace runs over them.
  copy(160, 44, 28, 10, 196, 20);
  if (indicator_.load(std::memory_order_relaxed))
    copy(kIndicatorSX, kIndicatorSY + kSpriteY, kIndicatorW, kIndicatorH, 162, 23);
  int px = 160, py = frame.values[0];
  for (int k = 0; k <= 30; ++k) {
    // The 32 values stand two pixels apart, from x = 160 to x = 222. Row 0 is the top, so larger
    // values lie lower.
    int nx = 162 + 2 * k, ny = frame.values[static_cast<size_t>(k + 1)];
    line(px, py, nx, ny, kWhite);
    px = nx;
    py = ny;
  }
  frame.values.fill(0);
  copy(160, 2, 64, 28, 12, 32);
  // A scrolling title has changed outside the scope pane, so the whole window is repainted;
  // otherwise the pane is enough.
  if (invalidate) invalidate(scroll_.on ? Rect{0, 0, kWindowW, kWindowH} : Rect{12, 32, 76, 60});
}

// Handing back the knob position lets a caller that ends a drag learn where the knob was left.
int Display::set_seek_state(int state) {
  seek_state_.store(state, std::memory_order_relaxed);
  return knob_.load(std::memory_order_relaxed);
}

void Display::draw_knob(int position) {
  position = std::clamp(position, 0, kKnobMax);
  knob_.store(position, std::memory_order_relaxed);
  std::lock_guard<std::mutex> lock(window_lock_);
  fill(21, 62, 55, 4, kBlack);
  copy(kKnobSX, kKnobSY + kSpriteY, kKnobW, kKnobH, 21 + position, 62);
}

// Position updates are ignored while a seek state is set, so they cannot pull the knob away during
// a drag. drag_knob() calls draw_knob() directly and is not held back by this.
void Display::set_knob(int position) {
  if (seek_state_.load(std::memory_order_relaxed) != 0) return;
  draw_knob(position);
  invalidate_window();
}

// The slider channel starts at x = 21. A pointer at 10 gives -11, which draw_knob() raises to 0.
void Display::drag_knob(int pointer_x) { draw_knob(pointer_x - 21); }

// Needs no lock, because it reads only the sprite and icon areas, which stay unchanged once
// build() has finished. The buffer must hold width * height bytes.
void Display::paint_title_bar(uint8_t* out, int width, int height, bool active) const {
  if (!out || width <= 0 || height <= 0) return;
  // The strip is one row: each bar column takes the strip pixel nearest to it.
  const uint8_t* strip = &px_[static_cast<size_t>((kSpriteY + (active ? kStripActiveSY : kStripInactiveSY)) * kSize + kStripSX)];
  // Spreads 16 strip pixels over the bar: at a width of 160, column 10 takes pixel 1 and column
  // 159 takes pixel 15.
  for (int x = 0; x < width; ++x) out[x] = strip[static_cast<size_t>(x) * 16 / static_cast<size_t>(width)];
  for (int y = 1; y < height; ++y) std::memcpy(out + static_cast<size_t>(y) * width, out, static_cast<size_t>(width));
  for (int y = 0; y < kIconSize && 1 + y < height; ++y)
    for (int x = 0; x < kIconSize && 2 + x < width; ++x)
      out[static_cast<size_t>(1 + y) * width + 2 + x] = px_[static_cast<size_t>((kIconY + y) * kSize + kIconX + x)];
}

void Display::paint_close_button(uint8_t out[kCloseSize * kCloseSize], bool pressed) const {
  const int sy = kSpriteY + kCloseSY + (pressed ? kCloseSize : 0);
  for (int y = 0; y < kCloseSize; ++y)
    std::memcpy(out + y * kCloseSize, &px_[static_cast<size_t>((sy + y) * kSize + kCloseSX)], kCloseSize);
}

// Holding the lock for the whole copy keeps a half-drawn change out of the result. The output rows
// are packed at kWindowW, while the image rows are kSize apart.
void Display::copy_window(uint8_t out[kWindowW * kWindowH]) const {
  std::lock_guard<std::mutex> lock(window_lock_);
  for (int y = 0; y < kWindowH; ++y) std::memcpy(out + y * kWindowW, &px_[static_cast<size_t>(y * kSize)], kWindowW);
}

}  // namespace vx::ui
