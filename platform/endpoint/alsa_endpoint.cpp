// The ALSA hardware PCMs as render endpoints.  Each "hw:CARD,DEVICE" that
// has a playback stream is listed as "CARD NAME: DEVICE NAME"; a client opens
// it directly (no plug-in, so no conversion and no sharing), in the exact
// format, with a period of the buffer duration and an event per period.
#include <alsa/asoundlib.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "platform/endpoint/endpoint_internal.h"

namespace vxep::internal {
namespace {

// The device buffer holds this many periods: the render client queues up to
// that much ahead of the hardware.
constexpr unsigned kPeriodsPerBuffer = 4;

// Maps only formats the hardware can be asked for directly. 24 bits means three packed bytes per
// sample, not a 32-bit container, and float is accepted only at 32 bits.
snd_pcm_format_t alsa_format(const EpWaveFormat* f) {
  const bool is_float = format_is_float(f);
  switch (f->bits) {
    case 8: return is_float ? SND_PCM_FORMAT_UNKNOWN : SND_PCM_FORMAT_U8;
    case 16: return is_float ? SND_PCM_FORMAT_UNKNOWN : SND_PCM_FORMAT_S16_LE;
    case 24: return is_float ? SND_PCM_FORMAT_UNKNOWN : SND_PCM_FORMAT_S24_3LE;
    case 32: return is_float ? SND_PCM_FORMAT_FLOAT_LE : SND_PCM_FORMAT_S32_LE;
    default: return SND_PCM_FORMAT_UNKNOWN;
  }
}

// Fills `hw` with the exact format; 0 on success.
int exact_params(snd_pcm_t* pcm, snd_pcm_hw_params_t* hw, const EpWaveFormat* f) {
  const snd_pcm_format_t format = alsa_format(f);
  if (format == SND_PCM_FORMAT_UNKNOWN) return -EINVAL;
  // Each call narrows the set of configurations the hardware allows. The first failure skips the
  // rest and is returned.
  int err = snd_pcm_hw_params_any(pcm, hw);
  // Keeps ALSA from offering rates it would reach by software resampling.
  if (!err) err = snd_pcm_hw_params_set_rate_resample(pcm, hw, 0);
  if (!err) err = snd_pcm_hw_params_set_access(pcm, hw, SND_PCM_ACCESS_RW_INTERLEAVED);
  if (!err) err = snd_pcm_hw_params_set_format(pcm, hw, format);
  if (!err) err = snd_pcm_hw_params_set_channels(pcm, hw, f->channels);
  // The final 0 demands the exact rate, not one just above or below.
  if (!err) err = snd_pcm_hw_params_set_rate(pcm, hw, f->rate, 0);
  return err;
}

// One exclusive playback stream. The client writes a period into `staging_` between get_buffer and
// release_buffer, and release_buffer passes it to the PCM. Meanwhile the notifier thread watches
// the free room and sets the event. `m_` serialises the PCM calls of the two sides; `running_` and
// `event_` are atomic because the notifier reads them without the lock.
class AlsaClient final : public RefCounted<AudioClient> {
 public:
  explicit AlsaClient(std::string id) : id_(std::move(id)) {}

