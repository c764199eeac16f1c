/*
 * Builds and runs the settings window for the drive and the read mode when the window layer is
 * compiled in. settings_pane hands over a window procedure and notes the language; the procedure
 * creates the controls on WM_CREATE, fills them from the shared settings, and writes them back
 * only when OK is clicked. Cancel destroys the window and leaves the settings alone. The language
 * has to be set before the window exists, because the control texts are chosen during creation.
 */
#include "plugins/cdda/pane.h"

#include <cstdio>
#include <cstring>

#include "plugins/cdda/reader.h"
#include "plugins/cdda/settings.h"

#if defined(VX_HAVE_VXUI)
#include "platform/ui/vxui.h"
#endif

namespace vx::cdda {

#if defined(VX_HAVE_VXUI)
namespace {

enum : uint32_t {
  kIdOk = 0x4000, kIdCancel = 0x4001, kIdDriveLabel = 0x4010, kIdDrive = 0x4011,
  kIdModeLabel = 0x4012, kIdMode = 0x4013
};

int g_pane_language = 0;

// Texts in pairs, Japanese first.
struct Pair { const char* ja; const char* en; };
constexpr Pair kDriveLabel = {"ドライブ（空欄で既定のドライブ）", "Drive (empty: the default drive)"};
constexpr Pair kModeLabel = {"読み込み", "Reading"};
// The order must follow ReadMode: the list index is stored as the mode, so the third entry means
// kReadRaw, 2.
constexpr Pair kModes[kReadModes] = {{"エラー訂正（完全）", "Error correction (full)"},
                                     {"エラー訂正（重なりのみ）", "Error correction (overlap only)"},
                                     {"訂正なし（高速）", "No correction (fast)"}};
const char* text(const Pair& p) { return g_pane_language ? p.en : p.ja; }

intptr_t pane_proc(vx_hwnd hwnd, uint32_t msg, uintptr_t wparam, intptr_t lparam) {
  switch (msg) {
    case WM_CREATE: {
      struct Control { const char* cls; const char* text; uint32_t style, ex; int x, y, w, h; uint32_t id; };
      const Control controls[] = {
          {"STATIC", text(kDriveLabel), 0, 0, 8, 10, 280, 20, kIdDriveLabel},
          {"Edit", "", WS_BORDER | ES_AUTOHSCROLL | WS_TABSTOP, WS_EX_CLIENTEDGE, 8, 32, 280, 26, kIdDrive},
          {"STATIC", text(kModeLabel), 0, 0, 8, 70, 280, 20, kIdModeLabel},
          {"COMBOBOX", "", CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP, 0, 8, 92, 280, 120, kIdMode},
          {"BUTTON", "OK", BS_PUSHBUTTON | WS_TABSTOP, 0, 134, 136, 72, 28, kIdOk},
          {"BUTTON", g_pane_language ? "Cancel" : "キャンセル", BS_PUSHBUTTON | WS_TABSTOP, 0, 214, 136, 74, 28,
           kIdCancel},
      };
      for (const Control& c : controls)
        vx_create_window(c.ex, c.cls, c.text, WS_CHILD | WS_VISIBLE | c.style, c.x, c.y, c.w, c.h, hwnd, c.id,
                         nullptr);
      const CddaSettings& s = settings();
      char device[sizeof s.device];
      // The precision stops the copy at 255 bytes, so an array without its NUL is not read past
      // its end.
      std::snprintf(device, sizeof device, "%.*s", int(sizeof s.device - 1), s.device);
      vx_send_dlg_item_message(hwnd, kIdDrive, EM_LIMITTEXT, sizeof s.device - 1, 0);
      vx_set_window_text(vx_get_dlg_item(hwnd, kIdDrive), device);
      for (const Pair& m : kModes)
        vx_send_dlg_item_message(hwnd, kIdMode, CB_ADDSTRING, 0, reinterpret_cast<intptr_t>(text(m)));
      // A stored mode outside the list, 7 for instance, shows as kReadFull, the mode the plug-in
      // would then read with.
      const int32_t mode = s.read_mode >= 0 && s.read_mode < kReadModes ? s.read_mode : kReadFull;
      vx_send_dlg_item_message(hwnd, kIdMode, CB_SETCURSEL, uintptr_t(mode), 0);
      return 0;
    }
    case WM_COMMAND: {
      const uint32_t id = VX_LOWORD(wparam);
      if (VX_HIWORD(wparam) != BN_CLICKED) break;
      if (id == kIdOk) {
        CddaSettings& s = settings();
        // Zeroed because all 256 bytes are copied into the settings, and from there into the saved
        // blob.
        char device[sizeof s.device] = {};
        vx_get_window_text(vx_get_dlg_item(hwnd, kIdDrive), device, int32_t(sizeof device));
        std::memcpy(s.device, device, sizeof s.device);
        s.device[sizeof s.device - 1] = 0;
        const intptr_t mode = vx_send_dlg_item_message(hwnd, kIdMode, CB_GETCURSEL, 0, 0);
        // An index outside the list, such as -1 for no selection, keeps the old mode.
        if (mode >= 0 && mode < kReadModes) s.read_mode = int32_t(mode);
        vx_destroy_window(hwnd);
        return 0;
      }
      if (id == kIdCancel) {
        vx_destroy_window(hwnd);
        return 0;
      }
      break;
    }
    default:
      break;
  }
  return vx_def_window_proc(hwnd, msg, wparam, lparam);
}

}  // namespace

int32_t settings_pane(SettingsPane* pane, int language) {
  if (!pane) return 0;
  g_pane_language = language;
  pane->proc = pane_proc;
  if (pane->title) std::snprintf(pane->title, VX_PANE_TITLE_SIZE, "%s", "CD Audio Plugin");
  // Control extents plus a margin of 8: 8 + 280 + 8 = 296 wide, 136 + 28 + 8 = 172 high.
  pane->width = 296;
  pane->height = 172;
  return 1;
}
#else
int32_t settings_pane(SettingsPane*, int) { return 0; }  // no window system layer in this build
#endif

}  // namespace vx::cdda
