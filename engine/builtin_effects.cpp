// The stereo mixer "!!3" and the soft volume "!!4".
#include "engine/builtin_effects.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "engine/builtins.h"

namespace vx::effects {
namespace {

// ---- stereo mixer -------------------------------------------------------

enum FormatCheck : int { CHECK_PENDING, CHECK_UNSUPPORTED, CHECK_SUPPORTED };

std::atomic_int g_mode{MIX_NONE};
std::atomic_int g_check{CHECK_PENDING};
std::atomic_int g_mixer_language{0};

// Mode texts, Japanese then English, in the order of the pane's list.
constexpr const char* kModeText[kMixerModes][2] = {
    {"無効", "none"},
    {"左チャンネル消音", "Mute L Channel"},
    {"右チャンネル消音", "Mute R Channel"},
    {"左右反転", "Reverse L/R"},
    {"モノラル化", "Mix mono"},
};

// Works on 16-bit stereo only; every other format passes through until the
// next reset checks again.
int32_t mixer_process(void* pcm, uint32_t* frames, int32_t, const AudioFormat* format) {
  if (!pcm || !frames || !format) return 0;
  if (g_check.load(std::memory_order_relaxed) == CHECK_PENDING) {
    g_check.store(format->channels == 2 && format->bits == 16 ? CHECK_SUPPORTED : CHECK_UNSUPPORTED,
                  std::memory_order_relaxed);
  }
  const int mode = g_mode.load(std::memory_order_relaxed);
  if (g_check.load(std::memory_order_relaxed) != CHECK_SUPPORTED || mode == MIX_NONE) return 0;
  auto* s = static_cast<int16_t*>(pcm);
  const uint32_t n = *frames;
  switch (mode) {
    case MIX_MUTE_LEFT:
      for (uint32_t i = 0; i < n; ++i) s[2 * i] = 0;
      break;
    case MIX_MUTE_RIGHT:
      for (uint32_t i = 0; i < n; ++i) s[2 * i + 1] = 0;
      break;
    case MIX_SWAP:
      for (uint32_t i = 0; i < n; ++i) std::swap(s[2 * i], s[2 * i + 1]);
      break;
    case MIX_MONO:
      for (uint32_t i = 0; i < n; ++i) {
        // Integer division rounds toward zero, as everywhere on audio.
        const int16_t m = static_cast<int16_t>((s[2 * i] + s[2 * i + 1]) / 2);
        s[2 * i] = s[2 * i + 1] = m;
      }
      break;
    default:
      return 0;
  }
  return 1;
}

void mixer_reset() { g_check.store(CHECK_PENDING, std::memory_order_relaxed); }

// ---- soft volume ----------------------------------------------------------

enum SampleOp : int { OP_PENDING, OP_INACTIVE, OP_U8, OP_S16, OP_S24, OP_S32, OP_F32 };

std::atomic_int g_position{kVolumeResetPosition};
std::atomic_int g_volume{kVolumeResetPosition * 5};
std::atomic<uint32_t> g_clips{0};
std::atomic_int g_op{OP_PENDING};
std::atomic<ClipListener> g_clip_listener{nullptr};

SampleOp op_for(const AudioFormat& f) {
  switch (f.bits) {
    case 8: return OP_U8;
    case 16: return OP_S16;
    case 24: return OP_S24;
    case 32: return f.sample_format == SAMPLE_FLOAT ? OP_F32 : OP_S32;
    default: return OP_INACTIVE;
  }
}

// Each operation scales `count` samples in place and returns how many it limited.
template <typename T>
T load(const uint8_t* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
template <typename T>
void store(uint8_t* p, T v) {
  std::memcpy(p, &v, sizeof v);
}

template <typename Wide>
Wide limit(Wide v, Wide lo, Wide hi, uint32_t* clips) {
  if (v < lo) {
    ++*clips;
    return lo;
  }
  if (v > hi) {
    ++*clips;
    return hi;
  }
  return v;
}

uint32_t scale_u8(uint8_t* p, uint64_t count, int volume) {
  uint32_t clips = 0;
  for (uint64_t i = 0; i < count; ++i) {
    const int32_t s = limit<int32_t>((p[i] - 128) * volume / 100, -128, 127, &clips);
    p[i] = static_cast<uint8_t>(s + 128);
  }
  return clips;
}

uint32_t scale_s16(uint8_t* p, uint64_t count, int volume) {
  uint32_t clips = 0;
  for (uint64_t i = 0; i < count; ++i, p += 2) {
    const int32_t s = limit<int32_t>(load<int16_t>(p) * volume / 100, -32768, 32767, &clips);
    store<int16_t>(p, static_cast<int16_t>(s));
  }
  return clips;
}

uint32_t scale_s24(uint8_t* p, uint64_t count, int volume) {
  uint32_t clips = 0;
  for (uint64_t i = 0; i < count; ++i, p += 3) {
    // Sign-extend through the top of a 32-bit word.
    const int32_t in = static_cast<int32_t>((uint32_t{p[0]} << 8) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 24)) >> 8;
    const int64_t s = limit<int64_t>(int64_t{in} * volume / 100, -8388608, 8388607, &clips);
    p[0] = static_cast<uint8_t>(s);
    p[1] = static_cast<uint8_t>(s >> 8);
    p[2] = static_cast<uint8_t>(s >> 16);
  }
  return clips;
}

uint32_t scale_s32(uint8_t* p, uint64_t count, int volume) {
  uint32_t clips = 0;
  for (uint64_t i = 0; i < count; ++i, p += 4) {
    const int64_t s = limit<int64_t>(int64_t{load<int32_t>(p)} * volume / 100, INT32_MIN, INT32_MAX, &clips);
    store<int32_t>(p, static_cast<int32_t>(s));
  }
  return clips;
}

uint32_t scale_f32(uint8_t* p, uint64_t count, int volume) {
  uint32_t clips = 0;
  const float gain = static_cast<float>(volume * 0.01);
  for (uint64_t i = 0; i < count; ++i, p += 4) {
    float s = load<float>(p) * gain;
    if (s > 1.0f) {
      s = 1.0f;
      ++clips;
    } else if (s < -1.0f) {
      s = -1.0f;
      ++clips;
    }
    store<float>(p, s);
  }
  return clips;
}

int32_t volume_process(void* pcm, uint32_t* frames, int32_t, const AudioFormat* format) {
  if (!pcm || !frames || !format) return 0;
  int op = g_op.load(std::memory_order_relaxed);
  if (op == OP_PENDING) {
    op = op_for(*format);
    g_op.store(op, std::memory_order_relaxed);
  }
  if (op == OP_INACTIVE) return 0;
  const int volume = g_volume.load(std::memory_order_relaxed);
  if (volume == 100) return 1;
  const uint64_t count = uint64_t{*frames} * format->channels;
  auto* p = static_cast<uint8_t*>(pcm);
  uint32_t clips = 0;
  switch (op) {
    case OP_U8: clips = scale_u8(p, count, volume); break;
    case OP_S16: clips = scale_s16(p, count, volume); break;
    case OP_S24: clips = scale_s24(p, count, volume); break;
    case OP_S32: clips = scale_s32(p, count, volume); break;
    case OP_F32: clips = scale_f32(p, count, volume); break;
    default: return 0;
  }
  if (clips) {
    const uint32_t total = g_clips.fetch_add(clips, std::memory_order_relaxed) + clips;
    if (ClipListener listener = g_clip_listener.load()) listener(total);
  }
  return 1;
}

void volume_dsp_reset() {
  g_op.store(OP_PENDING, std::memory_order_relaxed);
  g_clips.store(0, std::memory_order_relaxed);
  if (ClipListener listener = g_clip_listener.load()) listener(0);
}

std::atomic_int g_volume_language{0};

// Registered by the player; read at PM_INIT and PM_SET_LANGUAGE (both on the
// user-interface thread).
std::atomic<vx_wndproc> g_mixer_pane{nullptr};
std::atomic<vx_wndproc> g_volume_pane{nullptr};
std::atomic<LanguageListener> g_mixer_language_listener{nullptr};

// The entry both effects share except for identity, names and tables.
struct EffectIdentity {
  uint32_t id;
  const char* name;
  const char* short_name[2];  // Japanese, English
  DspTable table;
  std::atomic_int* language;
  void (*init)();
  std::atomic<vx_wndproc>* pane;
  std::atomic<LanguageListener>* language_listener;  // null: the pane has no texts to refresh
};

int32_t effect_entry(const EffectIdentity& e, uint32_t msg, uintptr_t a2) {
  switch (msg) {
    case PM_QUERY_INFO: {
      auto* info = reinterpret_cast<PluginInfo*>(a2);
      if (!info) return 0;
      *info = PluginInfo{VX_VERSION_INPUT, e.id, PK_DSP};
      return 1;
    }
    case PM_INIT: {
      auto* table = reinterpret_cast<FunctionTable*>(a2);
      if (!table) return 0;
      table->dsp = e.table;
      table->dsp.dsp_pane_proc = e.pane->load();
      e.init();
      return PK_DSP;
    }
    case PM_EXIT:
      return 1;
    case PM_SET_LANGUAGE:
      e.language->store(static_cast<int>(a2));
      if (e.language_listener)
        if (LanguageListener listener = e.language_listener->load()) listener(static_cast<int>(a2));
      return 1;
    case PM_GET_NAME:
    case PM_GET_SHORT_NAME: {
      auto* ref = reinterpret_cast<TextRef*>(a2);
      if (!ref) return 0;
      *ref = TextRef{msg == PM_GET_NAME ? e.name : e.short_name[e.language->load() ? 1 : 0], TEXT_ANSI};
      return 1;
    }
    default:
      return 0;
  }
}

}  // namespace

void mixer_set_mode(int mode) { g_mode.store(mode >= 0 && mode < kMixerModes ? mode : MIX_NONE); }
int mixer_mode() { return g_mode.load(); }
const char* mixer_mode_text(int mode, int language) {
  return mode >= 0 && mode < kMixerModes ? kModeText[mode][language ? 1 : 0] : "";
}

void volume_set_position(int position) {
  position = std::clamp(position, 0, kVolumeMaxPosition);
  g_position.store(position);
  g_volume.store(position * 5);
}
int volume_position() { return g_position.load(); }
int volume_percent() { return g_volume.load(); }
uint32_t volume_clip_count() { return g_clips.load(); }
void volume_reset() {
  volume_set_position(kVolumeResetPosition);
  volume_dsp_reset();
}
void volume_set_clip_listener(ClipListener listener) { g_clip_listener.store(listener); }

void builtin_set_pane_procs(vx_wndproc mixer, vx_wndproc volume, LanguageListener mixer_language) {
  g_mixer_pane.store(mixer);
  g_volume_pane.store(volume);
  g_mixer_language_listener.store(mixer_language);
}
int mixer_language() { return g_mixer_language.load(); }

}  // namespace vx::effects

