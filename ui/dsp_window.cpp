/*
 * Runs the single effect pane window and keeps its state in one static object without a lock, for
 * the UI thread. Opening a pane first destroys the old window, then has the effect selected; that
 * selection calls effect_pane_chosen, which leaves the name and procedure that decide whether a
 * new window is created. The window procedure handles the title bar, closing and docking, and
 * passes most messages on to the effect's procedure. Docking is left to the main window's hooks
 * where set, and otherwise done here by distance.
 */
#include "ui/dsp_window.h"

#include <cstdlib>

#include "engine/engine.h"
#include "ui/title_bar.h"

namespace vx::ui {
namespace {

constexpr uint8_t kHalfAlpha = 128;

struct State {
  EffectPaneHooks hooks;
  vx_hwnd window = nullptr;
  vx_hwnd bar = nullptr;
  vx_hwnd tooltip = nullptr;
  vx_wndproc pane_proc = nullptr;  // the chosen effect's; none: the default procedure
  std::string short_name;
  bool docked = false;
  bool transparent = false;
  int index = 0;
};
State g;

// A failed query yields an empty rectangle at the origin, so callers need no error path.
VxRect main_rect() {
  VxRect r{};
  if (!vx_get_window_rect(g.hooks.main, &r)) r = VxRect{};
  return r;
}

void move_to(int x, int y) {
  vx_set_window_pos(g.window, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// Docking test: with snapping (after a title-bar drag) the pane moves to the
// docking point when within reach; without, only the docked mark changes.
void test_docking(bool snap) {
  if (!g.window) return;
  const VxRect m = main_rect();
  VxRect r{};
  vx_get_window_rect(g.window, &r);
  g.docked = within_dock_below(m, r.left, r.top);
  if (g.docked && snap) move_to(m.left, m.bottom);
}

void apply_transparency() {
  if (!g.window || !vx_layered_available()) return;
  const intptr_t ex = vx_get_window_long(g.window, GWL_EXSTYLE);
  if (g.transparent) {
    // The layered style has to be set before the alpha, which applies to layered windows alone.
    vx_set_window_long(g.window, GWL_EXSTYLE, ex | WS_EX_LAYERED);
    vx_set_layered_window_attributes(g.window, 0, kHalfAlpha, LWA_ALPHA);
  } else {
    vx_set_window_long(g.window, GWL_EXSTYLE, ex & ~static_cast<intptr_t>(WS_EX_LAYERED));
  }
}

// The procedure is looked up for each message, so a change of g.pane_proc affects an open window
// at once.
intptr_t pass_on(vx_hwnd h, uint32_t msg, uintptr_t wp, intptr_t lp) {
  return g.pane_proc ? g.pane_proc(h, msg, wp, lp) : vx_def_window_proc(h, msg, wp, lp);
}

intptr_t pane_window_proc(vx_hwnd h, uint32_t msg, uintptr_t wp, intptr_t lp) {
  switch (msg) {
    case WM_CREATE:
      // Stored during creation, so the handle is already set when open_effect_pane goes on to
      // apply the transparency.
      g.window = h;
      g.bar = create_title_bar(h, kDspTitleBarId, kDspClass);
      g.tooltip = g.bar ? attach_tooltip(g.bar, g.short_name.c_str()) : nullptr;
      return pass_on(h, msg, wp, lp);
    case WM_DESTROY:
      // Clears the handles just for the current window. The undock hook runs first, while the
      // handle can still be used.
      if (g.window == h) {
        if (g.hooks.undock) g.hooks.undock(h);
        g.window = g.bar = g.tooltip = nullptr;
      }
      return pass_on(h, msg, wp, lp);
    case WM_MOVE:
    case WM_SIZE:
    case WM_WINDOWPOSCHANGED:
      return 0;  // the pane has a fixed size; its moves are the player's
    case WM_CLOSE: {
      // The title bar's close button: the effect goes off, which closes this window.
      const int old = g.index;
      // Reported before the selection changes. open_effect_pane(0) then destroys this very window,
      // so h must not be used afterwards.
      if (g.hooks.switched_off) g.hooks.switched_off(old);
      open_effect_pane(0);
      return 0;
    }
    case WM_NCPAINT:
    case WM_NCACTIVATE:
      if (g.bar) vx_send_message(g.bar, msg, wp, lp);
      return pass_on(h, msg, wp, lp);
    case WM_COMMAND:
      if (VX_LOWORD(wp) == kDspTitleBarId) {
        if (g.hooks.snap) g.hooks.snap(h);
        else test_docking(true);
        return 0;
      }
      return pass_on(h, msg, wp, lp);
    case WM_LBUTTONDOWN:
      vx_set_focus(h);
      return pass_on(h, msg, wp, lp);
    default:
      return pass_on(h, msg, wp, lp);
  }
}

}  // namespace

bool within_dock_below(const VxRect& main, int x, int y) {
  // Both limits are exclusive: with main left 100 and bottom 196, a pane at (131, 219) docks,
  // while x 132 or y 220 is out of reach.
  return std::abs(x - main.left) < kDockReachX && std::abs(y - main.bottom) < kDockReachY;
}

int register_effect_pane_class() {
  VxClass c{};
  c.name = kDspClass;
  c.proc = pane_window_proc;
  c.style = CS_HREDRAW | CS_VREDRAW;
  c.background = VX_BG_BTNFACE;
  if (vx_register_class(&c)) return 1;
  return vx_unregister_class(kDspClass) ? 1 : 0;  // registered by an earlier call
}

void set_effect_pane_hooks(EffectPaneHooks hooks) { g.hooks = std::move(hooks); }

void effect_pane_chosen(const char* short_name, vx_wndproc pane_proc) {
  // A null name becomes empty, since a std::string cannot be assigned from null.
  g.short_name = short_name ? short_name : "";
  g.pane_proc = pane_proc;
}

void open_effect_pane(int index) {
  // Destroyed before the procedure is cleared, so the old effect's pane still receives its
  // WM_DESTROY.
  if (g.window) vx_destroy_window(g.window);
  // Cleared before selecting, so an effect that reports no pane does not inherit the previous
  // one's procedure.
  g.pane_proc = nullptr;
  g.short_name.clear();
  g.index = index;
  if (g.hooks.select) g.hooks.select(index);
  else engine_select_effect(index);
  if (!g.pane_proc) return;  // the effect runs without a window
  g.docked = true;
  const VxRect m = main_rect();
  vx_hwnd h = vx_create_window(WS_EX_DLGMODALFRAME, kDspClass, kDspClass, WS_POPUP | WS_VISIBLE | WS_BORDER, m.left,
                               m.top + kDspBelowMain, kDspWidth, kDspHeight, g.hooks.main, 0, nullptr);
  apply_transparency();
  if (h && g.hooks.dock) g.hooks.dock(h);  // the main window's docked set applies its own transparency
}

void follow_main_window() {
  // With a dock hook the main window moves its docked windows itself, and a second move from here
  // would interfere.
  if (!g.window || g.hooks.dock) return;
  if (g.docked) {
    const VxRect m = main_rect();
    move_to(m.left, m.bottom);
  } else {
    test_docking(false);
  }
}

void set_pane_transparency(bool on) {
  g.transparent = on;
  apply_transparency();
}

vx_hwnd effect_pane_window() { return g.window; }
vx_hwnd effect_pane_tooltip() { return g.tooltip; }
bool effect_pane_docked() {
  // g.docked can stay true after the window has closed, so the window is checked first.
  if (!g.window) return false;
  return g.hooks.docked ? g.hooks.docked(g.window) : g.docked;
}
int effect_pane_index() { return g.index; }
const std::string& effect_pane_short_name() { return g.short_name; }

}  // namespace vx::ui
