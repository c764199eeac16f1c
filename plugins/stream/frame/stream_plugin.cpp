#include "plugins/stream/frame/stream_plugin.h"

#include <atomic>
#include <cstring>

namespace vx::stream {
namespace {

std::atomic_int g_language{0};
vx_entry_fn g_module_entry = nullptr;

int32_t table_open(void** io, const TextRef*) { return io != nullptr; }  // the probe already opened it
void table_close(void* h) { delete static_cast<StreamState*>(h); }
int32_t table_seek(void* h, uint32_t low, uint32_t, uint32_t) {
  if (!h) return 0;
  static_cast<StreamState*>(h)->seek(low);
  return 1;
}
uint32_t table_read(void* h, void* buffer, uint32_t length) {
  return h ? static_cast<StreamState*>(h)->read(buffer, length) : 0;
}
int32_t table_query(void* h, uint32_t what, StreamQuery* out) {
  return h && static_cast<StreamState*>(h)->query(what, out);
}

int32_t answer_text(uintptr_t a2, const char* text) {
  auto* ref = reinterpret_cast<TextRef*>(a2);
  if (!ref) return 0;
  *ref = TextRef{text, TEXT_ANSI};
  return 1;
}

}  // namespace

void set_module_entry(vx_entry_fn entry) { g_module_entry = entry; }

StreamTable stream_table(const PluginIdentity& who) {
  return StreamTable{g_module_entry ? g_module_entry : who.entry, table_open, table_close, table_seek, table_read, table_query, who.probe};
}

int language() { return g_language.load(std::memory_order_relaxed); }

int32_t plugin_message(const PluginIdentity& who, uintptr_t, uint32_t msg, uintptr_t a2, uintptr_t a3) {
  switch (msg) {
    case PM_QUERY_INFO: {
      auto* info = reinterpret_cast<PluginInfo*>(a2);
      if (!info) return 0;
      *info = PluginInfo{VX_VERSION_NO_INPUT, who.id, who.kinds};
      return 1;
    }
    case PM_INIT: {
      auto* table = reinterpret_cast<FunctionTable*>(a2);
      if (!table) return 0;
      table->stream = stream_table(who);
      const auto* host = reinterpret_cast<const HostServices*>(a3);
      set_file_stream(host && host->magic == VX_HOST_MAGIC ? &host->file_stream : nullptr);
      return PK_STREAM;
    }
    case PM_EXIT: return 1;
    case PM_SET_LANGUAGE: g_language.store(static_cast<int>(a2), std::memory_order_relaxed); return 1;
    case PM_GET_EXTENSIONS: return answer_text(a2, who.extensions);
    case PM_GET_NAME: return answer_text(a2, who.name);
    default: return 0;
  }
}

std::unique_ptr<StreamState> probe_open(const OpenRequest* request) {
  if (!request || !request->path.text || VX_TEXT_KIND(request->path.type) == 2) return nullptr;
  auto state = std::make_unique<StreamState>();
  if (!state->file.open(&request->path)) return nullptr;
  return state;
}

void probe_fill(OpenRequest* request, const PluginIdentity& who, std::unique_ptr<StreamState> state,
                const char* stream_type, uint16_t sample_format) {
  request->source = SOURCE_STREAM;
  request->table = stream_table(who);
  std::memset(request->stream_type, 0, sizeof request->stream_type);
  std::strncpy(request->stream_type, stream_type, sizeof request->stream_type - 1);
  request->stream_index = 0;
  request->stream_count = 1;
  request->rate = state->rate;
  request->bits = static_cast<uint16_t>(state->bits);
  request->channels = static_cast<uint16_t>(state->channels);
  request->channel_mask = 3;
  request->sample_format = sample_format;
  request->handle = state.release();
}

}  // namespace vx::stream
