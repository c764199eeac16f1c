// The vocoder's effect panel: the volume scroll bar and its labels.  Linked
// with the window system layer; the logic stays apart.
#pragma once
#include <cstdint>

#include "plugin/vx_plugin.h"

namespace vxfx::voco {

// Control ids.
enum : uint32_t { kIdTitle = 0x2010, kIdVolumeLabel = 0x2011, kIdVolumeBar = 0x2012, kIdVolumeValue = 0x2013 };

intptr_t pane_proc(vx_hwnd hwnd, uint32_t msg, uintptr_t wparam, intptr_t lparam);
// Title and volume label in the current language.
void refresh_pane_texts();
// Hands both to the logic; the module calls it before any message.
void install_pane();

}  // namespace vxfx::voco
