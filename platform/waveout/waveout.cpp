// The default sound device over ALSA.  One device thread per open device owns
// the PCM handle: it feeds queued buffers to ALSA as room appears, learns from
// the PCM's delay how much of what it wrote has actually been played, and
// reports each buffer done once all of its frames have left the speaker.
// The callers' threads only queue headers and post commands under the mutex.
#include "platform/waveout/vxwaveout.h"

#include "platform/waveout/alsa_binding.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <new>
#include <thread>

namespace {

constexpr unsigned kBufferTimeUs = 200000;  // ALSA ring: about 200 ms ahead of the speaker
constexpr unsigned kPeriodTimeUs = 25000;
constexpr int kWaitMs = 10;                 // longest wait for room in the ALSA ring
constexpr auto kPlayCheck = std::chrono::milliseconds(2);  // while buffers play out
constexpr int kRecoverAttempts = 8;         // device errors tolerated in a row
constexpr int kResumeWaits = 100;           // 10 ms each while a suspended device wakes

// A list of headers in queue order, linked through next_.
struct HeaderList {
  vxwo_header* head = nullptr;
  vxwo_header* tail = nullptr;
  bool empty() const { return head == nullptr; }
  void push(vxwo_header* h) {
    h->next_ = nullptr;
    if (tail)
      tail->next_ = h;
    else
      head = h;
    tail = h;
  }
  vxwo_header* pop() {
    vxwo_header* h = head;
    if (h) {
      head = h->next_;
      if (!head) tail = nullptr;
      h->next_ = nullptr;
    }
    return h;
  }
  void append(HeaderList& other) {
    while (vxwo_header* h = other.pop()) push(h);
  }
};

uint32_t load_flags(const vxwo_header* h) { return __atomic_load_n(&h->flags, __ATOMIC_ACQUIRE); }
void store_flags(vxwo_header* h, uint32_t f) { __atomic_store_n(&h->flags, f, __ATOMIC_RELEASE); }

// The ALSA functions.  vxwo_open refuses to open a device without them, and
// every other ALSA call here acts on a device that an open made.
const vxwo_alsa::Api& alsa() { return *vxwo_alsa::api(); }

void silent_alsa_errors(const char*, int, const char*, int, const char*, ...) {}

bool subformat_is_float(const vxwo_format& f) {
  uint32_t first;
  std::memcpy(&first, f.subformat, 4);
  return first == VXWO_SUBFORMAT_FLOAT;
}

snd_pcm_format_t alsa_format(const vxwo_format& f) {
  const bool is_float = f.tag == VXWO_FORMAT_EXTENSIBLE && subformat_is_float(f);
  if (is_float) return f.bits == 32 ? SND_PCM_FORMAT_FLOAT_LE : SND_PCM_FORMAT_UNKNOWN;
  switch (f.bits) {
    case 8: return SND_PCM_FORMAT_U8;
    case 16: return SND_PCM_FORMAT_S16_LE;
    case 24: return SND_PCM_FORMAT_S24_3LE;
    case 32: return SND_PCM_FORMAT_S32_LE;
    default: return SND_PCM_FORMAT_UNKNOWN;
  }
}

}  // namespace

struct vxwo_device {
  snd_pcm_t* pcm = nullptr;
  uint32_t block_align = 0;
  bool can_pause = false;
  vxwo_done_fn done = nullptr;
  void* context = nullptr;

  std::mutex m;
  std::condition_variable work;   // the device thread: new buffers or a command
  std::condition_variable acked;  // callers: a reset has been carried out
  // Guarded by m.
  HeaderList to_write;            // queued, not yet wholly given to ALSA
  HeaderList in_device;           // wholly written, waiting to be played out
  uint32_t write_offset = 0;      // bytes of to_write.head already written
  uint64_t frames_written = 0;    // since the open or the last reset
  bool paused = false;
  bool closing = false;
  bool failed = false;
  uint64_t reset_requests = 0, resets_done = 0;

  std::atomic<uint64_t> played{0};  // frames played, written by the device thread
  std::thread thread;

  // ---- the device thread (ALSA calls happen only here, without the mutex) ----

