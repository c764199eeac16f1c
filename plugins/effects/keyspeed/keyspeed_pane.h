// The key/speed changer's effect panel: mode and quality combos, and the
// semitone and speed up-downs with the edits that show their values.  Linked
// with the window system layer; the logic stays apart.
#pragma once
#include <cstdint>

#include "plugin/vx_plugin.h"

namespace vxfx::ksch {

// Control ids.
enum : uint32_t {
  kIdSemitoneLabel = 0x4000, kIdQualityLabel = 0x4001, kIdSpeedLabel = 0x4002,
  kIdMode = 0x5000, kIdQuality = 0x5001,
  kIdSemitoneEdit = 0x103, kIdSpeedEdit = 0x104, kIdSemitoneUpDown = 0x105, kIdSpeedUpDown = 0x106
};

intptr_t pane_proc(vx_hwnd hwnd, uint32_t msg, uintptr_t wparam, intptr_t lparam);
// Mode texts and the three labels in the current language; the mode combo
// keeps its selection.
void refill_pane_texts();
// Hands both to the logic; the module calls it before any message.
void install_pane();

}  // namespace vxfx::ksch
