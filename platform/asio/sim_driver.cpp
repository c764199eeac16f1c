// The simulated driver: a hand-stepped clock in place of a device.
#include "platform/asio/sim_driver.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/asio/vxasio.h"

// Unmangled names with default visibility let a test that has dlopened the library find these
// functions through dlsym, even where the build hides other symbols.
#define SIM_API extern "C" __attribute__((visibility("default")))

namespace {

// Bytes of one sample of each driver sample type (0: unknown type).
int sample_bytes(int32_t type) {
  switch (type) {
    case ASIOST_INT16_LSB: case ASIOST_INT16_MSB: return 2;
    case ASIOST_INT24_LSB: case ASIOST_INT24_MSB: return 3;
    case ASIOST_FLOAT64_LSB: case ASIOST_FLOAT64_MSB: return 8;
    default: return type >= 0 && type <= 27 ? 4 : 0;
  }
}

// One output channel the host asked for. Its index in `created` is the `n` that the capture and
// channel queries take.
struct Created {
  int32_t channel;
  std::vector<uint8_t> halves;  // two halves of size x sample bytes
  // Every half played so far, end to end; it grows by one half per tick.
  std::vector<uint8_t> captured;
};

// The simulated device; guarded by `m`, which the tick holds for the whole
// buffer switch so that stop() waits for a running switch.
struct Sim {
  std::mutex m;
  VxAsioSimConfig config{0, 2, 512, ASIOST_INT16_LSB, 1, 0, 0, 1, {44100}};
  bool initialised = false;
  bool running = false;
  double rate = 0;
  int32_t size = 0;
  // The half the next tick hands to the host.
  int half = 0;
  AsioCallbacks callbacks{};
  std::vector<Created> created;
  // Atomic because several are changed or read without holding `m`.
  std::atomic<int32_t> counters[5] = {};
};

// Built on first use and shared by the driver objects and the exported test functions, so captures
// and counters outlive a released driver.
Sim& sim() {
  static Sim s;
  return s;
}

class SimDriver final : public vxasio::Driver {
 public:
  SimDriver() { sim().counters[4].fetch_add(1); }
  uint32_t add_ref() override { return ++refs_; }
  uint32_t release() override {
    // The count is kept in a local because `refs_` no longer exists after the delete.
    const uint32_t left = --refs_;
    if (!left) delete this;
    return left;
  }
  int32_t init(void*) override {
    std::lock_guard<std::mutex> l(sim().m);
    sim().initialised = !sim().config.fail_init;
    return sim().initialised ? 1 : 0;
  }
  void get_driver_name(char name[32]) override { std::strncpy(name, "Simulated", 32); }
  int32_t get_driver_version() override { return 1; }
  void get_error_message(char text[124]) override {
    std::strncpy(text, sim().config.fail_init ? "init refused by the test" : "", 124);
  }
  int32_t start() override {
    std::lock_guard<std::mutex> l(sim().m);
    // Buffers come first: without a successful create_buffers there is nothing to switch.
    if (sim().created.empty()) return ASE_INVALID_MODE;
    sim().running = true;
    sim().counters[0].fetch_add(1);
    return ASE_OK;
  }
  int32_t stop() override {
    std::lock_guard<std::mutex> l(sim().m);
    // Only a stop that ends a running stream is counted, so a repeated stop() leaves the counter
    // alone.
    if (sim().running) sim().counters[1].fetch_add(1);
    sim().running = false;
    return ASE_OK;
  }
  int32_t get_channels(int32_t* inputs, int32_t* outputs) override {
    if (!sim().initialised) return ASE_NOT_PRESENT;
    *inputs = sim().config.inputs;
    *outputs = sim().config.outputs;
    return ASE_OK;
  }
  // A configured output latency of 0 means one preferred buffer: with size 512 and latency 0, both
  // values come out as 512.
  int32_t get_latencies(int32_t* in, int32_t* out) override {
    *in = sim().config.preferred_size;
    *out = sim().config.output_latency ? sim().config.output_latency : sim().config.preferred_size;
    return ASE_OK;
  }
  // Minimum, maximum and preferred are the same, so the host is offered a single size.
  // create_buffers itself takes any positive size.
  int32_t get_buffer_size(int32_t* min, int32_t* max, int32_t* preferred, int32_t* granularity) override {
    if (!sim().initialised) return ASE_NOT_PRESENT;
    *min = *max = *preferred = sim().config.preferred_size;
    *granularity = 0;
    return ASE_OK;
  }
  int32_t can_sample_rate(double rate) override {
    // Rates are compared exactly, and the bound of 16 keeps a larger rate_count from reading past
    // the array.
    for (int i = 0; i < sim().config.rate_count && i < 16; ++i)
      if (sim().config.rates[i] == rate) return ASE_OK;
    return ASE_NO_CLOCK;
  }
  int32_t get_sample_rate(double* rate) override {
    *rate = sim().rate;
    return ASE_OK;
  }
  int32_t set_sample_rate(double rate) override {
    // A refused rate leaves the previous one in force.
    if (can_sample_rate(rate) != ASE_OK) return ASE_NO_CLOCK;
    sim().rate = rate;
    return ASE_OK;
  }
  int32_t get_channel_info(AsioChannelInfo* info) override {
    const int32_t count = info->is_input ? sim().config.inputs : sim().config.outputs;
    if (info->channel < 0 || info->channel >= count) return ASE_INVALID_PARAMETER;
    info->type = sim().config.sample_type;
    info->channel_group = 0;
    info->is_active = 0;
    std::snprintf(info->name, sizeof info->name, "sim %s %d", info->is_input ? "in" : "out", info->channel);
    return ASE_OK;
  }
  // Works in two passes: the first checks every entry and allocates its memory, the second hands
  // out the pointers. A refused list therefore leaves the host's buffer pointers unwritten.
  int32_t create_buffers(AsioBufferInfo* infos, int32_t count, int32_t size, const AsioCallbacks* cb) override {
    std::lock_guard<std::mutex> l(sim().m);
    if (!sim().initialised || !cb || size <= 0) return ASE_INVALID_MODE;
    sim().created.clear();
    const int bytes = sample_bytes(sim().config.sample_type);
    for (int32_t i = 0; i < count; ++i) {
      // Only outputs can be created. One bad entry drops those already made, so `created` never
      // holds part of a list.
      if (infos[i].is_input || infos[i].channel < 0 || infos[i].channel >= sim().config.outputs) {
        sim().created.clear();
        return ASE_INVALID_PARAMETER;
      }
      // Both halves share one block: 512 frames of 2 bytes give 2048 bytes, with half 1 starting
      // at byte 1024.
      sim().created.push_back(Created{infos[i].channel, std::vector<uint8_t>(size_t(2) * size * bytes), {}});
    }
    for (int32_t i = 0; i < count; ++i) {
      uint8_t* base = sim().created[i].halves.data();
      infos[i].buffers[0] = base;
      infos[i].buffers[1] = base + size_t(size) * bytes;
    }
    sim().size = size;
    sim().half = 0;
    sim().callbacks = *cb;
    return ASE_OK;
  }
  int32_t dispose_buffers() override {
    std::lock_guard<std::mutex> l(sim().m);
    sim().running = false;
    // With empty callbacks a later tick returns 0 and a message is answered with 0, without
    // calling into a host that has closed.
    sim().callbacks = AsioCallbacks{};
    // The captures stay readable after the host closes; only the halves go.
    for (Created& c : sim().created) c.halves.clear();
    return ASE_OK;
  }
  int32_t control_panel() override {
    sim().counters[2].fetch_add(1);
    return ASE_OK;
  }
  // Takes no lock, because the host may call it from inside its buffer switch while the tick
  // already holds `m`; locking again on that thread would deadlock.
  int32_t output_ready() override {
    sim().counters[3].fetch_add(1);
    return sim().config.output_ready ? ASE_OK : ASE_NOT_PRESENT;
  }

