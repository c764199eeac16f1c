#include "plugins/mpeg/synth.h"

#include <cstring>

#include "plugins/mpeg/synth_tables.h"

namespace vx::mpeg {

// Only the history the windowing reads before writing over it: the 15 slots above
// the position.
void synth_reset(Synth* s) {
  for (int ch = 0; ch < 2; ++ch) {
    s->pos[ch] = kSynthRingFloats - 1024;
    std::memset(s->ring[ch] + kSynthRingFloats - 960, 0, sizeof(float) * 960);
  }
}

void synth_select_converter(Synth* s, int width) {
  s->converter = width == 24 ? kConvertInt24 : width == 32 ? kConvertFloat32 : kConvertInt16;
  s->bytes_per_sample = width == 24 ? 3 : width == 32 ? 4 : 2;
}

void synth_slot(Synth* s, int ch, const float* subbands, float* pcm) {
  const SynthTables& t = kSynthTables;
  s->kernels->synthesize(s->ring[ch], &s->pos[ch], subbands, 1, t.window, t.dct_factor, pcm);
}

void synth_layer12(Synth* s, const float* samples, int slots, int channels, uint8_t* out) {
  const SynthTables& t = kSynthTables;
  // Each channel's subband samples slot after slot, as the Layer III path reads them:
  // even entries to the left channel, odd ones to the right, four pairs per step.
  typedef float v4f __attribute__((vector_size(16), aligned(4), may_alias));
  float split[2][36 * 32];
  const int n = 32 * slots;  // at most 36 slots
  for (int i = 0; i < n; i += 4) {
    const v4f a = *reinterpret_cast<const v4f*>(samples + 2 * i), b = *reinterpret_cast<const v4f*>(samples + 2 * i + 4);
    *reinterpret_cast<v4f*>(split[0] + i) = __builtin_shufflevector(a, b, 0, 2, 4, 6);
    *reinterpret_cast<v4f*>(split[1] + i) = __builtin_shufflevector(a, b, 1, 3, 5, 7);
  }
  for (int ch = 0; ch < channels; ++ch)
    s->kernels->synthesize(s->ring[ch], &s->pos[ch], split[ch], slots, t.window, t.dct_factor, s->pcm[ch]);
  s->kernels->convert[s->converter](s->pcm[0], channels == 2 ? s->pcm[1] : nullptr, 32 * slots, out);
}

void synth_granule(Synth* s, const float* hybrid, int ch, int channels, uint8_t* out) {
  const SynthTables& t = kSynthTables;
  s->kernels->synthesize_granule(s->ring[ch], &s->pos[ch], hybrid, t.window, t.dct_factor, s->pcm[ch]);
  if (ch == channels - 1)
    s->kernels->convert[s->converter](s->pcm[0], channels == 2 ? s->pcm[1] : nullptr, 576, out);
}

}  // namespace vx::mpeg
