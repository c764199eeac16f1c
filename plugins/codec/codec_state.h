// State shared by the parts of inp_codec ("codc"): settings, language, the
// media runtime's decoder factory.  Module-wide state is written by messages
// on the player's user-interface thread.
#pragma once
#include <atomic>
#include <cstdint>

#include "platform/mediart/vxmediart.h"
#include "plugin/vx_plugin.h"

namespace vx::codec {

// The settings payload (16 bytes, little-endian).
struct CodecSettings {
  uint16_t downmix = 0;  // 1: fold more than two channels to stereo; 0: keep every channel
  uint8_t reserved[14] = {};
};
static_assert(sizeof(CodecSettings) == 16);

extern CodecSettings g_settings;
extern std::atomic<int> g_language;
extern MRCreateDecoderFn g_create_decoder;  // bound at PM_INIT

void input_fill_table(InputTable* table);
int32_t input_message(void* instance, uint32_t msg, uintptr_t a2, uintptr_t a3);
int32_t read_file_tags(const char* path, TagRequest* request);
int32_t settings_pane(SettingsPane* pane);

}  // namespace vx::codec
