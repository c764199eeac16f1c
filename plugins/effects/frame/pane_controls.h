// Helpers for the effect panels' window procedures: building a panel's child
// controls from a table and refilling a combo box's items.  Header-only, for
// the pane libraries, which link the window system layer.
#pragma once
#include <cstdint>
#include <span>

#include "platform/ui/vxui.h"

namespace vxfx {

struct PaneControl {
  const char* class_name;
  uint32_t id;
  const char* text;
  uint32_t style;     // added to WS_CHILD | WS_VISIBLE
  uint32_t ex_style;
  int32_t x, y, width, height;
};

// Creates the controls in table order (which is also their tab order).
inline void create_pane_controls(vx_hwnd parent, std::span<const PaneControl> controls) {
  for (const PaneControl& c : controls)
    vx_create_window(c.ex_style, c.class_name, c.text, WS_CHILD | WS_VISIBLE | c.style, c.x, c.y, c.width, c.height,
                     parent, c.id, nullptr);
}

inline void set_item_text(vx_hwnd parent, uint32_t id, const char* text) {
  vx_set_window_text(vx_get_dlg_item(parent, id), text);
}

inline int32_t combo_selection(vx_hwnd parent, uint32_t id) {
  return int32_t(vx_send_dlg_item_message(parent, id, CB_GETCURSEL, 0, 0));
}

// Replaces a combo box's items by `count` texts from text_of(i) and selects
// `selection` (-1: none).
template <typename TextOf>
void refill_combo(vx_hwnd parent, uint32_t id, int32_t count, TextOf text_of, int32_t selection) {
  vx_send_dlg_item_message(parent, id, CB_RESETCONTENT, 0, 0);
  for (int32_t i = 0; i < count; ++i)
    vx_send_dlg_item_message(parent, id, CB_ADDSTRING, 0, reinterpret_cast<intptr_t>(text_of(i)));
  vx_send_dlg_item_message(parent, id, CB_SETCURSEL, uintptr_t(intptr_t(selection)), 0);
}

// WM_PAINT of a panel that draws nothing itself: validate only.
inline intptr_t validate_only(vx_hwnd hwnd) {
  VxPaint paint;
  vx_begin_paint(hwnd, &paint);
  vx_end_paint(hwnd, &paint);
  return 0;
}

}  // namespace vxfx
