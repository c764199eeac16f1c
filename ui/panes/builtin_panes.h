// Hands the built-in effects' panes to the engine.
#pragma once

namespace vx::panes {

// Called by the player at start-up, before the plug-ins are loaded: PM_INIT of
// the stereo mixer and the soft volume then hands out these panes.
void register_builtin_panes();

}  // namespace vx::panes
