// Test host for the built-in panes: a window standing in for the effect pane
// window, created with the procedure the effect hands out at PM_INIT.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "engine/builtins.h"
#include "platform/ui/vxui.h"
#include "platform/ui/vxui_test.h"
#include "ui/panes/builtin_panes.h"

namespace vxtest {

// The pane procedure of the window being created or open; messages the host
// does not keep for itself go there, as in the player's effect pane window.
inline vx_wndproc& hosted_proc() {
  static vx_wndproc proc = nullptr;
  return proc;
}

inline intptr_t host_proc(vx_hwnd h, uint32_t msg, uintptr_t wp, intptr_t lp) {
  return hosted_proc() ? hosted_proc()(h, msg, wp, lp) : vx_def_window_proc(h, msg, wp, lp);
}

inline void ui_and_host_up() {
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  ASSERT_EQ(vx_ui_init(), 1);
  VxClass c{};
  c.name = "PaneHost";
  c.proc = host_proc;
  c.style = CS_HREDRAW | CS_VREDRAW;
  c.background = VX_BG_BTNFACE;
  vx_register_class(&c);  // 0 when an earlier test registered it
  vx::panes::register_builtin_panes();
}

// Loads the effect as the manager does and opens its pane (160 x 136).
inline vx_hwnd open_pane(vx_entry_fn entry, FunctionTable* table) {
  *table = FunctionTable{};
  EXPECT_EQ(entry(0, PM_INIT, reinterpret_cast<uintptr_t>(table), 0), PK_DSP);
  EXPECT_NE(table->dsp.dsp_pane_proc, nullptr);
  hosted_proc() = table->dsp.dsp_pane_proc;
  return vx_create_window(0, "PaneHost", "-DSP", WS_POPUP | WS_VISIBLE | WS_BORDER, 40, 40, 160, 136, nullptr, 0,
                          nullptr);
}

inline std::string text_of(vx_hwnd h) {
  char buf[256] = {};
  vx_get_window_text(h, buf, sizeof buf);
  return buf;
}

// A control's rectangle in its parent's client area.
inline VxRect placed(vx_hwnd parent, vx_hwnd control) {
  VxRect r{};
  vx_get_window_rect(control, &r);
  VxPoint tl{r.left, r.top};
  vx_screen_to_client(parent, &tl);
  return VxRect{tl.x, tl.y, tl.x + r.right - r.left, tl.y + r.bottom - r.top};
}

}  // namespace vxtest
