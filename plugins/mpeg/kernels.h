// The decoder's vector kernels: the synthesis filter bank (DCT-32 and windowing), the
// sample converters, the IMDCTs and the antialias butterflies.  One source (kernels_impl.inc) is built twice on x86-64, for the baseline
// (SSE2) and for AVX2; the variant is chosen once, by what the processor offers.
// Every variant performs the same IEEE single-precision operations in the same order
// as the scalar definition (no fused multiply-add), so the output is bit for bit the
// same whichever runs.
#pragma once
#include <cstddef>
#include <cstdint>

namespace vx::mpeg {

// Floats in one channel's synthesis ring: 64 slots of 64 (each DCT output in the two
// orders the windowing reads).  The slot written next sits at the ring position
// (a multiple of 64, at most kSynthRingFloats - 1024), the 15 before it above it in
// order, never wrapped, so that the windowing reads them at constant offsets; when
// the slots of a call's batch (up to 8) no longer fit below, those 15 move to the
// ring's end first.  (The larger the ring, the rarer the moves.)
constexpr int kSynthRingFloats = 4096;

struct Kernels {
  const char* name;  // "sse2" (the baseline) or "avx2"
  // Synthesis of `slots` time slots of one channel: the 32 subband samples of slot s,
  // subband i, at in[32 s + i] go through the 32-point DCT
  // (dct_factor: the 31 factors for n = 16, 8, 4, 2, 1) into the ring at *pos, which
  // then moves back by 64; output j of the slot is the sum from 0 over the 16 history
  // slots m = 0..15 (in that order, m = 0 the newest at position p) of
  // v_m[j] * window[m][j], v_m = ring + p + 64 m + (m odd ? 32 : 0), stored at
  // pcm[32 s + j].  The 960 floats above the position zero: a silent history.
  void (*synthesize)(float* ring, int* pos, const float* in, int slots, const float (*window)[32],
                     const float* dct_factor, float* pcm);
  // The same synthesis for the 18 time slots of a Layer III granule stored subband by
  // subband: slot s of subband i at in[18 i + s] (the hybrid transform's order).  `in`
  // must be readable 8 floats past its 576.
  void (*synthesize_granule)(float* ring, int* pos, const float* in, const float (*window)[32],
                             const float* dct_factor, float* pcm);
  // Filter-bank output (16-bit full scale) to the host's PCM: n samples of `left`, and of
  // `right` when it is not null, stored interleaved (L R L R ...) from out.
  //  int16: truncation toward zero after limiting to -32768..32767 (NaN gives 0).
  //  int24: x * 256, then as int16 with the 24-bit limits; 3 bytes, least significant first.
  //  float32: x * 3.0518509e-5 limited to -1..1 (NaN gives -1).
  void (*convert[3])(const float* left, const float* right, int n, uint8_t* out);  // int16, int24, float32
  // 36-point IMDCTs of `count` consecutive subbands s = 0..count-1 (18 lines each, at
  // lines + 18 s; the last granule's overlap at prev + 18 s; window win[s], 36 values),
  // windowed and overlapped: with y[9 + r] = sum over k = 0..17 (in order) of
  // lines[18 s + k] * cos36[k][r] (r < 18), y[i] = -y[17 - i] for i < 9 and
  // y[i] = y[53 - i] for i > 26, stores out[18 s + i] = prev[18 s + i] + y[i] * win[s][i]
  // and lines[18 s + i] = y[18 + i] * win[s][18 + i], i < 18.  The run starts at subband
  // `first` of the granule: in odd subbands (first + s odd) the odd out[18 s + i] are
  // stored negated (the filter bank's frequency inversion).
  void (*imdct36)(float* lines, const float* prev, const float* const* win, int first, int count, float* out,
                  const float (*cos36)[24]);
  // Three 12-point IMDCTs per subband for `count` consecutive subbands (as imdct36), of
  // the interleaved windows (line f of window w at 18 s + 3 f + w), windowed (win: 12
  // values) and overlapped at offsets 6, 12 and 18 of 36: with
  // y_w[3 + r] = sum over k = 0..5 (in order) of lines[18 s + 3 k + w] * cos12[k][r],
  // y_w[i] = -y_w[5 - i] (i < 3), y_w[i] = y_w[17 - i] (i > 8), z = 0 and
  // z[6 + 6 w + i] += y_w[i] * win[i] for w = 0, 1, 2 in turn, stores
  // out[18 s + i] = prev[18 s + i] + z[i] and lines[18 s + i] = z[18 + i], i < 18, with
  // the frequency inversion of imdct36.
  void (*imdct12x3)(float* lines, const float* prev, const float* win, int first, int count, float* out,
                    const float (*cos12)[8]);
  // Antialias butterflies at the subband boundaries b = 1..boundaries: for i = 0..7,
  // a = x[18 b - 1 - i], c = x[18 b + i] become a cs[i] - c ca[i] and c cs[i] + a ca[i].
  void (*antialias)(float* x, int boundaries, const float* cs, const float* ca);
};

// The variant for this processor, chosen at the first call.
const Kernels& kernels();
// The variants, for tests: index 0 the baseline, 1 AVX2; null when the processor
// cannot run it (or for any other index).
const Kernels* kernels_variant(int index);

enum { kConvertInt16 = 0, kConvertInt24 = 1, kConvertFloat32 = 2 };

}  // namespace vx::mpeg
