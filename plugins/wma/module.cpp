// inp_wma ("vWMA"): the module entry of the Windows Media plug-in, with its
// two roles, an input for "wma:wmv:asf" (input.cpp) and a WMA encoding file
// output (encoder.cpp), both over the media runtime loaded by name.
#include <algorithm>
#include <cstring>

#include "plugins/wma/module_state.h"
#include "plugins/wma/runtime.h"

namespace vx::wma {

WmaSettings g_settings;
std::atomic<int> g_language{0};

namespace {
constexpr uint32_t kPluginId = VX_ID('v', 'W', 'M', 'A');
constexpr uint32_t kKinds = PK_INPUT | PK_OUTPUT | PK_FILE_SOURCE;
// The player's file stream table, copied at PM_INIT; never read (the runtime
// opens files by path).
StreamTable g_file_stream{};
bool g_bound = false;

int32_t init(FunctionTable* table, const HostServices* host) {
  // One use for the input side, one for the encoder side.  Light start: the
  // runtime's FFmpeg libraries are mapped at the first open, not here.
  if (!runtime_acquire()) return 0;
  if (!runtime_acquire()) {
    runtime_release();
    return 0;
  }
  g_bound = true;
  if (table) {
    table->input.in_entry = vx_plugin_message_entry();
    input_fill_table(&table->input);
    table->output.out_entry = vx_plugin_message_entry();
    encoder_fill_table(&table->output);
  }
  if (host) g_file_stream = host->file_stream;
  g_settings = WmaSettings{};
  return int32_t(kKinds);
}

int32_t text_answer(uintptr_t a2, const char* text) {
  auto* ref = reinterpret_cast<TextRef*>(a2);
  if (!ref) return 0;
  ref->text = text;
  ref->type = TEXT_ANSI;
  return 1;
}

}  // namespace
}  // namespace vx::wma

using namespace vx::wma;

extern "C" __attribute__((visibility("default"))) int32_t vx_plugin_message(uintptr_t a0, uint32_t msg, uintptr_t a2,
                                                                             uintptr_t a3) {
  switch (msg) {
    case PM_QUERY_INFO: {
      auto* info = reinterpret_cast<PluginInfo*>(a2);
      if (!info) return 0;
      *info = PluginInfo{VX_VERSION_INPUT, kPluginId, kKinds};
      return 1;
    }
    case PM_INIT:
      return init(reinterpret_cast<FunctionTable*>(a2), reinterpret_cast<const HostServices*>(a3));
    case PM_EXIT:
      input_exit();
      encoder_exit();
      if (g_bound) {
        runtime_release();
        runtime_release();
      }
      g_bound = false;
      return 1;
    case PM_SET_LANGUAGE:
      g_language.store(int(a2), std::memory_order_relaxed);
      return 1;
    case PM_GET_EXTENSIONS:
      return text_answer(a2, "wma:wmv:asf");
    case PM_GET_NAME:
      return text_answer(a2, "WMA Wrapper");
    case PM_GET_SHORT_NAME:
      return text_answer(a2, g_language.load(std::memory_order_relaxed) ? "WMA Encode" : "WMA エンコード");
    case PM_GET_OUTPUT_EXT:
      return text_answer(a2, "wma");
    case PM_IS_FILE_OUTPUT:
    case PM_WANTS_TAGS:
      return 1;
    case PM_SET_TAGS:
      return encoder_set_tags(reinterpret_cast<const TagRequest*>(a3));
    case PM_GET_SETTINGS_PANE:
      return settings_pane(reinterpret_cast<SettingsPane*>(a2));
    case PM_READ_FILE_TAGS:
      return read_file_tags(reinterpret_cast<const char*>(a2), reinterpret_cast<TagRequest*>(a3));
    case PM_GET_FILE_INFO:
    case PM_GET_TITLE:
    case PM_GET_ARTIST:
    case PM_GET_FORMAT:
    case PM_GET_TAGS:
      return input_message(reinterpret_cast<void*>(a0), msg, a2, a3);
    case PM_SET_SETTINGS: {
      auto* blob = reinterpret_cast<const SettingsBlob*>(a2);
      if (!blob) return 0;
      if (blob->size > 8) std::memcpy(&g_settings, blob->payload, std::min<size_t>(blob->size - 8, sizeof g_settings));
      return 1;
    }
    case PM_GET_SETTINGS: {
      auto* blob = reinterpret_cast<SettingsBlob*>(a2);
      if (!blob) return 0;
      blob->id = kPluginId;
      blob->size = 8 + sizeof g_settings;
      std::memcpy(blob->payload, &g_settings, sizeof g_settings);
      return 1;
    }
    default:
      return 0;
  }
}

namespace vx::wma {
vx_entry_fn vx_plugin_message_entry() { return vx_plugin_message; }
}  // namespace vx::wma
