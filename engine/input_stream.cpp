// The player's file stream service "InputStream".
#include "engine/input_stream.h"

#include <cstdlib>
#include <atomic>
#include <cstring>

#include "platform/kernel/vxkernel.h"

namespace vx {
namespace {

// One open file; zero-filled, owned by whoever opened it until st_close.
struct FileHandle {
  vxk_file* file;
  TextRef name;      // points at name_buffer, type ANSI
  uint32_t reserved;
  char name_buffer[512];  // stays empty
};

std::atomic_int g_language{0};

int32_t fs_open(void** io, const TextRef* path) {
  if (!io || !path || !path->text) return 0;
  const uint32_t kind = VX_TEXT_KIND(path->type);
  if (kind == 2) return 0;  // UTF-16 paths are refused
  const char* name = static_cast<const char*>(path->text);
  // Twice the system's longest path: a conversion that fills it was cut, and
  // a cut path names another file, so it is refused.
  char converted[8192];
  if (kind == 3) {  // a UTF-8 path in a non-UTF-8 code page
    if (vxk_utf8_to_mb(name, converted, sizeof converted) + 1 >= sizeof converted) return 0;
    name = converted;
  }
  vxk_file* f = vxk_file_open_read(name);
  if (!f) return 0;
  auto* h = static_cast<FileHandle*>(std::calloc(1, sizeof(FileHandle)));
  if (!h) {
    vxk_file_close(f);
    return 0;
  }
  h->file = f;
  h->name = TextRef{h->name_buffer, TEXT_ANSI};
  *io = h;
  return 1;
}

void fs_close(void* handle) {
  auto* h = static_cast<FileHandle*>(handle);
  if (!h) return;
  vxk_file_close(h->file);
  std::free(h);
}

int32_t fs_seek(void* handle, uint32_t low, uint32_t high, uint32_t /*origin: always the start*/) {
  auto* h = static_cast<FileHandle*>(handle);
  if (!h) return 0;
  vxk_file_seek(h->file, (static_cast<uint64_t>(high) << 32) | low);
  return 1;
}

uint32_t fs_read(void* handle, void* buffer, uint32_t length) {
  auto* h = static_cast<FileHandle*>(handle);
  if (!h) return 0;
  return vxk_file_read(h->file, buffer, length);
}

int32_t fs_query(void* handle, uint32_t what, StreamQuery* out) {
  auto* h = static_cast<FileHandle*>(handle);
  if (!h || !out) return 0;
  out->what = what;
  switch (what) {
    case SQ_LENGTH: {
      // The whole 64-bit size: a reader given only the low word would take a
      // file of 4 GiB and more for its size modulo 4 GiB.
      const uint64_t size = vxk_file_size(h->file);
      out->answer.length.low = static_cast<uint32_t>(size);
      out->answer.length.high = static_cast<uint32_t>(size >> 32);
      return 1;
    }
    case SQ_DESCRIPTION:
      out->answer.description.name = h->name;
      out->answer.description.zero = 0;
      return 1;
    case SQ_CAN_SEEK:
      out->answer.words[0] = 1;
      return 1;
    default:
      return 0;
  }
}

int32_t fs_probe(OpenRequest*) { return 0; }  // never takes a file for itself

}  // namespace

int32_t input_stream_entry(uintptr_t, uint32_t msg, uintptr_t a2, uintptr_t) {
  switch (msg) {
    case PM_QUERY_INFO: {
      auto* info = reinterpret_cast<PluginInfo*>(a2);
      if (!info) return 0;
      info->version = VX_VERSION_INPUT;
      info->id = VX_ID('i', 'n', 's', 't');
      info->kinds = PK_STREAM;
      return 1;
    }
    case PM_INIT: {
      auto* table = reinterpret_cast<FunctionTable*>(a2);
      if (!table) return 0;
      table->stream = StreamTable{input_stream_entry, fs_open, fs_close, fs_seek, fs_read, fs_query, fs_probe};
      return PK_STREAM;
    }
    case PM_EXIT:
      return 1;
    case PM_SET_LANGUAGE:
      g_language = static_cast<int>(a2);
      return 1;
    case PM_GET_NAME: {
      auto* ref = reinterpret_cast<TextRef*>(a2);
      if (!ref) return 0;
      *ref = TextRef{"InputStream", TEXT_ANSI};
      return 1;
    }
    default:
      return 0;
  }
}

void host_services_build(HostServices* host, vx_main_window_fn main_window) {
  if (!host) return;
  std::memset(host, 0, sizeof *host);
  FunctionTable table{};
  input_stream_entry(0, PM_INIT, reinterpret_cast<uintptr_t>(&table), 0);
  host->magic = VX_HOST_MAGIC;
  host->file_stream = table.stream;
  host->file_stream.st_entry = nullptr;
  host->file_stream.st_probe = nullptr;
  host->main_window = main_window;
}

}  // namespace vx
