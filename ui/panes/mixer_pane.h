// The stereo mixer's settings pane: a label and a drop-down list of the five
// modes.  The effect pane window creates it with this window procedure; the
// pane works only on the user-interface thread.
#pragma once
#include <cstdint>

#include "platform/ui/vxui.h"

namespace vx::panes {

constexpr uint32_t kMixerModeList = 0x600;  // the drop-down list of modes

// The pane's window procedure (creation builds the controls and sets mode "none").
intptr_t mixer_pane_proc(vx_hwnd hwnd, uint32_t msg, uintptr_t wparam, intptr_t lparam);
// Refills an open pane's label and list in `language`, keeping the selection.
void mixer_pane_set_language(int language);

}  // namespace vx::panes
