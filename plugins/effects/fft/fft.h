// Complex in-place FFT over interleaved single-precision pairs (re, im).
//
// N is a power of two from 4 up.  Radix-4 butterflies after a bit-reversal
// permutation, with one radix-2 stage at the end when log2(N) is odd.  The
// forward plan computes X[k] = sum x[j] e^(-2 pi i j k / N) unscaled; the
// inverse plan computes the e^(+...) sum followed by a multiplication of all
// 2N floats by 1/N.  A plan is built once per size and direction and then used
// any number of times; executing never allocates.
#pragma once
#include <cstdint>

namespace vxfx {

struct FftPlan {
  int32_t* swaps = nullptr;   // bit-reversal work area: index pairs (i, j), i < j,
                              // then rev(4m) for each group of four (m < N/4)
  float* table = nullptr;     // twiddles of every stage, in execution order
  int32_t points = 0;         // N complex points
  int32_t forward = 0;        // nonzero: e^(-...) unscaled; zero: e^(+...) and 1/N
  int32_t swap_count = 0;     // pairs in `swaps`
  int32_t capacity = 0;       // largest N the storage was sized for
};

// Builds (or rebuilds, reusing the storage when it is large enough) a plan.
// Returns false when n is not a power of two >= 4 or storage cannot be had.
bool fft_plan_build(FftPlan& plan, int32_t n, bool forward);
void fft_plan_free(FftPlan& plan);

// Transforms data[0 .. 2N-1] in place, by the AVX2 path when the CPU has
// AVX2 and FMA, else by the SSE2 one.  Up to 4096 points the permutation is
// fused with the first pass through a 32 KB buffer on the caller's stack, so a
// plan may be used by several threads at once.
void fft_execute(const FftPlan& plan, float* data);
// The same transform with plain scalar butterflies only (no vector paths);
// kept so that both code paths can be tested against each other.
void fft_execute_scalar(const FftPlan& plan, float* data);
// Each vector path on its own, for the tests; the AVX2 one only when
// fft_has_avx2().
void fft_execute_sse2(const FftPlan& plan, float* data);
void fft_execute_avx2(const FftPlan& plan, float* data);
bool fft_has_avx2();

}  // namespace vxfx
