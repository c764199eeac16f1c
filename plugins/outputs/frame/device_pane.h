// The frame of the device outputs' settings panes (296 x 256): the "Device"
// group, the device list, ok and cancel.  Each module adds its own controls
// and handles the buttons.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/ui/vxui.h"

namespace vxout {

enum : uint32_t {
  kIdOk = 0x4001,
  kIdCancel = 0x4002,
  kIdDeviceGroup = 0x4010,
  kIdDeviceList = 0x4020,
};
inline constexpr uint32_t kPaneWidth = 296, kPaneHeight = 256;

struct PaneControl {
  const char* class_name;
  uint32_t id;
  const char* text;
  uint32_t style;  // added to WS_CHILD | WS_VISIBLE
  uint32_t ex_style;
  int32_t x, y, width, height;
};

// A name as the list shows it: 256 characters or more become the first 252
// followed by "...".
std::string list_name(const std::string& name);

// Creates the frame's controls, then `extra` in order; fills the device list
// with `names` and selects `selection` (0 when it is not below the count).
// Returns the selection used.
int32_t create_device_pane(vx_hwnd pane, const std::vector<std::string>& names, int32_t selection,
                           const PaneControl* extra, size_t extra_count);
// The device list's selection (-1 when none).
int32_t device_selection(vx_hwnd pane);
// WM_PAINT of a pane that draws nothing itself.
intptr_t validate_only(vx_hwnd pane);

}  // namespace vxout
