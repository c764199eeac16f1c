#include "plugins/outputs/wasapi/wasapi_pane.h"

#include <string>

#include "plugins/outputs/frame/device_pane.h"
#include "plugins/outputs/wasapi/wasapi_output.h"

namespace vxout::wasapi {
namespace {

// The pane's own controls beside the frame (x, y, width, height).
constexpr PaneControl kControls[] = {
    {"BUTTON", kIdFormatCheck, "Format Check", 0, 0, 20, 68, 128, 28},
    {"BUTTON", kIdModeGroup, "Mode", BS_GROUPBOX, 0, 8, 120, 276, 56},
    {"STATIC", kIdModeText, "EXCLUSIVE - EVENT", 0, 0, 20, 146, 200, 28},
};

void on_create(vx_hwnd hwnd) {
  std::vector<std::string> names;
  for (const DeviceEntry& d : device_list()) names.push_back(d.name);
  create_device_pane(hwnd, names, settings().device, kControls, std::size(kControls));
}

}  // namespace

intptr_t pane_proc(vx_hwnd hwnd, uint32_t msg, uintptr_t wp, intptr_t lp) {
  switch (msg) {
    case WM_CREATE: on_create(hwnd); return 0;
    case WM_DESTROY: return 0;
    case WM_PAINT: return validate_only(hwnd);
    case WM_COMMAND:
      if (VX_HIWORD(wp) != BN_CLICKED || !lp) break;
      switch (VX_LOWORD(wp)) {
        case kIdOk: {
          const int32_t selection = device_selection(hwnd);
          settings().device = uint16_t(selection < 0 ? 0 : selection);
          settings().shift = 0;
          vx_destroy_window(hwnd);
          return 0;
        }
        case kIdCancel: vx_destroy_window(hwnd); return 0;
        case kIdFormatCheck: {
          const std::string text = format_check();
          vx_message_box(nullptr, text.c_str(), "format check", MB_OK);
          return 0;
        }
        default: break;
      }
      break;
    default: break;
  }
  return vx_def_window_proc(hwnd, msg, wp, lp);
}

}  // namespace vxout::wasapi
