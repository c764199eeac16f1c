// Display text over the window system layer: measured and drawn with one of
// its fonts (no anti-aliasing), through a scratch surface.  UI thread only.
#pragma once
#include "platform/ui/vxui.h"
#include "ui/display.h"

namespace vx::ui {

class VxuiTextDrawer final : public TextDrawer {
 public:
  explicit VxuiTextDrawer(vx_font font = nullptr);  // null: the system font
  ~VxuiTextDrawer() override;
  void set_font(vx_font font) { font_ = font; }
  int width(const char* text) override;
  void draw(uint8_t* pixels, int stride, int clip_x, int clip_y, int clip_w, int clip_h, int x, int y,
            const char* text, uint8_t colour) override;

 private:
  vx_font font_;
  vx_surface scratch_ = nullptr;
};

}  // namespace vx::ui
