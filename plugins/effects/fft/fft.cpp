// Decimation-in-time FFT: a radix-4 or radix-8 first pass, then radix-8 and
// radix-4 passes.
//
// One radix-4 pass merges two radix-2 stages of quarter length h and 2h: for
// inputs x0..x3 at j, j+h, j+2h, j+3h of a group of 4h and W = e^(-+2 pi i / 4h)
//   a0 = x0 + W^2j x1   a1 = x0 - W^2j x1
//   a2 = W^j x2 + W^3j x3   a3 = W^j x2 - W^3j x3
//   y0 = a0 + a2   y2 = a0 - a2   y1 = a1 -+ i a3   y3 = a1 +- i a3
// (upper signs forward).  Three complex multiplications per butterfly.  The
// first pass (h = 1, all twiddles 1) is radix 4, or radix 8 when log2(N) is
// odd, so that N / radix is a power of four and no radix-2 pass is needed;
// from 16 x the first radix on it runs fused with the radix-4 pass after it.
// The rest is covered by as many radix-8 passes (three stages, seven complex
// multiplications per eight values) as fit and radix-4 ones: 1024 and 2048
// points take three passes over the data, 4096 four.
//
// Every path is the same template over L, the complex values per vector: 1
// (scalar), 2 (SSE2) or 4 (AVX2, built for the avx2 and fma targets and run
// only when the CPU reports both).  The passes run across L consecutive j of
// one group; the first pass runs across L groups whose inputs are adjacent in
// memory (see first_pass) and transposes its results.
//
// Twiddle table of one pass of radix r: for every block of four j and each
// power m = 1 .. r-1
//   C = [c_j c_j c_j+1 c_j+1 c_j+2 c_j+2 c_j+3 c_j+3]
//   S = [-s_j s_j -s_j+1 s_j+1 -s_j+2 s_j+2 -s_j+3 s_j+3]
// where c + i s = W^(m j); a block is C1 S1 C2 S2 .., 16 (r-1) floats.  Two
// interleaved complex values a are multiplied as a * C + swap(a) * S, and a
// path of L values reads 2L floats of each vector, so one layout serves all.
#include "plugins/effects/fft/fft.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/kernel/cpu_features.h"

