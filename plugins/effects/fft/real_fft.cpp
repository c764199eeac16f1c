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

#include "plugins/effects/fft/vec_math.h"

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

// The same split steps L = 2 (SSE2) or 4 (AVX2) values of k at a time: lanes
// (k .. k+L-1) against (M-k .. M-k-L+1), for k = 1, 1+L, .. M/2-L+1.  At
// k+L-1 = M/2 both sides hold the same bin; the second store wins, as in the
// scalar loop.
using vec::v4;
using vec::v8;
VX_VEC_INLINE v4 rev_pairs(v4 a) { return __builtin_shufflevector(a, a, 2, 3, 0, 1); }
VX_VEC_INLINE v8 rev_pairs(v8 a) { return __builtin_shufflevector(a, a, 6, 7, 4, 5, 2, 3, 0, 1); }
VX_VEC_INLINE v4 swap_ri(v4 a) { return __builtin_shufflevector(a, a, 1, 0, 3, 2); }
VX_VEC_INLINE v8 swap_ri(v8 a) { return __builtin_shufflevector(a, a, 1, 0, 3, 2, 5, 4, 7, 6); }
VX_VEC_INLINE v4 dup_even(v4 a) { return __builtin_shufflevector(a, a, 0, 0, 2, 2); }
VX_VEC_INLINE v8 dup_even(v8 a) { return __builtin_shufflevector(a, a, 0, 0, 2, 2, 4, 4, 6, 6); }
VX_VEC_INLINE v4 dup_odd(v4 a) { return __builtin_shufflevector(a, a, 1, 1, 3, 3); }
VX_VEC_INLINE v8 dup_odd(v8 a) { return __builtin_shufflevector(a, a, 1, 1, 3, 3, 5, 5, 7, 7); }
// (1, -1, 1, -1, ..): conjugates interleaved pairs.
template <class V>
VX_VEC_INLINE V conj_sign() {
  V v;
  for (int i = 0; i < int(sizeof(V) / sizeof(float)); ++i) v[i] = i % 2 ? -1.0f : 1.0f;
  return v;
}

template <class V>
VX_VEC_INLINE void split_forward_vector(const RealFftPlan& p, float* d) {
  constexpr int32_t L = sizeof(V) / sizeof(float) / 2;
  const V kConj = conj_sign<V>();
  const int32_t m = p.points / 2;
  const float r0 = d[0], i0 = d[1];
  d[0] = r0 + i0;
  d[1] = r0 - i0;
  for (int32_t k = 1; k < m / 2; k += L) {
    float* pa = d + 2 * k;
    float* pb = d + 2 * (m - k - L + 1);
    const V a = vec::load<V>(pa), b = rev_pairs(vec::load<V>(pb));
    const V w = vec::load<V>(p.split + 2 * k);
    const V c = dup_even(w), s = dup_odd(w);
    const V e = 0.5f * (a + b * kConj), dd = 0.5f * (a - b * kConj);
    const V o = swap_ri(dd) * kConj;                // D / i
    const V t = c * o + s * (swap_ri(o) * kConj);  // W^k O
    vec::store(pa, e + t);
    vec::store(pb, rev_pairs((e - t) * kConj));
  }
}

template <class V>
VX_VEC_INLINE void split_inverse_vector(const RealFftPlan& p, float* d) {
  constexpr int32_t L = sizeof(V) / sizeof(float) / 2;
  const V kConj = conj_sign<V>();
  const int32_t m = p.points / 2;
  const float x0 = d[0], xm = d[1];
  d[0] = 0.5f * (x0 + xm);
  d[1] = 0.5f * (x0 - xm);
  for (int32_t k = 1; k < m / 2; k += L) {
    float* pa = d + 2 * k;
    float* pb = d + 2 * (m - k - L + 1);
    const V a = vec::load<V>(pa), b = rev_pairs(vec::load<V>(pb));
    const V w = vec::load<V>(p.split + 2 * k);
    const V c = dup_even(w), s = dup_odd(w);
    const V e = 0.5f * (a + b * kConj), dd = 0.5f * (a - b * kConj);
    const V o = c * dd - s * (swap_ri(dd) * kConj);  // D W^-k
    const V so = swap_ri(o);
    vec::store(pa, e + so * -kConj);       // E + i O
    vec::store(pb, rev_pairs(e * kConj + so));  // conj(E) + i conj(O)
  }
}

enum Path { kScalar, kSse2, kAvx2 };

template <Path P>
VX_VEC_INLINE void execute(const RealFftPlan& p, float* data) {
  if (p.points < 8) return;  // a plan never built (or freed) transforms nothing
  // Four bins a step need M/2 to be a multiple of four (N >= 16).
  const bool wide = P == kAvx2 && p.points >= 16;
  if (p.forward) {
    P == kScalar ? fft_execute_scalar(p.half, data) : P == kSse2 ? fft_execute_sse2(p.half, data) : fft_execute_avx2(p.half, data);
    if (P == kScalar)
      split_forward(p, data);
    else if (wide)
      split_forward_vector<v8>(p, data);
    else
      split_forward_vector<v4>(p, data);
  } else {
    if (P == kScalar)
      split_inverse(p, data);
    else if (wide)
      split_inverse_vector<v8>(p, data);
    else
      split_inverse_vector<v4>(p, data);
    P == kScalar ? fft_execute_scalar(p.half, data) : P == kSse2 ? fft_execute_sse2(p.half, data) : fft_execute_avx2(p.half, data);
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

__attribute__((target("avx2,fma"), flatten)) void rfft_execute_avx2(const RealFftPlan& plan, float* data) {
  execute<kAvx2>(plan, data);
}
__attribute__((flatten)) void rfft_execute_sse2(const RealFftPlan& plan, float* data) { execute<kSse2>(plan, data); }
__attribute__((flatten)) void rfft_execute_scalar(const RealFftPlan& plan, float* data) { execute<kScalar>(plan, data); }

void rfft_execute(const RealFftPlan& plan, float* data) {
  // Chosen once, on the first call, by what the CPU offers.
  static void (*const path)(const RealFftPlan&, float*) = fft_has_avx2() ? &rfft_execute_avx2 : &rfft_execute_sse2;
  path(plan, data);
}

}  // namespace vxfx
