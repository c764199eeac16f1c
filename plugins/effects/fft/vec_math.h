// Four- and eight-lane single-precision sqrt, atan2 and sincos for the per-bin loops.
//
// The polynomials are the Cephes single-precision ones (atanf on [0, tan(pi/8)],
// sinf/cosf on [-pi/4, pi/4]).  Against double precision over 2 million
// random arguments: atan2 within 3.7 x 2^-24 relative, sin and cos within
// 1.6 x 2^-24 absolute.  sincos expects |x| <= 2 pi (the callers keep
// their phases wrapped); larger arguments lose accuracy with the reduction.
//
// Everything is a template over the vector type, v4 (SSE2) or v8; the v8
// forms are only for functions built for AVX2, into which they are inlined.
#pragma once
#include <immintrin.h>

#include <cstdint>
#include <cstring>

namespace vxfx::vec {

typedef float v4 __attribute__((vector_size(16)));
typedef int32_t v4i __attribute__((vector_size(16)));
typedef float v8 __attribute__((vector_size(32)));
typedef int32_t v8i __attribute__((vector_size(32)));

template <class V> struct Lanes;
template <> struct Lanes<v4> {
  using Int = v4i;
  static constexpr int count = 4;
};
template <> struct Lanes<v8> {
  using Int = v8i;
  static constexpr int count = 8;
};
template <class V> using IntOf = typename Lanes<V>::Int;

#define VX_VEC_INLINE __attribute__((always_inline)) inline

template <class V = v4>
VX_VEC_INLINE V load(const float* p) {
  V v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
template <class V>
VX_VEC_INLINE void store(float* p, V v) { std::memcpy(p, &v, sizeof v); }
template <class V = v4>
VX_VEC_INLINE V splat(float f) {
  return V{} + f;
}
// 0, 1, 2, ... in the lanes.
template <class V>
VX_VEC_INLINE V lane_index() {
  V v;
  for (int i = 0; i < Lanes<V>::count; ++i) v[i] = float(i);
  return v;
}
VX_VEC_INLINE v4 sqrt(v4 x) { return (v4)_mm_sqrt_ps((__m128)x); }
// By halves, so it inlines into any target (a 256-bit square root takes as
// long as two 128-bit ones).
VX_VEC_INLINE v8 sqrt(v8 x) {
  const v4 lo = sqrt(v4(__builtin_shufflevector(x, x, 0, 1, 2, 3))), hi = sqrt(v4(__builtin_shufflevector(x, x, 4, 5, 6, 7)));
  return __builtin_shufflevector(lo, hi, 0, 1, 2, 3, 4, 5, 6, 7);
}
template <class V>
VX_VEC_INLINE V abs(V x) { return (V)((IntOf<V>)x & 0x7fffffff); }
template <class V>
VX_VEC_INLINE IntOf<V> signbit(V x) { return (IntOf<V>)x < 0; }  // all ones where the sign bit is set
template <class V>
VX_VEC_INLINE V select(IntOf<V> m, V a, V b) { return (V)((m & (IntOf<V>)a) | (~m & (IntOf<V>)b)); }
template <class V>
VX_VEC_INLINE V flip_sign(V x, IntOf<V> m) { return (V)((IntOf<V>)x ^ (m & int32_t(0x80000000u))); }
// Round to the nearest integer (halves away from zero), as floats.
template <class V>
VX_VEC_INLINE V round(V x) {
  const V h = select(signbit(x), splat<V>(-0.5f), splat<V>(0.5f));
  return __builtin_convertvector(__builtin_convertvector(x + h, IntOf<V>), V);
}

// atan2(y, x) in -pi .. pi with the signs of libm's (the sign of y, and pi for x
// negative or -0); 0 for (0, 0).
template <class V>
VX_VEC_INLINE V atan2(V y, V x) {
  const V ax = abs(x), ay = abs(y);
  const IntOf<V> steep = ay > ax;
  const V num = select(steep, ax, ay), den = select(steep, ay, ax);
  V t = num / select(den == 0.0f, splat<V>(1.0f), den);  // 0 .. 1
  const IntOf<V> upper = t > 0.4142135623730950f;          // tan(pi/8)
  t = select(upper, (t - 1.0f) / (t + 1.0f), t);
  const V z = t * t;
  V a = (((8.05374449538e-2f * z - 1.38776856032e-1f) * z + 1.99777106478e-1f) * z - 3.33329491539e-1f) * z * t + t;
  a = a + select(upper, splat<V>(0.785398163397448f), splat<V>(0.0f));
  a = select(steep, 1.57079632679490f - a, a);
  a = select(signbit(x), 3.14159265358979f - a, a);
  return flip_sign(a, signbit(y));
}

// sin and cos of x, |x| <= 2 pi.
template <class V>
VX_VEC_INLINE void sincos(V x, V& s_out, V& c_out) {
  const V j = round(x * 0.636619772367581f);  // 2 / pi
  // x - j pi/2 in three parts (Cephes DP1..DP3 doubled), exact for |j| < 2^8.
  V r = ((x - j * 1.5703125f) - j * 4.837512969970703125e-4f) - j * 7.54978995489188216e-8f;
  const V z = r * r;
  const V s = r + r * z * ((-1.9515295891e-4f * z + 8.3321608736e-3f) * z - 1.6666654611e-1f);
  const V c = 1.0f - 0.5f * z + z * z * ((2.443315711809948e-5f * z - 1.388731625493765e-3f) * z + 4.166664568298827e-2f);
  const IntOf<V> q = __builtin_convertvector(j, IntOf<V>) & 3;
  const IntOf<V> odd = (q & 1) != 0;
  s_out = flip_sign(select(odd, c, s), (q & 2) != 0);        // q: s, c, -s, -c
  c_out = flip_sign(select(odd, s, c), ((q + 1) & 2) != 0);  // q: c, -s, -c, s
}

}  // namespace vxfx::vec
