// The effect pane window ("-DSP"): a 160 x 136 popup below the main window
// that hosts the chosen effect plug-in's own pane under a custom title bar
// (id 8193, text "-DSP", a balloon tooltip with the effect's short name).
// It follows the effect choice: choosing an effect with a pane opens it
// docked below the main window; choosing another effect or none closes it;
// its close button switches the effect off.  While docked it moves along with
// the main window; dropping its title bar near the docking point snaps it
// back there.
//
// The engine's effect selection hands the short name and the pane procedure
// back through effect_pane_chosen (the display sink's set_effect_pane).
// UI thread only.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "platform/ui/vxui.h"

namespace vx::ui {

constexpr const char* kDspClass = "-DSP";
constexpr uint32_t kDspTitleBarId = 8193;
constexpr int kDspWidth = 160, kDspHeight = 136;
constexpr int kDspBelowMain = 96;  // the main window's height: the pane opens right below it
// The docking point is (main left, main bottom); a window whose top-left is
// less than 32 pixels from it sideways and less than 24 up or down docks.
constexpr int kDockReachX = 32, kDockReachY = 24;

// Whether a window with its top-left at (x, y) lies within docking reach
// below the main window's rectangle.
bool within_dock_below(const VxRect& main, int x, int y);

// Registers "-DSP" (after the playlist window's class, at main-window creation).
int register_effect_pane_class();

struct EffectPaneHooks {
  vx_hwnd main = nullptr;  // the owner the pane docks to
  // Selects effect n (from 1; 0 none) in the engine, which answers through
  // effect_pane_chosen.  Unset: engine_select_effect.
  std::function<void(int n)> select;
  // The pane's close button switched effect `old_index` off: the menu moves
  // its check mark to "none".  May be unset.
  std::function<void(int old_index)> switched_off;
  // Docking kept by the main window with its other docked windows: `dock`
  // once the pane window exists (it starts docked at its docking point),
  // `snap` when its title bar is released after a drag, `docked` to ask,
  // `undock` before the window goes.  All unset: the pane docks by itself
  // below `main`, and follow_main_window moves it along.
  std::function<void(vx_hwnd)> dock;
  std::function<void(vx_hwnd)> snap;
  std::function<bool(vx_hwnd)> docked;
  std::function<void(vx_hwnd)> undock;
};
void set_effect_pane_hooks(EffectPaneHooks hooks);

// The chosen effect's short name (display text) and pane procedure (may be null).
void effect_pane_chosen(const char* short_name, vx_wndproc pane_proc);

// Closes the pane window, selects effect `index` (0 none) and, when that
// effect has a pane procedure, opens the pane window for it, docked.
void open_effect_pane(int index);

// The main window moved: a docked pane moves to the docking point; an
// undocked one stays and counts as docked from now on when within reach.
// (Only for a pane that docks by itself.)
void follow_main_window();

// Half transparency (constant alpha 128) for the pane window, now and for
// every pane window opened later.  Ignored where the window system lacks it.
void set_pane_transparency(bool on);

vx_hwnd effect_pane_window();  // 0 when closed
vx_hwnd effect_pane_tooltip(); // the title bar's tooltip while open
bool effect_pane_docked();
int effect_pane_index();       // the effect last chosen through open_effect_pane
const std::string& effect_pane_short_name();

}  // namespace vx::ui