  int32_t initialize(uint32_t share_mode, uint32_t, int64_t duration, int64_t, const EpWaveFormat* f) override {
    std::lock_guard<std::mutex> l(m_);
    if (pcm_) return AUDCLNT_E_ALREADY_INITIALIZED;
    if (share_mode != EP_SHARE_EXCLUSIVE || !format_is_sane(f)) return AUDCLNT_E_UNSUPPORTED_FORMAT;
    // Kept in a local until the setup is complete, so a failed attempt leaves `pcm_` null and
    // initialize can be called again.
    snd_pcm_t* pcm = nullptr;
    const int open = snd_pcm_open(&pcm, id_.c_str(), SND_PCM_STREAM_PLAYBACK, 0);
    // Another user of the hardware is reported apart from other open errors, since a busy device
    // may become free later.
    if (open == -EBUSY) return AUDCLNT_E_DEVICE_IN_USE;
    if (open < 0) return AUDCLNT_E_DEVICE_INVALIDATED;
    snd_pcm_hw_params_t* hw;
    snd_pcm_hw_params_alloca(&hw);
    if (exact_params(pcm, hw, f) < 0) {
      snd_pcm_close(pcm);
      return AUDCLNT_E_UNSUPPORTED_FORMAT;
    }
    // The period must be exactly the duration's frames; else the nearest
    // period the hardware has is the size to retry with.
    snd_pcm_uframes_t period = duration_frames(duration, f->rate);
    int dir = 0;
    if (snd_pcm_hw_params_set_period_size(pcm, hw, period, 0) < 0) {
      snd_pcm_hw_params_set_period_size_near(pcm, hw, &period, &dir);
      // Stored although the call fails, so that get_buffer_size can report the size to retry with.
      // If 441 frames were asked for and the nearest period is 448, it then answers 448.
      frames_ = uint32_t(period);
      snd_pcm_close(pcm);
      return AUDCLNT_E_BUFFER_SIZE_NOT_ALIGNED;
    }
    // For a period of 441 frames this asks for 1764; the hardware may settle on a nearby size.
    snd_pcm_uframes_t buffer = period * kPeriodsPerBuffer;
    if (snd_pcm_hw_params_set_buffer_size_near(pcm, hw, &buffer) < 0 || snd_pcm_hw_params(pcm, hw) < 0) {
      snd_pcm_close(pcm);
      return AUDCLNT_E_UNSUPPORTED_FORMAT;
    }
    snd_pcm_sw_params_t* sw;
    snd_pcm_sw_params_alloca(&sw);
    snd_pcm_sw_params_current(pcm, sw);
    // The boundary is where ALSA's frame counters wrap, far above any buffer size. Queued frames
    // cannot reach a start threshold that high, so writing ahead does not start playback.
    snd_pcm_uframes_t boundary = 0;
    snd_pcm_sw_params_get_boundary(sw, &boundary);
    snd_pcm_sw_params_set_avail_min(pcm, sw, period);
    snd_pcm_sw_params_set_start_threshold(pcm, sw, boundary);  // started by start() only
    snd_pcm_sw_params(pcm, sw);
    pcm_ = pcm;
    format_ = *f;
    frames_ = uint32_t(period);
    buffer_frames_ = uint32_t(buffer);
    // Room for one period, the most that get_buffer grants at a time.
    staging_.assign(size_t(frames_) * f->block_align, 0);
    return EP_OK;
  }
  int32_t get_buffer_size(uint32_t* frames) override {
    if (!frames) return EP_E_POINTER;
    // Tests `frames_`, not `pcm_`, so the size left by an unaligned initialize can be read before
    // the stream exists.
    if (!frames_) return AUDCLNT_E_NOT_INITIALIZED;
    *frames = frames_;
    return EP_OK;
  }
  int32_t is_format_supported(uint32_t share_mode, const EpWaveFormat* f) override {
    if (share_mode != EP_SHARE_EXCLUSIVE || !format_is_sane(f)) return AUDCLNT_E_UNSUPPORTED_FORMAT;
    std::lock_guard<std::mutex> l(m_);
    snd_pcm_t* pcm = pcm_;
    // Without a stream of its own the method opens the device just for the question. Non-blocking
    // mode makes a busy device fail at once instead of waiting.
    if (!pcm && snd_pcm_open(&pcm, id_.c_str(), SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK) < 0)
      return AUDCLNT_E_DEVICE_IN_USE;
    snd_pcm_hw_params_t* hw;
    snd_pcm_hw_params_alloca(&hw);
    // With the stream already open, only its current format counts as supported. Otherwise the
    // format is tried on the temporary handle, without being installed.
    const bool ok = pcm == pcm_ ? format_matches(f) : exact_params(pcm, hw, f) == 0;
    // Closes only the temporary handle, never the client's stream.
    if (pcm != pcm_) snd_pcm_close(pcm);
    return ok ? EP_OK : AUDCLNT_E_UNSUPPORTED_FORMAT;
  }
  int32_t get_service(EpInterface iid, void** out) override;
  int32_t set_event_handle(vxk_event* event) override {
    if (!pcm_) return AUDCLNT_E_NOT_INITIALIZED;
    // Atomic, so the event can be replaced while the notifier runs.
    event_.store(event);
    return EP_OK;
  }
  int32_t start() override {
    std::lock_guard<std::mutex> l(m_);
    if (!pcm_) return AUDCLNT_E_NOT_INITIALIZED;
    // The event must be set before starting, since it is how the client learns that there is room.
    if (!event_.load()) return AUDCLNT_E_EVENTHANDLE_NOT_SET;
    if (running_.load()) return AUDCLNT_E_NOT_STOPPED;
    const snd_pcm_state_t st = snd_pcm_state(pcm_);
    // A stream paused by stop() resumes with its queued frames. Otherwise it is started, which
    // ALSA refuses for playback with an empty buffer, so the client queues data first.
    const int err = st == SND_PCM_STATE_PAUSED ? snd_pcm_pause(pcm_, 0) : snd_pcm_start(pcm_);
    if (err < 0 && st != SND_PCM_STATE_RUNNING) return AUDCLNT_E_DEVICE_INVALIDATED;
    // Set before the thread is created; otherwise notify() could see false and leave at once.
    running_.store(true);
    notifier_ = std::thread([this] { notify(); });
    return EP_OK;
  }
  int32_t stop() override {
    std::unique_lock<std::mutex> l(m_);
    if (!pcm_) return AUDCLNT_E_NOT_INITIALIZED;
    // The exchange lets only one caller go on to the join. Further calls, including the
    // destructor's, return at once if the stream is already stopped.
    if (!running_.exchange(false)) return EP_OK;
    // The notifier takes `m_` in its loop, so joining it with the lock held could deadlock.
    l.unlock();
    notifier_.join();
    l.lock();
    // Keep what is queued where the hardware can pause; else it is dropped.
    if (snd_pcm_pause(pcm_, 1) < 0) snd_pcm_drop(pcm_);
    return EP_OK;
  }

