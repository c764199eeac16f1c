#include "ui/commands.h"

#include "engine/play_control.h"
#include "playlist/playlist_window_main.h"
#include "plugin/manager.h"
#include "plugin/settings.h"
#include "ui/help.h"
#include "ui/main_window_hooks.h"
#include "ui/menus.h"

namespace vx::ui {
namespace {

// The main window's command table: each range of ids and who runs it, in
// rising order.  The action is given where this file runs the range.
using Action = void (*)(vx_hwnd main, uint32_t id);
struct CommandRange {
  uint32_t first, last;
  CommandOwner owner;
  Action run;
};

uint32_t low_byte(uint32_t id) { return id & 0xFF; }

void flip_option(uint32_t bit) {
  if (settings::PlayerSettings* s = main_settings()) s->options ^= bit;
}
bool option(uint32_t bit) {
  const settings::PlayerSettings* s = main_settings();
  return s && (s->options & bit) != 0;
}

void always_on_top(vx_hwnd, uint32_t) { main_toggle_always_on_top(); }
void transparent(vx_hwnd, uint32_t) { main_toggle_transparent(); }

// Flag bit 2: the playlist window shows titles when set, paths when clear.
void list_titles(vx_hwnd, uint32_t) {
  flip_option(settings::OPT_LIST_TITLES);
  if (playlist::PlaylistWindow* w = playlist::main_playlist_window())
    w->set_line_mode(option(settings::OPT_LIST_TITLES));
}

// Flag bit 4: the play control asks before replacing an output file.
void ask_overwrite(vx_hwnd, uint32_t) {
  flip_option(settings::OPT_OVERWRITE);
  if (PlayControl* c = main_play_control()) c->set_ask_overwrite(option(settings::OPT_OVERWRITE));
}

void help(vx_hwnd main, uint32_t) { open_help(main, main_language()); }

// Repeat modes other than none need a device output: a file writer converts
// the list once, so the choice is silently left at none.
void repeat(vx_hwnd, uint32_t id) {
  PlayControl* c = main_play_control();
  if (!c) return;
  c->set_repeat(REPEAT_NONE);
  if (plugin_query(5, static_cast<uintptr_t>(current_output_position()), nullptr) == 1) c->set_repeat(low_byte(id));
}

void priority(vx_hwnd, uint32_t id) { set_main_priority_index(static_cast<int>(low_byte(id))); }

// The language switch: the index, every plug-in (with the play control's
// texts), the playlist window's menus and buttons (its language hook), and a
// new context menu whose CD Audio submenu starts empty.  Windows already open
// keep their texts.
void language(vx_hwnd, uint32_t id) {
  const int language = static_cast<int>(low_byte(id));
  set_main_language(language);
  rebuild_context_menu(language);
}

// The window scale: every window resizes at once, keeping its corner on the
// desktop, and the docked windows go back to their docking points.  Saved in
// the player's second settings record at exit.
void window_scale(vx_hwnd, uint32_t id) {
  vx_set_window_scale(static_cast<int32_t>(low_byte(id)));
  move_docked_windows();
  notify_main_moved();
}

// The output choice; a position beyond the list selects the first output.
// The play control forgets its confirmation of file output.
void output(vx_hwnd, uint32_t id) {
  uint32_t position = low_byte(id);
  select_output(&position);
  if (PlayControl* c = main_play_control()) c->select_output_position(position);
}

void help_failed(vx_hwnd main, uint32_t) { show_help_failure(main, main_language()); }

constexpr CommandRange kCommands[] = {
    {512, 512, OWNER_MAIN, nullptr},  // playlist window open or close (through its hook)
    {CMD_FOLDER_SEARCH, CMD_FOLDER_SEARCH, OWNER_PLAYLIST, nullptr},
    {514, 514, OWNER_AUX, nullptr},  // file information window
    {CMD_UNUSED_515, CMD_UNUSED_515, OWNER_NOTHING, nullptr},
    {CMD_ALWAYS_ON_TOP, CMD_ALWAYS_ON_TOP, OWNER_COMMANDS, always_on_top},
    {CMD_TRANSPARENT, CMD_TRANSPARENT, OWNER_COMMANDS, transparent},
    {CMD_LIST_TITLES, CMD_LIST_TITLES, OWNER_COMMANDS, list_titles},
    {CMD_ASK_OVERWRITE, CMD_ASK_OVERWRITE, OWNER_COMMANDS, ask_overwrite},
    {CMD_HELP, CMD_HELP, OWNER_COMMANDS, help},
    {552, 552, OWNER_AUX, nullptr},  // about window
    {CMD_REPEAT_FIRST, CMD_REPEAT_LAST, OWNER_COMMANDS, repeat},
    {1280, 1535, OWNER_AUX, nullptr},  // effect choice and its pane
    {CMD_PRIORITY_FIRST, CMD_PRIORITY_LAST, OWNER_COMMANDS, priority},
    {CMD_LANGUAGE_FIRST, CMD_LANGUAGE_LAST, OWNER_COMMANDS, language},
    {CMD_SCALE_FIRST, CMD_SCALE_LAST, OWNER_COMMANDS, window_scale},
    {CMD_OUTPUT_FIRST, CMD_OUTPUT_LAST, OWNER_COMMANDS, output},
    {4352, 4607, OWNER_AUX, nullptr},  // Plugin Setting
    {CMD_CD_FIRST, CMD_CD_LAST, OWNER_PLAYLIST, nullptr},
    {22032, 22032, OWNER_MAIN, nullptr},  // a second start's file
    {22273, 22279, OWNER_MAIN, nullptr},  // play, stop, pause, next, back, list left and right
    {CMD_SELECTION_UP, CMD_SELECTION_DOWN, OWNER_PLAYLIST, nullptr},
    {CMD_UNUSED_FIRST, CMD_UNUSED_LAST, OWNER_NOTHING, nullptr},
    {22288, 22288, OWNER_MAIN, nullptr},  // exit
    {CMD_HELP_FAILED, CMD_HELP_FAILED, OWNER_COMMANDS, help_failed},
};

const CommandRange* find(uint32_t id) {
  for (const CommandRange& r : kCommands)
    if (id >= r.first && id <= r.last) return &r;
  return nullptr;
}

}  // namespace

CommandOwner command_owner(uint32_t id) {
  const CommandRange* r = find(id);
  return r ? r->owner : OWNER_NONE;
}

bool run_menu_command(vx_hwnd main, uint32_t id) {
  const CommandRange* r = find(id);
  if (!r) return false;
  if (r->owner == OWNER_NOTHING) return true;
  if (r->owner != OWNER_COMMANDS) return false;
  r->run(main, id);
  return true;
}

}  // namespace vx::ui
