#include "engine/engine.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/wave_writer.h"
#include "platform/kernel/vxkernel.h"
#include "plugin/text.h"

namespace vx {
namespace {

// ---- the null effect: passes every block through ----
int32_t null_dsp_entry(uintptr_t, uint32_t, uintptr_t, uintptr_t) { return 0; }
int32_t null_dsp_process(void*, uint32_t*, int32_t, const AudioFormat*) { return 0; }
void null_dsp_reset() {}
const DspTable kNullEffect = {null_dsp_entry, null_dsp_process, null_dsp_reset, nullptr, nullptr,
                              nullptr};

constexpr uint32_t kFramesPerPcmBlock = 8192;  // PCM buffer: (align x 8192 + max decode) x 2
// Limits on what a decoder's format may ask of the PCM buffer, so that the
// sizes derived from a file's header stay far inside 32 bits: 256 channels of
// 32 bits per frame, 16 MiB per in_decode, 64 MiB for the whole buffer.
constexpr uint64_t kMaxBlockAlign = 1024;
constexpr uint64_t kMaxDecodeBytes = 16u << 20;
constexpr uint64_t kMaxPcmBytes = 64u << 20;
constexpr int kBusyWaits = 100;                // 1 ms each before a start gives up (error 6)
constexpr uint32_t kWakeWaitMs = 5;            // longest sleep between output polls
constexpr uint32_t kIdleWaitMs = 20;           // idle thread re-checks shutdown
constexpr uint32_t kTicksPerSecond = 15;
constexpr int kSeekBarSteps = 50;
constexpr uint32_t kScopeFrameSpan = 1024;     // one oscilloscope frame per 1024 frames
constexpr uint32_t kScopePointSpacing = 32;    // frames between points of one frame

// Oscilloscope sample readers: one sample of the first channel as signed 16 bits.
using SampleReader = int32_t (*)(const uint8_t* p);
int32_t read_u8(const uint8_t* p) { return (static_cast<int32_t>(p[0]) - 128) * 256; }
int32_t read_s16(const uint8_t* p) { return static_cast<int16_t>(p[0] | (p[1] << 8)); }
int32_t read_s24(const uint8_t* p) { return static_cast<int16_t>(p[1] | (p[2] << 8)); }
int32_t read_s32(const uint8_t* p) { return static_cast<int16_t>(p[2] | (p[3] << 8)); }
int32_t read_f32(const uint8_t* p) {
  float f;
  std::memcpy(&f, p, 4);
  const double v = static_cast<double>(f) * 32768.0;  // truncated toward zero below
  if (!(v > -32768.0)) return v != v ? 0 : -32768;     // NaN reads as silence
  if (v >= 32767.0) return 32767;
  return static_cast<int32_t>(v);
}

SampleReader reader_for(const AudioFormat& f) {
  switch (f.bits) {
    case 8: return read_u8;
    case 24: return read_s24;
    case 32: return f.sample_format == SAMPLE_FLOAT ? read_f32 : read_s32;
    default: return read_s16;
  }
}

struct Engine {
  PluginCatalog* catalog = nullptr;
  DisplaySink* display = nullptr;

  // Kernel objects, made at start-up.
  vxk_event* start_event = nullptr;  // auto-reset: a track is ready, or the thread should end
  vxk_event* wake_event = nullptr;   // manual-reset: an output buffer finished, or stop
  vxk_event* idle_event = nullptr;   // manual-reset: set while the playback thread has no track
  vxk_lock* lock = nullptr;          // the playback lock
  vxk_thread* thread = nullptr;
  // Started without a playback thread: tracks play on the caller
  // (engine_play_to_end), which then polls `interrupt` between blocks.
  bool on_caller = false;
  const std::atomic<int>* interrupt = nullptr;

  // Flags written by one thread and polled by the other.
  std::atomic<int> playing{0};
  std::atomic<int> paused{0};
  std::atomic<int> busy{0};
  std::atomic<int> thread_active{0};
  std::atomic<int> quit{0};              // shutdown: the thread ends
  std::atomic<int64_t> seek_target{-1};  // frame, -1 none
  // Written by the playback thread, read by the user-interface thread: the
  // track frame audible now (frame base + the output's position) and how many
  // seeks it has applied in the whole run.
  std::atomic<int64_t> position_frames{0};
  std::atomic<uint64_t> seeks_applied{0};
  std::atomic<int> priority{VXK_PRIO_NORMAL};
  std::atomic<int> applied_priority{VXK_PRIO_NORMAL};  // what was last applied to the playback thread
  std::atomic<const DspTable*> effect{&kNullEffect};
  int selected_effect = 0;               // user-interface thread only
  int last_error = START_OK;             // user-interface thread only