namespace vxfx {
namespace {

typedef float v2 __attribute__((vector_size(8)));
typedef float v4 __attribute__((vector_size(16)));
typedef float v8 __attribute__((vector_size(32)));
typedef double d2 __attribute__((vector_size(16)));
typedef double d4 __attribute__((vector_size(32)));

template <int L> struct VecOf;
template <> struct VecOf<1> { using type = v2; };
template <> struct VecOf<2> { using type = v4; };
template <> struct VecOf<4> { using type = v8; };
template <int L> using Vec = typename VecOf<L>::type;

#define VX_INLINE __attribute__((always_inline)) inline

template <int L>
VX_INLINE Vec<L> load(const float* p) {
  Vec<L> v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
template <int L>
VX_INLINE void store(float* p, Vec<L> v) { std::memcpy(p, &v, sizeof v); }
template <int L>
VX_INLINE Vec<L> splat(float f) {
  Vec<L> v;
  for (int i = 0; i < 2 * L; ++i) v[i] = f;
  return v;
}

VX_INLINE v2 swap_ri(v2 a) { return __builtin_shufflevector(a, a, 1, 0); }
VX_INLINE v4 swap_ri(v4 a) { return __builtin_shufflevector(a, a, 1, 0, 3, 2); }
VX_INLINE v8 swap_ri(v8 a) { return __builtin_shufflevector(a, a, 1, 0, 3, 2, 5, 4, 7, 6); }

// Multiplier pattern turning swap(a) into -i a (forward) or +i a (inverse).
template <int L>
VX_INLINE Vec<L> rot_sign(bool forward) {
  Vec<L> v;
  for (int i = 0; i < 2 * L; i += 2) {
    v[i] = forward ? 1.0f : -1.0f;
    v[i + 1] = forward ? -1.0f : 1.0f;
  }
  return v;
}
// -i a forward, +i a inverse: the quarter turn of the transform's direction.
template <class V>
VX_INLINE V rot(V a, V sg) { return swap_ri(a) * sg; }
template <class V>
VX_INLINE V cmul(V a, V c, V s) { return a * c + swap_ri(a) * s; }

// Transposes L vectors of L complex values: afterwards v[l] holds lane l of
// every input, in input order.
VX_INLINE void transpose(v2*) {}
VX_INLINE void transpose(v4* v) {
  const d2 a = (d2)v[0], b = (d2)v[1];
  v[0] = (v4)__builtin_shufflevector(a, b, 0, 2);
  v[1] = (v4)__builtin_shufflevector(a, b, 1, 3);
}
VX_INLINE void transpose(v8* v) {
  const d4 a = (d4)v[0], b = (d4)v[1], c = (d4)v[2], d = (d4)v[3];
  const d4 t0 = __builtin_shufflevector(a, b, 0, 4, 2, 6), t1 = __builtin_shufflevector(a, b, 1, 5, 3, 7);
  const d4 t2 = __builtin_shufflevector(c, d, 0, 4, 2, 6), t3 = __builtin_shufflevector(c, d, 1, 5, 3, 7);
  v[0] = (v8)__builtin_shufflevector(t0, t2, 0, 1, 4, 5);
  v[1] = (v8)__builtin_shufflevector(t1, t3, 0, 1, 4, 5);
  v[2] = (v8)__builtin_shufflevector(t0, t2, 2, 3, 6, 7);
  v[3] = (v8)__builtin_shufflevector(t1, t3, 2, 3, 6, 7);
}

// Radix-4 and radix-8 butterflies of the first pass on inputs in bit-reversed
// order (x[t] holds position t of the group after the permutation).
template <class V>
VX_INLINE void butterfly4(const V* x, V* y, V sg) {
  const V a0 = x[0] + x[1], a1 = x[0] - x[1], a2 = x[2] + x[3], a3 = rot(x[2] - x[3], sg);
  y[0] = a0 + a2;
  y[1] = a1 + a3;
  y[2] = a0 - a2;
  y[3] = a1 - a3;
}
// Two radix-4 halves joined by W8^k = e^(-+2 pi i k / 8):
//   W8 b = (b + rot b) / sqrt 2,  W8^2 b = rot b,  W8^3 b = (rot b - b) / sqrt 2.
template <class V>
VX_INLINE void butterfly8(const V* x, V* y, V sg) {
  V a[4], b[4];
  butterfly4(x, a, sg);
  butterfly4(x + 4, b, sg);
  const float r = 0.70710678118654752f;
  b[1] = (b[1] + rot(b[1], sg)) * r;
  b[2] = rot(b[2], sg);
  b[3] = (rot(b[3], sg) - b[3]) * r;
  for (int k = 0; k < 4; ++k) {
    y[k] = a[k] + b[k];
    y[k + 4] = a[k] - b[k];
  }
}

// Position t of a group after the bit-reversal permutation of R values.
constexpr int32_t kRev4[4] = {0, 2, 1, 3};
constexpr int32_t kRev8[8] = {0, 4, 2, 6, 1, 5, 3, 7};
// Group offsets, in units of N/4, of the L lanes of the fused first pass.
constexpr int32_t kLaneGroup[4] = {0, 2, 1, 3};

// The permutation fused with the first pass, out of place.  Group g (its
// start g < N/L, a multiple of R) takes position t from x[rev(g) + rev_R(t) N/R];
// the group starting at g + rev_L(l) N/L takes it from the same place plus l.
// So one load of L adjacent values feeds L groups, one per lane, and the
// results are transposed back to L contiguous outputs per group.
template <int L, int R>
VX_INLINE void first_pass(const FftPlan& p, const float* src, float* dst) {
  using V = Vec<L>;
  const V sg = rot_sign<L>(p.forward != 0);
  const int32_t n = p.points, stride = n / R;
  const int32_t* group_rev = p.swaps + n;
  const int32_t* rev = R == 4 ? kRev4 : kRev8;
  for (int32_t g = 0; g < n / L; g += R) {
    const float* s = src + 2 * group_rev[g / R];
    V x[R], y[R];
    for (int t = 0; t < R; ++t) x[t] = load<L>(s + 2 * rev[t] * stride);
    if constexpr (R == 4)
      butterfly4(x, y, sg);
    else
      butterfly8(x, y, sg);
    for (int b = 0; b < R; b += L) {
      transpose(y + b);
      for (int l = 0; l < L; ++l) store<L>(dst + 2 * (g + kLaneGroup[l] * (n / 4) + b), y[b + l]);
    }
  }
}

// The first pass and the radix-4 pass after it (h = R) in one, for groups of
// 4R: the four R-groups of a 4R-group share their lanes (lane l adds the same
// offset to each), so the second level runs across them lane by lane with
// twiddles W^(m t), W = e^(-+2 pi i / 4R), that are the same in every lane
// (`bt`: for each t and m, C and S splatted over 8 floats).
template <int L, int R>
VX_INLINE void fused_first_passes(const FftPlan& p, const float* src, float* dst, const float* bt) {
  using V = Vec<L>;
  const V sg = rot_sign<L>(p.forward != 0);
  const int32_t n = p.points, stride = n / R;
  const int32_t* group_rev = p.swaps + n;
  const int32_t* rev = R == 4 ? kRev4 : kRev8;
  for (int32_t g = 0; g < n / L; g += 4 * R) {
    V y[4][R];
    for (int q = 0; q < 4; ++q) {
      const float* s = src + 2 * group_rev[g / R + q];
      V x[R];
      for (int t = 0; t < R; ++t) x[t] = load<L>(s + 2 * rev[t] * stride);
      if constexpr (R == 4)
        butterfly4(x, y[q], sg);
      else
        butterfly8(x, y[q], sg);
    }
    for (int t = 0; t < R; ++t) {
      const float* e = bt + t * 48;
      const V a = y[0][t];
      const V t1 = t ? cmul(y[1][t], load<L>(e + 16), load<L>(e + 24)) : y[1][t];  // W^2t
      const V t2 = t ? cmul(y[2][t], load<L>(e), load<L>(e + 8)) : y[2][t];        // W^t
      const V t3 = t ? cmul(y[3][t], load<L>(e + 32), load<L>(e + 40)) : y[3][t];  // W^3t
      const V a0 = a + t1, a1 = a - t1, a2 = t2 + t3, a3 = rot(t2 - t3, sg);
      y[0][t] = a0 + a2;
      y[1][t] = a1 + a3;
      y[2][t] = a0 - a2;
      y[3][t] = a1 - a3;
    }
    for (int q = 0; q < 4; ++q)
      for (int b = 0; b < R; b += L) {
        transpose(y[q] + b);
        for (int l = 0; l < L; ++l) store<L>(dst + 2 * (g + kLaneGroup[l] * (n / 4) + q * R + b), y[q][b + l]);
      }
  }
}

// The first pass in place, on data already permuted (sizes above the stack buffer).
template <int R>
VX_INLINE void first_pass_in_place(float* d, int32_t n, bool forward) {
  const v2 sg = rot_sign<1>(forward);
  for (int32_t g = 0; g < n; g += R) {
    v2 x[R], y[R];
    for (int t = 0; t < R; ++t) x[t] = load<1>(d + 2 * (g + t));
    if constexpr (R == 4)
      butterfly4(x, y, sg);
    else
      butterfly8(x, y, sg);
    for (int t = 0; t < R; ++t) store<1>(d + 2 * (g + t), y[t]);
  }
}

// One radix-4 pass of quarter length h from src to dst (which may be src);
// Scale multiplies the results by `scale` (the inverse's last pass).
template <int L, bool Scale>
VX_INLINE void radix4_pass(const float* src, float* dst, int32_t n, int32_t h, const float* tw, bool forward,
                           float scale) {
  using V = Vec<L>;
  const V sg = rot_sign<L>(forward);
  const V k = splat<L>(scale);
  for (int32_t g = 0; g < n; g += 4 * h) {
    const float* x0 = src + 2 * g;
    const float* x1 = x0 + 2 * h;
    const float* x2 = x0 + 4 * h;
    const float* x3 = x0 + 6 * h;
    float* y0 = dst + 2 * g;
    float* y1 = y0 + 2 * h;
    float* y2 = y0 + 4 * h;
    float* y3 = y0 + 6 * h;
    for (int32_t j = 0; j < h; j += L) {
      const float* e = tw + (j / 4) * 48 + 2 * (j % 4);
      const int32_t o = 2 * j;
      const V a = load<L>(x0 + o);
      const V t1 = cmul(load<L>(x1 + o), load<L>(e + 16), load<L>(e + 24));  // W^2j
      const V t2 = cmul(load<L>(x2 + o), load<L>(e), load<L>(e + 8));        // W^j
      const V t3 = cmul(load<L>(x3 + o), load<L>(e + 32), load<L>(e + 40));  // W^3j
      const V a0 = a + t1, a1 = a - t1, a2 = t2 + t3, a3 = rot(t2 - t3, sg);
      V r0 = a0 + a2, r1 = a1 + a3, r2 = a0 - a2, r3 = a1 - a3;
      if constexpr (Scale) {
        r0 *= k;
        r1 *= k;
        r2 *= k;
        r3 *= k;
      }
      store<L>(y0 + o, r0);
      store<L>(y1 + o, r1);
      store<L>(y2 + o, r2);
      store<L>(y3 + o, r3);
    }
  }
}

// One radix-8 pass of span h (three radix-2 stages, groups of 8h) from src
// to dst.  The sub-transform at offset i h of a group is that of the samples
// of residue rev_8(i); its value at j, multiplied by W^(rev_8(i) j),
// W = e^(-+2 pi i / 8h), is input i of the radix-8 butterfly.  Its table holds, per block of four j, C and S of W^(k j) for
// k = 1 .. 7: 112 floats.
template <int L, bool Scale>
VX_INLINE void radix8_pass(const float* src, float* dst, int32_t n, int32_t h, const float* tw, bool forward,
                           float scale) {
  using V = Vec<L>;
  const V sg = rot_sign<L>(forward);
  const V m = splat<L>(scale);
  for (int32_t g = 0; g < n; g += 8 * h) {
    for (int32_t j = 0; j < h; j += L) {
      const float* e = tw + (j / 4) * 112 + 2 * (j % 4);
      const float* x = src + 2 * (g + j);
      V a[8], y[8];
      a[0] = load<L>(x);
      for (int i = 1; i < 8; ++i) {
        const int k = kRev8[i];
        a[i] = cmul(load<L>(x + 2 * i * h), load<L>(e + (k - 1) * 16), load<L>(e + (k - 1) * 16 + 8));
      }
      butterfly8(a, y, sg);
      float* out = dst + 2 * (g + j);
      for (int i = 0; i < 8; ++i) store<L>(out + 2 * i * h, Scale ? y[i] * m : y[i]);
    }
  }
}

// The passes after the first one: radix 4 at h = R (run only when the first
// pass is not fused with it), then from h = 4R as many radix-8 passes as
// fit, radix-4 ones making up the rest.  Fills (h, radix) pairs; returns
// their count.
struct Pass {
  int32_t h, radix;
};
int32_t first_radix(int32_t n) { return __builtin_ctz(uint32_t(n)) % 2 ? 8 : 4; }
int32_t later_passes(int32_t n, Pass* out) {
  const int32_t first = first_radix(n);
  int32_t count = 0;
  if (4 * first > n) return 0;
  out[count++] = {first, 4};
  int32_t h = 4 * first;
  const int32_t bits = __builtin_ctz(uint32_t(n / h));  // even
  int32_t eights = bits / 3;
  if ((bits - 3 * eights) % 2) --eights;
  for (int32_t i = 0; i < eights; ++i, h *= 8) out[count++] = {h, 8};
  for (int32_t i = 0; i < (bits - 3 * eights) / 2; ++i, h *= 4) out[count++] = {h, 4};
  return count;
}
constexpr int32_t kMaxPasses = 16;
int64_t pass_floats(const Pass& p) { return int64_t(p.radix == 4 ? 12 : 28) * p.h; }

bool is_pow2(int32_t n) { return n >= 4 && (n & (n - 1)) == 0; }

// Floats of twiddle table the passes of a plan of n points need.
int64_t table_floats(int32_t n) {
  Pass passes[kMaxPasses];
  int64_t total = 0;
  for (int32_t i = 0, count = later_passes(n, passes); i < count; ++i) total += pass_floats(passes[i]);
  return total;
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

// Largest size transformed through a stack buffer (fused permutation).
constexpr int32_t kStackPoints = 4096;

// N = 4 or 8: the first pass is the whole transform.
template <int R>
VX_INLINE void single_pass(float* d, bool forward) {
  const v2 sg = rot_sign<1>(forward), k = splat<1>(forward ? 1.0f : 1.0f / float(R));
  const int32_t* rev = R == 4 ? kRev4 : kRev8;
  v2 x[R], y[R];
  for (int t = 0; t < R; ++t) x[t] = load<1>(d + 2 * rev[t]);
  if constexpr (R == 4)
    butterfly4(x, y, sg);
  else
    butterfly8(x, y, sg);
  for (int t = 0; t < R; ++t) store<1>(d + 2 * t, y[t] * k);
}

template <int L>
VX_INLINE void execute(const FftPlan& p, float* data) {
  const int32_t n = p.points;
  if (n < 4) return;  // a plan never built (or freed) transforms nothing
  const int32_t radix = first_radix(n);
  const bool fwd = p.forward != 0;
  if (n == radix) return n == 4 ? single_pass<4>(data, fwd) : single_pass<8>(data, fwd);
  // The fused first pass needs L distinct groups per load.
  if constexpr (L > 1)
    if (n < L * radix) return execute<1>(p, data);
  alignas(32) float work[2 * kStackPoints];
  float* d = work;
  Pass passes[kMaxPasses];
  const int32_t count = later_passes(n, passes);
  const float* tw = p.table;
  int32_t next = 0;  // the next pass to run
  if (n <= kStackPoints && n >= 16 * radix && n >= 4 * L * radix) {
    const float* bt = p.table + table_floats(n);
    radix == 4 ? fused_first_passes<L, 4>(p, data, work, bt) : fused_first_passes<L, 8>(p, data, work, bt);
    tw += pass_floats(passes[next++]);
  } else if (n <= kStackPoints) {
    radix == 4 ? first_pass<L, 4>(p, data, work) : first_pass<L, 8>(p, data, work);
  } else {
    d = data;
    permute(p, d);
    radix == 4 ? first_pass_in_place<4>(d, n, fwd) : first_pass_in_place<8>(d, n, fwd);
  }
  // The later passes; the last one writes to data (and scales the inverse).
  const float k = 1.0f / float(n);
  for (; next < count; tw += pass_floats(passes[next++])) {
    const int32_t h = passes[next].h;
    const bool last = next == count - 1;
    float* out = last ? data : d;
    if (passes[next].radix == 4)
      last && !fwd ? radix4_pass<L, true>(d, out, n, h, tw, fwd, k) : radix4_pass<L, false>(d, out, n, h, tw, fwd, 1.0f);
    else
      last && !fwd ? radix8_pass<L, true>(d, out, n, h, tw, fwd, k) : radix8_pass<L, false>(d, out, n, h, tw, fwd, 1.0f);
  }
}

}  // namespace

bool fft_plan_build(FftPlan& plan, int32_t n, bool forward) {
  if (!is_pow2(n)) return false;
  if (n > plan.capacity || table_floats(n) > table_floats(plan.capacity)) {
    fft_plan_free(plan);
    plan.swaps = new (std::nothrow) int32_t[n + n / 4];  // at most n/2 pairs, then n/4 group starts
    plan.table = new (std::nothrow) float[table_floats(n) + 48 * 8];  // + the splatted table
    if (!plan.swaps || !plan.table) {
      fft_plan_free(plan);
      return false;
    }
    plan.capacity = n;
  }
  plan.points = n;
  plan.forward = forward ? 1 : 0;

  const int32_t radix = first_radix(n);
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
    if (i % radix == 0) group_rev[i / radix] = r;
  }

  // Twiddles of each pass: W^(k j) = e^(sign 2 pi i k j / (radix h)), in the block layouts above.
  const double sign = forward ? -1.0 : 1.0;
  float* tw = plan.table;
  Pass passes[kMaxPasses];
  for (int32_t i = 0, count = later_passes(n, passes); i < count; ++i) {
    const int32_t h = passes[i].h, r = passes[i].radix, block = 16 * (r - 1);
    for (int32_t j = 0; j < h; ++j) {
      for (int32_t m = 1; m < r; ++m) {
        const double a = 2.0 * M_PI * double(int64_t(m) * j) / double(r * h);
        const float c = float(std::cos(a)), s = float(sign * std::sin(a));
        float* e = tw + (j / 4) * block + (m - 1) * 16 + 2 * (j % 4);
        e[0] = e[1] = c;
        e[8] = -s;
        e[9] = s;
      }
    }
    tw += pass_floats(passes[i]);
  }
  // The splatted twiddles W^(m t) = e^(sign 2 pi i m t / 4R) of the fused passes.
  for (int32_t t = 0; t < radix; ++t) {
    for (int32_t m = 1; m <= 3; ++m) {
      const double a = 2.0 * M_PI * double(m * t) / double(4 * radix);
      const float c = float(std::cos(a)), s = float(sign * std::sin(a));
      float* e = tw + t * 48 + (m - 1) * 16;
      for (int32_t i = 0; i < 8; i += 2) {
        e[i] = e[i + 1] = c;
        e[8 + i] = -s;
        e[8 + i + 1] = s;
      }
    }
  }
  return true;
}

void fft_plan_free(FftPlan& plan) {
  delete[] plan.swaps;
  delete[] plan.table;
  plan = FftPlan{};
}

bool fft_has_avx2() {
  return vxk_cpu::has(vxk_cpu::kAvx2 | vxk_cpu::kFma);
}

__attribute__((target("avx2,fma"), flatten)) void fft_execute_avx2(const FftPlan& plan, float* data) {
  execute<4>(plan, data);
}
__attribute__((flatten)) void fft_execute_sse2(const FftPlan& plan, float* data) { execute<2>(plan, data); }
__attribute__((flatten)) void fft_execute_scalar(const FftPlan& plan, float* data) { execute<1>(plan, data); }

void fft_execute(const FftPlan& plan, float* data) {
  // Chosen once, on the first call, by what the CPU offers.
  static void (*const path)(const FftPlan&, float*) = fft_has_avx2() ? &fft_execute_avx2 : &fft_execute_sse2;
  path(plan, data);
}

}  // namespace vxfx
