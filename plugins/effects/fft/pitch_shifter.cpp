#include "plugins/effects/fft/pitch_shifter.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <new>

#include "plugins/effects/fft/vec_math.h"

namespace vxfx {
namespace {
// Single-precision pi and 2 pi, as every phase computation below uses them.
constexpr float kPi = 3.14159265358979f;
constexpr float kTwoPi = 2.0f * kPi;
}  // namespace

PitchShifter::~PitchShifter() {
  rfft_plan_free(forward_plan_);
  rfft_plan_free(inverse_plan_);
  delete[] storage_;
}

bool PitchShifter::allocate() {
  const size_t floats = size_t(kMaxBlock) + 2 * size_t(kMaxBlock) + 6 * size_t(kMaxFrame) + 2 * size_t(kQueueFloats);
  storage_ = new (std::nothrow) float[floats]();
  if (!storage_) return false;
  float* p = storage_;
  auto take = [&p](size_t n) {
    float* r = p;
    p += n;
    return r;
  };
  window_ = take(kMaxBlock);
  spectrum_ = take(2 * size_t(kMaxBlock));
  last_phase_ = take(kMaxFrame);
  analysis_magnitude_ = take(kMaxFrame);
  analysis_frequency_ = take(kMaxFrame);
  synthesis_magnitude_ = take(kMaxFrame);
  synthesis_frequency_ = take(kMaxFrame);
  phase_sum_ = take(kMaxFrame);
  input_queue_ = take(kQueueFloats);
  output_accumulator_ = take(kQueueFloats);
  // Both plans at the largest size, so later configurations reuse their storage.
  if (!rfft_plan_build(forward_plan_, kMaxFrame, true) || !rfft_plan_build(inverse_plan_, kMaxFrame, false)) {
    delete[] storage_;
    storage_ = nullptr;
    return false;
  }
  allocated_ = 1;
  return true;
}

bool PitchShifter::configure(int32_t n, float sample_rate, int32_t o) {
  if (n < 8 || n > kMaxFrame || (n & (n - 1)) != 0 || o < 1 || o > n) return false;
  if (!allocated_ && !allocate()) return false;
  rfft_plan_build(forward_plan_, n, true);   // cannot fail: size checked, storage large enough
  rfft_plan_build(inverse_plan_, n, false);
  frame_size_ = n;
  step_ = n / o;
  sample_rate_ = sample_rate;
  overlap_ = o;
  output_index_ = 0;
  fill_position_ = n - step_;
  std::memset(spectrum_, 0, sizeof(float) * 2 * kMaxBlock);
  std::memset(last_phase_, 0, sizeof(float) * 6 * kMaxFrame);  // the six per-bin arrays are contiguous
  std::memset(input_queue_, 0, sizeof(float) * kQueueFloats);
  std::memset(output_accumulator_, 0, sizeof(float) * kQueueFloats);
  for (int32_t i = 0; i < n; ++i) window_[i] = 0.5f - 0.5f * std::cos(kTwoPi * float(i) / float(n));
  return true;
}

void PitchShifter::unconfigure() {
  frame_size_ = step_ = overlap_ = 0;
  sample_rate_ = 0;
  output_index_ = fill_position_ = 0;
}

void PitchShifter::process(const float* in, int32_t count, float* out) {
  const int32_t n = frame_size_, s = step_;
  for (int32_t i = 0; i < count; ++i) {
    const float x = in[i];  // read before out[i] is written: in may equal out
    input_queue_[fill_position_] = x;
    out[i] = output_accumulator_[output_index_];
    ++fill_position_;
    ++output_index_;
    if (fill_position_ >= n) {
      process_frame();
      fill_position_ -= s;
      output_index_ -= s;
    }
  }
}

namespace {
using namespace vec;

// Even and odd floats of two vectors (re and im of interleaved pairs), and back.
VX_VEC_INLINE void deinterleave(v4 lo, v4 hi, v4& re, v4& im) {
  re = __builtin_shufflevector(lo, hi, 0, 2, 4, 6);
  im = __builtin_shufflevector(lo, hi, 1, 3, 5, 7);
}
VX_VEC_INLINE void deinterleave(v8 lo, v8 hi, v8& re, v8& im) {
  re = __builtin_shufflevector(lo, hi, 0, 2, 4, 6, 8, 10, 12, 14);
  im = __builtin_shufflevector(lo, hi, 1, 3, 5, 7, 9, 11, 13, 15);
}
VX_VEC_INLINE void interleave(v4 re, v4 im, v4& lo, v4& hi) {
  lo = __builtin_shufflevector(re, im, 0, 4, 1, 5);
  hi = __builtin_shufflevector(re, im, 2, 6, 3, 7);
}
VX_VEC_INLINE void interleave(v8 re, v8 im, v8& lo, v8& hi) {
  lo = __builtin_shufflevector(re, im, 0, 8, 1, 9, 2, 10, 3, 11);
  hi = __builtin_shufflevector(re, im, 4, 12, 5, 13, 6, 14, 7, 15);
}

// Analysis, remap and synthesis of one frame, W bins at a time (W = lanes of V;
// bins 0 .. half-1, half a multiple of W).
template <class V>
VX_VEC_INLINE void per_bin(const PitchShifter::Bins& b) {
  using VI = IntOf<V>;
  constexpr int32_t W = Lanes<V>::count;
  const int32_t half = b.half;
  const float expected = b.expected, bin_hz = b.bin_hz, ratio = b.ratio;
  float* const sp = b.spectrum;
  const V lane = lane_index<V>();

  // Analysis: magnitude and true frequency of bins 0 .. N/2-1.
  const V freq_scale = splat<V>(b.overlap / kTwoPi);
  for (int32_t k = 0; k < half; k += W) {
    V re, im;
    deinterleave(load<V>(sp + 2 * k), load<V>(sp + 2 * k + W), re, im);
    const V bin = float(k) + lane;
    const V phase = atan2(im, re);
    V d = phase - load<V>(b.last_phase + k);
    store(b.last_phase + k, phase);
    d -= bin * expected;
    // Wrap d into -pi .. +pi by an even multiple of pi.
    VI q = __builtin_convertvector(d / kPi, VI);
    q += q >= 0 ? 1 : 0;  // the mask is -1 where true
    q &= ~1;
    d -= __builtin_convertvector(q, V) * kPi;
    store(b.analysis_frequency + k, (bin + d * freq_scale) * bin_hz);
    store(b.analysis_magnitude + k, sqrt(re * re + im * im));
  }

  // Remap: output bin k gathers source bin k / ratio.  The source indices
  // come W at a time; the gather itself is scalar.
  for (int32_t k = 0; k < half; k += W) {
    const VI src = __builtin_convertvector((float(k) + lane) / ratio, VI);
    for (int32_t l = 0; l < W; ++l) {
      const int32_t i = src[l];
      const bool inside = i >= 0 && i < half;
      b.synthesis_magnitude[k + l] = inside ? b.analysis_magnitude[i] : 0.0f;
      b.synthesis_frequency[k + l] = inside ? ratio * b.analysis_frequency[i] : 0.0f;
    }
  }

  // Synthesis: advance the running phases and build the spectrum whose real
  // inverse is the real part of the one-sided (bins 0 .. N/2-1) inverse: X[0]
  // real, the other bins halved (their conjugates supply the other half),
  // X[N/2] zero.
  const float per_hop = kTwoPi / b.overlap;
  for (int32_t k = 0; k < half; k += W) {
    const V bin = float(k) + lane;
    V ph = load<V>(b.phase_sum + k) + ((load<V>(b.synthesis_frequency + k) - bin * bin_hz) / bin_hz) * per_hop +
           bin * expected;
    // Back into -pi .. pi by whole turns.  2 pi is taken off in three parts
    // (6.28125 has 8 significant bits, so turns * 6.28125 is exact below 2^15
    // turns); a hop advances a phase by at most about pi S <= 4096 pi, 2048 turns.
    const V turns = round(ph * (1.0f / kTwoPi));
    ph = ((ph - turns * 6.28125f) - turns * 1.9353071693331003e-3f) - turns * 1.0253131677018246e-11f;
    store(b.phase_sum + k, ph);
    V sn, cs;
    sincos(ph, sn, cs);
    const V m = load<V>(b.synthesis_magnitude + k) * 0.5f;
    V lo, hi;
    interleave(m * cs, m * sn, lo, hi);
    store(sp + 2 * k, lo);
    store(sp + 2 * k + W, hi);
  }
}

__attribute__((flatten)) void per_bin_sse2(const PitchShifter::Bins& b) { per_bin<v4>(b); }
// Built for AVX2 without FMA: no multiply-add is contracted, so both paths
// round every operation alike and give the same results bit for bit.
__attribute__((target("avx2"), flatten)) void per_bin_avx2(const PitchShifter::Bins& b) {
  if (b.half % 8)
    per_bin<v4>(b);  // N = 8
  else
    per_bin<v8>(b);
}

using PerBin = void (*)(const PitchShifter::Bins&);
// The per-bin path, chosen once by what the CPU offers (the tests may force one).
std::atomic<PerBin>& per_bin_path() {
  static std::atomic<PerBin> path{PitchShifter::has_avx2() ? &per_bin_avx2 : &per_bin_sse2};
  return path;
}
}  // namespace

bool PitchShifter::has_avx2() { return fft_has_avx2(); }

void PitchShifter::use_bin_path(BinPath path) {
  per_bin_path().store(path == BinPath::kSse2 ? &per_bin_sse2
                       : path == BinPath::kAvx2 ? &per_bin_avx2
                       : has_avx2()             ? &per_bin_avx2
                                                : &per_bin_sse2);
}

void PitchShifter::process_frame() {
  const int32_t n = frame_size_, s = step_;
  float* const sp = spectrum_;

  // Window, then the forward transform.  Bin 0's pair holds X[0] and X[N/2];
  // X[N/2] is not used, and X[0] is real.
  for (int32_t j = 0; j < n; ++j) sp[j] = input_queue_[j] * window_[j];
  rfft_execute(forward_plan_, sp);
  sp[1] = 0.0f;

  // Analysis, remap and synthesis.
  Bins b;
  b.spectrum = sp;
  b.last_phase = last_phase_;
  b.analysis_magnitude = analysis_magnitude_;
  b.analysis_frequency = analysis_frequency_;
  b.synthesis_magnitude = synthesis_magnitude_;
  b.synthesis_frequency = synthesis_frequency_;
  b.phase_sum = phase_sum_;
  b.half = n / 2;
  b.overlap = float(overlap_);
  b.bin_hz = sample_rate_ / float(n);           // F
  b.expected = kTwoPi * float(s) / float(n);    // E, phase advance per bin and hop
  b.ratio = pitch_ratio_;
  per_bin_path().load(std::memory_order_relaxed)(b);

  sp[0] *= 2.0f;  // X[0] whole
  sp[1] = 0.0f;   // X[N/2]
  // Inverse transform (with 1/N).
  rfft_execute(inverse_plan_, sp);

  // Overlap-add.
  const float gain = 8.0f / float(overlap_);
  for (int32_t j = 0; j < n; ++j) output_accumulator_[j] += gain * window_[j] * sp[j];

  // Shift both queues by one hop; positions N and above hold zeros.
  std::memmove(input_queue_, input_queue_ + s, sizeof(float) * n);
  std::memmove(output_accumulator_, output_accumulator_ + s, sizeof(float) * n);
}

}  // namespace vxfx
