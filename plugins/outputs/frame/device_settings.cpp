/*
 * Copies settings and name texts between a module's state and the records the player passes in,
 * answering 0 for a null record.
 */
#include "plugins/outputs/frame/device_settings.h"

#include <algorithm>
#include <cstring>

namespace vxout {

int32_t set_settings(DeviceSettings* s, const SettingsBlob* blob) {
  if (!blob) return 0;
  // A size of 10 replaces device alone, and 48 is cut from 40 payload bytes to 12. The test
  // against 8 also keeps the subtraction from wrapping.
  if (blob->size > 8) std::memcpy(s, blob->payload, std::min<uint32_t>(blob->size - 8, sizeof *s));
  return 1;
}

int32_t get_settings(const DeviceSettings& s, uint32_t id, SettingsBlob* blob) {
  if (!blob) return 0;
  blob->id = id;
  blob->size = kSettingsBlobSize;
  std::memcpy(blob->payload, &s, sizeof s);
  return 1;
}

int32_t text_answer(uintptr_t a2, const char* text) {
  auto* t = reinterpret_cast<TextRef*>(a2);
  if (!t) return 0;
  t->text = text;
  t->type = TEXT_ANSI;
  return 1;
}

}  // namespace vxout
