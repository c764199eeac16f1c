// The playlist window and the list dialogs wired into the main window through
// its hooks: the class at start-up, open and close (skin button, command 512,
// flag bit 8 at start), the open dialog (skin button), docking and Transparent
// Window through the main window's docked windows, the tag viewer, and the
// commands 513 (Folder Search), 4608-4863 (CD tracks), 22280 and 22281 (move
// the selection).  UI thread only.
#pragma once
#include "playlist/playlist_window.h"

namespace vx::playlist {

// Sets the hooks; call before the main window is created.  Hooks another part
// set earlier for class registration and exit still run first.
void install_playlist_window();

// The window object of the running main window (it exists from the first
// opening on, also while the window is closed); null before.
PlaylistWindow* main_playlist_window();

}  // namespace vx::playlist
