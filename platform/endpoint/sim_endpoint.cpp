// The simulated endpoint: accepted formats, buffer alignment and a clock
// stepped by the test.
#include "platform/endpoint/sim_endpoint.h"

#include <algorithm>
#include <mutex>
#include <utility>

#include "platform/endpoint/endpoint_internal.h"

namespace vxep::internal {
namespace {

// Imitates an exclusive-mode audio device in memory, with one shared state block behind one mutex.
// A device activates a client; a successful initialize makes that client the owner, and its render
// and clock services then work on it. Audio goes from the staging buffer into the rendered bytes
// on release_buffer and counts as queued until vxep_sim_step turns it into position and sets the
// event. The order needed is initialize, set_event_handle, start. Ownership ends only when the
// client is destroyed, which its services delay by holding references.
class SimClient;

// Everything the simulated devices share; guarded by `m`.
struct Sim {
  std::mutex m;
  bool installed = false;
  VxEpSimConfig config{};
  std::vector<std::string> names;
  std::vector<uint8_t> rendered;
  int32_t fail_next = 0;
  VxEpSimState state{};
  SimClient* owner = nullptr;  // the initialised client (exclusive: one at a time)
};

Sim& sim() {
  static Sim s;
  return s;
}

// Call with the lock held, since it reads the shared configuration. A null format is refused by
// format_is_sane; valid_bits and channel_mask play no part in the match.
bool accepts(const EpWaveFormat* f) {
  if (!format_is_sane(f)) return false;
  for (int i = 0; i < sim().config.format_count && i < 32; ++i) {
    const VxEpSimFormat& a = sim().config.formats[i];
    if (a.rate == f->rate && a.bits == f->bits && a.channels == f->channels && bool(a.is_float) == format_is_float(f))
      return true;
  }
  return false;
}

class SimClient final : public RefCounted<AudioClient> {
 public:
  // Takes the lock itself, and the mutex is not recursive, so a client must not be created or lose
  // its last reference while the lock is held.
  SimClient() {
    std::lock_guard<std::mutex> l(sim().m);
    sim().state.clients++;
  }
  int32_t initialize(uint32_t share_mode, uint32_t, int64_t duration, int64_t periodicity,
                     const EpWaveFormat* f) override {
    std::lock_guard<std::mutex> l(sim().m);
    Sim& s = sim();
    // Recorded before any check, so a test also sees the attempts that are refused.
    s.state.initialize_calls++;
    s.state.last_duration = duration;
    s.state.last_periodicity = periodicity;
    if (initialized_) return AUDCLNT_E_ALREADY_INITIALIZED;
    if (share_mode != EP_SHARE_EXCLUSIVE || !accepts(f)) return AUDCLNT_E_UNSUPPORTED_FORMAT;
    if (s.owner) return AUDCLNT_E_DEVICE_IN_USE;
    frames_ = duration_frames(duration, f->rate);
    const uint32_t align = s.config.alignment_frames;
    // The rounded size stays in frames_ although the client is not initialized, so the caller can
    // read it and try again with a matching duration. For example, 100000 units at 48000 Hz are
    // 480 frames; with an alignment of 128 that becomes (3 + 1) * 128 = 512.
    if (align && frames_ % align) {
      frames_ = (frames_ / align + 1) * align;  // what get_buffer_size answers
      return AUDCLNT_E_BUFFER_SIZE_NOT_ALIGNED;
    }
    // Zero passes the alignment test, and step later divides by frames_, so it has to be refused
    // here.
    if (frames_ == 0) return EP_E_INVALIDARG;
    format_ = *f;
    initialized_ = true;
    s.owner = this;
    s.state.buffer_frames = frames_;
    s.state.position = s.state.queued = 0;
    since_period_ = 0;
    staging_.assign(size_t(frames_) * f->block_align, 0);
    return EP_OK;
  }
  int32_t get_buffer_size(uint32_t* frames) override {
    if (!frames) return EP_E_POINTER;
    std::lock_guard<std::mutex> l(sim().m);
    // Tests frames_ rather than initialized_, because the size must be readable after a refused
    // alignment.
    if (!frames_) return AUDCLNT_E_NOT_INITIALIZED;
    *frames = frames_;
    return EP_OK;
  }
  int32_t is_format_supported(uint32_t share_mode, const EpWaveFormat* f) override {
    std::lock_guard<std::mutex> l(sim().m);
    // The mask is noted even when the format is then refused.
    if (f) sim().state.channel_mask = f->channel_mask;
    return share_mode == EP_SHARE_EXCLUSIVE && accepts(f) ? EP_OK : AUDCLNT_E_UNSUPPORTED_FORMAT;
  }
  int32_t get_service(EpInterface iid, void** out) override;
  int32_t set_event_handle(vxk_event* event) override {
    std::lock_guard<std::mutex> l(sim().m);
    if (!initialized_) return AUDCLNT_E_NOT_INITIALIZED;
    // The pointer is only borrowed, so the event must live as long as steps may set it. Null is
    // accepted and makes a later start fail.
    event_ = event;
    sim().state.event_set = event != nullptr;
    return EP_OK;
  }
  int32_t start() override {
    std::lock_guard<std::mutex> l(sim().m);
    if (!initialized_) return AUDCLNT_E_NOT_INITIALIZED;
    if (!event_) return AUDCLNT_E_EVENTHANDLE_NOT_SET;
    if (started_) return AUDCLNT_E_NOT_STOPPED;
    started_ = true;
    sim().state.started = 1;
    return EP_OK;
  }
  int32_t stop() override {
    std::lock_guard<std::mutex> l(sim().m);
    if (!initialized_) return AUDCLNT_E_NOT_INITIALIZED;
    // Queue, position and ownership survive a stop, so a later start goes on where playing ended.
    started_ = false;
    sim().state.started = 0;
    return EP_OK;
  }

