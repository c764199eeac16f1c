// Help (command 551): the player's help page "vxplay.html" in the program
// folder, opened with the desktop's opener `xdg-open`, started through an
// argument vector (never a shell).  The opener is watched on a thread of its
// own so the UI never waits for it; when it cannot be started, ends with a
// nonzero status, or the page is missing, the user gets the message box
// "Can not open select file." / "指定ファイルを開けませんでした。".
#pragma once
#include "platform/ui/vxui.h"

namespace vx::ui {

inline constexpr const char* kHelpFileName = "vxplay.html";

// Starts the opener for the program folder's help page.  A failure found at
// once shows the message before returning; one found when the opener ends
// reaches `main` as the private command CMD_HELP_FAILED.
void open_help(vx_hwnd main, int language);
// The message box "Help File" / "ヘルプファイル".
void show_help_failure(vx_hwnd owner, int language);

}  // namespace vx::ui
