#include "ui/vxui_text.h"

#include <algorithm>

namespace vx::ui {
namespace {
constexpr uint8_t kUntouched = 1;  // scratch background; the text is drawn in 0
}

VxuiTextDrawer::VxuiTextDrawer(vx_font font) : font_(font) {}

VxuiTextDrawer::~VxuiTextDrawer() { vx_surface_destroy(scratch_); }

int VxuiTextDrawer::width(const char* text) {
  int32_t w = 0, h = 0;
  vx_text_extent(font_, text ? text : "", &w, &h);
  return w;
}

void VxuiTextDrawer::draw(uint8_t* pixels, int stride, int cx, int cy, int cw, int ch, int x, int y,
                          const char* text, uint8_t colour) {
  if (!text || cw <= 0 || ch <= 0) return;
  if (!scratch_ || vx_surface_width(scratch_) < cw || vx_surface_height(scratch_) < ch) {
    vx_surface_destroy(scratch_);
    scratch_ = vx_surface_create(cw, ch);
    if (!scratch_) return;
  }
  const int sw = vx_surface_width(scratch_);
  vx_surface_fill(scratch_, 0, 0, sw, vx_surface_height(scratch_), kUntouched);
  vx_surface_text(scratch_, font_, x - cx, y - cy, text, 0);
  // Only the pixels the text set are copied: the background stays transparent.
  const uint8_t* s = vx_surface_pixels(scratch_);
  for (int j = 0; j < ch; ++j)
    for (int i = 0; i < cw; ++i)
      if (s[j * sw + i] != kUntouched) pixels[(cy + j) * stride + cx + i] = colour;
}

}  // namespace vx::ui
