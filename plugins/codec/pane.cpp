// The settings pane ("Codec Plugin", 296 x 256): whether streams of more than
// two channels are folded to stereo (default: every channel is kept).
#include <cstdio>

#include "plugins/codec/codec_state.h"

#if defined(VX_HAVE_VXUI)
#include "platform/ui/vxui.h"
#endif

namespace vx::codec {

#if defined(VX_HAVE_VXUI)
namespace {

enum : uint32_t { kIdOk = 0x4000, kIdCancel = 0x4001, kIdDownmix = 0x4010, kIdGroup = 0x4021 };

// The checkbox state reaches g_settings only through OK; Cancel closes the pane and leaves the
// settings alone.
intptr_t pane_proc(vx_hwnd hwnd, uint32_t msg, uintptr_t wparam, intptr_t lparam) {
  switch (msg) {
    case WM_CREATE: {
      const bool english = g_language.load(std::memory_order_relaxed) != 0;
      struct Control { const char* text; uint32_t style; int x, y, w, h; uint32_t id; };
      // The cancel button and the group box share a right edge: 212 + 72 = 8 + 276 = 284, leaving
      // 12 of the 296 width.
      const Control controls[] = {
          {"ok", BS_PUSHBUTTON, 130, 198, 72, 28, kIdOk},
          {"cancel", BS_PUSHBUTTON, 212, 198, 72, 28, kIdCancel},
          {english ? "Channels" : "チャンネル", BS_GROUPBOX, 8, 10, 276, 64, kIdGroup},
          {english ? "Down-mix to stereo" : "ステレオにダウンミックス", BS_AUTOCHECKBOX, 20, 34, 250, 24, kIdDownmix},
      };
      for (const Control& c : controls)
        vx_create_window(0, "BUTTON", c.text, WS_CHILD | WS_VISIBLE | c.style, c.x, c.y, c.w, c.h, hwnd, c.id,
                         nullptr);
      // Must follow the loop, since the checkbox has to exist before it can be set.
      vx_send_dlg_item_message(hwnd, kIdDownmix, BM_SETCHECK, g_settings.downmix ? BST_CHECKED : BST_UNCHECKED, 0);
      return 0;
    }
    case WM_COMMAND: {
      const uint32_t id = VX_LOWORD(wparam);
      if (VX_HIWORD(wparam) != BN_CLICKED) break;
      if (id == kIdOk) {
        // Read before the window is destroyed, because the checkbox goes with it. codec_open picks
        // up the new value at the next open.
        g_settings.downmix = vx_send_dlg_item_message(hwnd, kIdDownmix, BM_GETCHECK, 0, 0) == BST_CHECKED;
        vx_destroy_window(hwnd);
        return 0;
      }
      if (id == kIdCancel) {
        vx_destroy_window(hwnd);
        return 0;
      }
      break;
    }
    // Nothing is drawn here, as all visible parts are child windows.
    case WM_PAINT: {
      VxPaint paint;
      vx_begin_paint(hwnd, &paint);
      vx_end_paint(hwnd, &paint);
      return 0;
    }
    default:
      break;
  }
  return vx_def_window_proc(hwnd, msg, wparam, lparam);
}

}  // namespace

int32_t settings_pane(SettingsPane* pane) {
  if (!pane) return 0;
  pane->proc = pane_proc;
  // The title is optional, but a buffer given must hold VX_PANE_TITLE_SIZE bytes.
  if (pane->title) std::snprintf(pane->title, VX_PANE_TITLE_SIZE, "%s", "Codec Plugin");
  pane->width = 296;
  pane->height = 256;
  return 1;
}
#else
// Without the UI library the pane request is refused; settings can still arrive through
// PM_SET_SETTINGS.
int32_t settings_pane(SettingsPane*) { return 0; }
#endif

}  // namespace vx::codec
