/*
 * Builds and reads the part of a settings pane that the device modules share. create_device_pane
 * makes the fixed controls and the module's own, then fills the list and selects an entry;
 * device_selection reads the choice back. Nothing is stored here, as the list control itself holds
 * the selection.
 */
#include "plugins/outputs/frame/device_pane.h"

namespace vxout {
namespace {

// The frame's controls (x, y, width, height in the pane's client area).
constexpr PaneControl kFrame[] = {
    {"BUTTON", kIdDeviceGroup, "Device", BS_GROUPBOX, 0, 8, 10, 276, 96},
    {"COMBOBOX", kIdDeviceList, "", CBS_DROPDOWNLIST | WS_VSCROLL | CBS_DISABLENOSCROLL, 0, 20, 36, 256, 128},
    {"BUTTON", kIdOk, "ok", 0, 0, 130, 198, 72, 28},
    {"BUTTON", kIdCancel, "cancel", 0, 0, 212, 198, 72, 28},
};

// A name of 255 characters is shown whole, while one of 256 becomes 252 plus three dots, so no
// entry is longer than 255.
constexpr size_t kNameLimit = 256, kNameCut = 252;

void create(vx_hwnd pane, const PaneControl& c) {
  vx_create_window(c.ex_style, c.class_name, c.text, WS_CHILD | WS_VISIBLE | c.style, c.x, c.y, c.width, c.height,
                   pane, c.id, nullptr);
}

}  // namespace

std::string list_name(const std::string& name) {
  return name.size() < kNameLimit ? name : name.substr(0, kNameCut) + "...";
}

int32_t create_device_pane(vx_hwnd pane, const std::vector<std::string>& names, int32_t selection,
                           const PaneControl* extra, size_t extra_count) {
  for (const PaneControl& c : kFrame) create(pane, c);
  for (size_t i = 0; i < extra_count; ++i) create(pane, extra[i]);
  for (const std::string& n : names) {
    const std::string shown = list_name(n);
    vx_send_dlg_item_message(pane, kIdDeviceList, CB_ADDSTRING, 0, reinterpret_cast<intptr_t>(shown.c_str()));
  }
  // A stored position of 5 with three names becomes 0. With no names the answer is 0 too, although
  // there is no entry to select.
  if (selection < 0 || size_t(selection) >= names.size()) selection = 0;
  vx_send_dlg_item_message(pane, kIdDeviceList, CB_SETCURSEL, uintptr_t(selection), 0);
  return selection;
}

int32_t device_selection(vx_hwnd pane) {
  return int32_t(vx_send_dlg_item_message(pane, kIdDeviceList, CB_GETCURSEL, 0, 0));
}

intptr_t validate_only(vx_hwnd pane) {
  VxPaint paint;
  vx_begin_paint(pane, &paint);
  vx_end_paint(pane, &paint);
  return 0;
}

}  // namespace vxout
