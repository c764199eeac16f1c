#include "engine/wout.h"

#include <dlfcn.h>
#include <link.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>
#include <type_traits>

#include "platform/kernel/vxkernel.h"
#include "platform/waveout/vxwaveout.h"

namespace vx {
namespace {

constexpr int kBuffers = 4;
constexpr int kCloseWaits = 1000;  // 1 ms each per buffer still playing at close
// A quarter second per buffer; more than this is no format a device plays.
constexpr uint64_t kMaxBufferBytes = 16u << 20;

// The sub-format GUID of the extensible form, 00000001-0000-0010-8000-00AA00389B71
// (KSDATAFORMAT_SUBTYPE_PCM); its first word becomes 3 for IEEE float.
constexpr uint8_t kSubformatPcm[16] = {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                       0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

struct Wout {
  vxwo_device* device = nullptr;
  vxwo_header headers[kBuffers] = {};
  uint8_t* buffers[kBuffers] = {};
  uint32_t buffer_bytes = 0;
  int current = 0;
  // Changed by the playback thread and by the device's notification.
  std::atomic<int> queued{0};
  // The player's wake event; read by the notification.
  std::atomic<vxk_event*> event{nullptr};
  std::atomic<int> language{0};
};

Wout w;

// The sound device library's entry points.  The library is mapped at the
// first device open, not at start: a program that never plays to a device
// (a conversion, an information query) does not pay for mapping and
// relocating it (about 70 us of each start).  Mapping it late changes nothing
// at exit: all it registers for the exit at load are its C++ runtime's error
// categories, whose exit handlers do nothing.
struct DeviceApi {
  decltype(&vxwo_open) open;
  decltype(&vxwo_close) close;
  decltype(&vxwo_prepare) prepare;
  decltype(&vxwo_unprepare) unprepare;
  decltype(&vxwo_write) write;
  decltype(&vxwo_pause) pause;
  decltype(&vxwo_restart) restart;
  decltype(&vxwo_reset) reset;
  decltype(&vxwo_position) position;
  decltype(&vxwo_header_flags) header_flags;
};

constexpr const char* kDeviceLibrary = "libvxwaveout.so";

// Null when the library or one of its entry points is missing.
const DeviceApi* device_api() {
  static const DeviceApi* const api = []() -> const DeviceApi* {
    // Built and installed beside the kernel library, so looked for there
    // first: a search by name would start from the caller of dlopen, which
    // under a sanitizer's interceptor is not the kernel library.  Then the
    // program folder and the loader's search.  A program with the kernel
    // built in (its link map has no name; dladdr would answer its argv[0])
    // goes to the program folder straight away.  Kept for the process's life
    // (held here, so leak checkers see it reachable).
    static vxk_module* const m = [] {
      vxk_module* beside = nullptr;
      Dl_info info{};
      link_map* kernel = nullptr;
      if (dladdr1(reinterpret_cast<void*>(&vxk_module_load), &info, reinterpret_cast<void**>(&kernel),
                  RTLD_DL_LINKMAP) &&
          kernel && kernel->l_name && kernel->l_name[0]) {
        std::string path = kernel->l_name;
        const size_t slash = path.rfind('/');
        if (slash != std::string::npos) beside = vxk_module_load((path.substr(0, slash + 1) + kDeviceLibrary).c_str());
      }
      return beside ? beside : vxk_module_load(kDeviceLibrary);
    }();
    if (!m) return nullptr;
    static DeviceApi table;
    bool complete = true;
    auto bind = [&](auto* fn, const char* name) {
      *fn = reinterpret_cast<std::remove_pointer_t<decltype(fn)>>(vxk_module_symbol(m, name));
      complete = complete && *fn;
    };
    bind(&table.open, "vxwo_open");
    bind(&table.close, "vxwo_close");
    bind(&table.prepare, "vxwo_prepare");
    bind(&table.unprepare, "vxwo_unprepare");
    bind(&table.write, "vxwo_write");
    bind(&table.pause, "vxwo_pause");
    bind(&table.restart, "vxwo_restart");
    bind(&table.reset, "vxwo_reset");
    bind(&table.position, "vxwo_position");
    bind(&table.header_flags, "vxwo_header_flags");
    return complete ? &table : nullptr;
  }();
  return api;
}

// The device thread: one buffer has been played.
void on_done(void*, vxwo_header*) {
  w.queued.fetch_sub(1, std::memory_order_acq_rel);
  if (vxk_event* e = w.event.load(std::memory_order_acquire)) vxk_event_set(e);
}

void free_buffers() {
  for (int i = 0; i < kBuffers; ++i) {
    std::free(w.buffers[i]);
    w.buffers[i] = nullptr;
  }
  std::memset(w.headers, 0, sizeof w.headers);
}

int32_t wout_open(const AudioFormat* format, const TextRef*, uint32_t* block) {
  if (w.device || !format || !block) return 0;
  vxwo_format f{};
  f.channels = format->channels;
  f.rate = format->rate;
  f.bits = format->bits;
  // Sizes in 64 bits: the device format's fields are 16 and 32 bits wide, and
  // a quarter second of a damaged format could wrap the buffer size.
  const uint64_t block_align = uint64_t{format->bits} * format->channels / 8;
  const uint64_t quarter_second = uint64_t{format->rate / 4} * block_align;
  if (block_align == 0 || block_align > 0xFFFF || uint64_t{format->rate} * block_align > 0xFFFFFFFFu ||
      quarter_second > kMaxBufferBytes)
    return 0;
  f.block_align = static_cast<uint16_t>(block_align);
  f.bytes_per_second = static_cast<uint32_t>(block_align * format->rate);
  if (format->sample_format == SAMPLE_PLAIN) {
    f.tag = VXWO_FORMAT_PCM;
  } else {
    f.tag = VXWO_FORMAT_EXTENSIBLE;
    f.extension_size = 22;
    f.valid_bits = format->bits;
    f.channel_mask = format->channel_mask;
    std::memcpy(f.subformat, kSubformatPcm, sizeof f.subformat);
    if (format->sample_format == SAMPLE_FLOAT) f.subformat[0] = VXWO_SUBFORMAT_FLOAT;
  }
  const uint32_t bytes = static_cast<uint32_t>(quarter_second);
  if (bytes == 0) return 0;
  const DeviceApi* api = device_api();
  if (!api || api->open(&w.device, &f, on_done, nullptr) != VXWO_OK) {
    w.device = nullptr;
    return 0;
  }
  for (int i = 0; i < kBuffers; ++i) {
    w.buffers[i] = static_cast<uint8_t*>(std::calloc(bytes, 1));
    if (!w.buffers[i]) {
      free_buffers();
      device_api()->close(w.device);
      w.device = nullptr;
      return 0;
    }
  }
  std::memset(w.headers, 0, sizeof w.headers);
  w.buffer_bytes = bytes;
  w.queued.store(0);
  w.current = 0;
  w.event.store(nullptr);
  *block = bytes;
  return 1;
}

int32_t wout_set_event(void** event, uint32_t caps[2]) {
  w.event.store(event ? static_cast<vxk_event*>(*event) : nullptr, std::memory_order_release);
  caps[0] = 1;
  caps[1] = 0;
  return 1;
}

void wout_close() {
  // Wake a waiting player, then forget its event.
  if (vxk_event* e = w.event.exchange(nullptr)) vxk_event_set(e);
  if (!w.device) return;
  device_api()->reset(w.device);  // ends a pause and returns every queued buffer
  for (int i = 0; i < kBuffers; ++i) {
    vxwo_header* h = &w.headers[i];
    if (!(device_api()->header_flags(h) & VXWO_PREPARED)) continue;
    for (int waits = 0; !(device_api()->header_flags(h) & VXWO_DONE) && waits < kCloseWaits; ++waits) vxk_sleep(1);
    device_api()->unprepare(w.device, h);
  }
  device_api()->close(w.device);
  w.device = nullptr;
  free_buffers();
  w.queued.store(0);
}

void wout_pause(int32_t on) {
  if (!w.device) return;
  if (on)
    device_api()->pause(w.device);
  else
    device_api()->restart(w.device);
}

int32_t wout_poll(void** buffer) {
  if (!w.device) return 0;
  vxwo_header* h = &w.headers[w.current];
  *buffer = w.buffers[w.current];
  const uint32_t flags = device_api()->header_flags(h);
  if ((flags & VXWO_PREPARED) && !(flags & VXWO_DONE)) return POLL_NONE;
  if (flags & VXWO_DONE) device_api()->unprepare(w.device, h);
  return w.queued.load(std::memory_order_acquire) > 0 ? POLL_FREE : POLL_FREE_IDLE;
}

int32_t wout_write(uint32_t bytes, int32_t) {
  if (!w.device || bytes > w.buffer_bytes) return 0;
  vxwo_header* h = &w.headers[w.current];
  h->data = w.buffers[w.current];
  h->length = bytes;
  if (device_api()->prepare(w.device, h) != VXWO_OK) return 0;
  // Counted before the write: the notification may arrive before it returns.
  w.queued.fetch_add(1, std::memory_order_acq_rel);
  if (device_api()->write(w.device, h) != VXWO_OK) {
    w.queued.fetch_sub(1, std::memory_order_acq_rel);
    device_api()->unprepare(w.device, h);
    return 0;
  }
  w.current = (w.current + 1) % kBuffers;
  return 1;
}

uint64_t wout_position() {
  uint64_t frames = 0;
  if (!w.device || device_api()->position(w.device, &frames) != VXWO_OK) return 0;
  return frames;
}

int32_t text_answer(uintptr_t a2, const char* text) {
  auto* t = reinterpret_cast<TextRef*>(a2);
  if (!t) return 0;
  t->text = text;
  t->type = TEXT_ANSI;
  return 1;
}

}  // namespace

int32_t wout_entry(uintptr_t, uint32_t msg, uintptr_t a2, uintptr_t) {
  switch (msg) {
    case PM_QUERY_INFO: {
      auto* info = reinterpret_cast<PluginInfo*>(a2);
      if (!info) return 0;
      info->version = VX_VERSION_INPUT;
      info->id = VX_ID('W', 'O', 'U', 'T');
      info->kinds = PK_OUTPUT | PK_DEVICE;
      return 1;
    }
    case PM_INIT: {
      auto* table = reinterpret_cast<FunctionTable*>(a2);
      if (!table) return 0;
      table->output = {wout_entry, wout_open, wout_set_event, wout_close,
                       wout_pause, wout_poll,  wout_write,     wout_position};
      return PK_OUTPUT | PK_DEVICE;
    }
    case PM_EXIT:
      return 1;
    case PM_SET_LANGUAGE:
      w.language.store(static_cast<int>(a2));
      return 1;
    case PM_GET_NAME:
      return text_answer(a2, "WaveOut Device");
    case PM_GET_SHORT_NAME:
      return text_answer(a2, w.language.load() ? "WaveOut (Standard)" : "WaveOut (標準)");
    default:
      return 0;
  }
}

}  // namespace vx
