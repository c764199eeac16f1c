// The soft volume's settings pane: a scroll bar for the volume (0 to 40 steps
// of 5 %), the percent and clip labels and a "Reset" button.  The pane works on
// the user-interface thread; when the playback thread counts clips it only
// posts the pane a message, and the pane shows the count on its own thread.
#pragma once
#include <cstdint>

#include "platform/ui/vxui.h"

namespace vx::panes {

constexpr uint32_t kVolumePercentLabel = 0x2002;
constexpr uint32_t kVolumeClipLabel = 0x2003;
constexpr uint32_t kVolumeScrollBar = 0x2010;
constexpr uint32_t kVolumeResetButton = 0x2011;

// The pane's window procedure (creation builds the controls and resets the volume).
intptr_t volume_pane_proc(vx_hwnd hwnd, uint32_t msg, uintptr_t wparam, intptr_t lparam);

}  // namespace vx::panes
