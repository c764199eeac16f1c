// The built-in device output "!!0" (id "WOUT"): plays PCM on the default sound
// device through a ring of four quarter-second buffers and signals the
// player's wake event each time the device has played one.
#pragma once
#include <cstdint>

#include "plugin/vx_plugin.h"

namespace vx {

int32_t wout_entry(uintptr_t a0, uint32_t msg, uintptr_t a2, uintptr_t a3);

}  // namespace vx
