// The encoder's settings pane ("WMA Plugin", 296 x 256): mode and bitrate
// combos editing the settings in place when ok is pressed.
#include <cstdio>

#include "plugins/wma/module_state.h"

#if defined(VX_HAVE_VXUI)
#include "platform/ui/vxui.h"
#endif

namespace vx::wma {

#if defined(VX_HAVE_VXUI)
namespace {

// The group box and both labels share kIdStatic, since no code looks them up again; the combos
// need ids of their own because they are filled, read and enabled by id.
enum : uint32_t { kIdOk = 0x4000, kIdCancel = 0x4001, kIdMode = 0x4010, kIdBitrate = 0x4012, kIdStatic = 0x4021 };

// Creates the child windows from a table, then fills the combos by id and selects the current
// settings. The windows must exist before the first CB_ADDSTRING, and the entries before
// CB_SETCURSEL.
void create_controls(vx_hwnd hwnd) {
  struct Control { const char* cls; const char* text; uint32_t style; uint32_t ex; int x, y, w, h; uint32_t id; };
  constexpr uint32_t kCombo = CBS_DROPDOWNLIST | WS_VSCROLL | CBS_DISABLENOSCROLL | WS_TABSTOP;
  static constexpr Control kControls[] = {
      {"BUTTON", "ok", BS_PUSHBUTTON, 0, 130, 198, 72, 28, kIdOk},
      {"BUTTON", "cancel", BS_PUSHBUTTON, 0, 212, 198, 72, 28, kIdCancel},
      {"BUTTON", "Encode", BS_GROUPBOX, 0, 8, 10, 276, 96, kIdStatic},
      {"STATIC", "Mode", SS_LEFT, 0, 20, 37, 80, 24, kIdStatic},
      {"STATIC", "BitRate", SS_LEFT, 0, 20, 69, 80, 24, kIdStatic},
      {"COMBOBOX", "", kCombo, WS_EX_CLIENTEDGE, 120, 34, 144, 100, kIdMode},
      {"COMBOBOX", "", kCombo, WS_EX_CLIENTEDGE, 120, 66, 144, 100, kIdBitrate},
  };
  for (const Control& c : kControls)
    vx_create_window(c.ex, c.cls, c.text, WS_CHILD | WS_VISIBLE | c.style, c.x, c.y, c.w, c.h, hwnd, c.id, nullptr);
  // The position in the list is the stored mode: "CBR" is 0 and "Lossless" is 1, so reordering
  // these strings would change what a saved setting means.
  for (const char* mode : {"CBR", "Lossless"})
    vx_send_dlg_item_message(hwnd, kIdMode, CB_ADDSTRING, 0, reinterpret_cast<intptr_t>(mode));
  // Entries follow the table order, so a combo index serves directly as bitrate_index: index 2
  // shows " 96 kbps", padded to three digits.
  for (uint32_t kbps : kBitratesKbps) {
    char text[16];
    std::snprintf(text, sizeof text, "%3u kbps", kbps);
    vx_send_dlg_item_message(hwnd, kIdBitrate, CB_ADDSTRING, 0, reinterpret_cast<intptr_t>(text));
  }
  vx_send_dlg_item_message(hwnd, kIdMode, CB_SETCURSEL, g_settings.mode, 0);
  vx_send_dlg_item_message(hwnd, kIdBitrate, CB_SETCURSEL, g_settings.bitrate_index, 0);
  vx_enable_window(vx_get_dlg_item(hwnd, kIdBitrate), g_settings.mode != 1);
}

intptr_t pane_proc(vx_hwnd hwnd, uint32_t msg, uintptr_t wparam, intptr_t lparam) {
  switch (msg) {
    case WM_CREATE:
      create_controls(hwnd);
      return 0;
    case WM_COMMAND: {
      const uint32_t id = VX_LOWORD(wparam), code = VX_HIWORD(wparam);
      if (id == kIdMode && code == CBN_SELCHANGE) {
        // Read from the combo, not from g_settings, which keeps the old mode until ok is pressed.
        const intptr_t mode = vx_send_dlg_item_message(hwnd, kIdMode, CB_GETCURSEL, 0, 0);
        vx_enable_window(vx_get_dlg_item(hwnd, kIdBitrate), mode == 0);
        return 0;
      }
      // Other notifications, such as a new bitrate selection, need no action now, because ok reads
      // both combos itself.
      if (code != BN_CLICKED) break;
      if (id == kIdOk) {
        const intptr_t mode = vx_send_dlg_item_message(hwnd, kIdMode, CB_GETCURSEL, 0, 0);
        const intptr_t index = vx_send_dlg_item_message(hwnd, kIdBitrate, CB_GETCURSEL, 0, 0);
        // A combo without a selection reports a negative index; the range checks then keep the
        // previous setting. The upper limit 6 is the last index of kBitratesKbps and has to follow
        // its size.
        if (mode >= 0 && mode <= 1) g_settings.mode = uint16_t(mode);
        if (index >= 0 && index <= 6) g_settings.bitrate_index = uint16_t(index);
        vx_destroy_window(hwnd);
        return 0;
      }
      if (id == kIdCancel) {
        // Nothing has been written to g_settings by this point, so closing the window is enough to
        // discard the choices.
        vx_destroy_window(hwnd);
        return 0;
      }
      break;
    }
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

// Describes the pane to the caller, who supplies the structure; a title buffer is optional but
// must hold VX_PANE_TITLE_SIZE bytes.
int32_t settings_pane(SettingsPane* pane) {
  if (!pane) return 0;
  pane->proc = pane_proc;
  if (pane->title) std::snprintf(pane->title, VX_PANE_TITLE_SIZE, "%s", "WMA Plugin");
  pane->width = 296;
  pane->height = 256;
  return 1;
}

void show_message(const char* text) {
  if (vx_message_box(nullptr, text, "", MB_OK) != IDOK) std::fprintf(stderr, "%s\n", text);
}

#else
// Built without the window system layer: no pane, messages on standard error.
int32_t settings_pane(SettingsPane*) { return 0; }
void show_message(const char* text) { std::fprintf(stderr, "%s\n", text); }
#endif

}  // namespace vx::wma
