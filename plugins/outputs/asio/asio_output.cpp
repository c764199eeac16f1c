#include "plugins/outputs/asio/asio_output.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/asio/vxasio.h"
#include "platform/kernel/vxkernel.h"
#include "plugins/outputs/asio/converters.h"

namespace vxout::asio {
namespace {

constexpr int32_t kHostAsioVersion = 2;
constexpr uint32_t kHeld0 = 0x1, kHeld1 = 0x2, kNextIsZero = 0x100;

// The capability report's candidate rates (Hz).
constexpr int32_t kReportRates[] = {8000,  11025, 12000, 16000,  22050,  24000,  32000, 44100,
                                    48000, 64000, 88200, 96000, 128000, 176400, 192000};

struct HostBuffer {
  uint8_t* data = nullptr;
  uint32_t filled = 0;  // bytes the player committed
  uint32_t read = 0;    // bytes the buffer switch has taken
};

struct Module {
  std::vector<vxasio::DriverEntry> drivers;
  DeviceSettings settings;
  vxk_lock* lock = nullptr;  // the critical section

  // Open-device state; written by open/close, read by the buffer switch
  // only while the driver runs (between start and stop).
  int32_t open_index = -1;
  int32_t inputs = 0, outputs = 0;
  int32_t preferred = 0;  // P, frames per driver half-buffer
  int32_t rate = 0, bits = 0, channels = 0;
  bool is_float = false;
  int32_t shift = 0;
  uint32_t driver_bytes = 0;  // D: host bytes of one driver buffer
  int32_t blocks = 0;         // n: driver buffers per host buffer
  ConverterChoice convert[2] = {};
  AsioBufferInfo buffers[2] = {};
  bool output_ready = false;
  std::atomic<int32_t> frames_played{0};  // written by the buffer switch only
  std::atomic<vxk_event*> event{nullptr};
  std::atomic<bool> lost{false};  // the driver asked for a reset: the stream is over

