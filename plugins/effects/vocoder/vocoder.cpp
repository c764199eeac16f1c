#include "plugins/effects/vocoder/vocoder.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "plugins/effects/frame/effect_hook.h"
#include "plugins/effects/frame/pcm.h"

namespace vxfx::voco {
namespace {

EffectFrame g_frame;
Settings g_settings;
FilterState g_state;

// Tuning of the band-pass sections and the band gains (the effect's own
// ten-band table): f of section 1 (A) and section 2 (B) of each band.
constexpr float kTableA[kBands] = {0.029834f, 0.042838f, 0.061871f, 0.092789f, 0.13912f,
                                   0.203403f, 0.297251f, 0.42514f,  0.608986f, 0.895253f};
constexpr float kTableB[kBands] = {0.036142f, 0.051894f, 0.074949f, 0.11239f,  0.168474f,
                                   0.246214f, 0.35948f,  0.513192f, 0.732231f, 1.066177f};
constexpr float kBandGain[kBands] = {1.0f, 1.0f, 1.0f, 1.0f, 0.823529f, 0.682927f, 0.56f, 0.56f, 0.56f, 0.56f};
constexpr float kDamping1 = 0.145095f;  // q of sections 1
constexpr float kDamping2 = 0.146385f;  // q of sections 2
constexpr float kEnvelope = 0.986755f;  // envelope smoothing c

constexpr int32_t kMaxPosition = 40;

const char* const kTitle[2] = {"ヴォコーダー", "Vocoder"};
const char* const kVolumeLabel[2] = {"音量調整", "volume"};

// One state-variable section: returns the new band value.
inline float section(FilterState& s, int idx, float u, float q) {
  const float f = s.coefficient[idx];
  s.low[idx] = s.low[idx] + f * s.band[idx];
  s.high[idx] = u - s.low[idx] - q * s.band[idx];
  s.band[idx] = s.band[idx] + f * s.high[idx];
  return s.band[idx];
}

// Carrier x, modulator y -> the band sum before the volume.
inline float vocode(float x, float y) {
  FilterState& s = g_state;
  float out = 0.0f;
  for (int i = 0; i < kBands; ++i) {
    const float c1 = section(s, i, x, kDamping1);
    const float c2 = section(s, 10 + i, c1, kDamping2);
    const float m1 = section(s, 20 + i, y, kDamping1);
    const float m2 = section(s, 30 + i, m1, kDamping2);
    s.envelope[i] = kEnvelope * s.envelope[i] + (1.0f - kEnvelope) * std::fabs(m2);
    out = out + c2 * kBandGain[i] * s.envelope[i];
  }
  return out;
}

inline float volume_factor() { return float(g_settings.volume.load(std::memory_order_relaxed)) * 0.01f; }

uint32_t run_u8(uint8_t* s, uint32_t frames) {
  for (uint32_t i = 0; i < frames; ++i, s += 2) {
    const float out = vocode(float(pcm::load_u8(s)) * (1.0f / 128.0f), float(pcm::load_u8(s + 1)) * (1.0f / 128.0f));
    const int32_t t = int32_t(pcm::trunc_limited(out * volume_factor() * 64.0f, -128, 127));
    pcm::store_u8(s, t);
    pcm::store_u8(s + 1, t);
  }
  return frames;
}

uint32_t run_s16(uint8_t* s, uint32_t frames) {
  constexpr float in = 1.0f / 32768.0f;
  for (uint32_t i = 0; i < frames; ++i, s += 4) {
    const float out = vocode(float(pcm::load_s16(s)) * in, float(pcm::load_s16(s + 2)) * in);
    const int32_t t = int32_t(pcm::trunc_limited(out * volume_factor() * 16384.0f, -32768, 32767));
    pcm::store_s16(s, t);
    pcm::store_s16(s + 2, t);
  }
  return frames;
}

constexpr float kIn31 = 1.0f / 2147483648.0f;
constexpr int64_t kI32Min = -2147483647 - 1, kI32Max = 2147483647;

uint32_t run_s24(uint8_t* s, uint32_t frames) {
  for (uint32_t i = 0; i < frames; ++i, s += 6) {
    const float out = vocode(float(pcm::load_s24(s)) * kIn31, float(pcm::load_s24(s + 3)) * kIn31);
    // The volume fraction is taken in double precision for the widest format.
    const double v = double(g_settings.volume.load(std::memory_order_relaxed)) * 0.01;
    const int32_t t = int32_t(pcm::trunc_limited(double(out) * v * 1073741824.0, kI32Min, kI32Max));
    pcm::store_s24(s, t);
    pcm::store_s24(s + 3, t);
  }
  return frames;
}

uint32_t run_s32(uint8_t* s, uint32_t frames) {
  for (uint32_t i = 0; i < frames; ++i, s += 8) {
    const float out = vocode(float(pcm::load_s32(s)) * kIn31, float(pcm::load_s32(s + 4)) * kIn31);
    const int32_t t = int32_t(pcm::trunc_limited(out * volume_factor() * 1073741824.0f, kI32Min, kI32Max));
    pcm::store_s32(s, t);
    pcm::store_s32(s + 4, t);
  }
  return frames;
}

uint32_t run_f32(uint8_t* s, uint32_t frames) {
  for (uint32_t i = 0; i < frames; ++i, s += 8) {
    const float out = vocode(pcm::load_f32(s), pcm::load_f32(s + 4));
    const float t = pcm::clamp(out * volume_factor() * 0.5f, -1.0f, 1.0f);
    pcm::store_f32(s, t);
    pcm::store_f32(s + 4, t);
  }
  return frames;
}

BlockRoutine choose(SampleKind kind) { return routine_for(kind); }

EffectModule g_module = {VX_ID('v', 'o', 'c', 'o'), &message, "DSP Vocoder",
                         {"ヴォコーダー", "Vocoder"}, &process, &reset, nullptr, nullptr};

}  // namespace

EffectFrame& frame() { return g_frame; }
Settings& settings() { return g_settings; }
const FilterState& filter_state() { return g_state; }

BlockRoutine routine_for(SampleKind kind) {
  switch (kind) {
    case SampleKind::kU8: return &run_u8;
    case SampleKind::kS16: return &run_s16;
    case SampleKind::kS24: return &run_s24;
    case SampleKind::kS32: return &run_s32;
    case SampleKind::kF32: return &run_f32;
    default: return nullptr;
  }
}

int32_t message(uintptr_t, uint32_t msg, uintptr_t a2, uintptr_t a3) { return frame_message(g_frame, g_module, msg, a2, a3); }

int32_t process(void* pcm, uint32_t* frames, int32_t, const AudioFormat* format) {
  return frame_process(g_frame, static_cast<uint8_t*>(pcm), frames, format, &choose);
}

void reset() {
  g_frame.format_state.store(kFormatUnexamined);
  std::memset(g_state.band, 0, sizeof g_state.band);
  std::memset(g_state.low, 0, sizeof g_state.low);
  std::memset(g_state.high, 0, sizeof g_state.high);
  for (int i = 0; i < kBands; ++i) {
    g_state.coefficient[i] = kTableA[i];
    g_state.coefficient[10 + i] = kTableB[i];
    g_state.coefficient[20 + i] = kTableA[i];
    g_state.coefficient[30 + i] = kTableB[i];
  }
  std::memset(g_state.envelope, 0, sizeof g_state.envelope);
}

void panel_created(vx_hwnd window) {
  g_frame.panel.store(window);
  g_frame.routine.store(pass_through);  // a running stream passes until the next reset
  g_settings.scroll_position.store(10);
  g_settings.volume.store(50);
}

void panel_destroyed() { g_frame.panel.store(nullptr); }

void set_pane(vx_wndproc proc, void (*refresh_texts)()) {
  g_module.pane_proc = proc;
  g_module.refresh_texts = refresh_texts;
}

int32_t volume_scrolled(int32_t code, int32_t thumb) {
  int32_t pos = g_settings.scroll_position.load();
  switch (code) {
    case kLineLeft: pos -= 1; break;
    case kLineRight: pos += 1; break;
    case kPageLeft: pos -= 3; break;
    case kPageRight: pos += 3; break;
    case kThumbPosition:
    case kThumbTrack: pos = thumb; break;
    default: return -1;
  }
  pos = pcm::clamp(pos, 0, kMaxPosition);
  g_settings.scroll_position.store(pos);
  g_settings.volume.store(pos * 5);
  return pos;
}

void volume_text(char* out, size_t cap, bool after_scroll) {
  std::snprintf(out, cap, after_scroll ? "%d%%  " : "%d%%", int(g_settings.volume.load()));
}

const char* title_text(int32_t language) { return kTitle[language != 0]; }
const char* volume_label_text(int32_t language) { return kVolumeLabel[language != 0]; }

int32_t setup(const char* text) {
  static const HookKey keys[] = {{"volume", 0, 200}};
  HookItem items[16];
  const int32_t n = parse_hook_settings(text, keys, 1, items, 16);
  if (n < 0) return 0;
  for (int32_t i = 0; i < n; ++i)
    if (items[i].value % 5 != 0) return 0;
  panel_created(g_frame.panel.load());
  // The panel's routine is the pass-through until the next reset; a front end
  // starts the stream with one, as the player does.
  for (int32_t i = 0; i < n; ++i) volume_scrolled(kThumbPosition, items[i].value / 5);
  return 1;
}

}  // namespace vxfx::voco