  // Hands out the staging memory, not the device's own. The pointer is reused by each call, so its
  // content counts only until release_buffer.
  int32_t get_buffer(uint32_t frames, uint8_t** data) {
    std::lock_guard<std::mutex> l(m_);
    if (!pcm_) return AUDCLNT_E_NOT_INITIALIZED;
    if (frames > frames_) return AUDCLNT_E_BUFFER_TOO_LARGE;
    const snd_pcm_sframes_t avail = snd_pcm_avail_update(pcm_);
    if (avail == -ENODEV) return AUDCLNT_E_DEVICE_INVALIDATED;
    // Other negative results, such as an underrun, pass through here; the write in release_buffer
    // meets the error and handles it.
    if (avail >= 0 && snd_pcm_uframes_t(avail) < frames) return AUDCLNT_E_BUFFER_TOO_LARGE;
    pending_ = frames;
    *data = staging_.data();
    return EP_OK;
  }
  int32_t release_buffer(uint32_t frames, uint32_t flags) {
    std::lock_guard<std::mutex> l(m_);
    if (!pcm_) return AUDCLNT_E_NOT_INITIALIZED;
    // The client may release fewer frames than it was granted, but not more.
    if (frames > pending_) return EP_E_INVALIDARG;
    // Cleared at once, so a second release without a new get_buffer is refused unless it is for 0
    // frames.
    pending_ = 0;
    if (flags & EP_BUFFERFLAGS_SILENT) std::memset(staging_.data(), 0, size_t(frames) * format_.block_align);
    const uint8_t* p = staging_.data();
    uint32_t left = frames;
    // One recovery from an underrun; a vanished device ends the stream.
    for (int attempt = 0; left && attempt < 2;) {
      const snd_pcm_sframes_t n = snd_pcm_writei(pcm_, p, left);
      if (n == -ENODEV) return AUDCLNT_E_DEVICE_INVALIDATED;
      if (n < 0) {
        // The last argument keeps snd_pcm_recover from printing a message.
        if (snd_pcm_recover(pcm_, int(n), 1) < 0) return AUDCLNT_E_DEVICE_INVALIDATED;
        ++attempt;
        continue;
      }
      // A short write is no failure and does not use up an attempt: if 300 of 441 frames are
      // taken, the loop goes on with the other 141.
      left -= uint32_t(n);
      p += size_t(n) * format_.block_align;
    }
    // Counts only the frames the PCM accepted, so that get_position is not ahead of the data.
    written_ += frames - left;
    return left ? EP_E_FAIL : EP_OK;
  }
  // The frames played are those written minus those still queued: 1764 written with a delay of 500
  // gives 1264. A failed delay query counts as no delay, and the result never goes below 0.
  int32_t get_position(uint64_t* position) {
    std::lock_guard<std::mutex> l(m_);
    if (!pcm_) return AUDCLNT_E_NOT_INITIALIZED;
    snd_pcm_sframes_t delay = 0;
    if (snd_pcm_delay(pcm_, &delay) < 0 || delay < 0) delay = 0;
    *position = written_ > uint64_t(delay) ? written_ - uint64_t(delay) : 0;
    return EP_OK;
  }
  uint32_t rate() const { return format_.rate; }

