#include "plugins/outputs/asio/asio_pane.h"

#include <string>

#include "plugins/outputs/asio/asio_output.h"
#include "plugins/outputs/frame/device_pane.h"

namespace vxout::asio {
namespace {

// The pane's own controls beside the frame (x, y, width, height).
constexpr PaneControl kControls[] = {
    {"BUTTON", kIdCaps, "caps", 0, 0, 124, 70, 72, 28},
    {"BUTTON", kIdSetup, "setup", 0, 0, 204, 70, 72, 28},
    {"STATIC", kIdShiftLabel, "Channel Shift", 0, 0, 20, 124, 112, 24},
    {"Edit", kIdShiftValue, "0", ES_READONLY | WS_BORDER, WS_EX_CLIENTEDGE, 144, 120, 46, 26},
    {"msctls_updown32", kIdShiftUpDown, "", UDS_SETBUDDYINT | UDS_ALIGNRIGHT | UDS_ARROWKEYS, 0, 190, 120, 16, 26},
};

void on_create(vx_hwnd hwnd) {
  DeviceSettings& s = settings();
  const int32_t selection = create_device_pane(hwnd, driver_names(), s.device, kControls, std::size(kControls));
  s.device = uint16_t(selection);
  vx_send_dlg_item_message(hwnd, kIdShiftUpDown, UDM_SETBUDDY, reinterpret_cast<uintptr_t>(vx_get_dlg_item(hwnd, kIdShiftValue)), 0);
  vx_send_dlg_item_message(hwnd, kIdShiftUpDown, UDM_SETRANGE32, 0, kShiftMax);
  vx_send_dlg_item_message(hwnd, kIdShiftUpDown, UDM_SETPOS32, 0, s.shift);
}

void on_button(vx_hwnd hwnd, uint32_t id) {
  switch (id) {
    case kIdOk: {
      DeviceSettings& s = settings();
      const int32_t selection = device_selection(hwnd);
      s.device = uint16_t(selection < 0 ? 0 : selection);
      s.shift = uint16_t(vx_send_dlg_item_message(hwnd, kIdShiftUpDown, UDM_GETPOS32, 0, 0));
      vx_destroy_window(hwnd);
      break;
    }
    case kIdCancel: vx_destroy_window(hwnd); break;
    case kIdSetup: control_panel(device_selection(hwnd)); break;
    case kIdCaps: {
      const std::string text = capability_report(device_selection(hwnd));
      vx_message_box(hwnd, text.c_str(), "caps", MB_OK);
      break;
    }
    default: break;
  }
}

}  // namespace

intptr_t pane_proc(vx_hwnd hwnd, uint32_t msg, uintptr_t wp, intptr_t lp) {
  switch (msg) {
    case WM_CREATE: on_create(hwnd); return 0;
    case WM_DESTROY: return 0;
    case WM_PAINT: return validate_only(hwnd);
    case WM_COMMAND:
      if (VX_HIWORD(wp) == BN_CLICKED && lp) {
        on_button(hwnd, VX_LOWORD(wp));
        return 0;
      }
      break;
    default: break;
  }
  return vx_def_window_proc(hwnd, msg, wp, lp);
}

}  // namespace vxout::asio