 private:
  // Private, so the object can only be destroyed through release().
  ~SimDriver() override { sim().counters[4].fetch_sub(1); }
  std::atomic<uint32_t> refs_{1};
};

}  // namespace

// The caller owns the first reference. The class id is ignored, and each object drives the same
// shared state.
SIM_API vxasio::Driver* vxasio_create_driver(const char*) { return new SimDriver; }

SIM_API void vxasio_sim_configure(const VxAsioSimConfig* config) {
  std::lock_guard<std::mutex> l(sim().m);
  sim().config = *config;
  // Captures from an earlier run go too, so buffer numbers start again at 0.
  sim().created.clear();
  sim().rate = 0;
  for (auto& c : sim().counters) c.store(0);
}

// The order matters: the host fills the half, the half is copied to the captures, then the index
// flips. The callback runs with `m` held, so calling start(), stop() or another locking function
// from it would deadlock.
SIM_API int32_t vxasio_sim_tick(void) {
  std::lock_guard<std::mutex> l(sim().m);
  Sim& s = sim();
  if (!s.running || !s.callbacks.buffer_switch) return 0;
  const int half = s.half;
  s.callbacks.buffer_switch(half, 1);
  const size_t bytes = size_t(s.size) * sample_bytes(s.config.sample_type);
  for (Created& c : s.created) {
    // For 512 frames of 2 bytes, half 1 is read from byte 1024 to 2047.
    const uint8_t* p = c.halves.data() + half * bytes;
    c.captured.insert(c.captured.end(), p, p + bytes);
  }
  s.half ^= 1;
  return 1;
}

// A null `out` asks for the recorded size, so a caller can size its buffer first. Reading does not
// consume the data.
SIM_API size_t vxasio_sim_captured(int32_t n, uint8_t* out, size_t cap) {
  std::lock_guard<std::mutex> l(sim().m);
  if (n < 0 || size_t(n) >= sim().created.size()) return 0;
  const std::vector<uint8_t>& c = sim().created[n].captured;
  const size_t count = std::min(cap, c.size());
  if (out) std::memcpy(out, c.data(), count);
  return out ? count : c.size();
}

SIM_API int32_t vxasio_sim_channel(int32_t n) {
  std::lock_guard<std::mutex> l(sim().m);
  return n >= 0 && size_t(n) < sim().created.size() ? sim().created[n].channel : -1;
}

SIM_API int32_t vxasio_sim_message(int32_t selector, int32_t value) {
  // The callbacks are copied under the lock and called without it, so the host's handler can cause
  // calls that need `m`.
  AsioCallbacks cb;
  {
    std::lock_guard<std::mutex> l(sim().m);
    cb = sim().callbacks;
  }
  return cb.message ? cb.message(selector, value, nullptr, nullptr) : 0;
}

// Each counter is read atomically, but the five are not one snapshot if a driver thread is active.
SIM_API void vxasio_sim_counters(int32_t out[5]) {
  for (int i = 0; i < 5; ++i) out[i] = sim().counters[i].load();
}

SIM_API double vxasio_sim_rate(void) { return sim().rate; }
