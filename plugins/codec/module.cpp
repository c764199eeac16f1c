// inp_codec ("codc"): the decoders the player does not have itself (AAC,
// AC-3, DTS, FLAC, Vorbis, Opus) as an ordinary input plug-in over the media
// runtime, which it loads by name at PM_INIT and whose FFmpeg libraries are
// mapped at the first open.  Serves the stream type names "aac", "ac3", "dts"
// of the stream plug-ins and the extensions "aac", "ac3", "dts", "flac",
// "ogg", "oga", "opus".
#include <algorithm>
#include <cstring>

#include "platform/kernel/vxkernel.h"
#include "plugins/codec/codec_state.h"

namespace vx::codec {

CodecSettings g_settings;
std::atomic<int> g_language{0};
MRCreateDecoderFn g_create_decoder = nullptr;

namespace {
constexpr uint32_t kPluginId = VX_ID('c', 'o', 'd', 'c');
constexpr uint32_t kKinds = PK_INPUT | PK_FILE_SOURCE;
vxk_module* g_runtime = nullptr;

int32_t init(FunctionTable* table) {
  if (!g_runtime) {
    vxk_module* m = vxk_module_load(MR_RUNTIME_NAME);
    if (!m) return 0;
    auto create = reinterpret_cast<MRCreateDecoderFn>(vxk_module_symbol(m, "MRCreateDecoder"));
    auto available = reinterpret_cast<MRRuntimeAvailableFn>(vxk_module_symbol(m, "MRRuntimeAvailable"));
    if (!create || !available || !available()) {
      vxk_module_free(m);
      return 0;
    }
    g_runtime = m;
    g_create_decoder = create;
  }
  if (table) input_fill_table(&table->input);
  g_settings = CodecSettings{};
  return int32_t(kKinds);
}

void exit_module() {
  if (g_runtime) vxk_module_free(g_runtime);
  g_runtime = nullptr;
  g_create_decoder = nullptr;
}

int32_t text_answer(uintptr_t a2, const char* text) {
  auto* ref = reinterpret_cast<TextRef*>(a2);
  if (!ref) return 0;
  ref->text = text;
  ref->type = TEXT_ANSI;
  return 1;
}

}  // namespace
}  // namespace vx::codec

using namespace vx::codec;

extern "C" __attribute__((visibility("default"))) int32_t vx_plugin_message(uintptr_t a0, uint32_t msg, uintptr_t a2,
                                                                             uintptr_t a3) {
  switch (msg) {
    case PM_QUERY_INFO: {
      auto* info = reinterpret_cast<PluginInfo*>(a2);
      if (!info) return 0;
      *info = PluginInfo{VX_VERSION_INPUT, kPluginId, kKinds};
      return 1;
    }
    case PM_INIT: {
      auto* table = reinterpret_cast<FunctionTable*>(a2);
      const int32_t r = init(table);
      if (r && table) table->input.in_entry = vx_plugin_message;
      return r;
    }
    case PM_EXIT:
      exit_module();
      return 1;
    case PM_SET_LANGUAGE:
      g_language.store(int(a2), std::memory_order_relaxed);
      return 1;
    case PM_GET_EXTENSIONS:
      return text_answer(a2, "aac:ac3:dts:flac:ogg:oga:opus");
    case PM_GET_NAME:
      return text_answer(a2, "Codec Decoder");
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
