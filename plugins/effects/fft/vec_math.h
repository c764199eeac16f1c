// Four-lane single-precision sqrt, atan2 and sincos for the per-bin loops.
//
// The polynomials are the Cephes single-precision ones (atanf on [0, tan(pi/8)],
// sinf/cosf on [-pi/4, pi/4]); each is within about two ulps of the libm result
// over the ranges used here.  sincos expects |x| <= 2 pi (the callers keep
// their phases wrapped); larger arguments lose accuracy with the reduction.
#pragma once
#include <immintrin.h>

#include <cstdint>
#include <cstring>

namespace vxfx::vec {

typedef float v4 __attribute__((vector_size(16)));
typedef int32_t v4i __attribute__((vector_size(16)));

inline v4 load(const float* p) {
  v4 v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
inline void store(float* p, v4 v) { std::memcpy(p, &v, sizeof v); }
inline v4 splat(float f) { return v4{f, f, f, f}; }
inline v4 sqrt(v4 x) { return (v4)_mm_sqrt_ps((__m128)x); }
inline v4 abs(v4 x) { return (v4)((v4i)x & 0x7fffffff); }
inline v4i signbit(v4 x) { return (v4i)x < 0; }  // all ones where the sign bit is set
inline v4 select(v4i m, v4 a, v4 b) { return (v4)((m & (v4i)a) | (~m & (v4i)b)); }
inline v4 flip_sign(v4 x, v4i m) { return (v4)((v4i)x ^ (m & int32_t(0x80000000u))); }
// Round to the nearest integer (halves away from zero), as floats.
inline v4 round(v4 x) {
  const v4 h = select(signbit(x), splat(-0.5f), splat(0.5f));
  return __builtin_convertvector(__builtin_convertvector(x + h, v4i), v4);
}

// atan2(y, x) in -pi .. pi with the signs of libm's (the sign of y, and pi for x
// negative or -0); 0 for (0, 0).
inline v4 atan2(v4 y, v4 x) {
  const v4 ax = abs(x), ay = abs(y);
  const v4i steep = ay > ax;
  const v4 num = select(steep, ax, ay), den = select(steep, ay, ax);
  v4 t = num / select(den == 0.0f, splat(1.0f), den);  // 0 .. 1
  const v4i upper = t > 0.4142135623730950f;               // tan(pi/8)
  t = select(upper, (t - 1.0f) / (t + 1.0f), t);
  const v4 z = t * t;
  v4 a = (((8.05374449538e-2f * z - 1.38776856032e-1f) * z + 1.99777106478e-1f) * z - 3.33329491539e-1f) * z * t + t;
  a = a + select(upper, splat(0.785398163397448f), splat(0.0f));
  a = select(steep, 1.57079632679490f - a, a);
  a = select(signbit(x), 3.14159265358979f - a, a);
  return flip_sign(a, signbit(y));
}

// sin and cos of x, |x| <= 2 pi.
inline void sincos(v4 x, v4& s_out, v4& c_out) {
  const v4 j = round(x * 0.636619772367581f);  // 2 / pi
  // x - j pi/2 in three parts (Cephes DP1..DP3 doubled), exact for |j| < 2^8.
  v4 r = ((x - j * 1.5703125f) - j * 4.837512969970703125e-4f) - j * 7.54978995489188216e-8f;
  const v4 z = r * r;
  const v4 s = r + r * z * ((-1.9515295891e-4f * z + 8.3321608736e-3f) * z - 1.6666654611e-1f);
  const v4 c = 1.0f - 0.5f * z + z * z * ((2.443315711809948e-5f * z - 1.388731625493765e-3f) * z + 4.166664568298827e-2f);
  const v4i q = __builtin_convertvector(j, v4i) & 3;
  const v4i odd = (q & 1) != 0;
  s_out = flip_sign(select(odd, c, s), (q & 2) != 0);             // q: s, c, -s, -c
  c_out = flip_sign(select(odd, s, c), ((q + 1) & 2) != 0);       // q: c, -s, -c, s
}

}  // namespace vxfx::vec
