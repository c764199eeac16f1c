#include "plugins/effects/fft/pitch_shifter.h"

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

void PitchShifter::process_frame() {
  using namespace vec;
  const int32_t n = frame_size_, half = n / 2, s = step_;  // half: a multiple of 4
  const float over = float(overlap_);
  const float bin_hz = sample_rate_ / float(n);                // F
  const float expected = kTwoPi * float(s) / float(n);         // E, phase advance per bin and hop
  const float ratio = pitch_ratio_;
  float* const sp = spectrum_;
  const v4 lane = {0.0f, 1.0f, 2.0f, 3.0f};

  // Window, then the forward transform.  Bin 0's pair holds X[0] and X[N/2];
  // X[N/2] is not used, and X[0] is real.
  for (int32_t j = 0; j < n; ++j) sp[j] = input_queue_[j] * window_[j];
  rfft_execute(forward_plan_, sp);
  sp[1] = 0.0f;

  // Analysis: magnitude and true frequency of bins 0 .. N/2-1.
  const v4 freq_scale = splat(over / kTwoPi);
  for (int32_t k = 0; k < half; k += 4) {
    const v4 lo = load(sp + 2 * k), hi = load(sp + 2 * k + 4);
    const v4 re = __builtin_shufflevector(lo, hi, 0, 2, 4, 6), im = __builtin_shufflevector(lo, hi, 1, 3, 5, 7);
    const v4 bin = float(k) + lane;
    const v4 phase = atan2(im, re);
    v4 d = phase - load(last_phase_ + k);
    store(last_phase_ + k, phase);
    d -= bin * expected;
    // Wrap d into -pi .. +pi by an even multiple of pi.
    v4i q = __builtin_convertvector(d / kPi, v4i);
    q += q >= 0 ? 1 : 0;  // the mask is -1 where true
    q &= ~1;
    d -= __builtin_convertvector(q, v4) * kPi;
    store(analysis_frequency_ + k, (bin + d * freq_scale) * bin_hz);
    store(analysis_magnitude_ + k, sqrt(re * re + im * im));
  }

  // Remap: output bin k gathers source bin k / ratio.
  std::memset(synthesis_magnitude_, 0, sizeof(float) * half);
  std::memset(synthesis_frequency_, 0, sizeof(float) * half);
  for (int32_t k = 0; k < half; ++k) {
    const int32_t src = int32_t(float(k) / ratio);
    if (src >= 0 && src < half) {
      synthesis_magnitude_[k] = analysis_magnitude_[src];
      synthesis_frequency_[k] = ratio * analysis_frequency_[src];
    }
  }

  // Synthesis: advance the running phases and build the spectrum whose real
  // inverse is the real part of the one-sided (bins 0 .. N/2-1) inverse: X[0]
  // real, the other bins halved (their conjugates supply the other half),
  // X[N/2] zero.
  const float per_hop = kTwoPi / over;
  for (int32_t k = 0; k < half; k += 4) {
    const v4 bin = float(k) + lane;
    v4 ph = load(phase_sum_ + k) + ((load(synthesis_frequency_ + k) - bin * bin_hz) / bin_hz) * per_hop + bin * expected;
    // Back into -pi .. pi by whole turns.  2 pi is taken off in three parts
    // (6.28125 has 8 significant bits, so turns * 6.28125 is exact below 2^15
    // turns); a hop advances a phase by at most about pi S <= 4096 pi, 2048 turns.
    const v4 turns = round(ph * (1.0f / kTwoPi));
    ph = ((ph - turns * 6.28125f) - turns * 1.9353071693331003e-3f) - turns * 1.0253131677018246e-11f;
    store(phase_sum_ + k, ph);
    v4 sn, cs;
    sincos(ph, sn, cs);
    const v4 m = load(synthesis_magnitude_ + k) * 0.5f;
    const v4 re = m * cs, im = m * sn;
    store(sp + 2 * k, __builtin_shufflevector(re, im, 0, 4, 1, 5));
    store(sp + 2 * k + 4, __builtin_shufflevector(re, im, 2, 6, 3, 7));
  }
  sp[0] *= 2.0f;  // X[0] whole
  sp[1] = 0.0f;   // X[N/2]
  // Inverse transform (with 1/N).
  rfft_execute(inverse_plan_, sp);

  // Overlap-add.
  const float gain = 8.0f / over;
  for (int32_t j = 0; j < n; ++j) output_accumulator_[j] += gain * window_[j] * sp[j];

  // Shift both queues by one hop; positions N and above hold zeros.
  std::memmove(input_queue_, input_queue_ + s, sizeof(float) * n);
  std::memmove(output_accumulator_, output_accumulator_ + s, sizeof(float) * n);
}

}  // namespace vxfx
