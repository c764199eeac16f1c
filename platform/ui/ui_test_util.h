// Shared set-up for the window layer's tests: an offscreen application and a
// recording window class.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/ui/vxui.h"
#include "platform/ui/vxui_test.h"

namespace vxtest {

inline void ui_up() {
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  ASSERT_EQ(vx_ui_init(), 1);
}

struct Msg {
  vx_hwnd hwnd;
  uint32_t msg;
  uintptr_t wp;
  intptr_t lp;
};

// Every message reaching windows of the "Rec" class, in order.
inline std::vector<Msg>& log() {
  static std::vector<Msg> l;
  return l;
}

// A per-test hook run inside the procedure before default processing; a nonzero
// `handled` answer stops there.
using Hook = intptr_t (*)(vx_hwnd, uint32_t, uintptr_t, intptr_t, bool* handled);
inline Hook& hook() {
  static Hook h = nullptr;
  return h;
}

inline intptr_t rec_proc(vx_hwnd h, uint32_t msg, uintptr_t wp, intptr_t lp) {
  log().push_back({h, msg, wp, lp});
  if (hook()) {
    bool handled = false;
    intptr_t r = hook()(h, msg, wp, lp, &handled);
    if (handled) return r;
  }
  return vx_def_window_proc(h, msg, wp, lp);
}

inline void register_rec(const char* name = "Rec", uint32_t style = CS_DBLCLKS) {
  VxClass c{};
  c.name = name;
  c.proc = rec_proc;
  c.style = style;
  c.background = VX_BG_BTNFACE;
  vx_register_class(&c);  // 0 when an earlier test registered it
}

inline std::vector<Msg> messages(uint32_t msg, vx_hwnd h = nullptr) {
  std::vector<Msg> out;
  for (const Msg& m : log())
    if (m.msg == msg && (!h || m.hwnd == h)) out.push_back(m);
  return out;
}

// WM_COMMAND (id, code) messages received by `h`.
inline std::vector<std::pair<uint32_t, uint32_t>> commands(vx_hwnd h) {
  std::vector<std::pair<uint32_t, uint32_t>> out;
  for (const Msg& m : messages(WM_COMMAND, h)) out.push_back({VX_LOWORD(m.wp), VX_HIWORD(m.wp)});
  return out;
}

class UiTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ui_up();
    register_rec();
  }
  void SetUp() override {
    log().clear();
    hook() = nullptr;
    top = vx_create_window(0, "Rec", "top", WS_POPUP | WS_VISIBLE, 10, 10, 300, 200, nullptr, 0, nullptr);
    ASSERT_NE(top, nullptr);
    log().clear();
  }
  void TearDown() override {
    hook() = nullptr;
    if (vx_is_window(top)) vx_destroy_window(top);
    vx_pump(0);
  }
  vx_hwnd child(const char* cls, const char* text, uint32_t style, int x, int y, int w, int h, uint32_t id) {
    return vx_create_window(0, cls, text, WS_CHILD | WS_VISIBLE | style, x, y, w, h, top, id, nullptr);
  }
  std::string text_of(vx_hwnd h) {
    char buf[512];
    vx_get_window_text(h, buf, sizeof buf);
    return buf;
  }
  vx_hwnd top = nullptr;
};

}  // namespace vxtest
