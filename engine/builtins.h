// The five plug-ins built into the player.  The manager keeps their entries
// under the names "!!0" to "!!4" and loads them after the external modules in
// the order "!!1", "!!2", "!!3", "!!4", "!!0".
#pragma once
#include <cstdint>

#include "plugin/manager.h"
#include "plugin/vx_plugin.h"

namespace vx {

// "!!1": the WAVE writer (output) and the WAVE container (stream), id "WAVE".
int32_t wave_entry(uintptr_t a0, uint32_t msg, uintptr_t a2, uintptr_t a3);
// "!!2": the PCM decoder for the stream type name "L_PCM", id "vPCM".
int32_t pcm_entry(uintptr_t a0, uint32_t msg, uintptr_t a2, uintptr_t a3);
// "!!3": the stereo mixer, id "mixe".
int32_t mixer_entry(uintptr_t a0, uint32_t msg, uintptr_t a2, uintptr_t a3);
// "!!4": the soft volume, id "volu".
int32_t volume_entry(uintptr_t a0, uint32_t msg, uintptr_t a2, uintptr_t a3);
// "!!0": the device output "WOUT" is `vx::wout_entry`, declared in engine/wout.h
// with the same signature.

// The entry of "!!<digit>", or null for another digit (or while the device
// output is not part of the build).
vx_entry_fn builtin_entry(int digit);

// The player's built-ins (builtin_entry) and its host services
// (host_services_build, engine/input_stream.h), for LoadOptions:
//   vx::LoadOptions load(vx::engine_plugin_services());
const PluginServices& engine_plugin_services();

}  // namespace vx
