// The decoder's vector kernels: synthesis windowing, the sample converters and the
// IMDCTs.  One source (kernels_impl.inc) is built twice on x86-64, for the baseline
// (SSE2) and for AVX2; the variant is chosen once, by what the processor offers.
// Every variant performs the same IEEE single-precision operations in the same order
// as the scalar definition (no fused multiply-add), so the output is bit for bit the
// same whichever runs.
#pragma once
#include <cstddef>
#include <cstdint>

namespace vx::mpeg {

struct Kernels {
  const char* name;  // "sse2" (the baseline) or "avx2"
  // out[j] = sum over the 16 history slots m = 0..15 (in that order) of
  // v_m[j] * window[m][j], v_m = ring + ((p + 64 m) & 1023) + (m odd ? 32 : 0).
  void (*window)(const float* ring, int p, const float (*window)[32], float* out);
  // Filter-bank output (16-bit full scale) to the host's PCM: n samples of `left`, and of
  // `right` when it is not null, stored interleaved (L R L R ...) from out.
  //  int16: truncation toward zero after limiting to -32768..32767 (NaN gives 0).
  //  int24: x * 256, then as int16 with the 24-bit limits; 3 bytes, least significant first.
  //  float32: x * 3.0518509e-5 limited to -1..1 (NaN gives -1).
  void (*convert[3])(const float* left, const float* right, int n, uint8_t* out);  // int16, int24, float32
  // 36-point IMDCT of 18 lines (see layer3_hybrid.cpp): y = outputs 9..26 of the
  // transform, y[r] = sum over k = 0..17 (in order) of lines[k] * cos36[k][r].
  void (*imdct36_core)(const float* lines, const float (*cos36)[24], float* y24);
  // Three 6-output cores of the 12-point IMDCT: y[w][r] = sum over k = 0..5 (in order)
  // of lines[3 k + w] * cos12[r][k].
  void (*imdct12_core)(const float* lines, const float (*cos12)[6], float (*y)[8]);
};

// The variant for this processor, chosen at the first call.
const Kernels& kernels();
// The variants, for tests: index 0 the baseline, 1 AVX2; null when the processor
// cannot run it (or for any other index).
const Kernels* kernels_variant(int index);

enum { kConvertInt16 = 0, kConvertInt24 = 1, kConvertFloat32 = 2 };

}  // namespace vx::mpeg
