#include "plugins/effects/keyspeed/keyspeed.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "plugins/effects/frame/effect_hook.h"
#include "plugins/effects/frame/pcm.h"
#include "plugins/effects/keyspeed/keyspeed_pcm.h"

namespace vxfx::ksch {
namespace {

enum FormatState : int32_t { kUnexamined = 0, kUnsupported = 1, kSupported = 2 };

constexpr uint32_t kWidestFrameBytes = 8;  // 32-bit float stereo

// A growable byte buffer.  It grows only at a format examination, or when a
// call brings more frames than the format's bytes-per-read allowed for.
struct Scratch {
  uint8_t* data = nullptr;
  size_t capacity = 0;
  bool ensure(size_t bytes) {
    if (bytes <= capacity) return true;
    void* p = std::calloc(bytes, 1);
    if (!p) return false;
    std::free(data);
    data = static_cast<uint8_t*>(p);
    capacity = bytes;
    return true;
  }
  void release() {
    std::free(data);
    data = nullptr;
    capacity = 0;
  }
};

// Processing state, owned by dsp_process; dsp_reset touches it only while it
// holds the busy flag.
struct Engine {
  // 1 while dsp_process runs, 2 while dsp_reset runs.  Taken by exchange so a
  // reset and a processing call can never both be inside.
  std::atomic<int32_t> busy{0};
  std::atomic<int32_t> format_state{kUnexamined};
  uint32_t rate = 0;
  int32_t channels = 0, bits = 0;
  uint32_t frame_bytes = 0;
  uint32_t bytes_per_read = 0;
  Converters conv;
  Scratch pitch_scratch, speed_scratch;
  uint8_t held[kBlockFrames * kWidestFrameBytes];
  uint32_t held_frames = 0;
  // The end of a track: the shifters' lag (N - S frames), flushed with
  // silence behind the last input and handed out by the next call.
  uint8_t flush_block[kBlockFrames * kWidestFrameBytes];
  uint8_t tail[PitchShifter::kMaxFrame * kWidestFrameBytes];
  uint32_t tail_frames = 0;
  bool restart = false;  // clear the shifters' history before the next shift
  PitchShifter shifter[2];
  float channel[2][kBlockFrames];
};

Settings g_settings;
Engine g_engine;
vx_wndproc g_pane_proc = nullptr;
void (*g_refill_texts)() = nullptr;

const char* const kLabels[3][2] = {{"キー変更", "Semitones"}, {"キー品質", "Quality"}, {"速度変更", "Speed"}};

void acquire(int32_t who) {
  int32_t expected = 0;
  while (!g_engine.busy.compare_exchange_weak(expected, who, std::memory_order_acquire)) {
    expected = 0;
    std::this_thread::yield();  // the zero-length sleep of a polling wait
  }
}
void release() { g_engine.busy.store(0, std::memory_order_release); }

// Format examination: snapshot, supported or not, scratch buffers.
void examine(const AudioFormat& f) {
  Engine& e = g_engine;
  e.rate = f.rate;
  e.bits = f.bits;
  e.channels = f.channels;
  e.frame_bytes = uint32_t(f.bits / 8) * f.channels;
  e.bytes_per_read = f.max_decode_bytes;
  e.conv = converters_for(f.bits, f.channels, f.sample_format == SAMPLE_FLOAT);
  if (!e.conv.to_float) {
    e.format_state = kUnsupported;
    return;
  }
  const size_t bytes = size_t(kBlockFrames) * e.frame_bytes + e.bytes_per_read;
  if (!e.pitch_scratch.ensure(bytes) || !e.speed_scratch.ensure(bytes)) {
    e.format_state = kUnsupported;  // no memory: pass the stream through
    return;
  }
  e.format_state = kSupported;
}

// Shifts one block of 8192 frames through both channels' shifters: `in_frames`
// frames of `in` padded with silence; the first `out_frames` results go to
// `out`.
void shift_block(const uint8_t* in, uint32_t in_frames, uint8_t* out, uint32_t out_frames) {
  Engine& e = g_engine;
  const float ratio = g_settings.pitch_ratio.load(std::memory_order_relaxed);
  const int chans = e.channels;
  if (in_frames) e.conv.to_float(in, in_frames, e.channel[0], e.channel[1]);
  for (int c = 0; c < chans; ++c) {
    if (in_frames < kBlockFrames) std::memset(e.channel[c] + in_frames, 0, sizeof(float) * (kBlockFrames - in_frames));
    e.shifter[c].set_ratio(ratio);
    e.shifter[c].process(e.channel[c], int32_t(kBlockFrames), e.channel[c]);
  }
  e.conv.from_float(e.channel[0], e.channel[1], out, out_frames);
}

void shift_block(const uint8_t* in, uint8_t* out, uint32_t n) { shift_block(in, n, out, n); }

// The last `rest` input frames and the lag behind them: the rest goes to
// `out`, the lag (the shifter's N - S frames, fed with silence) to the tail.
void flush_end(const uint8_t* in, uint32_t rest, uint8_t* out) {
  Engine& e = g_engine;
  const uint32_t fb = e.frame_bytes;
  const uint32_t lag = uint32_t(e.shifter[0].frame_size() - e.shifter[0].step());
  uint32_t to_rest = rest, to_tail = lag;
  for (bool first = true; first || to_tail > 0; first = false) {
    const uint32_t n = std::min<uint32_t>(kBlockFrames, to_rest + to_tail);
    shift_block(in, first ? rest : 0, e.flush_block, n);
    std::memcpy(out, e.flush_block, size_t(to_rest) * fb);
    const uint32_t into_tail = n - to_rest;
    std::memcpy(e.tail + size_t(lag - to_tail) * fb, e.flush_block + size_t(to_rest) * fb, size_t(into_tail) * fb);
    to_tail -= into_tail;
    to_rest = 0;
  }
  e.tail_frames = lag;
}

// The block stage: returns the frames written to pcm, or -1 without memory.
int64_t block_stage(uint8_t* pcm, uint32_t given, bool last) {
  Engine& e = g_engine;
  const uint32_t fb = e.frame_bytes;
  if (last && given == 0 && e.tail_frames > 0) {
    // The call after the end: the flushed lag.  The shifters then start clean,
    // so nothing of this track (already heard in full) leads the next one.
    const uint32_t n = e.tail_frames;
    std::memcpy(pcm, e.tail, size_t(n) * fb);
    e.tail_frames = 0;
    e.restart = true;
    return n;
  }
  if (e.held_frames + given < kBlockFrames) {
    std::memcpy(e.held + size_t(e.held_frames) * fb, pcm, size_t(given) * fb);
    e.held_frames += given;
    if (!last) return 0;
    given = 0;  // everything is held now
  }
  const uint64_t total = uint64_t(e.held_frames) + given;
  if (!e.pitch_scratch.ensure(total * fb)) return -1;
  uint8_t* scratch = e.pitch_scratch.data;
  std::memcpy(scratch, e.held, size_t(e.held_frames) * fb);
  std::memcpy(scratch + size_t(e.held_frames) * fb, pcm, size_t(given) * fb);

  const uint64_t whole = total / kBlockFrames;
  const uint32_t rest = uint32_t(total % kBlockFrames);
  const size_t block_bytes = size_t(kBlockFrames) * fb;
  for (uint64_t b = 0; b < whole; ++b) shift_block(scratch + b * block_bytes, pcm + b * block_bytes, kBlockFrames);
  if (last) {
    // End of the track: the held frames go out too, shifted as a block padded
    // with silence, and the shifters' lag is flushed for the next call, so
    // every input frame is heard (the output is longer by the lag).
    flush_end(scratch + whole * block_bytes, rest, pcm + whole * block_bytes);
    e.held_frames = 0;
    return int64_t(total);
  }
  std::memcpy(e.held, scratch + whole * block_bytes, size_t(rest) * fb);
  e.held_frames = rest;
  return int64_t(whole * kBlockFrames);
}

// The speed stage: returns the new frame count, or -1 without memory.
int64_t speed_stage(uint8_t* pcm, uint32_t count, int32_t per_mille) {
  Engine& e = g_engine;
  const size_t bytes = size_t(count) * e.frame_bytes;
  if (!e.speed_scratch.ensure(bytes)) return -1;
  std::memcpy(e.speed_scratch.data, pcm, bytes);
  const uint32_t out = uint32_t(uint64_t(count) * 1000 / uint64_t(per_mille));
  e.conv.copy(pcm, e.speed_scratch.data, out, per_mille);
  return out;
}

void format_semitones(int32_t semis, char* text, size_t cap) {
  if (text) std::snprintf(text, cap, semis >= 0 ? "+%d " : "%d ", int(semis));
}

}  // namespace

Settings& settings() { return g_settings; }
uint32_t held_frames() { return g_engine.held_frames; }
const PitchShifter& shifter(int channel) { return g_engine.shifter[channel]; }

int32_t process(void* pcm_in, uint32_t* frames, int32_t last, const AudioFormat* format) {
  if (!frames || !format) return 0;
  Settings& s = g_settings;
  Engine& e = g_engine;
  uint8_t* pcm = static_cast<uint8_t*>(pcm_in);
  const int32_t mode = s.mode.load();
  const bool valid_mode = mode >= 0 && mode < kModeCount;
  const bool pitch_on = valid_mode && kModes[mode].pitch_stage;
  const bool speed_on = valid_mode && kModes[mode].speed_stage;

  acquire(1);
  if (s.changed.exchange(0)) {
    if (mode == kAllManual || mode == kKeyShiftOnly) {
      s.pitch_ratio.store(float(std::pow(2.0, double(s.semitones.load()) / 12.0)));
    } else if (mode == kSpeedAdjust) {
      s.pitch_ratio.store(float(1000.0 / double(kSpeeds[s.speed_index.load()].per_mille)));
    }
    e.format_state = kUnexamined;
  }
  if (e.format_state == kUnexamined) examine(*format);
  if (e.format_state != kSupported || mode == kDisable || !valid_mode || (*frames && !pcm)) {
    release();
    return 0;
  }
  // Reconfigure on a quality change (in every mode, so a later key shift
  // starts clean), and before the very first shift even if no panel ever
  // asked for it: an unconfigured shifter must not run.
  const bool unconfigured = !e.shifter[0].configured() || !e.shifter[1].configured();
  const bool restart = e.restart && e.tail_frames == 0;
  if (s.reconfigure.exchange(0) || (pitch_on && unconfigured) || restart) {
    e.restart = false;
    const int32_t n = s.frame_size.load(), o = s.overlap.load();
    if (!e.shifter[0].configure(n, float(e.rate), o) || !e.shifter[1].configure(n, float(e.rate), o)) {
      release();
      return 0;
    }
  }

  uint32_t count = *frames;
  if (pitch_on) {
    const int64_t n = block_stage(pcm, count, last != 0);
    if (n <= 0) {
      *frames = 0;
      release();
      return 1;
    }
    count = uint32_t(n);
  }
  const int32_t speed = s.speed_index.load();
  const int32_t per_mille = kSpeeds[(speed >= 0 && speed < kSpeedCount) ? speed : kSpeedDefault].per_mille;
  if (speed_on && per_mille != 1000) {
    const int64_t n = speed_stage(pcm, count, per_mille);
    if (n >= 0) count = uint32_t(n);
  }
  *frames = count;
  release();
  return 1;
}

void reset() {
  acquire(2);  // waits while dsp_process runs
  Engine& e = g_engine;
  e.format_state = kUnexamined;
  e.held_frames = 0;
  e.tail_frames = 0;  // a flush not yet handed out is dropped with the held frames
  e.pitch_scratch.release();
  e.speed_scratch.release();
  release();
}

int32_t message(uintptr_t, uint32_t msg, uintptr_t a2, uintptr_t) {
  switch (msg) {
    case PM_QUERY_INFO: {
      auto* info = reinterpret_cast<PluginInfo*>(a2);
      if (!info) return 0;
      *info = PluginInfo{VX_VERSION_NO_INPUT, VX_ID('k', 's', 'c', 'h'), PK_DSP};
      return 1;
    }
    case PM_INIT: {
      auto* table = reinterpret_cast<FunctionTable*>(a2);
      if (!table) return 0;
      table->dsp.dsp_entry = &message;
      table->dsp.dsp_process = &process;
      table->dsp.dsp_reset = &reset;
      table->dsp.dsp_pane_proc = g_pane_proc;
      reset();
      g_engine.busy.store(0);
      g_engine.shifter[0].unconfigure();
      g_engine.shifter[1].unconfigure();
      g_settings.pitch_ratio.store(1.0f);
      return PK_DSP;
    }
    case PM_EXIT: reset(); return 1;
    case PM_SET_LANGUAGE:
      g_settings.language.store(int32_t(a2));
      if (g_settings.panel.load() && g_refill_texts) g_refill_texts();
      return 1;
    case PM_GET_NAME: {
      auto* ref = reinterpret_cast<TextRef*>(a2);
      if (!ref) return 0;
      *ref = TextRef{"DSP Key/Speed Changer", TEXT_ANSI};
      return 1;
    }
    case PM_GET_SHORT_NAME: {
      auto* ref = reinterpret_cast<TextRef*>(a2);
      if (!ref) return 0;
      *ref = TextRef{g_settings.language.load() ? "Key/Speed Changer" : "キー/スピード チェンジャー", TEXT_ANSI};
      return 1;
    }
    default: return 0;
  }
}

void panel_created(vx_hwnd window) {
  Settings& s = g_settings;
  s.panel.store(window);
  s.mode.store(kDisable);
  s.changed.store(0);
  s.semitones.store(0);
  s.speed_index.store(kSpeedDefault);
  s.pitch_ratio.store(1.0f);
  quality_selected(kQualityDefault);
}

void panel_destroyed() { g_settings.panel.store(nullptr); }

void set_pane(vx_wndproc proc, void (*refill_texts)()) {
  g_pane_proc = proc;
  g_refill_texts = refill_texts;
}

int32_t semitone_updown(int32_t position, int32_t delta, char* text, size_t cap) {
  const int32_t v = pcm::clamp(position + delta, 0, 24);
  g_settings.semitones.store(v - 12);
  g_settings.changed.store(1);
  format_semitones(v - 12, text, cap);
  return v;
}

int32_t speed_updown(int32_t position, int32_t delta, char* text, size_t cap) {
  const int32_t v = pcm::clamp(position + delta, 0, kSpeedCount - 1);
  g_settings.speed_index.store(v);
  if (g_settings.mode.load() == kSpeedAdjust) g_settings.changed.store(1);
  if (text) std::snprintf(text, cap, "%s", kSpeeds[v].text);
  return v;
}

const ModeRow& mode_selected(int32_t item) {
  const int32_t mode = pcm::clamp(item, 0, kModeCount - 1);
  g_settings.mode.store(mode);
  g_settings.changed.store(1);
  return kModes[mode];
}

void quality_selected(int32_t item) {
  const QualityRow& q = kQualities[pcm::clamp(item, 0, kQualityCount - 1)];
  g_settings.quality_item.store(item);
  g_settings.frame_size.store(q.frame_size);
  g_settings.overlap.store(q.overlap);
  g_settings.reconfigure.store(1);
}

const char* label_text(int32_t language, int32_t label) {
  return (label >= 0 && label < 3) ? kLabels[label][language != 0] : "";
}

int32_t setup(const char* text) {
  static const HookKey keys[] = {
      {"mode", 0, kModeCount - 1}, {"semitones", -12, 12}, {"speed", 0, kSpeedCount - 1}, {"quality", 0, kQualityCount - 1}};
  HookItem items[16];
  const int32_t n = parse_hook_settings(text, keys, 4, items, 16);
  if (n < 0) return 0;
  panel_created(g_settings.panel.load());
  for (int32_t i = 0; i < n; ++i) {
    const int32_t v = items[i].value;
    switch (items[i].key) {
      case 0: mode_selected(v); break;
      case 1: semitone_updown(g_settings.semitones.load() + 12, v - g_settings.semitones.load(), nullptr, 0); break;
      case 2: speed_updown(g_settings.speed_index.load(), v - g_settings.speed_index.load(), nullptr, 0); break;
      case 3: quality_selected(v); break;
    }
  }
  return 1;
}

}  // namespace vxfx::ksch
