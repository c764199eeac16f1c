/*
 * Holds the shared state behind the main window's hook functions: the published access record, the
 * hook table, the docked windows and the fixed listener and command-handler slots. Getters read
 * the access record; setters and toggles forward to function pointers in it and do nothing while
 * these are null. A docking window is registered first, then each move of the main window or each
 * snap test compares positions and updates its docked flag. Nothing here locks.
 */
#include "ui/main_window_hooks.h"

#include <algorithm>
#include <array>
#include <vector>

#include "plugin/settings.h"
#include "ui/main_window_access.h"

namespace vx::ui {
namespace {

MainWindowAccess g_access;
MainWindowHooks g_hooks;
std::array<CommandHandler, 8> g_handlers{};

struct Docked {
  vx_hwnd window;
  DockSide side;
  DockMovedFn moved;
  void* ctx;
  // True makes the window follow the next main window move; false leaves it in place and has its
  // distance tested instead.
  bool docked;
};
std::vector<Docked> g_docked;
std::array<MainMovedFn, 4> g_moved{};
std::array<TransparencyFn, 4> g_transparency{};

// Searches the whole list for a duplicate before filling a hole. With {A, empty, B}, a single pass
// adding B would take the middle slot and B would be called twice. Answers false for null or a
// full list.
template <typename Fn, size_t N>
bool add_listener(std::array<Fn, N>& list, Fn fn) {
  if (!fn) return false;
  for (auto& f : list)
    if (f == fn) return true;
  for (auto& f : list) {
    if (!f) {
      f = fn;
      return true;
    }
  }
  return false;
}

// Empties the slot without shifting the rest, so a later add can land ahead of older listeners.
template <typename Fn, size_t N>
void remove_listener(std::array<Fn, N>& list, Fn fn) {
  for (auto& f : list)
    if (f == fn) f = nullptr;
}

// The pointer goes into the vector and holds only until the next registration or removal.
Docked* find_docked(vx_hwnd w) {
  for (auto& d : g_docked)
    if (d.window == w) return &d;
  return nullptr;
}

bool main_rect(VxRect* r) { return g_access.hwnd && vx_get_window_rect(g_access.hwnd, r); }

// The callback runs while move_docked_windows may be iterating, so it must not register or
// unregister windows.
void place(Docked& d, const VxRect& main) {
  VxPoint p = dock_point(d.side, main);
  vx_set_window_pos(d.window, nullptr, p.x, p.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  if (d.moved) d.moved(d.ctx, d.window, p.x, p.y);
}

}  // namespace

MainWindowAccess& main_window_access() { return g_access; }
MainWindowHooks& main_window_hooks() { return g_hooks; }

vx_hwnd main_window() { return g_access.hwnd; }
PlayControl* main_play_control() { return g_access.control; }
playlist::Model* main_playlist_model() { return g_access.model; }
settings::PlayerSettings* main_settings() { return g_access.settings; }
int main_language() { return g_access.language; }
void set_main_language(int language) {
  if (g_access.set_language) g_access.set_language(language);
}
const char* main_program_folder() { return g_access.program_folder; }
int main_effect_index() { return g_access.effect_index; }
void set_main_effect_index(int index) {
  if (g_access.set_effect_index) g_access.set_effect_index(index);
}
int main_priority_index() { return g_access.priority_index; }
void set_main_priority_index(int index) {
  if (g_access.set_priority_index) g_access.set_priority_index(index);
}
void main_toggle_always_on_top() {
  if (g_access.toggle_always_on_top) g_access.toggle_always_on_top();
}
void main_toggle_transparent() {
  if (g_access.toggle_transparent) g_access.toggle_transparent();
}
bool main_layered_available() { return g_access.layered; }

// With main {100, 200, 260, 296}, the right side accepts x 229 to 291 and y 176 to 320; below
// accepts x 69 to 131 and y 273 to 319.
bool dock_near(DockSide side, const VxRect& main, int32_t x, int32_t y) {
  if (side == DOCK_RIGHT)
    return x > main.right - 32 && x < main.right + 32 && y >= main.top - 24 && y <= main.bottom + 24;
  return x > main.left - 32 && x < main.left + 32 && y > main.bottom - 24 && y < main.bottom + 24;
}

VxPoint dock_point(DockSide side, const VxRect& main) {
  return side == DOCK_RIGHT ? VxPoint{main.right, main.top} : VxPoint{main.left, main.bottom};
}

// Registering a known window overwrites its entry and docks it again. Without a main window the
// entry is kept and gets placed by a later move.
void register_docked_window(vx_hwnd window, DockSide side, DockMovedFn moved, void* ctx) {
  if (!window) return;
  Docked* d = find_docked(window);
  if (!d) {
    g_docked.push_back(Docked{window, side, moved, ctx, true});
    d = &g_docked.back();
  } else {
    *d = Docked{window, side, moved, ctx, true};
  }
  VxRect main;
  if (main_rect(&main)) place(*d, main);
  // A window that opens while Transparent Window is on is transparent too.
  if (g_access.settings && g_access.layered && (g_access.settings->options & settings::OPT_TRANSPARENT))
    apply_layered(window, true);
}

void unregister_docked_window(vx_hwnd window) {
  g_docked.erase(std::remove_if(g_docked.begin(), g_docked.end(), [&](const Docked& d) { return d.window == window; }),
                 g_docked.end());
}

// Reads the window's current top-left, so call it after the drag has ended. When a rectangle can't
// be read, the answer is false and the docked flag stays unchanged.
bool dock_test_snap(vx_hwnd window) {
  Docked* d = find_docked(window);
  VxRect main, own;
  if (!d || !main_rect(&main) || !vx_get_window_rect(window, &own)) return false;
  d->docked = dock_near(d->side, main, own.left, own.top);
  if (d->docked) place(*d, main);
  return d->docked;
}

bool is_docked(vx_hwnd window) {
  Docked* d = find_docked(window);
  return d && d->docked;
}

void move_docked_windows() {
  VxRect main;
  if (!main_rect(&main)) return;
  for (auto& d : g_docked) {
    // Entries of destroyed windows are skipped, not erased; unregistering removes them.
    if (!vx_is_window(d.window)) continue;
    if (d.docked) {
      place(d, main);
    } else {
      VxRect own;
      // Sets only the flag; the window jumps to its docking point at the next move.
      if (vx_get_window_rect(d.window, &own)) d.docked = dock_near(d.side, main, own.left, own.top);
    }
  }
}

bool add_main_moved_listener(MainMovedFn fn) { return add_listener(g_moved, fn); }
bool add_transparency_listener(TransparencyFn fn) { return add_listener(g_transparency, fn); }
void remove_main_moved_listener(MainMovedFn fn) { remove_listener(g_moved, fn); }
void remove_transparency_listener(TransparencyFn fn) { remove_listener(g_transparency, fn); }
void notify_main_moved() {
  for (auto f : g_moved)
    if (f) f();
}
void notify_transparency(bool on) {
  for (auto f : g_transparency)
    if (f) f(on);
}

bool add_command_handler(CommandHandler handler) {
  for (auto& h : g_handlers)
    if (h == handler) return true;
  for (auto& h : g_handlers) {
    if (!h) {
      h = handler;
      return true;
    }
  }
  return false;
}

void remove_command_handler(CommandHandler handler) {
  for (auto& h : g_handlers)
    if (h == handler) h = nullptr;
}

bool run_command_handlers(vx_hwnd main, uint32_t id) {
  for (auto h : g_handlers)
    if (h && h(main, id)) return true;
  return false;
}

void apply_layered_to_docked(bool on) {
  for (auto& d : g_docked)
    if (vx_is_window(d.window)) apply_layered(d.window, on);
}

// The style goes on before the alpha, which applies only to layered windows. Switching off clears
// that one bit and keeps the others, such as topmost.
void apply_layered(vx_hwnd w, bool on) {
  if (!w) return;
  intptr_t ex = vx_get_window_long(w, GWL_EXSTYLE);
  if (on) {
    vx_set_window_long(w, GWL_EXSTYLE, ex | WS_EX_LAYERED);
    vx_set_layered_window_attributes(w, 0, 128, LWA_ALPHA);  // half transparent
  } else {
    vx_set_window_long(w, GWL_EXSTYLE, ex & ~static_cast<intptr_t>(WS_EX_LAYERED));
  }
}

}  // namespace vx::ui
