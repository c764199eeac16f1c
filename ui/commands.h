// The main window's command table: every command id the player knows, where
// each one is run, and the menu commands that no other window answers
// (window settings, option flags, Help, repeat mode, thread priority, the
// language switch and the output choice).  Ids arrive from the context menu,
// the accelerator table, the skin buttons and a second start of the program.
// UI thread only.
#pragma once
#include <cstdint>

#include "platform/ui/vxui.h"

namespace vx::ui {

// Ids of the command table (decimal, as the menus and the second start send
// them).  Those the main window, the auxiliary windows and the playlist window
// run are named in their own headers (main_window.h, aux_hookup.h,
// playlist_window_main.cpp); these are the rest.
enum : uint32_t {
  CMD_FOLDER_SEARCH = 513,
  CMD_UNUSED_515 = 515,  // does nothing
  CMD_ALWAYS_ON_TOP = 516,
  CMD_TRANSPARENT = 517,
  CMD_LIST_TITLES = 528,    // option flag bit 2
  CMD_ASK_OVERWRITE = 529,  // option flag bit 4
  CMD_HELP = 551,
  CMD_REPEAT_FIRST = 1024,  // + repeat mode 0..3 (none, single, list, all)
  CMD_REPEAT_LAST = 1027,
  CMD_PRIORITY_FIRST = 1536,  // + priority index 0..3 (low, normal, high, critical)
  CMD_PRIORITY_LAST = 1539,
  CMD_LANGUAGE_FIRST = 1792,  // + language index (0 Japanese, 1 English)
  CMD_LANGUAGE_LAST = 1793,
  // Window Scale, a choice of our own in the Window Setting submenu, in an
  // otherwise unused range: + choice 0..3 (0 follow the desktop, 1x, 2x, 3x).
  CMD_SCALE_FIRST = 2048,
  CMD_SCALE_LAST = 2051,
  CMD_OUTPUT_FIRST = 4096,  // + output position
  CMD_OUTPUT_LAST = 4351,
  CMD_CD_FIRST = 4608,  // + track number; 4608 itself enters every track
  CMD_CD_NONE = 4609,   // the greyed "no drive" / "no pulgin" / "no track" item
  CMD_CD_LAST = 4863,
  CMD_SELECTION_UP = 22280,
  CMD_SELECTION_DOWN = 22281,
  CMD_UNUSED_FIRST = 22282,  // 22282..22287 do nothing
  CMD_UNUSED_LAST = 22287,
  // Private: the help opener ended with a failure (lparam: its wait status).
  CMD_HELP_FAILED = 0xF551,
};

// Who runs an id.
enum CommandOwner {
  OWNER_NONE = 0,      // not a command of the player
  OWNER_MAIN,          // the main window itself (playback, lists, exit, hand-over)
  OWNER_AUX,           // the auxiliary windows and effect pane (ui/aux_hookup)
  OWNER_PLAYLIST,      // the playlist window and its dialogs
  OWNER_COMMANDS,      // this file
  OWNER_NOTHING,       // a known id that does nothing
};
CommandOwner command_owner(uint32_t id);

// The handler added to the main window's command handlers: runs the ids this
// file owns (and swallows those that do nothing); false for any other id.
bool run_menu_command(vx_hwnd main, uint32_t id);

}  // namespace vx::ui
