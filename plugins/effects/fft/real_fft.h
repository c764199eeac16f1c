// Real-input FFT of N real samples done as one complex FFT of N/2 points.
//
// The N reals are read as N/2 interleaved complex values z[m] = x[2m] + i x[2m+1];
// after the half-size transform one pass of "split" butterflies separates the
// spectra of the even and odd samples and joins them into X[0 .. N/2].  The
// spectrum is packed in the N floats the samples came in (the usual packing):
//   data[0] = X[0] (real), data[1] = X[N/2] (real), data[2k], data[2k+1] = X[k], 0 < k < N/2.
// Bins above N/2 are the complex conjugates X[N-k] = conj(X[k]).  The forward
// plan is unscaled; the inverse plan takes that packing and returns the N real
// samples of the inverse (e^(+...)) transform with its 1/N.  N is a power of two
// from 8 up; executing never allocates.
#pragma once
#include <cstdint>

#include "plugins/effects/fft/fft.h"

namespace vxfx {

struct RealFftPlan {
  FftPlan half;              // the N/2-point complex plan of the same direction
  float* split = nullptr;    // (cos, sin) of 2 pi k / N for k = 0 .. N/4
  int32_t points = 0;        // N real samples
  int32_t forward = 0;
  int32_t capacity = 0;      // largest N the split table was sized for
};

// Builds (or rebuilds, reusing the storage when it is large enough) a plan.
// Returns false when n is not a power of two >= 8 or storage cannot be had.
bool rfft_plan_build(RealFftPlan& plan, int32_t n, bool forward);
void rfft_plan_free(RealFftPlan& plan);

// Transforms data[0 .. N-1] in place: the AVX2 path (four bins a split step)
// when the CPU has AVX2 and FMA, else the SSE2 one (two), chosen once.
void rfft_execute(const RealFftPlan& plan, float* data);
// Each path on its own, with the complex transform of the same path, for the
// tests; the AVX2 one only when fft_has_avx2().
void rfft_execute_scalar(const RealFftPlan& plan, float* data);
void rfft_execute_sse2(const RealFftPlan& plan, float* data);
void rfft_execute_avx2(const RealFftPlan& plan, float* data);

}  // namespace vxfx