 private:
  ~AlsaClient() override {
    // The notifier has to be joined before the PCM is closed, because it uses the handle.
    // Destroying a thread that is still joinable would also end the program.
    stop();
    if (pcm_) snd_pcm_close(pcm_);
  }
  bool format_matches(const EpWaveFormat* f) const {
    // The float test is needed because 32-bit integer and 32-bit float agree in every other field
    // compared here.
    return f->rate == format_.rate && f->bits == format_.bits && f->channels == format_.channels &&
           format_is_float(f) == format_is_float(&format_);
  }
  // The device's thread: sets the event whenever a period of room is free.
  void notify() {
    // Polls about four times per period: 441 frames at 44100 Hz last 10 ms, so the sleep is 2 ms.
    // While a period stays free, the event is set again on each pass.
    while (running_.load()) {
      snd_pcm_sframes_t avail;
      {
        // The lock covers only the query, so the client can write while this thread signals or
        // sleeps.
        std::lock_guard<std::mutex> l(m_);
        avail = snd_pcm_avail_update(pcm_);
      }
      // An error also sets the event; otherwise a client waiting on it would not wake to find the
      // failure.
      if (avail < 0 || snd_pcm_uframes_t(avail) >= frames_) {
        if (vxk_event* e = event_.load()) vxk_event_set(e);
        // `running_` stays true here, so a later stop() still joins the finished thread.
        if (avail < 0) break;  // the player sees the failure at its next call
      }
      // A fraction of a period between looks keeps the wake-up close to the boundary.
      vxk_sleep(std::max<uint32_t>(1, frames_ * 1000 / format_.rate / 4));
    }
  }

  std::string id_;
  std::mutex m_;
  snd_pcm_t* pcm_ = nullptr;
  EpWaveFormat format_{};
  // `frames_` is the period in frames, also set by a failed initialize. `pending_` is the amount
  // granted by get_buffer and not yet released.
  uint32_t frames_ = 0, buffer_frames_ = 0, pending_ = 0;
  // Frames accepted by the PCM, the base of the reported position.
  uint64_t written_ = 0;
  std::vector<uint8_t> staging_;
  std::atomic<vxk_event*> event_{nullptr};
  std::atomic<bool> running_{false};
  std::thread notifier_;
};

// Forwards to the client and holds a reference on it, so the stream stays open for this object
// even after the caller has released the client itself.
class AlsaRender final : public RefCounted<AudioRenderClient> {
 public:
  explicit AlsaRender(AlsaClient* c) : c_(c) { c->add_ref(); }
  int32_t get_buffer(uint32_t frames, uint8_t** data) override {
    return data ? c_->get_buffer(frames, data) : EP_E_POINTER;
  }
  int32_t release_buffer(uint32_t frames, uint32_t flags) override { return c_->release_buffer(frames, flags); }

