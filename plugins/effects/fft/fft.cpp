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

template <bool Vector>
void execute(const FftPlan& p, float* d) {
  const int32_t n = p.points;
  const bool fwd = p.forward != 0;
  permute(p, d);
  first_pass(d, n, fwd);
  const float* tw = p.table;
  int32_t h = 4;
  for (; 4 * h <= n; h *= 4) {
    if (Vector)
      radix4_pass_vector(d, n, h, tw, fwd);
    else
      radix4_pass_scalar(d, n, h, tw, fwd);
    tw += (h / 2) * 24;
  }
  if (has_radix2_tail(n)) {
    if (Vector)
      radix2_pass_vector(d, n, tw);
    else
      radix2_pass_scalar(d, n, tw);
  }
  if (!fwd) scale(d, n);
}

}  // namespace

bool fft_plan_build(FftPlan& plan, int32_t n, bool forward) {
  if (!is_pow2(n)) return false;
  if (n > plan.capacity) {
    fft_plan_free(plan);
    plan.swaps = new (std::nothrow) int32_t[n];  // at most n/2 pairs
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
  for (int32_t i = 0; i < n; ++i) {
    int32_t r = 0;
    for (int32_t b = 0; b < bits; ++b)
      if (i & (1 << b)) r |= 1 << (bits - 1 - b);
    if (i < r) {
      plan.swaps[2 * plan.swap_count] = i;
      plan.swaps[2 * plan.swap_count + 1] = r;
      ++plan.swap_count;
    }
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

void fft_execute(const FftPlan& plan, float* data) { execute<true>(plan, data); }
void fft_execute_scalar(const FftPlan& plan, float* data) { execute<false>(plan, data); }

}  // namespace vxfx