  // Track state, guarded by the playback lock (written by the user-interface
  // thread while opening or after the thread went idle, by the playback thread
  // while it fills, seeks or closes).
  InputTable input{};
  OutputTable output{};
  bool have_output_table = false;
  bool output_open = false;
  void* instance = nullptr;
  AudioFormat format{};
  bool have_format = false;
  uint32_t block_align = 0;
  SampleReader sample_reader = read_s16;
  uint8_t* pcm = nullptr;
  uint32_t pcm_capacity = 0;
  uint32_t filled = 0, taken = 0;
  uint32_t output_fill = 0;
  uint32_t output_block = 0;
  int64_t frame_base = 0;
  uint32_t bitrate_shown = 0;
  uint32_t tick_length = 1;
  uint64_t tick_mark = 0;
  // Oscilloscope capture: processed frames so far, the next point's frame and
  // the frame being assembled.
  uint64_t scope_frames = 0;
  uint64_t scope_next = 0;
  uint64_t scope_stamp = 0;
  int scope_count = 0;
  uint8_t scope_points[kScopePoints] = {};
  std::string path;  // the playing file; the request's path points here
  // How the track's output went: written by the playback thread while it
  // plays and closes, read by the user-interface thread once it is idle.
  std::atomic<int> output_result{OUTPUT_OK};
  bool wrote_audio = false;  // guarded by the playback lock
};

Engine g;

uint64_t total_frames(const AudioFormat& f) {
  return static_cast<uint64_t>(f.frames_high) << 32 | f.frames_low;
}

bool has_effect_table(const DspTable* t) { return t && t != &kNullEffect; }

// Playback thread (or the caller of engine_play_to_end): false once the track
// is to stop.  An interrupt seen here ends the track as a stop would.
bool keep_playing() {
  if (g.interrupt && g.interrupt->load(std::memory_order_acquire)) g.playing.store(0, std::memory_order_seq_cst);
  return g.playing.load(std::memory_order_acquire) != 0;
}

void free_pcm() {
  std::free(g.pcm);
  g.pcm = nullptr;
  g.pcm_capacity = 0;
  g.filled = g.taken = 0;
}

void reset_scope() {
  g.scope_frames = g.scope_next = g.scope_stamp = 0;
  g.scope_count = 0;
}

// Playback thread: points of the first channel, one frame per 1024 processed
// frames, continuing across blocks.
void capture_scope(const uint8_t* pcm, uint32_t frames) {
  const uint64_t base = g.scope_frames, end = base + frames;
  const SampleReader reader = g.sample_reader;
  const size_t step = size_t{kScopePointSpacing} * g.block_align;
  while (g.scope_next < end) {
    // The current frame's points that fall in this block, as one run.
    const int n = static_cast<int>(std::min<uint64_t>(
        kScopePoints - g.scope_count, (end - g.scope_next + kScopePointSpacing - 1) / kScopePointSpacing));
    const uint8_t* p = pcm + (g.scope_next - base) * g.block_align;
    uint8_t* points = g.scope_points + g.scope_count;
    if (reader == read_s16) {
      for (int i = 0; i < n; ++i) points[i] = static_cast<uint8_t>(read_s16(p + i * step) / 2048 + 16);
    } else {
      for (int i = 0; i < n; ++i) points[i] = static_cast<uint8_t>(reader(p + i * step) / 2048 + 16);
    }
    g.scope_count += n;
    if (g.scope_count == kScopePoints) {
      g.display->push_scope_frame(g.scope_points, g.scope_stamp);
      g.scope_count = 0;
      g.scope_stamp += kScopeFrameSpan;
      g.scope_next = g.scope_stamp;
    } else {
      g.scope_next += uint64_t{kScopePointSpacing} * static_cast<uint32_t>(n);
    }
  }
  g.scope_frames = end;
}

// Closes the output when it is open; under the playback lock.  The WAVE
// writer finishes its file only here, so its verdict is read right after.
void close_output() {
  if (g.output_open && g.output.out_close) {
    g.output.out_close();
    if (wave::is_writer(g.output) && wave::last_close() == wave::CloseResult::kWriteFailed)
      g.output_result.store(OUTPUT_WRITE_FAILED);
  }
  g.output_open = false;
}

// The PCM buffer for a format, in bytes; 0 when the format asks more than the
// limits above (a damaged or hostile header).
uint64_t pcm_bytes_for(const AudioFormat& f) {
  static constexpr uint16_t kWidths[] = {8, 16, 24, 32};  // the player's sample widths
  if (std::find(std::begin(kWidths), std::end(kWidths), f.bits) == std::end(kWidths)) return 0;
  const uint64_t align = uint64_t{f.channels} * f.bits / 8;
  if (align == 0 || align > kMaxBlockAlign || f.max_decode_bytes > kMaxDecodeBytes) return 0;
  const uint64_t bytes = (align * kFramesPerPcmBlock + f.max_decode_bytes) * 2;
  return bytes <= kMaxPcmBytes ? bytes : 0;
}

void close_input() {
  if (g.input.in_close) g.input.in_close(g.instance);
  g.instance = nullptr;
}


// ---- the playback thread ----

struct TrackState {
  bool end = false;
  bool draining = false;
  uint32_t tick_count = 0;
  int64_t seconds = 0;
  int64_t frame_difference = 0;  // decoded frames minus the frames the effect left
  int32_t last_bar = -1;
  uint32_t caps[2] = {0, 0};
  int flush_calls = 0;  // effect calls after the decoder's end (flush_effect)
};

// After the decoder's end: an effect that holds frames back (a pitch shifter's
// lag) hands them out from calls with no new frames and the last flag, until
// it answers none.  Bounded, so an effect that keeps answering cannot hold the
// track open.  True when it produced frames into the PCM buffer.
constexpr int kMaxFlushCalls = 16;

// Queues `frames` frames the effect left in the PCM buffer (at most what it
// holds) for the output; returns the frames queued.
uint32_t queue_effect_output(TrackState& t, uint32_t frames) {
  frames = std::min(frames, g.pcm_capacity / g.block_align);
  t.frame_difference -= frames;
  if (frames > 0) {
    capture_scope(g.pcm, frames);
    g.filled = frames * g.block_align;
    g.taken = 0;
  }
  return frames;
}

bool flush_effect(TrackState& t) {
  if (t.flush_calls >= kMaxFlushCalls) return false;
  ++t.flush_calls;
  const DspTable* fx = g.effect.load(std::memory_order_acquire);
  uint32_t frames = 0;
  if (!fx->dsp_process || !fx->dsp_process(g.pcm, &frames, 1, &g.format)) {
    t.flush_calls = kMaxFlushCalls;
    return false;
  }
  if (queue_effect_output(t, frames) == 0) {
    t.flush_calls = kMaxFlushCalls;
    return false;
  }
  return true;
}

// A VBR track's bitrate as a decode call answered it (bits per second;
// 0xFFFFFFFF: unchanged), shown in kbit/s when it changes.
void show_bitrate(uint32_t bits_per_second) {
  if (bits_per_second == 0xFFFFFFFFu || !g.format.vbr) return;
  const uint32_t kbps = bits_per_second / 1000;
  if (kbps == g.bitrate_shown) return;
  g.bitrate_shown = kbps;
  g.display->set_number(kbps);
}

// Fills one output buffer from the PCM buffer, decoding when it runs dry; under
// the playback lock.
void fill_one_buffer(TrackState& t, uint8_t* out) {
  uint32_t bytes_to_write = 0;
  for (;;) {
    const uint32_t available = g.filled - g.taken;
    const uint32_t room = g.output_block - g.output_fill;
    if (room <= available) {
      std::memcpy(out + g.output_fill, g.pcm + g.taken, room);
      g.taken += room;
      g.output_fill = 0;
      bytes_to_write = g.output_block;
    } else {
      if (available) std::memcpy(out + g.output_fill, g.pcm + g.taken, available);
      g.output_fill += available;
      g.filled = g.taken = 0;
      const DspTable* fx = g.effect.load(std::memory_order_acquire);
      const uint32_t rest = g.output_block - g.output_fill;
      const bool no_effect = fx == &kNullEffect || !fx->dsp_process;
      if (!t.end && no_effect && g.format.max_decode_bytes && rest >= g.format.max_decode_bytes) {
        // No effect and room for the most one call produces: the decoder
        // writes into the output block itself, saving the copy through the
        // PCM buffer (the null effect changes nothing and keeps nothing back).
        uint32_t result[2] = {0, 0};
        uint8_t* at = out + g.output_fill;
        t.end = g.input.in_decode(g.instance, at, result) != 0;
        show_bitrate(result[1]);
        // A decoder may not claim more than the room it was given.
        const uint32_t decoded = std::min(result[0], rest);
        if (decoded) {
          const uint32_t frames = decoded / g.block_align;
          g.display->set_effect_indicator(false);
          if (frames) capture_scope(at, frames);
          g.output_fill += frames * g.block_align;
        }
      } else if (!t.end) {
        uint32_t result[2] = {0, 0};
        t.end = g.input.in_decode(g.instance, g.pcm, result) != 0;
        show_bitrate(result[1]);
        // A decoder may not claim more than the buffer holds.
        const uint32_t decoded = std::min(result[0], g.pcm_capacity);
        if (decoded) {
          uint32_t frames = decoded / g.block_align;
          t.frame_difference += frames;
          const int32_t worked =
              fx->dsp_process ? fx->dsp_process(g.pcm, &frames, t.end ? 1 : 0, &g.format) : 0;
          g.display->set_effect_indicator(worked != 0);
          queue_effect_output(t, frames);
        }
      }
    }
    if (t.end && g.filled == 0 && flush_effect(t)) continue;
    if (t.end && g.filled == 0) {
      t.draining = true;
      bytes_to_write = g.output_fill;
      g.output_fill = 0;
      break;
    }
    if (bytes_to_write) break;
    // A stop must not wait for a decoder that keeps producing nothing.
    if (!keep_playing()) return;
  }
  if (bytes_to_write > 0) {
    g.wrote_audio = true;
    if (!g.output.out_write(bytes_to_write, t.end ? 1 : 0)) {
      t.end = true;
      g.output_result.store(OUTPUT_WRITE_FAILED);
      g.playing.store(0, std::memory_order_release);
    }
  }
}

void show_time(const TrackState& t) {
  const int64_t rate = g.format.rate ? g.format.rate : 1;
  const int64_t s = t.seconds + t.frame_difference / rate;
  g.display->set_current_time(static_cast<uint32_t>(s < 0 ? 0 : s));
}

// Applies a pending seek; under the playback lock.
void seek(TrackState& t, int64_t target) {
  close_output();
  const uint64_t reached =
      g.input.in_seek ? g.input.in_seek(g.instance, static_cast<uint32_t>(target),
                                        static_cast<uint32_t>(static_cast<uint64_t>(target) >> 32))
                      : 0;
  g.filled = g.taken = g.output_fill = 0;
  g.frame_base = static_cast<int64_t>(reached);
  g.tick_mark = 0;
  reset_scope();
  g.display->push_scope_frame(nullptr, 0);
  t.frame_difference = 0;
  g.position_frames.store(static_cast<int64_t>(reached), std::memory_order_relaxed);
  const uint64_t rate = g.format.rate ? g.format.rate : 1;
  t.seconds = static_cast<int64_t>(reached / rate);
  t.tick_count = static_cast<uint32_t>((reached % rate) / g.tick_length);
  show_time(t);
  TextRef no_target = {nullptr, TEXT_ANSI};
  uint32_t block = 0;
  const bool opened = g.output.out_open(&g.format, &no_target, &block) != 0;
  if (!opened || block == 0) {
    // The output cannot take the track any more: end it as a failed write would.
    if (opened) g.output.out_close();
    t.end = true;
    g.playing.store(0, std::memory_order_release);
    return;
  }
  g.output_open = true;
  g.output_block = block;
  g.output.out_set_event(reinterpret_cast<void**>(&g.wake_event), t.caps);
  // A reopened output plays at once: a seek while paused must not resume the sound.
  if (g.paused.load(std::memory_order_acquire) && g.output.out_pause) g.output.out_pause(1);
}

void update_position(TrackState& t) {
  const uint64_t p = g.output.out_position ? g.output.out_position() : 0;
  g.position_frames.store(g.frame_base + static_cast<int64_t>(p), std::memory_order_relaxed);
  bool ticked = false;
  while (p > g.tick_mark + g.tick_length) {
    g.tick_mark += g.tick_length;
    if (t.tick_count >= kTicksPerSecond) {
      t.seconds += 1;
      t.tick_count = 0;
      show_time(t);
    }
    t.tick_count += 1;
    ticked = true;
  }
  const uint64_t total = total_frames(g.format);
  if (total) {
    const auto bar = static_cast<unsigned __int128>(static_cast<uint64_t>(g.frame_base) + p) * kSeekBarSteps / total;
    const int32_t shown = static_cast<int32_t>(std::min<unsigned __int128>(bar, kSeekBarSteps));
    if (shown != t.last_bar) {
      t.last_bar = shown;
      g.display->set_knob(shown);
    }
  }
  if (ticked) g.display->update(g.tick_mark);
}

// Applies a seek asked for since the last block, if any; playback thread.
void apply_pending_seek(TrackState& t) {
  const int64_t target = g.seek_target.load(std::memory_order_acquire);
  if (target == -1) return;
  vxk_lock_enter(g.lock);
  seek(t, target);
  vxk_lock_leave(g.lock);
  int64_t applied = target;  // a newer request made meanwhile stays pending
  g.seek_target.compare_exchange_strong(applied, -1);
  g.seeks_applied.fetch_add(1, std::memory_order_release);
  t.draining = false;
  if (g.playing.load(std::memory_order_acquire)) {
    t.end = false;
    t.flush_calls = 0;
  }
}

// Plays the open track to its end or a stop, then closes it.  `seek_first`
// applies a seek asked for before the first block ahead of it.
void play_track(bool seek_first) {
  TrackState t;
  vxk_lock_enter(g.lock);
  g.output.out_set_event(reinterpret_cast<void**>(&g.wake_event), t.caps);
  vxk_lock_leave(g.lock);
  if (seek_first) apply_pending_seek(t);
  while (keep_playing()) {
    // Cleared before the poll: a buffer that finishes after it sets the event
    // again, so the wait below cannot miss it.  A stop sets it after clearing
    // `playing`, which the check before the wait then sees.
    vxk_event_reset(g.wake_event);
    void* buffer = nullptr;
    const int r = g.output.out_poll(&buffer);
    // Waits only while the output has no room or still plays out the track's
    // end; the end itself is noticed at the first poll that answers idle.
    bool wait = false;
    if (t.draining) {
      if (r == POLL_FREE_IDLE) g.playing.store(0, std::memory_order_release);
      else wait = true;
    } else if (r == POLL_NONE || !buffer) {
      wait = true;
    } else {
      vxk_lock_enter(g.lock);
      if (g.playing.load(std::memory_order_acquire)) fill_one_buffer(t, static_cast<uint8_t*>(buffer));
      vxk_lock_leave(g.lock);
    }
    if (g.seek_target.load(std::memory_order_acquire) != -1) {
      apply_pending_seek(t);
      wait = false;  // the reopened output has room at once
    }
    if (g.output_open) update_position(t);
    // Until the output signals a finished buffer (caps[0] = 1), at most 5 ms:
    // outputs that never signal are polled at that pace.
    if (wait && keep_playing()) vxk_event_wait(g.wake_event, kWakeWaitMs);
  }
  vxk_lock_enter(g.lock);
  if (!g.wrote_audio && g.output_result.load() == OUTPUT_OK) g.output_result.store(OUTPUT_NO_AUDIO);
  // An interrupted conversion leaves its target as it was.
  if (g.interrupt && g.interrupt->load(std::memory_order_acquire) && wave::is_writer(g.output))
    wave::discard_on_close();
  close_output();
  close_input();
  free_pcm();
  vxk_lock_leave(g.lock);
}

void playback_thread(void*) {
  for (;;) {
    // Idle: wait for the next track (or the end of the run).
    while (!vxk_event_wait(g.start_event, kIdleWaitMs)) {
      if (g.quit.load(std::memory_order_acquire)) break;
    }
    if (g.quit.load(std::memory_order_acquire)) return;
    g.thread_active.store(1, std::memory_order_seq_cst);
    // A stop may have come between the start and this wake-up; the plug-ins
    // are then the user-interface thread's to close.
    if (g.playing.load(std::memory_order_seq_cst)) play_track(false);
    g.thread_active.store(0, std::memory_order_seq_cst);
    vxk_event_set(g.idle_event);
  }
}

void wait_idle() {
  // The thread sets the idle event as it goes idle: no sleep past the end.
  while (g.thread_active.load(std::memory_order_seq_cst)) vxk_event_wait(g.idle_event, 1);
}

// Opens the decoder and the output for `request`; the user-interface thread.
// Result: 0 started, 1 busy, 2 in_open failed, 3 out_open failed.
int open_track(const InputTable& input, const OutputTable* output, OpenRequest* request,
               const char* target) {
  int waits = 0;
  while (g.busy.load(std::memory_order_acquire)) {
    if (waits++ >= kBusyWaits) return 1;
    vxk_sleep(1);
  }
  if (g.playing.load(std::memory_order_acquire)) engine_stop();

  vxk_lock_enter(g.lock);
  g.input = input;
  void* instance = nullptr;
  if (!input.in_open || !input.in_open(&instance, request)) {
    if (input.in_close) input.in_close(instance);
    request->handle = nullptr;
    g.instance = nullptr;
    vxk_lock_leave(g.lock);
    return 2;
  }
  g.instance = instance;
  std::memset(&g.format, 0, sizeof g.format);
  input.in_entry(reinterpret_cast<uintptr_t>(instance), PM_GET_FORMAT,
                 reinterpret_cast<uintptr_t>(&g.format), 0);
  g.have_format = true;
  const uint64_t pcm_bytes = pcm_bytes_for(g.format);
  if (pcm_bytes == 0) {
    // A format the player's buffers cannot carry is refused like a failed open.
    input.in_close(instance);
    request->handle = nullptr;
    g.instance = nullptr;
    vxk_lock_leave(g.lock);
    return 2;
  }
  g.block_align = static_cast<uint32_t>(g.format.channels) * g.format.bits / 8;

  uint32_t block = 0;
  bool opened = false;
  if (output && g.block_align) {
    g.output = *output;
    g.have_output_table = true;
    if (output->out_entry && output->out_entry(0, PM_WANTS_TAGS, 0, 0)) {
      // The player zero-fills a little more than the record for the plug-ins.
      alignas(TagRequest) uint8_t tags[VX_TAG_REQUEST_ZERO_BYTES] = {};
      auto* request_tags = reinterpret_cast<TagRequest*>(tags);
      request_tags->mask = 0xFF;
      if (input.in_entry(reinterpret_cast<uintptr_t>(instance), PM_GET_TAGS, 0,
                         reinterpret_cast<uintptr_t>(request_tags)))
        output->out_entry(0, PM_SET_TAGS, 0, reinterpret_cast<uintptr_t>(request_tags));
    }
    TextRef target_ref = {target, TEXT_ANSI};
    // Converting a file onto itself (or onto a link to it) would destroy the
    // input while it is read: refused like a target that cannot be opened.
    const bool onto_input = target && vxk_path_same_file(target, g.path.c_str());
    opened = !onto_input && output->out_open && output->out_open(&g.format, &target_ref, &block) != 0;
    // A block of 0 bytes could never carry data; treat it as a refusal.
    if (opened && block == 0) {
      output->out_close();
      opened = false;
    }
  }
  if (!opened) {
    input.in_close(instance);
    request->handle = nullptr;
    g.instance = nullptr;
    vxk_lock_leave(g.lock);
    return 3;
  }
  g.output_open = true;

  g.sample_reader = reader_for(g.format);
  const DspTable* fx = g.effect.load(std::memory_order_acquire);
  if (fx->dsp_reset) fx->dsp_reset();

  free_pcm();
  g.pcm = static_cast<uint8_t*>(std::calloc(static_cast<size_t>(pcm_bytes), 1));
  if (!g.pcm) {
    close_output();
    input.in_close(instance);
    request->handle = nullptr;
    g.instance = nullptr;
    vxk_lock_leave(g.lock);
    return 3;
  }
  g.pcm_capacity = static_cast<uint32_t>(pcm_bytes);
  g.output_result.store(OUTPUT_OK);
  g.wrote_audio = false;
  g.bitrate_shown = g.format.bitrate / 1000;
  g.tick_length = std::max<uint32_t>(1, g.format.rate / kTicksPerSecond);
  g.output_block = block;
  g.filled = g.taken = g.output_fill = 0;
  g.frame_base = 0;
  g.position_frames.store(0, std::memory_order_relaxed);
  g.tick_mark = 0;
  reset_scope();
  g.seek_target.store(-1, std::memory_order_release);

  g.display->reset_display();
  g.display->set_total_time(g.format.duration);
  g.display->set_current_time(0);
  g.display->set_number(g.bitrate_shown);
  g.display->set_knob(0);

  g.paused.store(0, std::memory_order_release);
  g.playing.store(1, std::memory_order_seq_cst);
  g.busy.store(0, std::memory_order_release);
  vxk_event_reset(g.idle_event);
  vxk_event_set(g.start_event);
  vxk_lock_leave(g.lock);
  return 0;
}

// The Japanese / English texts of the four priority levels.
constexpr const char* kPriorityTexts[4][2] = {
    {"低い", "Low"}, {"通常", "Normal"}, {"高い", "High"}, {"超高", "Critical"}};

// Both start-ups: the events and the lock, and the playback thread unless
// tracks are to play on the caller.
bool startup(PluginCatalog* catalog, DisplaySink* display, bool on_caller) {
  g.catalog = catalog;
  g.display = display ? display : null_display();
  g.effect.store(&kNullEffect);
  g.selected_effect = 0;
  g.playing = 0;
  g.paused = 0;
  g.busy = 0;
  g.quit = 0;
  g.thread_active = 0;
  g.seek_target = -1;
  g.priority = VXK_PRIO_NORMAL;
  g.applied_priority = VXK_PRIO_NORMAL;
  g.have_output_table = false;
  g.have_format = false;
  g.start_event = vxk_event_create(0, 0);
  g.wake_event = vxk_event_create(1, 1);
  g.idle_event = vxk_event_create(1, 1);
  g.lock = vxk_lock_create();
  g.on_caller = false;
  g.interrupt = nullptr;
  const bool made = g.start_event && g.wake_event && g.idle_event && g.lock;
  if (made && on_caller) {
    g.on_caller = true;
    return true;
  }
  if (made) g.thread = vxk_thread_start(playback_thread, nullptr);
  if (!g.thread) {
    engine_shutdown();
    return false;
  }
  return true;
}

}  // namespace

bool engine_startup(PluginCatalog* catalog, DisplaySink* display) { return startup(catalog, display, false); }

bool engine_startup_on_caller(PluginCatalog* catalog, DisplaySink* display) {
  return startup(catalog, display, true);
}

void engine_play_to_end(const std::atomic<int>* interrupt) {
  if (!g.on_caller || !g.playing.load(std::memory_order_acquire)) return;
  g.interrupt = interrupt;
  play_track(true);
  g.interrupt = nullptr;
}

void engine_shutdown() {
  if (g.thread || g.on_caller) engine_stop();
  g.on_caller = false;
  g.playing = 0;
  g.paused = 0;
  g.quit.store(1, std::memory_order_seq_cst);
  if (g.start_event) vxk_event_set(g.start_event);
  if (g.wake_event) vxk_event_set(g.wake_event);
  if (g.thread) vxk_thread_join(g.thread);
  g.thread = nullptr;
  if (g.lock) vxk_lock_destroy(g.lock);
  if (g.start_event) vxk_event_destroy(g.start_event);
  if (g.wake_event) vxk_event_destroy(g.wake_event);
  if (g.idle_event) vxk_event_destroy(g.idle_event);
  g.lock = nullptr;
  g.start_event = g.wake_event = g.idle_event = nullptr;
  free_pcm();
  g.effect.store(&kNullEffect);
  g.have_output_table = false;
}

int resolve_decoder(PluginCatalog* catalog, const char* path, OpenRequest* request, int* decoder) {
  *request = OpenRequest{};
  request->source = SOURCE_FILE;
  request->path = {path, TEXT_ANSI};
  request->reserved = 0;
  request->handle = nullptr;
  uint32_t flags = 0;
  const int found = path ? catalog->find_plugin_for(path, &flags) : -1;
  const PluginRecord* rec = found >= 0 ? catalog->record(found) : nullptr;
  if (!rec) return START_NO_PLUGIN;
  *decoder = found;
  if (!(flags & PK_STREAM)) return rec->input.in_open ? START_OK : START_NO_PLUGIN;
  if (!rec->stream.st_probe || !rec->stream.st_probe(request)) return START_PROBE_FAILED;
  char name[1 + sizeof request->stream_type] = ".";
  std::memcpy(name + 1, request->stream_type, sizeof request->stream_type - 1);
  name[sizeof name - 1] = '\0';
  uint32_t decoder_flags = 0;
  const int index = catalog->find_plugin_for(name, &decoder_flags);
  const PluginRecord* d = index >= 0 ? catalog->record(index) : nullptr;
  if (!d || (decoder_flags & PK_STREAM) || !d->input.in_open) {
    if (request->handle && request->table.st_close) request->table.st_close(request->handle);
    request->handle = nullptr;
    return START_NO_DECODER;
  }
  *decoder = index;
  return START_OK;
}

int engine_start(const char* path, const char* target) {
  uint32_t flags = 0;
  if (!path || g.catalog->find_plugin_for(path, &flags) < 0) {
    g.last_error = START_NO_PLUGIN;
    return 0;
  }
  engine_stop();
  g.path = path;
  OpenRequest request;
  int decoder = -1;
  const int resolved = resolve_decoder(g.catalog, g.path.c_str(), &request, &decoder);
  if (resolved != START_OK) {
    g.last_error = resolved;
    return 0;
  }
  g.catalog->set_current_input(decoder);
  const int out_index = g.catalog->current_output();
  const PluginRecord* out = out_index >= 0 ? g.catalog->record(out_index) : nullptr;
  const int r = open_track(g.catalog->record(decoder)->input, out ? &out->output : nullptr, &request, target);
  g.last_error = r == 0 ? START_OK : r == 2 ? START_OPEN_FAILED : r == 3 ? START_OUTPUT_FAILED : START_BUSY;
  return r == 0;
}

int engine_last_error() { return g.last_error; }

bool engine_wait_idle(uint32_t timeout_ms) {
  return !g.idle_event || vxk_event_wait(g.idle_event, timeout_ms) != 0;
}

void engine_stop() {
  if (!g.have_output_table) return;
  if (!g.playing.load(std::memory_order_seq_cst)) {
    wait_idle();
    return;
  }
  g.seek_target.store(-1, std::memory_order_release);
  g.playing.store(0, std::memory_order_seq_cst);
  g.paused.store(0, std::memory_order_release);
  vxk_event_set(g.wake_event);
  wait_idle();
  vxk_lock_enter(g.lock);
  g.busy.store(1, std::memory_order_release);
  close_output();
  close_input();
  free_pcm();
  g.busy.store(0, std::memory_order_release);
  vxk_lock_leave(g.lock);
}

void engine_stop_discarding() {
  if (g.have_output_table && wave::is_writer(g.output)) wave::discard_on_close();
  engine_stop();
}

int engine_output_result() { return g.output_result.load(); }

void engine_toggle_pause() {
  if (!g.playing.load(std::memory_order_acquire)) return;
  const int now = g.paused.load(std::memory_order_relaxed) ? 0 : 1;
  g.paused.store(now, std::memory_order_release);
  if (g.output.out_pause) g.output.out_pause(now);
}

void engine_request_seek(int position) {
  if (!g.playing.load(std::memory_order_acquire)) return;
  const uint64_t total = total_frames(g.format);
  if (!total) return;  // a track of unknown length cannot be sought
  position = std::clamp(position, 0, kSeekBarSteps);
  // 128-bit product: a header may claim up to 2^64 frames.
  const auto target = static_cast<unsigned __int128>(total) * static_cast<unsigned>(position) / kSeekBarSteps;
  g.seek_target.store(static_cast<int64_t>(std::min<unsigned __int128>(target, INT64_MAX)), std::memory_order_release);
}

bool engine_request_seek_ms(int64_t ms) {
  if (!g.playing.load(std::memory_order_acquire) || !g.format.rate) return false;
  const uint64_t total = total_frames(g.format);
  if (!total) return false;
  // ms x rate stays far inside 128 bits; the target never passes the last frame.
  const auto frame = static_cast<unsigned __int128>(std::max<int64_t>(ms, 0)) * g.format.rate / 1000;
  const auto target = std::min<unsigned __int128>(frame, std::min<uint64_t>(total, INT64_MAX));
  g.seek_target.store(static_cast<int64_t>(target), std::memory_order_release);
  return true;
}

int64_t engine_position_ms() {
  if (!g.playing.load(std::memory_order_acquire) || !g.format.rate) return 0;
  const int64_t frames = std::max<int64_t>(g.position_frames.load(std::memory_order_relaxed), 0);
  return static_cast<int64_t>(static_cast<unsigned __int128>(frames) * 1000 / g.format.rate);
}

uint64_t engine_seek_count() { return g.seeks_applied.load(std::memory_order_acquire); }

void engine_set_priority(int index) {
  index = std::clamp(index, 0, 3);
  g.priority.store(index, std::memory_order_relaxed);
  // Applied to the playback thread from here, at once, whether it waits
  // between tracks or plays.
  if (g.thread) {
    vxk_thread_set_priority_of(g.thread, index);
    g.applied_priority.store(index, std::memory_order_relaxed);
  }
}

long engine_playback_thread_id() { return vxk_thread_id(g.thread); }

int engine_priority() { return g.priority.load(std::memory_order_relaxed); }
int engine_applied_priority() { return g.applied_priority.load(std::memory_order_relaxed); }

void engine_select_effect(int n) {
  const DspTable* previous = g.effect.exchange(&kNullEffect, std::memory_order_acq_rel);
  if (has_effect_table(previous) && previous->dsp_reset) previous->dsp_reset();
  g.selected_effect = 0;
  if (n <= 0) return;
  const int index = g.catalog->effect_record(n - 1);
  const PluginRecord* rec = index >= 0 ? g.catalog->record(index) : nullptr;
  if (!rec) return;
  g.effect.store(&rec->dsp, std::memory_order_release);
  g.selected_effect = n;
  TextRef name{};
  std::string short_name;
  if (rec->entry && rec->entry(0, PM_GET_SHORT_NAME, reinterpret_cast<uintptr_t>(&name), 0) && name.text)
    short_name = text::to_display(name);
  g.display->set_effect_pane(short_name.c_str(), rec->dsp.dsp_pane_proc);
}

int engine_selected_effect() { return g.selected_effect; }

int64_t engine_query(uint32_t selector, void* record) {
  switch (selector) {
    case QUERY_PLAYING:
      if (g.playing.load(std::memory_order_seq_cst)) return 1;
      wait_idle();
      return 0;
    case QUERY_TITLE:
    case QUERY_ARTIST:
    case QUERY_FILE_INFO: {
      if (selector == QUERY_FILE_INFO && record) static_cast<FileInfo*>(record)->line_count = 0;
      // The lock keeps the playback thread from closing the instance meanwhile.
      vxk_lock_enter(g.lock);
      int64_t r = 0;
      if (g.playing.load(std::memory_order_acquire) && g.instance && g.input.in_entry && record) {
        const uint32_t msg = selector == QUERY_TITLE    ? PM_GET_TITLE
                             : selector == QUERY_ARTIST ? PM_GET_ARTIST
                                                        : PM_GET_FILE_INFO;
        r = g.input.in_entry(reinterpret_cast<uintptr_t>(g.instance), msg,
                             reinterpret_cast<uintptr_t>(record), 0);
      }
      vxk_lock_leave(g.lock);
      return r;
    }
    case QUERY_LENGTH_KNOWN:
      return g.have_format && total_frames(g.format) != 0;
    default:
      return 0;
  }
}

bool engine_format(AudioFormat* out) {
  if (!g.have_format) return false;
  *out = g.format;
  return true;
}

bool engine_paused() { return g.paused.load(std::memory_order_acquire) != 0; }

int engine_scope_point(const void* sample, const AudioFormat& format) {
  return reader_for(format)(static_cast<const uint8_t*>(sample)) / 2048 + 16;
}

const char* engine_priority_text(int index, int language) {
  if (index < 0 || index > 3) return "";
  return kPriorityTexts[index][language ? 1 : 0];
}

}  // namespace vx