  // Guarded by the critical section.
  HostBuffer host[2];
  int playing = 0;          // the host buffer being played
  uint32_t state = 0;       // kHeld0 | kHeld1 | kNextIsZero
};

Module m;

void signal_event() {
  if (vxk_event* e = m.event.load(std::memory_order_acquire)) vxk_event_set(e);
}

// ---- driver callbacks ------------------------------------------------------------

// Zeroes the driver samples of half `index` from frame `from` on.
void write_silence(int32_t index, int32_t from) {
  for (int c = 0; c < 2; ++c) {
    const int32_t bytes = m.convert[c].bytes;
    auto* dst = static_cast<uint8_t*>(m.buffers[c].buffers[index]);
    if (dst && from < m.preferred) std::memset(dst + size_t(from) * bytes, 0, size_t(m.preferred - from) * bytes);
  }
}

// The driver's thread: fills half `index` of both driver buffers from the
// host buffer being played.  Allocates nothing; the critical section is held
// only to claim a slice.
void buffer_switch(int32_t index, int32_t) {
  int32_t frames = 0;
  const uint8_t* slice = nullptr;
  vxk_lock_enter(m.lock);
  if (m.state & (kHeld0 | kHeld1)) {
    HostBuffer* h = &m.host[m.playing];
    bool have = true;
    if (h->read == h->filled) {
      // Used up: the other buffer is the next to play, even when the player
      // has not filled it yet.  Staying on a used-up buffer would take the
      // player's next write into it (after an underrun the player fills the
      // other one first, then this one) for already played and drop it.
      m.state &= ~(m.playing ? kHeld1 : kHeld0);
      const int other = m.playing ^ 1;
      m.playing = other;
      h = &m.host[other];
      h->read = 0;
      if (m.state & (other ? kHeld1 : kHeld0))
        signal_event();
      else
        have = false;
    }
    if (have) {
      const uint32_t left = h->filled - h->read;
      const uint32_t n = left < m.driver_bytes ? left : m.driver_bytes;
      slice = h->data + h->read;
      h->read += n;
      frames = int32_t(n / uint32_t((m.bits / 8) * m.channels));
    }
  }
  vxk_lock_leave(m.lock);

  if (frames > 0) {
    const size_t host_frame = size_t(m.bits / 8) * m.channels;
    const size_t host_sample = size_t(m.bits / 8);
    for (int c = 0; c < 2; ++c) {
      // A mono stream feeds both channels from sample 0 with channel 0's converter.
      const ConverterChoice& cv = m.channels == 1 ? m.convert[0] : m.convert[c];
      auto* dst = static_cast<uint8_t*>(m.buffers[c].buffers[index]);
      const uint8_t* src = slice + (m.channels == 1 ? 0 : c * host_sample);
      for (int32_t f = 0; f < frames; ++f, dst += cv.bytes, src += host_frame) cv.convert(dst, src);
    }
    m.frames_played.fetch_add(frames, std::memory_order_relaxed);
  }
  write_silence(index, frames);
  if (m.output_ready) ASIOOutputReady();
}

void* buffer_switch_time_info(void*, int32_t index, int32_t direct) {
  buffer_switch(index, direct);
  return nullptr;
}

void sample_rate_changed(double) {}

// Any thread.  A reset request means the driver cannot go on as it is (the
// JACK driver sends it when the server has gone): the stream is given up so
// that the player's next write fails and the track ends instead of waiting
// for buffers that will never be played.
int32_t asio_message(int32_t selector, int32_t value, void*, double*) {
  switch (selector) {
    case ASIO_SELECTOR_SUPPORTED:
      return value == ASIO_ENGINE_VERSION || value == ASIO_RESET_REQUEST || value == ASIO_RESYNC_REQUEST ||
             value == ASIO_LATENCIES_CHANGED || value == ASIO_SUPPORTS_TIME_INFO ||
             value == ASIO_SUPPORTS_TIME_CODE || value == 9;
    case ASIO_ENGINE_VERSION: return 2;
    case ASIO_RESET_REQUEST:
      m.lost.store(true);
      signal_event();
      return 1;
    case ASIO_RESYNC_REQUEST:
    case ASIO_LATENCIES_CHANGED:
    case ASIO_SUPPORTS_TIME_INFO: return 1;
    default: return 0;  // buffer size change, time code and the rest: not handled
  }
}

const AsioCallbacks kCallbacks = {buffer_switch, sample_rate_changed, asio_message, buffer_switch_time_info};

// ---- opening and closing -----------------------------------------------------------

void free_host_buffers() {
  for (HostBuffer& h : m.host) {
    std::free(h.data);
    h = HostBuffer{};
  }
}

// Ends the open driver's use and releases it (each step safe to repeat).
void release_open_driver(bool created_buffers) {
  if (m.open_index < 0) return;
  ASIOStop();
  if (created_buffers) ASIODisposeBuffers();
  ASIOExit();
  vxasio::release_driver(&m.drivers[size_t(m.open_index)]);
  m.open_index = -1;
  m.buffers[0] = m.buffers[1] = AsioBufferInfo{};
}

// Opening step 3: creates and initialises driver `index` for the host format
// already stored; 1 on success (the driver is then the open one).
int prepare_driver(int32_t index) {
  if (index < 0 || index >= driver_count() || m.open_index >= 0) return 0;
  vxasio::DriverEntry* e = &m.drivers[size_t(index)];
  if (!vxasio::create_driver(e)) return 0;
  vxasio_set_current(e->object);
  m.open_index = index;
  AsioDriverInfo info{};
  info.asio_version = kHostAsioVersion;
  int32_t min = 0, max = 0, granularity = 0;
  if (ASIOInit(&info) != ASE_OK || ASIOGetChannels(&m.inputs, &m.outputs) != ASE_OK ||
      ASIOGetBufferSize(&min, &max, &m.preferred, &granularity) != ASE_OK || m.preferred <= 0) {
    release_open_driver(false);
    return 0;
  }
  m.driver_bytes = uint32_t(m.bits / 8) * uint32_t(m.channels) * uint32_t(m.preferred);
  m.frames_played.store(0);
  // Two adjacent outputs from the shift on; never below output 0.
  if (m.shift + 2 >= m.outputs) m.shift = m.outputs - 2;
  if (m.shift < 0) m.shift = 0;
  return 1;
}

}  // namespace

DeviceSettings& settings() { return m.settings; }

int32_t init_drivers() {
  m.drivers = vxasio::read_driver_list();
  m.settings.device = 0;
  m.settings.shift = 0;
  if (!m.drivers.empty() && !m.lock) m.lock = vxk_lock_create();
  return int32_t(m.drivers.size());
}

void exit_drivers() {
  if (m.drivers.empty()) return;
  out_close();
  for (vxasio::DriverEntry& e : m.drivers) vxasio::release_driver(&e);
  m.drivers.clear();
  vxk_lock_destroy(m.lock);
  m.lock = nullptr;
}

int32_t driver_count() { return int32_t(m.drivers.size()); }

std::vector<std::string> driver_names() {
  std::vector<std::string> names;
  for (const vxasio::DriverEntry& e : m.drivers) names.push_back(e.name);
  return names;
}

int32_t out_open(const AudioFormat* format, const TextRef*, uint32_t* block) {
  if (!block) return 0;
  *block = 0;
  if (!format || format->channels > 2 || !m.lock) return 0;
  m.rate = int32_t(format->rate);
  m.bits = format->bits;
  m.channels = format->channels;
  m.is_float = format->sample_format == SAMPLE_FLOAT;
  m.shift = m.settings.shift;
  // A format without whole bytes per frame cannot be sliced into driver buffers.
  if (m.bits < 8 || m.channels < 1 || m.rate <= 0) return 0;
  if (m.settings.device >= driver_count()) m.settings.device = 0;
  if (!prepare_driver(m.settings.device)) return 0;

  // A quarter of a second of host data in whole driver buffers; at least one,
  // so a driver buffer longer than that still gets a host buffer to play.
  m.blocks = int32_t((uint64_t(m.bits / 8) * m.channels * m.rate / 4) / m.driver_bytes);
  if (m.blocks < 1) m.blocks = 1;

  bool ok = ASIOSetSampleRate(double(m.rate)) == ASE_OK;
  m.convert[0] = m.convert[1] = choose_converter(-1, 0, false);
  for (int c = 0; ok && c < 2; ++c) {
    AsioChannelInfo info{};
    info.channel = m.shift + c;
    info.is_input = 0;
    if (ASIOGetChannelInfo(&info) != ASE_OK) break;
    m.convert[c] = choose_converter(info.type, m.bits, m.is_float);
  }
  m.output_ready = ok && ASIOOutputReady() == ASE_OK;
  for (int c = 0; c < 2; ++c) m.buffers[c] = AsioBufferInfo{0, m.shift + c, {nullptr, nullptr}};
  ok = ok && ASIOCreateBuffers(m.buffers, 2, m.preferred, &kCallbacks) == ASE_OK;
  int32_t in_latency = 0, out_latency = 0;
  ok = ok && ASIOGetLatencies(&in_latency, &out_latency) == ASE_OK;
  const size_t host_bytes = size_t(m.blocks) * m.driver_bytes;
  for (HostBuffer& h : m.host) {
    h = HostBuffer{};
    if (ok && !(h.data = static_cast<uint8_t*>(std::calloc(host_bytes, 1)))) ok = false;
  }
  if (!ok) {
    free_host_buffers();
    release_open_driver(true);
    return 0;
  }
  m.playing = 0;
  m.state = kNextIsZero;
  m.lost.store(false);
  *block = uint32_t(host_bytes);
  return 1;
}

int32_t out_set_event(void** event, uint32_t caps[2]) {
  m.event.store(event ? static_cast<vxk_event*>(*event) : nullptr, std::memory_order_release);
  if (caps) {
    caps[0] = 1;
    caps[1] = 0;
  }
  return m.open_index >= 0 && ASIOStart() == ASE_OK ? 1 : 0;
}

void out_close() {
  if (vxk_event* e = m.event.exchange(nullptr)) vxk_event_set(e);
  if (m.open_index < 0) return;
  release_open_driver(true);  // stop first: no buffer switch runs after it
  free_host_buffers();
  m.state = 0;
}

void out_pause(int32_t on) {
  if (m.open_index < 0) return;
  if (on) {
    ASIOStop();
    signal_event();
  } else {
    ASIOStart();
  }
}

int32_t out_poll(void** buffer) {
  if (!m.lock || m.open_index < 0) return POLL_NONE;
  // A given-up stream answers "free and idle", so the player writes (which
  // fails) or, while draining, ends the track.
  if (m.lost.load()) {
    if (buffer) *buffer = m.host[0].data;
    return POLL_FREE_IDLE;
  }
  vxk_lock_enter(m.lock);
  const uint32_t held = m.state & (kHeld0 | kHeld1);
  const int next = (held == (kHeld0 | kHeld1)) ? 1 : (m.state & kNextIsZero) ? 0 : 1;
  vxk_lock_leave(m.lock);
  if (buffer) *buffer = m.host[next].data;
  if (held == 0) return POLL_FREE_IDLE;
  return held == (kHeld0 | kHeld1) ? POLL_NONE : POLL_FREE;
}

int32_t out_write(uint32_t bytes, int32_t) {
  if (!m.lock || m.open_index < 0 || m.lost.load()) return 0;
  vxk_lock_enter(m.lock);
  int b;
  if (m.state & kNextIsZero) {
    b = 0;
    m.state &= ~kNextIsZero;
  } else {
    b = 1;
    m.state |= kNextIsZero;
  }
  m.state |= b ? kHeld1 : kHeld0;
  m.host[b].filled = bytes;
  vxk_lock_leave(m.lock);
  return 1;
}

uint64_t out_position() { return uint64_t(int64_t(m.frames_played.load(std::memory_order_relaxed))); }

OpenState open_state() {
  return OpenState{m.shift, int32_t(m.driver_bytes), m.blocks, m.preferred, m.lost.load()};
}

std::string capability_report(int32_t index) {
  // While a driver plays its format stays untouched.
  if (m.open_index >= 0) return "\nPlease stop playing music.\n";
  // Opening step 3 with an empty host format.
  const int32_t saved_shift = m.shift;
  m.bits = m.channels = m.rate = 0;
  m.shift = 0;
  if (!m.lock || !prepare_driver(index)) {
    m.shift = saved_shift;
    return "\nPlease stop playing music.\n";
  }
  AsioChannelInfo info{};
  info.channel = 0;
  const char* type = ASIOGetChannelInfo(&info) == ASE_OK ? sample_type_name(info.type) : "unknown";
  std::string text = std::string("PCM-Type : ") + type + "\n";
  char line[160];
  for (int32_t rate : kReportRates) {
    if (ASIOSetSampleRate(double(rate)) != ASE_OK) continue;
    std::snprintf(line, sizeof line, "%dHz\n", rate);
    text += line;
  }
  std::snprintf(line, sizeof line, "input ch = %d\noutput ch = %d\nbuffer sample = %d\nASIOOutputReady() : %d",
                m.inputs, m.outputs, m.preferred, ASIOOutputReady() == ASE_OK ? 1 : 0);
  text += line;
  release_open_driver(false);
  m.shift = saved_shift;
  return text;
}

void control_panel(int32_t index) {
  if (index < 0 || index >= driver_count()) {
    ASIOControlPanel();
    return;
  }
  vxasio::DriverEntry* e = &m.drivers[size_t(index)];
  if (vxasio::create_driver(e)) e->object->control_panel();
}

}  // namespace vxout::asio
