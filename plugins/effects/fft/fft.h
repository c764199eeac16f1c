// Complex in-place FFT over interleaved single-precision pairs (re, im).
//
// N is a power of two from 4 up.  Decimation in time: the bit-reversal
// permutation fused with a first radix-4 pass (log2(N) even) or radix-8 pass
// (log2(N) odd), then radix-8 and radix-4 passes, so no size pays for a
// radix-2 pass.
// The forward plan computes X[k] = sum x[j] e^(-2 pi i j k / N) unscaled; the
// inverse plan computes the e^(+...) sum followed by a multiplication of all
// 2N floats by 1/N.  A plan is built once per size and direction and then used
// any number of times; executing never allocates.
#pragma once
#include <cstdint>

namespace vxfx {

struct FftPlan {
  int32_t* swaps = nullptr;   // bit-reversal work area: index pairs (i, j), i < j,
                              // then rev(g) for the start g of each group of the first pass
  float* table = nullptr;     // twiddles of every pass after the first, in execution order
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
// AVX2 and FMA, else by the SSE2 one (chosen once, on the first call).  Up to
// 4096 points the first pass reads the input in bit-reversed order into a
// 32 KB buffer on the caller's stack and the last pass writes back, so a plan
// may be used by several threads at once.
void fft_execute(const FftPlan& plan, float* data);
// The same transform one complex value at a time (no multi-value vectors);
// kept so that every code path can be tested against the others.
void fft_execute_scalar(const FftPlan& plan, float* data);
// Each vector path on its own, for the tests; the AVX2 one only when
// fft_has_avx2().
void fft_execute_sse2(const FftPlan& plan, float* data);
void fft_execute_avx2(const FftPlan& plan, float* data);
bool fft_has_avx2();

}  // namespace vxfx
