// Radix-4 decimation-in-time FFT with a radix-2 last stage for odd log2(N).
//
// After the binary bit-reversal permutation, two radix-2 stages of quarter
// length h and 2h are merged into one radix-4 pass: for inputs x0..x3 at
// j, j+h, j+2h, j+3h of a group of 4h and W = e^(-+2 pi i / 4h)
//   a0 = x0 + W^2j x1   a1 = x0 - W^2j x1
//   a2 = W^j x2 + W^3j x3   a3 = W^j x2 - W^3j x3
//   y0 = a0 + a2   y2 = a0 - a2   y1 = a1 -+ i a3   y3 = a1 +- i a3
// (upper signs forward).  Three complex multiplications per butterfly.
//
// Twiddle table layout (per stage, per pair of j = 2p, 2p+1, and per power m):
//   [c_j, c_j, c_j+1, c_j+1, -s_j, s_j, -s_j+1, s_j+1]
// where c + i s = W^(m j).  That lets a vector of two interleaved complex
// values a be multiplied as a * (c, c, ..) + swap(a) * (-s, s, ..), and the
// scalar path reads the same entries.
#include "plugins/effects/fft/fft.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

namespace vxfx {
namespace {

typedef float v4 __attribute__((vector_size(16)));

inline v4 load4(const float* p) {
  v4 v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
inline void store4(float* p, v4 v) { std::memcpy(p, &v, sizeof v); }
inline v4 swap_pairs(v4 a) { return __builtin_shufflevector(a, a, 1, 0, 3, 2); }
// a * w for two complex values, w given as (c, c, c', c') and (-s, s, -s', s').
inline v4 cmul(v4 a, const float* w) { return a * load4(w) + swap_pairs(a) * load4(w + 4); }

bool is_pow2(int32_t n) { return n >= 4 && (n & (n - 1)) == 0; }

// True when log2(n) is odd, so the radix-4 passes cover only n/2.
bool has_radix2_tail(int32_t n) {
  int32_t covered = 1;
  while (covered * 4 <= n) covered *= 4;
  return covered < n;
}

// Floats of twiddle table a plan of n points needs.
int64_t table_floats(int32_t n) {
  int64_t total = 0;
  int32_t h = 4;
  for (; 4 * h <= n; h *= 4) total += int64_t(h / 2) * 24;
  if (has_radix2_tail(n)) total += int64_t(n / 4) * 8;  // h = n/2, one power per pair
  return total;
}

// Fills the entries for one power m of W = e^(sign 2 pi i / len), j = 0..h-1.
void fill_twiddles(float* out, int32_t h, int32_t len, int32_t m, int32_t pairs_stride, double sign) {
  for (int32_t j = 0; j < h; j += 2) {
    float* e = out + (j / 2) * pairs_stride;
    for (int32_t d = 0; d < 2; ++d) {
      const double a = 2.0 * M_PI * double(int64_t(m) * (j + d) % len) / double(len);
      const float c = float(std::cos(a));
      const float s = float(sign * std::sin(a));
      e[2 * d] = c;
      e[2 * d + 1] = c;
      e[4 + 2 * d] = -s;
      e[4 + 2 * d + 1] = s;
    }
  }
}

void permute(const FftPlan& p, float* d) {
  for (int32_t k = 0; k < p.swap_count; ++k) {
    const int32_t i = 2 * p.swaps[2 * k], j = 2 * p.swaps[2 * k + 1];
    const float r = d[i], m = d[i + 1];
    d[i] = d[j];
    d[i + 1] = d[j + 1];
    d[j] = r;
    d[j + 1] = m;
  }
}

// The first radix-4 pass (h = 1): every twiddle is 1.
void first_pass(float* d, int32_t n, bool forward) {
  const float sg = forward ? 1.0f : -1.0f;  // -i a3 forward, +i a3 inverse
  for (int32_t g = 0; g < n; g += 4) {
    float* x = d + 2 * g;
    const float a0r = x[0] + x[2], a0i = x[1] + x[3];
    const float a1r = x[0] - x[2], a1i = x[1] - x[3];
    const float a2r = x[4] + x[6], a2i = x[5] + x[7];
    const float a3r = x[4] - x[6], a3i = x[5] - x[7];
    // m = -+ i a3 = sg * (a3i, -a3r)
    const float mr = sg * a3i, mi = -sg * a3r;
    x[0] = a0r + a2r;
    x[1] = a0i + a2i;
    x[4] = a0r - a2r;
    x[5] = a0i - a2i;
    x[2] = a1r + mr;
    x[3] = a1i + mi;
    x[6] = a1r - mr;
    x[7] = a1i - mi;
  }
}

inline void cmul_scalar(float ar, float ai, const float* e, int32_t d, float& outr, float& outi) {
  const float c = e[2 * d], s = e[4 + 2 * d + 1];
  outr = ar * c - ai * s;
  outi = ar * s + ai * c;
}

void radix4_pass_scalar(float* d, int32_t n, int32_t h, const float* tw, bool forward) {
  const float sg = forward ? 1.0f : -1.0f;
  for (int32_t g = 0; g < n; g += 4 * h) {
    for (int32_t j = 0; j < h; ++j) {
      float* x0 = d + 2 * (g + j);
      float* x1 = x0 + 2 * h;
      float* x2 = x0 + 4 * h;
      float* x3 = x0 + 6 * h;
      const float* e = tw + (j / 2) * 24;
      const int32_t dj = j & 1;
      float t1r, t1i, t2r, t2i, t3r, t3i;
      cmul_scalar(x1[0], x1[1], e + 8, dj, t1r, t1i);   // W^2j
      cmul_scalar(x2[0], x2[1], e, dj, t2r, t2i);       // W^j
      cmul_scalar(x3[0], x3[1], e + 16, dj, t3r, t3i);  // W^3j
      const float a0r = x0[0] + t1r, a0i = x0[1] + t1i;
      const float a1r = x0[0] - t1r, a1i = x0[1] - t1i;
      const float a2r = t2r + t3r, a2i = t2i + t3i;
      const float a3r = t2r - t3r, a3i = t2i - t3i;
      const float mr = sg * a3i, mi = -sg * a3r;
      x0[0] = a0r + a2r;
      x0[1] = a0i + a2i;
      x2[0] = a0r - a2r;
      x2[1] = a0i - a2i;
      x1[0] = a1r + mr;
      x1[1] = a1i + mi;
      x3[0] = a1r - mr;
      x3[1] = a1i - mi;
    }
  }
}

void radix4_pass_vector(float* d, int32_t n, int32_t h, const float* tw, bool forward) {
  const v4 sg = forward ? v4{1.0f, -1.0f, 1.0f, -1.0f} : v4{-1.0f, 1.0f, -1.0f, 1.0f};
  for (int32_t g = 0; g < n; g += 4 * h) {
    float* x0 = d + 2 * g;
    float* x1 = x0 + 2 * h;
    float* x2 = x0 + 4 * h;
    float* x3 = x0 + 6 * h;
    const float* e = tw;
    for (int32_t j = 0; j < 2 * h; j += 4, e += 24) {
      const v4 a = load4(x0 + j);
      const v4 t1 = cmul(load4(x1 + j), e + 8);
      const v4 t2 = cmul(load4(x2 + j), e);
      const v4 t3 = cmul(load4(x3 + j), e + 16);
      const v4 a0 = a + t1, a1 = a - t1;
      const v4 a2 = t2 + t3;
      const v4 m = swap_pairs(t2 - t3) * sg;
      store4(x0 + j, a0 + a2);
      store4(x2 + j, a0 - a2);
      store4(x1 + j, a1 + m);
      store4(x3 + j, a1 - m);
    }
  }
}

void radix2_pass_scalar(float* d, int32_t n, const float* tw) {
  const int32_t h = n / 2;
  for (int32_t j = 0; j < h; ++j) {
    float* x0 = d + 2 * j;
    float* x1 = x0 + 2 * h;
    float tr, ti;
    cmul_scalar(x1[0], x1[1], tw + (j / 2) * 8, j & 1, tr, ti);
    const float ar = x0[0], ai = x0[1];
    x0[0] = ar + tr;
    x0[1] = ai + ti;
    x1[0] = ar - tr;
    x1[1] = ai - ti;
  }
}

void radix2_pass_vector(float* d, int32_t n, const float* tw) {
  const int32_t h = n / 2;
  float* x0 = d;
  float* x1 = d + 2 * h;
  for (int32_t j = 0; j < 2 * h; j += 4, tw += 8) {
    const v4 a = load4(x0 + j);
    const v4 t = cmul(load4(x1 + j), tw);
    store4(x0 + j, a + t);
    store4(x1 + j, a - t);
  }
}

void scale(float* d, int32_t n) {
  const float inv = 1.0f / float(n);
  for (int32_t i = 0; i < 2 * n; ++i) d[i] *= inv;
}

// The permutation fused with the first pass, out of place.  Group g (g < N/2)
// takes the inputs rev(g) + {0, N/2, N/4, 3N/4}; group g + N/2 takes the same
// plus one, so both groups are done at once in the two halves of a vector.
void gather_first_pass(const FftPlan& p, const float* d, float* out) {
  const int32_t n = p.points;
  const int32_t* group_rev = p.swaps + n;
  const v4 sg = p.forward ? v4{1.0f, -1.0f, 1.0f, -1.0f} : v4{-1.0f, 1.0f, -1.0f, 1.0f};
  const int32_t q = n / 4, half = n / 2;
  for (int32_t g = 0; g < half; g += 4) {
    const float* r = d + 2 * group_rev[g / 4];
    const v4 x0 = load4(r), x1 = load4(r + 2 * half), x2 = load4(r + 2 * q), x3 = load4(r + 6 * q);
    const v4 a0 = x0 + x1, a1 = x0 - x1, a2 = x2 + x3;
    const v4 m = swap_pairs(x2 - x3) * sg;
    const v4 y0 = a0 + a2, y1 = a1 + m, y2 = a0 - a2, y3 = a1 - m;
    const v4 lo01 = __builtin_shufflevector(y0, y1, 0, 1, 4, 5), hi01 = __builtin_shufflevector(y0, y1, 2, 3, 6, 7);
    const v4 lo23 = __builtin_shufflevector(y2, y3, 0, 1, 4, 5), hi23 = __builtin_shufflevector(y2, y3, 2, 3, 6, 7);
    float* o = out + 2 * g;
    float* o2 = out + 2 * (g + half);
    store4(o, lo01);
    store4(o + 4, lo23);
    store4(o2, hi01);
    store4(o2 + 4, hi23);
  }
}

// ---- AVX2: the same passes four complex values at a time ---------------------
// Two consecutive table entries (pairs j, j+1 and j+2, j+3) make one 8-lane
// twiddle.  Built with the avx2 and fma targets and run only when the CPU
// reports both (see fft_execute).
typedef float v8 __attribute__((vector_size(32)));
#define VX_AVX2 __attribute__((target("avx2,fma"), always_inline)) inline

VX_AVX2 v8 load8(const float* p) {
  v8 v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
VX_AVX2 void store8(float* p, v8 v) { std::memcpy(p, &v, sizeof v); }
VX_AVX2 v8 join(v4 a, v4 b) { return __builtin_shufflevector(a, b, 0, 1, 2, 3, 4, 5, 6, 7); }
VX_AVX2 v8 swap_pairs8(v8 a) { return __builtin_shufflevector(a, a, 1, 0, 3, 2, 5, 4, 7, 6); }
// a * w for four complex values; e and e + stride are two table entries.
VX_AVX2 v8 cmul8(v8 a, const float* e, int32_t stride) {
  return a * join(load4(e), load4(e + stride)) + swap_pairs8(a) * join(load4(e + 4), load4(e + stride + 4));
}

__attribute__((target("avx2,fma"))) void radix4_pass_avx2(float* d, int32_t n, int32_t h, const float* tw,
                                                          bool forward) {
  const v8 sg = forward ? v8{1, -1, 1, -1, 1, -1, 1, -1} : v8{-1, 1, -1, 1, -1, 1, -1, 1};
  for (int32_t g = 0; g < n; g += 4 * h) {
    float* x0 = d + 2 * g;
    float* x1 = x0 + 2 * h;
    float* x2 = x0 + 4 * h;
    float* x3 = x0 + 6 * h;
    const float* e = tw;
    for (int32_t j = 0; j < 2 * h; j += 8, e += 48) {
      const v8 a = load8(x0 + j);
      const v8 t1 = cmul8(load8(x1 + j), e + 8, 24);
      const v8 t2 = cmul8(load8(x2 + j), e, 24);
      const v8 t3 = cmul8(load8(x3 + j), e + 16, 24);
      const v8 a0 = a + t1, a1 = a - t1;
      const v8 a2 = t2 + t3;
      const v8 m = swap_pairs8(t2 - t3) * sg;
      store8(x0 + j, a0 + a2);
      store8(x2 + j, a0 - a2);
      store8(x1 + j, a1 + m);
      store8(x3 + j, a1 - m);
    }
  }
}

__attribute__((target("avx2,fma"))) void radix2_pass_avx2(float* d, int32_t n, const float* tw) {
  const int32_t h = n / 2;
  float* x0 = d;
  float* x1 = d + 2 * h;
  for (int32_t j = 0; j < 2 * h; j += 8, tw += 16) {
    const v8 a = load8(x0 + j);
    const v8 t = cmul8(load8(x1 + j), tw, 8);
    store8(x0 + j, a + t);
    store8(x1 + j, a - t);
  }
}

// Largest size transformed through a stack buffer (fused permutation).
constexpr int32_t kStackPoints = 4096;

enum Path { kScalar, kSse2, kAvx2 };

template <Path P>
void execute(const FftPlan& p, float* data) {
  constexpr bool Vector = P != kScalar;
  const int32_t n = p.points;
  const bool fwd = p.forward != 0;
  alignas(16) float work[Vector ? 2 * kStackPoints : 1];
  const bool fused = Vector && n >= 16 && n <= kStackPoints;
  float* d = data;
  if (fused) {
    d = work;
    gather_first_pass(p, data, d);
  } else {
    permute(p, d);
    first_pass(d, n, fwd);
  }
  const float* tw = p.table;
  int32_t h = 4;
  for (; 4 * h <= n; h *= 4) {
    if (P == kAvx2 && h >= 4)
      radix4_pass_avx2(d, n, h, tw, fwd);
    else if (Vector)
      radix4_pass_vector(d, n, h, tw, fwd);
    else
      radix4_pass_scalar(d, n, h, tw, fwd);
    tw += (h / 2) * 24;
  }
  if (has_radix2_tail(n)) {
    if (P == kAvx2 && n >= 8)
      radix2_pass_avx2(d, n, tw);
    else if (Vector)
      radix2_pass_vector(d, n, tw);
    else
      radix2_pass_scalar(d, n, tw);
  }
  if (fused) {
    if (fwd) {
      std::memcpy(data, d, sizeof(float) * 2 * size_t(n));
    } else {
      const v4 inv = v4{1.0f, 1.0f, 1.0f, 1.0f} / float(n);
      for (int32_t i = 0; i < 2 * n; i += 4) store4(data + i, load4(d + i) * inv);
    }
  } else if (!fwd) {
    scale(d, n);
  }
}

}  // namespace

bool fft_plan_build(FftPlan& plan, int32_t n, bool forward) {
  if (!is_pow2(n)) return false;
  if (n > plan.capacity) {
    fft_plan_free(plan);
    plan.swaps = new (std::nothrow) int32_t[n + n / 4];  // at most n/2 pairs, then n/4 group starts
    plan.table = new (std::nothrow) float[table_floats(n) + 8];
    if (!plan.swaps || !plan.table) {
      fft_plan_free(plan);
      return false;
    }
    plan.capacity = n;
  }
  plan.points = n;
  plan.forward = forward ? 1 : 0;

  int32_t bits = 0;
  while ((1 << bits) < n) ++bits;
  plan.swap_count = 0;
  int32_t* group_rev = plan.swaps + n;
  for (int32_t i = 0; i < n; ++i) {
    int32_t r = 0;
    for (int32_t b = 0; b < bits; ++b)
      if (i & (1 << b)) r |= 1 << (bits - 1 - b);
    if (i < r) {
      plan.swaps[2 * plan.swap_count] = i;
      plan.swaps[2 * plan.swap_count + 1] = r;
      ++plan.swap_count;
    }
    if (i % 4 == 0) group_rev[i / 4] = r;
  }

  const double sign = forward ? -1.0 : 1.0;
  float* tw = plan.table;
  int32_t h = 4;
  for (; 4 * h <= n; h *= 4) {
    for (int32_t m = 1; m <= 3; ++m) fill_twiddles(tw + (m - 1) * 8, h, 4 * h, m, 24, sign);
    tw += (h / 2) * 24;
  }
  if (has_radix2_tail(n)) fill_twiddles(tw, n / 2, n, 1, 8, sign);
  return true;
}

void fft_plan_free(FftPlan& plan) {
  delete[] plan.swaps;
  delete[] plan.table;
  plan = FftPlan{};
}

bool fft_has_avx2() {
  static const bool yes = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
  return yes;
}

void fft_execute(const FftPlan& plan, float* data) {
  // Chosen once, on the first call, by what the CPU offers.
  static void (*const path)(const FftPlan&, float*) = fft_has_avx2() ? &execute<kAvx2> : &execute<kSse2>;
  path(plan, data);
}
void fft_execute_sse2(const FftPlan& plan, float* data) { execute<kSse2>(plan, data); }
void fft_execute_avx2(const FftPlan& plan, float* data) { execute<kAvx2>(plan, data); }
void fft_execute_scalar(const FftPlan& plan, float* data) { execute<kScalar>(plan, data); }

}  // namespace vxfx
