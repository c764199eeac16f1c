#include "plugins/effects/vocalcut/vocalcut.h"

#include <cstdio>

#include "plugins/effects/frame/effect_hook.h"
#include "plugins/effects/frame/pcm.h"

namespace vxfx::canc {
namespace {

EffectFrame g_frame;
Settings g_settings;

constexpr int32_t kMaxLevel = 7;

// Texts: [Japanese, English].
const char* const kTitle[2] = {"ヴォーカル消去", "Vocal Cancel"};
const char* const kGroup[2] = {"消去レベル", "Erase Level"};
const char* const kMethods[3][2] = {{"無効", "Disable"}, {"消去タイプＡ", "Erase Type-A"}, {"消去タイプＢ", "Erase Type-B"}};

inline int32_t level() { return g_settings.processing_level.load(std::memory_order_relaxed); }

// Integer layouts: how to read and write one sample, and its range.  24-bit
// samples are worked on left-aligned in 32 bits, so 24 and 32 share limits.
struct U8 {
  static constexpr int bytes = 1;
  static int64_t load(const uint8_t* p) { return pcm::load_u8(p); }
  static void store(uint8_t* p, int64_t v) { pcm::store_u8(p, int32_t(pcm::clamp<int64_t>(v, -128, 127))); }
};
struct S16 {
  static constexpr int bytes = 2;
  static int64_t load(const uint8_t* p) { return pcm::load_s16(p); }
  static void store(uint8_t* p, int64_t v) { pcm::store_s16(p, int32_t(pcm::clamp<int64_t>(v, -32768, 32767))); }
};
struct S24 {
  static constexpr int bytes = 3;
  static int64_t load(const uint8_t* p) { return pcm::load_s24(p); }
  static void store(uint8_t* p, int64_t v) { pcm::store_s24(p, pcm::clamp_i32(v)); }
};
struct S32 {
  static constexpr int bytes = 4;
  static int64_t load(const uint8_t* p) { return pcm::load_s32(p); }
  static void store(uint8_t* p, int64_t v) { pcm::store_s32(p, pcm::clamp_i32(v)); }
};

// 8- and 16-bit products fit 32 bits; 24- and 32-bit ones are taken in 64 bits.
// int64_t arithmetic gives the same truncating results for the narrow widths.
template <typename L>
uint32_t type_a(uint8_t* s, uint32_t frames) {
  for (uint32_t i = 0; i < frames; ++i, s += 2 * L::bytes) {
    const int64_t l = level();
    const int64_t left = L::load(s), right = L::load(s + L::bytes);
    const int64_t a = (l * left) / 7, b = (l * right) / 7;
    L::store(s, left - b);
    L::store(s + L::bytes, right - a);
  }
  return frames;
}

template <typename L>
uint32_t type_b(uint8_t* s, uint32_t frames) {
  for (uint32_t i = 0; i < frames; ++i, s += 2 * L::bytes) {
    const int64_t l = level();
    const int64_t left = L::load(s), right = L::load(s + L::bytes);
    const int64_t c = ((left + right) * l) / 14;
    L::store(s, left - c);
    L::store(s + L::bytes, right - c);
  }
  return frames;
}

constexpr float kSeventh = 1.0f / 7.0f;

uint32_t type_a_float(uint8_t* s, uint32_t frames) {
  for (uint32_t i = 0; i < frames; ++i, s += 8) {
    const float l = float(level());
    const float left = pcm::load_f32(s), right = pcm::load_f32(s + 4);
    pcm::store_f32(s, pcm::clamp(left - l * right * kSeventh, -1.0f, 1.0f));
    pcm::store_f32(s + 4, pcm::clamp(right - l * left * kSeventh, -1.0f, 1.0f));
  }
  return frames;
}

uint32_t type_b_float(uint8_t* s, uint32_t frames) {
  for (uint32_t i = 0; i < frames; ++i, s += 8) {
    const float l = float(level());
    const float left = pcm::load_f32(s), right = pcm::load_f32(s + 4);
    const float c = (left + right) * 0.5f * l * kSeventh;
    pcm::store_f32(s, pcm::clamp(left - c, -1.0f, 1.0f));
    pcm::store_f32(s + 4, pcm::clamp(right - c, -1.0f, 1.0f));
  }
  return frames;
}

BlockRoutine choose(SampleKind kind) { return routine_for(g_settings.method.load(), kind); }

EffectModule g_module = {VX_ID('c', 'a', 'n', 'c'), &message, "DSP Vocal Cancel",
                         {"ヴォーカル キャンセル", "Vocal Cancel"}, &process, &reset, nullptr, nullptr};

}  // namespace

EffectFrame& frame() { return g_frame; }
Settings& settings() { return g_settings; }

BlockRoutine routine_for(int32_t method, SampleKind kind) {
  if (method == kTypeA) {
    switch (kind) {
      case SampleKind::kU8: return &type_a<U8>;
      case SampleKind::kS16: return &type_a<S16>;
      case SampleKind::kS24: return &type_a<S24>;
      case SampleKind::kS32: return &type_a<S32>;
      case SampleKind::kF32: return &type_a_float;
      default: return nullptr;
    }
  }
  if (method == kTypeB) {
    switch (kind) {
      case SampleKind::kU8: return &type_b<U8>;
      case SampleKind::kS16: return &type_b<S16>;
      case SampleKind::kS24: return &type_b<S24>;
      case SampleKind::kS32: return &type_b<S32>;
      case SampleKind::kF32: return &type_b_float;
      default: return nullptr;
    }
  }
  return nullptr;
}

int32_t message(uintptr_t, uint32_t msg, uintptr_t a2, uintptr_t a3) { return frame_message(g_frame, g_module, msg, a2, a3); }

int32_t process(void* pcm, uint32_t* frames, int32_t, const AudioFormat* format) {
  return frame_process(g_frame, static_cast<uint8_t*>(pcm), frames, format, &choose);
}

void reset() { g_frame.format_state.store(kFormatUnexamined); }

void panel_created(vx_hwnd window) {
  g_frame.panel.store(window);
  g_frame.routine.store(pass_through);  // a running stream passes until a method is chosen
  g_settings.method.store(kDisable);
  g_settings.panel_level.store(kMaxLevel);
  g_settings.processing_level.store(kMaxLevel);
}

void panel_destroyed() { g_frame.panel.store(nullptr); }

void set_pane(vx_wndproc proc, void (*refresh_texts)()) {
  g_module.pane_proc = proc;
  g_module.refresh_texts = refresh_texts;
}

void method_selected(int32_t item) {
  g_settings.method.store(item);
  g_frame.format_state.store(kFormatUnexamined);
}

int32_t level_scrolled(int32_t code, int32_t thumb, bool* set_position) {
  int32_t lv = g_settings.panel_level.load();
  bool set = true;
  switch (code) {
    case kLineLeft: lv -= 1; break;
    case kLineRight: lv += 1; break;
    case kPageLeft: lv -= 2; break;
    case kPageRight: lv += 2; break;
    case kThumbPosition: lv = thumb; break;
    case kThumbTrack: lv = thumb, set = false; break;
    default: set = false; break;
  }
  lv = pcm::clamp(lv, 0, kMaxLevel);
  g_settings.panel_level.store(lv);
  g_settings.processing_level.store(lv);  // after every scroll message, whatever its code
  if (set_position) *set_position = set;
  return lv;
}

void level_text(char* out, size_t cap) { std::snprintf(out, cap, "Lv %d ", int(g_settings.processing_level.load())); }

const char* title_text(int32_t language) { return kTitle[language != 0]; }
const char* group_text(int32_t language) { return kGroup[language != 0]; }
const char* method_text(int32_t language, int32_t method) {
  return (method >= 0 && method < 3) ? kMethods[method][language != 0] : "";
}

int32_t setup(const char* text) {
  static const HookKey keys[] = {{"method", 0, 2}, {"level", 0, kMaxLevel}};
  HookItem items[16];
  const int32_t n = parse_hook_settings(text, keys, 2, items, 16);
  if (n < 0) return 0;
  panel_created(g_frame.panel.load());
  for (int32_t i = 0; i < n; ++i) {
    if (items[i].key == 0)
      method_selected(items[i].value);
    else
      level_scrolled(kThumbPosition, items[i].value, nullptr);
  }
  return 1;
}

}  // namespace vxfx::canc
