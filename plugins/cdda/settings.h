// The CD input's settings: which drive (or disc image) and how to read it.
// Kept in the settings file as the plug-in's blob payload, byte for byte.
#pragma once
#include <cstdint>

namespace vx::cdda {

struct CddaSettings {
  char device[256];   // NUL-terminated device path or image; empty: the default drive
  int32_t read_mode;  // ReadMode; out-of-range values read as the default
};
static_assert(sizeof(CddaSettings) == 260);

// Module settings, touched only on the user-interface thread (messages, the
// pane and in_open all run there).
CddaSettings& settings();

}  // namespace vx::cdda
