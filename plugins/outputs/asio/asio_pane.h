// The driver output's settings pane (the device frame plus caps, setup and
// the channel shift) and its window procedure.
#pragma once
#include <cstdint>

#include "platform/ui/vxui.h"

namespace vxout::asio {

enum : uint32_t {
  kIdCaps = 0x4003,
  kIdSetup = 0x4004,
  kIdShiftLabel = 0x1001,
  kIdShiftValue = 0x4101,
  kIdShiftUpDown = 0x4102,
};
inline constexpr int32_t kShiftMax = 10;

intptr_t pane_proc(vx_hwnd hwnd, uint32_t msg, uintptr_t wp, intptr_t lp);

}  // namespace vxout::asio
