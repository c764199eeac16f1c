// The exclusive-mode output's settings pane: the device frame, the format
// check and the mode shown.
#pragma once
#include <cstdint>

#include "platform/ui/vxui.h"

namespace vxout::wasapi {

enum : uint32_t { kIdFormatCheck = 0x4021, kIdModeGroup = 0x4011, kIdModeText = 0x4012 };

intptr_t pane_proc(vx_hwnd hwnd, uint32_t msg, uintptr_t wp, intptr_t lp);

}  // namespace vxout::wasapi