  // Render client and clock, under the lock.
  int32_t get_buffer(uint32_t frames, uint8_t** data) {
    Sim& s = sim();
    // The injected failure comes before all other checks and is cleared as it is read, so it hits
    // exactly one call.
    if (int32_t code = std::exchange(s.fail_next, 0)) return code;
    if (!initialized_) return AUDCLNT_E_NOT_INITIALIZED;
    if (frames > frames_) return AUDCLNT_E_BUFFER_TOO_LARGE;
    // The limit counts frames still queued plus those asked for. With two buffers of 480 frames
    // and 600 queued, 360 more fit and 361 are refused; the 64-bit product avoids overflow.
    if (s.config.capacity_buffers && s.state.queued + frames > uint64_t(s.config.capacity_buffers) * frames_)
      return AUDCLNT_E_BUFFER_TOO_LARGE;
    pending_ = frames;
    *data = staging_.data();
    return EP_OK;
  }
  int32_t release_buffer(uint32_t frames, uint32_t flags) {
    Sim& s = sim();
    if (int32_t code = std::exchange(s.fail_next, 0)) return code;
    // Fewer frames than were asked for may be released, but not more. pending_ drops to zero after
    // a success, so releasing the same buffer twice is refused.
    if (frames > pending_) return EP_E_INVALIDARG;
    const size_t bytes = size_t(frames) * format_.block_align;
    if (flags & EP_BUFFERFLAGS_SILENT)
      s.rendered.insert(s.rendered.end(), bytes, 0);
    else
      s.rendered.insert(s.rendered.end(), staging_.begin(), staging_.begin() + long(bytes));
    s.state.queued += frames;
    pending_ = 0;
    return EP_OK;
  }
  uint32_t rate() const { return format_.rate; }
  // The test's clock step.
  uint32_t step(uint32_t frames) {
    Sim& s = sim();
    if (!started_) return 0;
    // An empty queue plays nothing and moves neither the position nor the period count.
    const uint32_t played = uint32_t(std::min<uint64_t>(frames, s.state.queued));
    s.state.queued -= played;
    s.state.position += played;
    since_period_ += played;
    // The remainder carries over to the next step, and one step sets the event at most once. With
    // 480-frame periods, playing 1000 frames leaves 40 and signals once, not twice.
    if (since_period_ >= frames_) {
      since_period_ %= frames_;
      if (event_) vxk_event_set(event_);
    }
    return played;
  }

 private:
  ~SimClient() override {
    std::lock_guard<std::mutex> l(sim().m);
    // A client that never became owner must not free the device or clear the started flag of the
    // one that did.
    if (sim().owner == this) {
      sim().owner = nullptr;
      sim().state.started = 0;
    }
    sim().state.clients--;
  }
  bool initialized_ = false, started_ = false;
  uint32_t frames_ = 0, pending_ = 0, since_period_ = 0;
  EpWaveFormat format_{};
  vxk_event* event_ = nullptr;
  std::vector<uint8_t> staging_;
};

// The services keep their client alive.
class SimRender final : public RefCounted<AudioRenderClient> {
 public:
  explicit SimRender(SimClient* c) : client_(c) { c->add_ref(); }
  int32_t get_buffer(uint32_t frames, uint8_t** data) override {
    if (!data) return EP_E_POINTER;
    std::lock_guard<std::mutex> l(sim().m);
    return client_->get_buffer(frames, data);
  }
  int32_t release_buffer(uint32_t frames, uint32_t flags) override {
    std::lock_guard<std::mutex> l(sim().m);
    return client_->release_buffer(frames, flags);
  }

