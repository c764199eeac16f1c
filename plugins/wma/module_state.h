// State shared by the parts of inp_wma ("vWMA"): settings, language and the
// two roles' tables.  Module-wide state is written by messages on the
// player's user-interface thread.
#pragma once
#include <atomic>
#include <cstdint>

#include "plugin/vx_plugin.h"

namespace vx::wma {

// The settings payload (16 bytes, little-endian): only the encoder reads it.
struct WmaSettings {
  uint16_t bitrate_index = 3;  // into the bitrate table, 0 to 6
  uint16_t mode = 0;           // 0 constant bitrate, 1 lossless
  uint8_t reserved[12] = {};
};
static_assert(sizeof(WmaSettings) == 16);

extern WmaSettings g_settings;
extern std::atomic<int> g_language;

// ---- input role (input.cpp) ----
void input_fill_table(InputTable* table);
// PM_GET_FILE_INFO, PM_GET_TITLE, PM_GET_ARTIST, PM_GET_FORMAT, PM_GET_TAGS.
int32_t input_message(void* instance, uint32_t msg, uintptr_t a2, uintptr_t a3);
int32_t read_file_tags(const char* path, TagRequest* request);
void input_exit();  // frees the tag-reading context

// ---- encoder role (encoder.cpp, pane.cpp) ----
void encoder_fill_table(OutputTable* table);
int32_t encoder_set_tags(const TagRequest* request);
void encoder_exit();
int32_t settings_pane(SettingsPane* pane);

// Bitrate table of the encoder, kbit/s, by index (combo texts "%3d kbps").
inline constexpr uint32_t kBitratesKbps[7] = {32, 64, 96, 128, 160, 192, 320};

// A modal message box without owner or caption; also written to standard
// error when no window system answers it (as under vxcli).
void show_message(const char* text);

vx_entry_fn vx_plugin_message_entry();  // the module entry, for the tables

}  // namespace vx::wma