  // Bounded recovery from underrun, suspend and other device errors; true
  // when the PCM can be written again.
  bool recover(int err) {
    for (int attempt = 0; attempt < kRecoverAttempts && err < 0; ++attempt) {
      if (err == -EAGAIN) return true;
      if (err == -ESTRPIPE) {
        int waits = 0;
        while ((err = alsa().snd_pcm_resume(pcm)) == -EAGAIN && waits++ < kResumeWaits)
          std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (err < 0) err = alsa().snd_pcm_prepare(pcm);
      } else {
        // Underrun (-EPIPE), interruption or a device that went away: prepare
        // again; a vanished device keeps failing and ends the loop.
        err = alsa().snd_pcm_prepare(pcm);
        if (err < 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    }
    return err >= 0;
  }

  // Returns in `finished` the headers whose frames have all been played.
  void collect_played(std::unique_lock<std::mutex>& l, HeaderList& finished) {
    if (in_device.empty()) return;
    const uint64_t written = frames_written;
    l.unlock();
    snd_pcm_sframes_t delay = 0;
    const int err = alsa().snd_pcm_delay(pcm, &delay);
    uint64_t now;
    if (err == -EPIPE || err == -ESTRPIPE) {
      now = written;  // the ring ran dry: everything written has been played
      recover(err);
    } else if (err < 0) {
      now = played.load(std::memory_order_relaxed);
    } else {
      const uint64_t d = delay > 0 ? static_cast<uint64_t>(delay) : 0;
      now = written > d ? written - d : 0;
    }
    // A prepared but never started PCM (less written than the start threshold)
    // must be started, or the last buffers never play.
    if (alsa().snd_pcm_state(pcm) == SND_PCM_STATE_PREPARED && written > 0) alsa().snd_pcm_start(pcm);
    l.lock();
    if (now > played.load(std::memory_order_relaxed)) played.store(now, std::memory_order_relaxed);
    const uint64_t reached = played.load(std::memory_order_relaxed);
    while (!in_device.empty() && in_device.head->end_frame_ <= reached) finished.push(in_device.pop());
  }

  void finish(std::unique_lock<std::mutex>& l, HeaderList& finished) {
    if (finished.empty()) return;
    l.unlock();
    while (vxwo_header* h = finished.pop()) {
      store_flags(h, (load_flags(h) & ~VXWO_INQUEUE) | VXWO_DONE);
      if (done) done(context, h);
    }
    l.lock();
  }

  // Writes what ALSA has room for from the first queued header; false when
  // there was no room (the caller waits).
  bool feed(std::unique_lock<std::mutex>& l, HeaderList& finished) {
    vxwo_header* h = to_write.head;
    const uint32_t offset = write_offset;
    l.unlock();
    snd_pcm_sframes_t avail = alsa().snd_pcm_avail_update(pcm);
    bool wrote = false;
    bool broken = false;
    snd_pcm_sframes_t n = 0;
    if (avail < 0) {
      broken = !recover(static_cast<int>(avail));
    } else if (avail > 0) {
      const uint32_t left = (h->length - offset) / block_align;
      const snd_pcm_uframes_t frames = std::min<snd_pcm_uframes_t>(left, static_cast<snd_pcm_uframes_t>(avail));
      n = frames ? alsa().snd_pcm_writei(pcm, static_cast<const uint8_t*>(h->data) + offset, frames) : 0;
      if (n < 0) {
        broken = !recover(static_cast<int>(n));
        n = 0;
      }
      wrote = true;
    }
    l.lock();
    if (broken) {
      fail_all(finished);
      return true;
    }
    // A reset may have emptied the queue meanwhile; then the header is gone.
    if (to_write.head != h || write_offset != offset) return true;
    frames_written += static_cast<uint64_t>(n);
    write_offset += static_cast<uint32_t>(n) * block_align;
    if (h->length - write_offset < block_align) {
      to_write.pop();
      write_offset = 0;
      h->end_frame_ = frames_written;
      in_device.push(h);
    }
    return wrote;
  }

  // The device cannot go on: every queued buffer comes back done.
  void fail_all(HeaderList& finished) {
    failed = true;
    finished.append(in_device);
    finished.append(to_write);
    write_offset = 0;
  }

  void carry_out_reset(std::unique_lock<std::mutex>& l, HeaderList& finished) {
    l.unlock();
    alsa().snd_pcm_drop(pcm);
    alsa().snd_pcm_prepare(pcm);
    l.lock();
    finished.append(in_device);
    finished.append(to_write);
    write_offset = 0;
    frames_written = 0;
    played.store(0, std::memory_order_relaxed);
    paused = false;
  }

  void run() {
    std::unique_lock<std::mutex> l(m);
    bool alsa_paused = false;
    HeaderList finished;
    while (!closing) {
      if (reset_requests != resets_done) {
        carry_out_reset(l, finished);
        alsa_paused = false;
        finish(l, finished);
        resets_done = reset_requests;
        acked.notify_all();
        continue;
      }
      if (paused != alsa_paused) {
        const bool want = paused;
        l.unlock();
        if (can_pause && alsa().snd_pcm_state(pcm) == SND_PCM_STATE_RUNNING) alsa().snd_pcm_pause(pcm, want ? 1 : 0);
        else if (!want && alsa().snd_pcm_state(pcm) == SND_PCM_STATE_PAUSED) alsa().snd_pcm_pause(pcm, 0);
        l.lock();
        alsa_paused = want;
        continue;
      }
      if (!paused) collect_played(l, finished);
      finish(l, finished);
      if (closing || reset_requests != resets_done) continue;
      if (!paused && !failed && !to_write.empty()) {
        if (!feed(l, finished)) {
          l.unlock();
          alsa().snd_pcm_wait(pcm, kWaitMs);
          l.lock();
        }
        finish(l, finished);
      } else if (!paused && !in_device.empty()) {
        work.wait_for(l, kPlayCheck);
      } else {
        work.wait(l);
      }
    }
  }
};

extern "C" {

int vxwo_open(vxwo_device** out, const vxwo_format* format, vxwo_done_fn done, void* context) {
  if (!out || !format) return VXWO_ERR_INVALID;
  *out = nullptr;
  const snd_pcm_format_t sample = alsa_format(*format);
  if (sample == SND_PCM_FORMAT_UNKNOWN || format->channels == 0 || format->rate == 0 ||
      format->block_align != format->bits / 8 * format->channels)
    return VXWO_ERR_BADFORMAT;
  if (!vxwo_alsa::api()) return VXWO_ERR_NODEVICE;  // no sound system on this machine
  static std::once_flag quiet;
  std::call_once(quiet, [] { alsa().snd_lib_error_set_handler(silent_alsa_errors); });

  snd_pcm_t* pcm = nullptr;
  if (alsa().snd_pcm_open(&pcm, "default", SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK) < 0 || !pcm)
    return VXWO_ERR_NODEVICE;

  auto* hw = static_cast<snd_pcm_hw_params_t*>(alloca(alsa().snd_pcm_hw_params_sizeof()));
  std::memset(hw, 0, alsa().snd_pcm_hw_params_sizeof());
  unsigned rate = format->rate;
  unsigned buffer_time = kBufferTimeUs, period_time = kPeriodTimeUs;
  bool ok = alsa().snd_pcm_hw_params_any(pcm, hw) >= 0 &&
            alsa().snd_pcm_hw_params_set_rate_resample(pcm, hw, 1) >= 0 &&
            alsa().snd_pcm_hw_params_set_access(pcm, hw, SND_PCM_ACCESS_RW_INTERLEAVED) >= 0 &&
            alsa().snd_pcm_hw_params_set_format(pcm, hw, sample) >= 0 &&
            alsa().snd_pcm_hw_params_set_channels(pcm, hw, format->channels) >= 0 &&
            alsa().snd_pcm_hw_params_set_rate_near(pcm, hw, &rate, nullptr) >= 0 && rate == format->rate;
  if (ok) {
    // Sizes are wishes; a device that cannot meet them keeps its own.
    alsa().snd_pcm_hw_params_set_buffer_time_near(pcm, hw, &buffer_time, nullptr);
    alsa().snd_pcm_hw_params_set_period_time_near(pcm, hw, &period_time, nullptr);
    ok = alsa().snd_pcm_hw_params(pcm, hw) >= 0;
  }
  snd_pcm_uframes_t period = 0;
  if (ok) {
    alsa().snd_pcm_hw_params_get_period_size(hw, &period, nullptr);
    auto* sw = static_cast<snd_pcm_sw_params_t*>(alloca(alsa().snd_pcm_sw_params_sizeof()));
    std::memset(sw, 0, alsa().snd_pcm_sw_params_sizeof());
    // Start as soon as one period is queued, so that short tracks play too.
    if (alsa().snd_pcm_sw_params_current(pcm, sw) >= 0) {
      alsa().snd_pcm_sw_params_set_start_threshold(pcm, sw, period ? period : 1);
      alsa().snd_pcm_sw_params_set_avail_min(pcm, sw, period ? period : 1);
      alsa().snd_pcm_sw_params(pcm, sw);
    }
  }
  if (!ok) {
    alsa().snd_pcm_close(pcm);
    return VXWO_ERR_BADFORMAT;
  }

  auto* d = new (std::nothrow) vxwo_device;
  if (!d) {
    alsa().snd_pcm_close(pcm);
    return VXWO_ERR_NODEVICE;
  }
  d->pcm = pcm;
  d->block_align = format->block_align;
  d->can_pause = alsa().snd_pcm_hw_params_can_pause(hw) != 0;
  d->done = done;
  d->context = context;
  try {
    d->thread = std::thread([d] { d->run(); });
  } catch (...) {
    alsa().snd_pcm_close(pcm);
    delete d;
    return VXWO_ERR_NODEVICE;
  }
  *out = d;
  return VXWO_OK;
}

int vxwo_close(vxwo_device* d) {
  if (!d) return VXWO_ERR_INVALID;
  {
    std::lock_guard<std::mutex> l(d->m);
    if (!d->to_write.empty() || !d->in_device.empty()) return VXWO_ERR_STILLPLAYING;
    d->closing = true;
  }
  d->work.notify_all();
  d->thread.join();
  alsa().snd_pcm_drop(d->pcm);
  alsa().snd_pcm_close(d->pcm);
  delete d;
  return VXWO_OK;
}

int vxwo_prepare(vxwo_device* d, vxwo_header* h) {
  if (!d || !h || !h->data) return VXWO_ERR_INVALID;
  const uint32_t f = load_flags(h);
  if (f & VXWO_INQUEUE) return VXWO_ERR_STILLPLAYING;
  store_flags(h, (f | VXWO_PREPARED) & ~VXWO_DONE);
  return VXWO_OK;
}

int vxwo_unprepare(vxwo_device* d, vxwo_header* h) {
  if (!d || !h) return VXWO_ERR_INVALID;
  const uint32_t f = load_flags(h);
  if (f & VXWO_INQUEUE) return VXWO_ERR_STILLPLAYING;
  store_flags(h, f & ~VXWO_PREPARED);
  return VXWO_OK;
}

int vxwo_write(vxwo_device* d, vxwo_header* h) {
  if (!d || !h) return VXWO_ERR_INVALID;
  const uint32_t f = load_flags(h);
  if (!(f & VXWO_PREPARED) || (f & VXWO_INQUEUE)) return VXWO_ERR_INVALID;
  {
    std::lock_guard<std::mutex> l(d->m);
    if (d->failed) return VXWO_ERR_FAILED;
    store_flags(h, (f | VXWO_INQUEUE) & ~VXWO_DONE);
    // A buffer shorter than one frame plays nothing; it is done once the
    // frames before it have played.
    if (h->length < d->block_align) {
      h->end_frame_ = d->frames_written;
      d->in_device.push(h);
    } else {
      d->to_write.push(h);
    }
  }
  d->work.notify_all();
  return VXWO_OK;
}

int vxwo_pause(vxwo_device* d) {
  if (!d) return VXWO_ERR_INVALID;
  {
    std::lock_guard<std::mutex> l(d->m);
    d->paused = true;
  }
  d->work.notify_all();
  return VXWO_OK;
}

int vxwo_restart(vxwo_device* d) {
  if (!d) return VXWO_ERR_INVALID;
  {
    std::lock_guard<std::mutex> l(d->m);
    d->paused = false;
  }
  d->work.notify_all();
  return VXWO_OK;
}

int vxwo_reset(vxwo_device* d) {
  if (!d) return VXWO_ERR_INVALID;
  std::unique_lock<std::mutex> l(d->m);
  const uint64_t ticket = ++d->reset_requests;
  d->work.notify_all();
  d->acked.wait(l, [d, ticket] { return d->resets_done >= ticket; });
  return VXWO_OK;
}

int vxwo_position(vxwo_device* d, uint64_t* frames) {
  if (!d || !frames) return VXWO_ERR_INVALID;
  *frames = d->played.load(std::memory_order_relaxed);
  return VXWO_OK;
}

uint32_t vxwo_header_flags(const vxwo_header* h) { return h ? load_flags(h) : 0; }

}  // extern "C"
