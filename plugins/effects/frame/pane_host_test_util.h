// Test helper: hosts an effect panel offscreen the way the player's effect
// pane window does (a 160 x 136 popup whose procedure is the panel's), and
// reads its controls back by id.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/ui/vxui.h"
#include "platform/ui/vxui_test.h"

namespace vxfx::testing {

inline constexpr int32_t kPaneWidth = 160, kPaneHeight = 136;

class PaneHost {
 public:
  // Starts the window system offscreen and registers `class_name` for `proc`.
  static void start(const char* class_name, vx_wndproc proc) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ASSERT_EQ(vx_ui_init(), 1);
    VxClass c{};
    c.name = class_name;
    c.proc = proc;
    c.style = CS_HREDRAW | CS_VREDRAW;
    c.background = VX_BG_BTNFACE;
    vx_register_class(&c);  // 0 when an earlier test registered it
  }

  explicit PaneHost(const char* class_name) {
    window = vx_create_window(WS_EX_DLGMODALFRAME, class_name, "-DSP", WS_POPUP | WS_VISIBLE | WS_BORDER, 40, 136,
                              kPaneWidth, kPaneHeight, nullptr, 0, nullptr);
    vx_pump(0);
  }
  ~PaneHost() {
    if (vx_is_window(window)) vx_destroy_window(window);
    vx_pump(0);
  }
  PaneHost(const PaneHost&) = delete;
  PaneHost& operator=(const PaneHost&) = delete;

  vx_hwnd item(uint32_t id) const { return vx_get_dlg_item(window, id); }
  std::string text(uint32_t id) const {
    char buf[256] = {};
    vx_get_window_text(item(id), buf, sizeof buf);
    return buf;
  }
  intptr_t send(uint32_t id, uint32_t msg, uintptr_t wp = 0, intptr_t lp = 0) const {
    return vx_send_dlg_item_message(window, id, msg, wp, lp);
  }
  bool enabled(uint32_t id) const { return vx_is_window_enabled(item(id)) != 0; }
  std::string combo_item(uint32_t id, int32_t index) const {
    char buf[256] = {};
    send(id, CB_GETLBTEXT, uintptr_t(index), reinterpret_cast<intptr_t>(buf));
    return buf;
  }
  // The control's rectangle in the pane's client area.
  VxRect place(uint32_t id) const {
    VxRect r{};
    vx_get_window_rect(item(id), &r);
    VxPoint origin{0, 0};
    vx_client_to_screen(window, &origin);
    return VxRect{r.left - origin.x, r.top - origin.y, r.right - origin.x, r.bottom - origin.y};
  }
  // Grabs the pane to `name` in VX_PANE_PNG_DIR (a temporary folder when unset);
  // the path, or "" when the grab failed.
  std::string grab(const std::string& name) const {
    const char* dir = std::getenv("VX_PANE_PNG_DIR");
    const std::filesystem::path folder = dir && *dir ? dir : std::filesystem::temp_directory_path();
    const std::string path = (folder / name).string();
    vx_pump(10);
    return vx_test_grab_png(window, path.c_str()) ? path : std::string();
  }

  vx_hwnd window = nullptr;
};

}  // namespace vxfx::testing
