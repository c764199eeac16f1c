// The device settings shared by the device output modules: the 12-byte
// payload of their settings blob, its two messages and the text answers.
#pragma once
#include <cstdint>

#include "plugin/vx_plugin.h"

namespace vxout {

// The settings payload (little-endian, 12 bytes).
struct DeviceSettings {
  uint16_t device = 0;       // position in the driver or device list
  uint16_t shift = 0;        // channel shift 0..10 (the driver output), else 0
  uint8_t reserved[8] = {};  // kept as received
};
static_assert(sizeof(DeviceSettings) == 12);

inline constexpr uint32_t kSettingsBlobSize = 8 + sizeof(DeviceSettings);  // 20

// PM_SET_SETTINGS: copies the payload, at most 12 bytes (a shorter blob
// leaves the rest as it was).  1.
int32_t set_settings(DeviceSettings* s, const SettingsBlob* blob);
// PM_GET_SETTINGS: {id, 20, the payload}.  1; 0 for a null blob.
int32_t get_settings(const DeviceSettings& s, uint32_t id, SettingsBlob* blob);
// Answers an ANSI text into the TextRef at a2; 0 for a null record.
int32_t text_answer(uintptr_t a2, const char* text);

}  // namespace vxout
