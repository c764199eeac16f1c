// The CD input's settings window: the drive (device path or disc image) and
// the read mode.  Built over the window system layer when the build has it.
#pragma once
#include "plugin/vx_plugin.h"

namespace vx::cdda {

// Fills the pane record (procedure, title, size); 0 when built without the
// window system layer.
int32_t settings_pane(SettingsPane* pane, int language);

}  // namespace vx::cdda
