// The main window: the 160 x 96 borderless skinned popup that shows the
// display, carries the nine skin buttons and the seek bar, accepts dropped
// files and hosts the play control's end timer.  Its creation (WM_CREATE)
// sets up the player: settings, plug-ins, engine, display, playlists; its
// destruction (WM_DESTROY) stops playback, saves everything and ends the
// message loop.  Other windows reach it through ui/main_window_hooks.h.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/ui/vxui.h"

namespace vx::ui {

inline constexpr const char* kMainClass = "VELI/W-PLx";
inline constexpr const char* kMainTitle = "-PLAYER!";
inline constexpr int kMainWidth = 160, kMainHeight = 96;

// Commands the main window runs itself (the rest go to the command handlers).
enum : uint32_t {
  CMD_PLAYLIST = 512,      // open or close the playlist window
  CMD_HANDOVER = 22032,    // open the handed-over file
  CMD_PLAY = 22273,
  CMD_STOP = 22274,
  CMD_PAUSE = 22275,
  CMD_NEXT = 22276,
  CMD_BACK = 22277,
  CMD_LIST_LEFT = 22278,
  CMD_LIST_RIGHT = 22279,
  CMD_EXIT = 22288,
};

// Skin buttons: the number of the button under a client point, in the hit
// areas' order (back, next, playlist, minimise, play, pause, stop, open, seek
// bar, power); the seek bar (9) counts only while `seek_active`.  -1: none.
int hit_test(int32_t x, int32_t y, bool seek_active);

// What start-up hands the main window: the shell's hand-over area and
// window-effect probe (the shell sits above this layer, so they come in as
// functions).  Null functions: no area, no layered windows.
struct MainWindowOptions {
  // Start-up received a file (it waits in the hand-over area).
  bool file_given = false;
  // Copies the handed-over path into buffer (size bytes); false without an area.
  bool (*handover_read)(char* buffer, size_t size) = nullptr;
  // Probes the optional window effects once: whether layered windows exist.
  bool (*probe_layered)() = nullptr;
  // Forgets the probe at the main window's destruction.
  void (*release_effects)() = nullptr;
};

class Display;
// The main window's display (tests look at its knob and title state); null
// while no main window exists.
const Display* main_display();

// Registers the class "VELI/W-PLx" (double clicks, arrow cursor, no
// background).  True when registered now or before.
bool register_main_window_class();
// Creates the main window ("-PLAYER!", popup with thin border, system menu,
// clip-children, accepting files, 160 x 96 at the default position); WM_CREATE
// runs the whole start-up sequence before this returns.  Not shown yet.
vx_hwnd create_main_window(const MainWindowOptions& options);

}  // namespace vx::ui
