#include "ui/panes/mixer_pane.h"

#include "engine/builtin_effects.h"

namespace vx::panes {
namespace {

// The open pane and its controls (user-interface thread only).
vx_hwnd g_pane = nullptr;
vx_hwnd g_label = nullptr;
vx_hwnd g_list = nullptr;

// The label, Japanese then English.
constexpr const char* kLabel[2] = {"ステレオミキサー", "Stereo Mixer"};

void fill(int language) {
  const int index = language ? 1 : 0;
  vx_set_window_text(g_label, kLabel[index]);
  const intptr_t selected = vx_send_message(g_list, CB_GETCURSEL, 0, 0);
  vx_send_message(g_list, CB_RESETCONTENT, 0, 0);
  for (int mode = 0; mode < effects::kMixerModes; ++mode)
    vx_send_message(g_list, CB_ADDSTRING, 0, reinterpret_cast<intptr_t>(effects::mixer_mode_text(mode, index)));
  vx_send_message(g_list, CB_SETCURSEL, static_cast<uintptr_t>(selected), 0);
}

intptr_t create(vx_hwnd hwnd) {
  g_pane = hwnd;
  g_label = vx_create_window(0, "STATIC", "", WS_CHILD | WS_VISIBLE | SS_LEFT, 12, 27, 128, 24, hwnd, 0, nullptr);
  g_list = vx_create_window(0, "COMBOBOX", "", WS_CHILD | WS_VISIBLE | WS_VSCROLL | CBS_DROPDOWNLIST, 6, 59, 142,
                            160, hwnd, kMixerModeList, nullptr);
  if (!g_label || !g_list) return -1;
  effects::mixer_set_mode(effects::MIX_NONE);
  fill(effects::mixer_language());
  vx_send_message(g_list, CB_SETCURSEL, effects::MIX_NONE, 0);
  return 0;
}

}  // namespace

void mixer_pane_set_language(int language) {
  if (g_pane && vx_is_window(g_list)) fill(language);
}

intptr_t mixer_pane_proc(vx_hwnd hwnd, uint32_t msg, uintptr_t wparam, intptr_t lparam) {
  switch (msg) {
    case WM_CREATE:
      return create(hwnd);
    case WM_DESTROY:
      if (hwnd == g_pane) g_pane = g_label = g_list = nullptr;
      break;
    case WM_COMMAND:
      if (hwnd == g_pane && VX_LOWORD(wparam) == kMixerModeList && VX_HIWORD(wparam) == CBN_SELCHANGE) {
        const intptr_t selected = vx_send_message(g_list, CB_GETCURSEL, 0, 0);
        if (selected != CB_ERR) effects::mixer_set_mode(static_cast<int>(selected));
        return 0;
      }
      break;
    default:
      break;
  }
  return vx_def_window_proc(hwnd, msg, wparam, lparam);
}

}  // namespace vx::panes
