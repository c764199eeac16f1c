// The split step, for M = N/2 and W = e^(-2 pi i / N).  With Z the M-point
// transform of z[m] = x[2m] + i x[2m+1], the even and odd samples' spectra are
//   E[k] = (Z[k] + conj(Z[M-k])) / 2      O[k] = (Z[k] - conj(Z[M-k])) / 2i
// and X[k] = E[k] + W^k O[k], X[M-k] = conj(E[k] - W^k O[k]).  The inverse runs
// it backwards: E[k] = (X[k] + conj(X[M-k])) / 2, O[k] = (X[k] - conj(X[M-k])) / 2 * W^-k,
// Z[k] = E[k] + i O[k], Z[M-k] = conj(E[k]) + i conj(O[k]), and the M-point
// inverse with its 1/M yields the samples (the 1/2 of E and O make up 1/N).
// Each step handles the pair k, M-k, so the pass runs over k = 1 .. M/2.
#include "plugins/effects/fft/real_fft.h"

#include <cmath>
#include <new>

namespace vxfx {
namespace {

void split_forward(const RealFftPlan& p, float* d) {
  const int32_t m = p.points / 2;
  const float r0 = d[0], i0 = d[1];
  d[0] = r0 + i0;  // X[0]
  d[1] = r0 - i0;  // X[N/2]
  for (int32_t k = 1; k <= m / 2; ++k) {
    float* a = d + 2 * k;
    float* b = d + 2 * (m - k);
    const float c = p.split[2 * k], s = p.split[2 * k + 1];  // W^k = c - i s
    const float er = 0.5f * (a[0] + b[0]), ei = 0.5f * (a[1] - b[1]);
    // O = (Z[k] - conj(Z[M-k])) / 2i
    const float dr = 0.5f * (a[0] - b[0]), di = 0.5f * (a[1] + b[1]);
    const float or_ = di, oi = -dr;
    // t = W^k O
    const float tr = c * or_ + s * oi, ti = c * oi - s * or_;
    a[0] = er + tr;
    a[1] = ei + ti;
    b[0] = er - tr;
    b[1] = -(ei - ti);
  }
}

void split_inverse(const RealFftPlan& p, float* d) {
  const int32_t m = p.points / 2;
  const float x0 = d[0], xm = d[1];
  d[0] = 0.5f * (x0 + xm);  // E[0]
  d[1] = 0.5f * (x0 - xm);  // O[0]; Z[0] = E[0] + i O[0]
  for (int32_t k = 1; k <= m / 2; ++k) {
    float* a = d + 2 * k;
    float* b = d + 2 * (m - k);
    const float c = p.split[2 * k], s = p.split[2 * k + 1];  // W^-k = c + i s
    const float er = 0.5f * (a[0] + b[0]), ei = 0.5f * (a[1] - b[1]);
    const float dr = 0.5f * (a[0] - b[0]), di = 0.5f * (a[1] + b[1]);
    // O = D W^-k
    const float or_ = dr * c - di * s, oi = dr * s + di * c;
    // Z[k] = E + i O,  Z[M-k] = conj(E) + i conj(O)
    a[0] = er - oi;
    a[1] = ei + or_;
    b[0] = er + oi;
    b[1] = or_ - ei;
  }
}

template <bool Vector>
void execute(const RealFftPlan& p, float* data) {
  if (p.forward) {
    Vector ? fft_execute(p.half, data) : fft_execute_scalar(p.half, data);
    split_forward(p, data);
  } else {
    split_inverse(p, data);
    Vector ? fft_execute(p.half, data) : fft_execute_scalar(p.half, data);
  }
}

}  // namespace

bool rfft_plan_build(RealFftPlan& plan, int32_t n, bool forward) {
  if (n < 8 || (n & (n - 1)) != 0) return false;
  if (n > plan.capacity) {
    delete[] plan.split;
    plan.split = new (std::nothrow) float[n / 2 + 2];
    if (!plan.split) {
      rfft_plan_free(plan);
      return false;
    }
    plan.capacity = n;
  }
  if (!fft_plan_build(plan.half, n / 2, forward)) {
    rfft_plan_free(plan);
    return false;
  }
  plan.points = n;
  plan.forward = forward ? 1 : 0;
  for (int32_t k = 0; k <= n / 4; ++k) {
    const double a = 2.0 * M_PI * double(k) / double(n);
    plan.split[2 * k] = float(std::cos(a));
    plan.split[2 * k + 1] = float(std::sin(a));
  }
  return true;
}

void rfft_plan_free(RealFftPlan& plan) {
  fft_plan_free(plan.half);
  delete[] plan.split;
  plan = RealFftPlan{};
}

void rfft_execute(const RealFftPlan& plan, float* data) { execute<true>(plan, data); }
void rfft_execute_scalar(const RealFftPlan& plan, float* data) { execute<false>(plan, data); }

}  // namespace vxfx