namespace vx {

// The panes are created by the effect pane window from slot 5, filled once the
// player has registered them.
int32_t mixer_entry(uintptr_t, uint32_t msg, uintptr_t a2, uintptr_t) {
  using namespace effects;
  static const EffectIdentity kMixer{
      VX_ID('m', 'i', 'x', 'e'), "DSP Mixer", {"ステレオミキサー", "Stereo Mixer"},
      DspTable{mixer_entry, mixer_process, mixer_reset, nullptr, nullptr, nullptr}, &g_mixer_language,
      [] {
        g_mode.store(MIX_NONE);
        mixer_reset();
      },
      &g_mixer_pane, &g_mixer_language_listener};
  return effect_entry(kMixer, msg, a2);
}

int32_t volume_entry(uintptr_t, uint32_t msg, uintptr_t a2, uintptr_t) {
  using namespace effects;
  static const EffectIdentity kVolume{
      VX_ID('v', 'o', 'l', 'u'), "DSP Soft Volume", {"ソフトヴォリューム", "Soft Volume"},
      DspTable{volume_entry, volume_process, volume_dsp_reset, nullptr, nullptr, nullptr}, &g_volume_language,
      volume_reset, &g_volume_pane, nullptr};
  return effect_entry(kVolume, msg, a2);
}

}  // namespace vx
