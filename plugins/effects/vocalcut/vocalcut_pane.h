// The vocal cancel's effect panel: method combo, level scroll bar and its
// value label.  Linked with the window system layer; the logic stays apart.
#pragma once
#include <cstdint>

#include "plugin/vx_plugin.h"

namespace vxfx::canc {

// Control ids.
enum : uint32_t { kIdTitle = 0x100, kIdLevelValue = 0x101, kIdLevelGroup = 0x600, kIdMethod = 0x601, kIdLevelBar = 0x1420 };

intptr_t pane_proc(vx_hwnd hwnd, uint32_t msg, uintptr_t wparam, intptr_t lparam);
// Method texts, title and group box in the current language.
void refresh_pane_texts();
// Hands both to the logic; the module calls it before any message.
void install_pane();

}  // namespace vxfx::canc
