#include "plugins/effects/vocalcut/vocalcut_pane.h"

#include "plugins/effects/frame/pane_controls.h"
#include "plugins/effects/vocalcut/vocalcut.h"

namespace vxfx::canc {
namespace {

constexpr int32_t kMethodCount = 3;
constexpr int32_t kLevelMax = 7;

// The panel's controls (x, y, width, height in the pane's client area).
constexpr PaneControl kControls[] = {
    {"STATIC", kIdTitle, "", 0, 0, 8, 23, 120, 22},
    {"STATIC", kIdLevelValue, "Lv 7 ", 0, 0, 112, 100, 32, 22},
    {"BUTTON", kIdLevelGroup, "", BS_GROUPBOX, 0, 6, 75, 142, 52},
    {"COMBOBOX", kIdMethod, "", CBS_DROPDOWNLIST | WS_VSCROLL, WS_EX_CLIENTEDGE, 8, 45, 142, 160},
    {"SCROLLBAR", kIdLevelBar, "", SBS_HORZ, 0, 16, 98, 88, 20},
};

vx_hwnd panel() { return frame().panel.load(); }

}  // namespace

void refresh_pane_texts() {
  const vx_hwnd h = panel();
  if (!h) return;
  const int32_t lang = frame().language.load(std::memory_order_relaxed);
  const bool had_items = vx_send_dlg_item_message(h, kIdMethod, CB_GETCOUNT, 0, 0) > 0;
  const int32_t selection = had_items ? combo_selection(h, kIdMethod) : 0;
  refill_combo(h, kIdMethod, kMethodCount, [lang](int32_t i) { return method_text(lang, i); }, selection);
  set_item_text(h, kIdTitle, title_text(lang));
  set_item_text(h, kIdLevelGroup, group_text(lang));
}

intptr_t pane_proc(vx_hwnd hwnd, uint32_t msg, uintptr_t wp, intptr_t lp) {
  switch (msg) {
    case WM_CREATE:
      panel_created(hwnd);
      create_pane_controls(hwnd, kControls);
      vx_send_dlg_item_message(hwnd, kIdLevelBar, SBM_SETRANGE, 0, kLevelMax);
      vx_send_dlg_item_message(hwnd, kIdLevelBar, SBM_SETPOS, uintptr_t(settings().panel_level.load()), 1);
      refresh_pane_texts();
      return 0;
    case WM_DESTROY:
      panel_destroyed();
      return 0;
    case WM_PAINT: return validate_only(hwnd);
    case WM_COMMAND:
      if (VX_LOWORD(wp) == kIdMethod && VX_HIWORD(wp) == CBN_SELCHANGE) {
        const int32_t item = combo_selection(hwnd, kIdMethod);
        if (item >= 0) method_selected(item);
        return 0;
      }
      break;
    case WM_HSCROLL: {
      bool set_position = false;
      const int32_t level = level_scrolled(VX_LOWORD(wp), int16_t(VX_HIWORD(wp)), &set_position);
      if (set_position) vx_send_dlg_item_message(hwnd, kIdLevelBar, SBM_SETPOS, uintptr_t(level), 1);
      char text[16];
      level_text(text, sizeof text);
      set_item_text(hwnd, kIdLevelValue, text);
      return 0;
    }
    default: break;
  }
  return vx_def_window_proc(hwnd, msg, wp, lp);
}

void install_pane() { set_pane(&pane_proc, &refresh_pane_texts); }

}  // namespace vxfx::canc
