// The main window's display: one 256 x 256 8-bit surface holding the visible
// 160 x 96 window image, a copy of the skin sprite sheet, the title band and
// scratch areas where the time, the number and the oscilloscope are composed.
//
// Threads: the playback thread calls set_current_time, set_number,
// push_scope, set_effect_indicator, set_knob and update; the UI thread builds,
// draws buttons, sets titles and copies the window image out (copy_window).
// Writes into the window image and the copy-out share one short lock.
#pragma once
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

namespace vx::ui {

struct Rgb {
  uint8_t r, g, b;
  bool operator==(const Rgb&) const = default;
};

// Measures and draws text (in the display font, without anti-aliasing) into an
// 8-bit surface; implemented over the window system's text output.
class TextDrawer {
 public:
  virtual ~TextDrawer() = default;
  virtual int width(const char* text) = 0;
  // Draws `text` with its top-left at x, y in `colour`, clipped to the rectangle.
  virtual void draw(uint8_t* pixels, int stride, int clip_x, int clip_y, int clip_w, int clip_h, int x, int y,
                    const char* text, uint8_t colour) = 0;
};

struct Rect {
  int left, top, right, bottom;
  bool operator==(const Rect&) const = default;
};

class Display {
 public:
  static constexpr int kSize = 256;
  static constexpr int kWindowW = 160, kWindowH = 96;
  static constexpr int kKnobMax = 49;

  // Builds the surface from the sprite sheet and icon (8-bit BMP images).  A
  // sheet that is missing or not 168 x 40 x 8 bits is not loaded; the surface
  // then keeps its fill colour and the gradient.  Returns whether it loaded.
  bool build(const uint8_t* sheet_bmp, size_t sheet_size, const uint8_t* icon_bmp, size_t icon_size,
             TextDrawer* text);

  // Called with the rectangle of the window to repaint (cross-thread safe).
  std::function<void(const Rect&)> invalidate;

  void draw_button(int index, bool pressed);   // 0 power .. 8 minimise
  void reset();
  void set_title(const char* text);             // the caller invalidates
  void set_total_time(uint32_t seconds);
  void set_current_time(uint32_t seconds);
  void set_number(uint32_t value);              // bit rate in kbit/s
  void push_scope(const uint8_t values[32], uint64_t stamp);  // values 0..31
  void push_scope_none();                       // drops every pending frame
  void set_effect_indicator(bool on) { indicator_.store(on, std::memory_order_relaxed); }
  void update(uint64_t position);               // position in sample frames
  int set_seek_state(int state);                // -1, 0, 1; answers the knob position
  void set_knob(int position);
  void drag_knob(int pointer_x);
  void draw_knob(int position);

  // Paint title bar: the active (sheet 152, 38) or inactive (152, 39) 16 x 1
  // strip stretched over a width x height bar, then the 16 x 16 program icon
  // at (2, 1).  Writes width * height colour indexes, rows top-down.
  // Reads only the sprite copy and the icon area, so any thread may call it.
  void paint_title_bar(uint8_t* out, int width, int height, bool active) const;
  static constexpr int kCloseSize = 16;
  // Paint close button: the normal (136, 0) or pressed (136, 16) sprite, 16 x 16.
  void paint_close_button(uint8_t out[kCloseSize * kCloseSize], bool pressed) const;

  int knob() const { return knob_.load(std::memory_order_relaxed); }
  int seek_state() const { return seek_state_.load(std::memory_order_relaxed); }
  bool scrolling() const { return scroll_.on; }
  int scroll_position() const { return scroll_.position; }
  int scroll_limit() const { return scroll_.limit; }

  // Copies the 160 x 96 window image out (the UI thread's paint).
  void copy_window(uint8_t out[kWindowW * kWindowH]) const;
  const std::array<Rgb, 256>& palette() const { return palette_; }
  // The whole surface, top-down rows of 256 bytes (tests and the window system blit).
  const uint8_t* pixels() const { return px_.data(); }
  uint8_t pixel(int x, int y) const { return px_[static_cast<size_t>(y * kSize + x)]; }

 private:
  void fill(int x, int y, int w, int h, uint8_t c);
  void copy(int sx, int sy, int w, int h, int dx, int dy);
  void line(int x0, int y0, int x1, int y1, uint8_t c);  // end point excluded
  void set(int x, int y, uint8_t c);
  void digit(int x, int y, int d, uint8_t colour);
  void compose_time(uint32_t seconds);
  void label();
  void invalidate_window() { if (invalidate) invalidate(Rect{0, 0, kWindowW, kWindowH}); }

  std::array<uint8_t, kSize * kSize> px_{};
  std::array<Rgb, 256> palette_{};
  TextDrawer* text_ = nullptr;
  mutable std::mutex window_lock_;  // guards the window image between writers and copy_window

  struct Scroll { bool on = false; int counter = 0, step = 0, position = 0, limit = 0, width = 0; } scroll_;

  // Oscilloscope ring: filled and consumed on the playback thread.
  struct Frame { std::array<uint8_t, 32> values; uint64_t stamp; };
  std::array<Frame, 64> ring_{};
  uint64_t written_ = 0, read_ = 0;

  std::atomic<bool> indicator_{false};
  std::atomic<int> knob_{0};
  std::atomic<int> seek_state_{-1};
};

// Decodes an 8-bit BMP (BITMAPINFOHEADER, up to 256 colours, uncompressed):
// top-down pixels and the colour table.  False for anything else.
bool decode_bmp8(const uint8_t* data, size_t size, int* width, int* height, std::vector<uint8_t>* pixels,
                 std::array<Rgb, 256>* colours);

}  // namespace vx::ui
