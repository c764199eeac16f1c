// The player's side of the session bus's remote control (platform/ui/vxmpris.h):
// what the player shows (status, repeat mode, the playing track) and each
// request turned into the player's own action on the main window, through the
// command table where a command fits.  UI thread only.
#pragma once
#include "platform/ui/vxui.h"

namespace vx::shell {

// Bus name suffix, Identity and DesktopEntry.
inline constexpr const char* kMprisName = "vxplay";

// Puts the player of `main` on the session bus.  False when there is no bus,
// which is no error: the player runs as before.
bool mpris_start(vx_hwnd main);
// Leaves the bus (at the end of the run).
void mpris_stop();

// The MIME types the player reads (those of the desktop entry), null-terminated.
const char* const* mpris_mime_types();

}  // namespace vx::shell