 private:
  ~AlsaRender() override { c_->release(); }
  AlsaClient* c_;
};

class AlsaClock final : public RefCounted<AudioClock> {
 public:
  explicit AlsaClock(AlsaClient* c) : c_(c) { c->add_ref(); }
  // The frequency is the sample rate because positions are in frames; position divided by
  // frequency gives seconds.
  int32_t get_frequency(uint64_t* f) override {
    if (!f) return EP_E_POINTER;
    *f = c_->rate();
    return EP_OK;
  }
  int32_t get_position(uint64_t* position, uint64_t* qpc) override {
    if (!position) return EP_E_POINTER;
    // Converts milliseconds to units of 100 ns: 5 ms becomes 50000.
    if (qpc) *qpc = vxk_ticks_ms() * 10000;
    return c_->get_position(position);
  }

 private:
  ~AlsaClock() override { c_->release(); }
  AlsaClient* c_;
};

// Defined down here because it creates AlsaRender and AlsaClock, which must be complete types by
// then. `*out` is nulled first, so a later refusal leaves no stale pointer.
int32_t AlsaClient::get_service(EpInterface iid, void** out) {
  if (!out) return EP_E_POINTER;
  *out = nullptr;
  if (!pcm_) return AUDCLNT_E_NOT_INITIALIZED;
  // The cast to the interface comes before the conversion to void*, so the caller can cast the
  // pointer back to that interface.
  if (iid == EP_IID_RENDER_CLIENT) *out = static_cast<AudioRenderClient*>(new AlsaRender(this));
  else if (iid == EP_IID_AUDIO_CLOCK) *out = static_cast<AudioClock*>(new AlsaClock(this));
  else return EP_E_NOINTERFACE;
  return EP_OK;
}

// Holds only the id and name. Activating a client does not touch the hardware; the PCM is opened
// later, by the client's initialize or format query.
class AlsaDevice final : public RefCounted<Device> {
 public:
  explicit AlsaDevice(DeviceDescription d) : d_(std::move(d)) {}
  int32_t activate(EpInterface iid, void** out) override {
    if (!out) return EP_E_POINTER;
    if (iid != EP_IID_AUDIO_CLIENT) return EP_E_NOINTERFACE;
    *out = static_cast<AudioClient*>(new AlsaClient(d_.id));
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

// Walks the cards, then the PCM devices of each, and keeps those with a playback stream.
std::vector<DeviceDescription> alsa_devices() {
  std::vector<DeviceDescription> list;
  int card = -1;
  // Starting from -1 asks for the first card, and ALSA sets the number back to -1 after the last
  // one. The device loop below works the same way.
  while (snd_card_next(&card) == 0 && card >= 0) {
    snd_ctl_t* ctl = nullptr;
    const std::string hw = "hw:" + std::to_string(card);
    // A card that cannot be opened is skipped without ending the search.
    if (snd_ctl_open(&ctl, hw.c_str(), 0) < 0) continue;
    snd_ctl_card_info_t* info;
    snd_ctl_card_info_alloca(&info);
    // Falls back to the "hw:N" text when the card gives no information.
    const std::string card_name = snd_ctl_card_info(ctl, info) == 0 ? snd_ctl_card_info_get_name(info) : hw;
    int device = -1;
    while (snd_ctl_pcm_next_device(ctl, &device) == 0 && device >= 0) {
      snd_pcm_info_t* pcm;
      snd_pcm_info_alloca(&pcm);
      // Device, subdevice and stream select what the query below asks about; the same structure
      // then receives the answer.
      snd_pcm_info_set_device(pcm, unsigned(device));
      snd_pcm_info_set_subdevice(pcm, 0);
      snd_pcm_info_set_stream(pcm, SND_PCM_STREAM_PLAYBACK);
      if (snd_ctl_pcm_info(ctl, pcm) < 0) continue;  // no playback stream
      // Device 3 of card 0 gets the id "hw:0,3", the string the client later passes to
      // snd_pcm_open.
      list.push_back(DeviceDescription{hw + "," + std::to_string(device),
                                       card_name + ": " + snd_pcm_info_get_name(pcm)});
    }
    snd_ctl_close(ctl);
  }
  return list;
}

// The second argument is not used; the description alone identifies the device.
Device* alsa_make_device(const DeviceDescription& d, int) { return new AlsaDevice(d); }

}  // namespace vxep::internal
