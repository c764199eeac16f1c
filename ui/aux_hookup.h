// Wires the auxiliary windows, the effect pane window and the custom title
// bars into the main window through its hooks: their classes registered at
// its creation (the title bars painted with its display), the about and file
// information windows and Plugin Setting run from its commands, the effect
// pane following the effect choice and docked in its set of docked windows,
// and every one of them closed before its exit.  Call once, before the main
// window is created.  UI thread only.
#pragma once

namespace vx::ui {

// Commands of the context menu these windows answer.
enum : unsigned {
  CMD_FILE_INFO = 514,
  CMD_ABOUT = 552,
  CMD_EFFECT_FIRST = 1280,  // 1280 none, 1281 + i effect plug-in i
  CMD_EFFECT_LAST = 1535,
  CMD_PLUGIN_SETTING_FIRST = 4352,  // 4352 + i plug-in record i
  CMD_PLUGIN_SETTING_LAST = 4607,
};

void install_aux_windows();

}  // namespace vx::ui
