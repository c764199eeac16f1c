// The player's keyboard: the accelerator table of the main window, applied by
// the window layer to key presses in every window of the program (the
// playlist window with the focus too), each match sent to the main window as
// its command.
//
// While the playlist window's list selector has the focus, its name field
// keeps the keys a user edits a name with: Left, Right, Home and End move the
// caret and Up and Down step through the list names, instead of switching
// lists, pausing, stopping or moving the playlist selection.  Enter, Page Up,
// Page Down and Ctrl+End keep their commands there.
// UI thread only.
#pragma once
#include <cstddef>

#include "platform/ui/vxui.h"

namespace vx::ui {

struct KeyCommand {
  uint16_t key;     // VK_*
  uint8_t mods;     // FCONTROL / FSHIFT / FALT, 0 for none
  uint16_t command;
  bool editing;     // also while a name is edited
};
// The keyboard table, in its order.
const KeyCommand* key_table(size_t* count);

// Makes the table (and the editing table) and applies it for `main`.
void apply_accelerators(vx_hwnd main);
// Switches between the whole table and the one for editing a name.
void set_name_editing(bool editing);
// Switches the keys off and frees the tables.
void release_accelerators();

}  // namespace vx::ui