 private:
  // May destroy the client, whose destructor takes the lock, so the lock must not be held here.
  ~SimRender() override { client_->release(); }
  SimClient* client_;
};

class SimClock final : public RefCounted<AudioClock> {
 public:
  explicit SimClock(SimClient* c) : client_(c) { c->add_ref(); }
  int32_t get_frequency(uint64_t* f) override {
    if (!f) return EP_E_POINTER;
    *f = client_->rate();
    return EP_OK;
  }
  int32_t get_position(uint64_t* position, uint64_t* qpc) override {
    if (!position) return EP_E_POINTER;
    // The position lives in the shared state and belongs to the owner, so a clock of any other
    // client reads 0.
    std::lock_guard<std::mutex> l(sim().m);
    *position = sim().owner == client_ ? sim().state.position : 0;
    if (qpc) *qpc = 0;
    return EP_OK;
  }

 private:
  ~SimClock() override { client_->release(); }
  SimClient* client_;
};

int32_t SimClient::get_service(EpInterface iid, void** out) {
  if (!out) return EP_E_POINTER;
  *out = nullptr;
  if (!initialized_) return AUDCLNT_E_NOT_INITIALIZED;
  // The cast fixes the interface pointer before it becomes void*, since the caller casts it back
  // to that interface and not to the concrete class.
  if (iid == EP_IID_RENDER_CLIENT) *out = static_cast<AudioRenderClient*>(new SimRender(this));
  else if (iid == EP_IID_AUDIO_CLOCK) *out = static_cast<AudioClock*>(new SimClock(this));
  else return EP_E_NOINTERFACE;
  return EP_OK;
}

class SimDevice final : public RefCounted<Device> {
 public:
  explicit SimDevice(DeviceDescription d) : d_(std::move(d)) {}
  int32_t activate(EpInterface iid, void** out) override {
    if (!out) return EP_E_POINTER;
    if (iid != EP_IID_AUDIO_CLIENT) return EP_E_NOINTERFACE;
    *out = static_cast<AudioClient*>(new SimClient);
    return EP_OK;
  }
  int32_t open_property_store(PropertyStore** out) override {
    if (!out) return EP_E_POINTER;
    *out = make_property_store(d_.name);
    return EP_OK;
  }
  int32_t get_id(uint16_t** id) override {
    if (!id) return EP_E_POINTER;
    *id = utf16_copy(d_.id);
    return EP_OK;
  }

 private:
  DeviceDescription d_;
};

}  // namespace

bool sim_installed() {
  std::lock_guard<std::mutex> l(sim().m);
  return sim().installed;
}

std::vector<DeviceDescription> sim_devices(int* default_index) {
  std::lock_guard<std::mutex> l(sim().m);
  std::vector<DeviceDescription> list;
  for (int i = 0; i < sim().config.device_count && i < 4; ++i)
    list.push_back(DeviceDescription{"{sim}.device" + std::to_string(i), sim().names[size_t(i)]});
  *default_index = sim().config.default_device;
  return list;
}

Device* sim_make_device(const DeviceDescription& d, int) { return new SimDevice(d); }

}  // namespace vxep::internal

using vxep::internal::sim;

extern "C" {

void vxep_sim_install(const VxEpSimConfig* config) {
  std::lock_guard<std::mutex> l(sim().m);
  sim().installed = true;
  sim().config = *config;
  // The names are copied because the caller's strings need not outlive this call. Four entries are
  // always present, which matches the bound in sim_devices.
  sim().names.assign(4, "");
  for (int i = 0; i < 4; ++i)
    if (config->names[i]) sim().names[size_t(i)] = config->names[i];
  sim().rendered.clear();
  sim().fail_next = 0;
  // Clients still alive will each subtract themselves on destruction, so their count has to
  // survive the reset.
  const int32_t clients = sim().state.clients;
  sim().state = VxEpSimState{};
  sim().state.clients = clients;
}

void vxep_sim_remove(void) {
  std::lock_guard<std::mutex> l(sim().m);
  sim().installed = false;
}

uint32_t vxep_sim_step(uint32_t frames) {
  std::lock_guard<std::mutex> l(sim().m);
  return sim().owner ? sim().owner->step(frames) : 0;
}

size_t vxep_sim_rendered(uint8_t* out, size_t cap) {
  std::lock_guard<std::mutex> l(sim().m);
  // A null buffer asks for the size; otherwise at most cap bytes are copied from the start, and
  // nothing is consumed.
  if (!out) return sim().rendered.size();
  const size_t n = std::min(cap, sim().rendered.size());
  std::memcpy(out, sim().rendered.data(), n);
  return n;
}

void vxep_sim_state(VxEpSimState* out) {
  std::lock_guard<std::mutex> l(sim().m);
  *out = sim().state;
}

void vxep_sim_fail_next(int32_t code) {
  std::lock_guard<std::mutex> l(sim().m);
  sim().fail_next = code;
}

}  // extern "C"
