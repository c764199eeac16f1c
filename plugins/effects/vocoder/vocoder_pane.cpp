#include "plugins/effects/vocoder/vocoder_pane.h"

#include "plugins/effects/frame/pane_controls.h"
#include "plugins/effects/vocoder/vocoder.h"

namespace vxfx::voco {
namespace {

constexpr int32_t kBarMax = 40;  // volume = position x 5 percent

// The panel's controls (x, y, width, height in the pane's client area).
constexpr PaneControl kControls[] = {
    {"STATIC", kIdTitle, "", 0, 0, 8, 23, 120, 22},
    {"SCROLLBAR", kIdVolumeBar, "", SBS_HORZ, 0, 6, 67, 144, 20},
    {"STATIC", kIdVolumeLabel, "", 0, 0, 8, 45, 80, 22},
    {"STATIC", kIdVolumeValue, "", 0, 0, 104, 45, 80, 22},
};

void show_volume(vx_hwnd hwnd, bool after_scroll) {
  char text[16];
  volume_text(text, sizeof text, after_scroll);
  set_item_text(hwnd, kIdVolumeValue, text);
}

}  // namespace

void refresh_pane_texts() {
  const vx_hwnd h = frame().panel.load();
  if (!h) return;
  const int32_t lang = frame().language.load(std::memory_order_relaxed);
  set_item_text(h, kIdTitle, title_text(lang));
  set_item_text(h, kIdVolumeLabel, volume_label_text(lang));
}

intptr_t pane_proc(vx_hwnd hwnd, uint32_t msg, uintptr_t wp, intptr_t lp) {
  switch (msg) {
    case WM_CREATE:
      panel_created(hwnd);
      create_pane_controls(hwnd, kControls);
      vx_send_dlg_item_message(hwnd, kIdVolumeBar, SBM_SETRANGE, 0, kBarMax);
      vx_send_dlg_item_message(hwnd, kIdVolumeBar, SBM_SETPOS, uintptr_t(settings().scroll_position.load()), 1);
      show_volume(hwnd, false);
      refresh_pane_texts();
      return 0;
    case WM_DESTROY:
      panel_destroyed();
      return 0;
    case WM_PAINT: return validate_only(hwnd);
    case WM_COMMAND: return 0;
    case WM_HSCROLL: {
      // Moves start from where the bar is now.
      settings().scroll_position.store(int32_t(vx_send_dlg_item_message(hwnd, kIdVolumeBar, SBM_GETPOS, 0, 0)));
      const int32_t position = volume_scrolled(VX_LOWORD(wp), int16_t(VX_HIWORD(wp)));
      if (position < 0) return 0;  // not a move the panel answers
      vx_send_dlg_item_message(hwnd, kIdVolumeBar, SBM_SETPOS, uintptr_t(position), 1);
      show_volume(hwnd, true);
      return 0;
    }
    default: break;
  }
  return vx_def_window_proc(hwnd, msg, wp, lp);
}

void install_pane() { set_pane(&pane_proc, &refresh_pane_texts); }

}  // namespace vxfx::voco
