// Hook points of the main window, for the windows that dock to it or open from
// it (playlist window, effect pane, auxiliary windows, custom title bars) and
// for the context menu and command table.  The main window owns the playlist
// model, the play control and the player's settings record; the other windows
// reach them here instead of through globals of their own.
//
// Everything here runs on the user-interface thread.  The accessors answer
// null (or 0) while no main window exists.
//
// How to wire a window in:
//   - set a hook in main_window_hooks() before the main window is created (the
//     shell creates it; tests create it themselves);
//   - a docking window calls register_docked_window once it exists (it is moved
//     to its docking point at once), dock_test_snap when its title bar is
//     released after a drag (commands 8193 and 16385 of the title bars), and
//     unregister_docked_window before it is destroyed.
#pragma once
#include <cstdint>

#include "platform/ui/vxui.h"

namespace vx {
class PlayControl;
namespace playlist { class Model; }
namespace settings { struct PlayerSettings; }
}  // namespace vx

namespace vx::ui {

// ---- what the main window offers
vx_hwnd main_window();
PlayControl* main_play_control();
playlist::Model* main_playlist_model();
// The player's settings record in memory (option flags, font, folder text);
// written to the settings file at exit.
settings::PlayerSettings* main_settings();
int main_language();                 // 0 Japanese, 1 English
void set_main_language(int language);  // tells every plug-in too
const char* main_program_folder();   // with a trailing "/"
// Current effect index (0 none, else 1-based) and thread priority index.
int main_effect_index();
void set_main_effect_index(int index);
int main_priority_index();
void set_main_priority_index(int index);
// Window settings toggles (commands 516 and 517).
void main_toggle_always_on_top();
void main_toggle_transparent();  // nothing when layered windows are unavailable
bool main_layered_available();

// ---- docking
enum DockSide {
  DOCK_RIGHT = 0,  // the playlist window: at (main right, main top)
  DOCK_BELOW = 1,  // the effect pane window: at (main left, main bottom)
};
// Called after the main window moved a docked window along (x, y: its new
// top-left on the screen).  May be null.
using DockMovedFn = void (*)(void* ctx, vx_hwnd window, int32_t x, int32_t y);
// The window starts docked at its docking point.  Registered windows also
// follow Transparent Window.
void register_docked_window(vx_hwnd window, DockSide side, DockMovedFn moved, void* ctx);
void unregister_docked_window(vx_hwnd window);
// The title bar of `window` was released after a drag: near its docking point
// it snaps there and counts as docked, else it counts as undocked.
bool dock_test_snap(vx_hwnd window);
bool is_docked(vx_hwnd window);
// The main window moved: docked windows go to their docking points; undocked
// ones stay but count as docked from now on when they lie within the limits.
void move_docked_windows();

// The docking arithmetic (screen coordinates).  The playlist window docks when
// its top-left corner lies less than 32 pixels from the main window's right
// edge horizontally and from 24 above its top to 24 below its bottom; the
// effect pane when its corner lies less than 32 from the main window's left
// edge and less than 24 from its bottom edge.
bool dock_near(DockSide side, const VxRect& main, int32_t x, int32_t y);
VxPoint dock_point(DockSide side, const VxRect& main);

// ---- hooks the other parts set (null: the main window does the default)
struct MainWindowHooks {
  // Start-up steps 7, 12 and 13: register the auxiliary, playlist and effect
  // pane window classes and build the playlist menus.
  void (*register_classes)(vx_hwnd main) = nullptr;
  // Right button down: the context menu at a screen point.  Default: an empty menu.
  void (*context_menu)(vx_hwnd main, int32_t screen_x, int32_t screen_y) = nullptr;
  // Open or close the playlist window (skin button 7, command 512, flag bit 8 at start).
  void (*toggle_playlist)(vx_hwnd main) = nullptr;
  // The open-file dialog (skin button 6).
  void (*open_dialog)(vx_hwnd main) = nullptr;
  // Start-up step 16: open the pane of effect `index` (1-based).
  void (*open_effect_pane)(vx_hwnd main, int index) = nullptr;
  // The selected output moved (the output menu's check marks).
  void (*output_moved)(uint32_t old_position, uint32_t new_position) = nullptr;
  // Exit step 6: release menus and windows before the playlists are saved.
  void (*before_exit)(vx_hwnd main) = nullptr;
  // The language changed (0 Japanese, 1 English): menus and labels of the
  // other windows follow.
  void (*language_changed)(int language) = nullptr;
  // The engine's effect selection answered the chosen effect's short name and
  // pane procedure (may be null): the effect pane window takes them.
  void (*effect_pane_chosen)(const char* short_name, vx_wndproc pane_proc) = nullptr;
};
MainWindowHooks& main_window_hooks();

// Windows that keep their own docking state listen here instead of (or
// besides) registering: called after the main window moved with the pointer,
// and when Transparent Window is switched (also at start-up when it is on).
// At most 4 of each; adding one twice keeps one.
using MainMovedFn = void (*)();
using TransparencyFn = void (*)(bool on);
bool add_main_moved_listener(MainMovedFn fn);
bool add_transparency_listener(TransparencyFn fn);
void remove_main_moved_listener(MainMovedFn fn);
void remove_transparency_listener(TransparencyFn fn);
void notify_main_moved();
void notify_transparency(bool on);

// Commands the main window does not handle itself go to these handlers in the
// order added, until one answers true.  At most 8.
using CommandHandler = bool (*)(vx_hwnd main, uint32_t id);
bool add_command_handler(CommandHandler handler);
void remove_command_handler(CommandHandler handler);
bool run_command_handlers(vx_hwnd main, uint32_t id);

}  // namespace vx::ui
