// The main window's context menu in both interface languages: the top level
// and its submenus (Repeat, Effect, Output, Window Setting, Plugin Setting,
// Thread Priority, Other Setting, Language) built from the plug-in manager's
// lists, the CD Audio submenu rebuilt at an opening when the drive's track
// count changed, and the check marks set before each opening.  The menu is
// built at the main window's creation and after each language switch, and
// destroyed at its exit.  UI thread only.
#pragma once
#include <cstdint>

#include "platform/ui/vxui.h"

namespace vx::ui {

// Wires the context menu, the command table (ui/commands.h) and the keyboard
// (ui/accelerators.h) into the main window's hooks.  Call once before the
// main window is created; hooks set earlier for class registration and exit
// still run first.
void install_menus();

// Destroys the context menu and builds it again in `language`; the new CD
// Audio submenu is empty until the next opening.
void rebuild_context_menu(int language);
// Right button on the main window: check marks, the CD Audio submenu, then the
// menu at the screen point (left- and top-aligned, owned by `main`).
void show_context_menu(vx_hwnd main, int32_t screen_x, int32_t screen_y);
// Sets the check marks from the main window's state (done before each opening).
void set_menu_checks();

// The menus as built (null while no main window exists), for tests.
vx_menu context_menu();
vx_menu cd_audio_menu();

}  // namespace vx::ui
