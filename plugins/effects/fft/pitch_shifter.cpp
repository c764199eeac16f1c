#include "plugins/effects/fft/pitch_shifter.h"

#include <cmath>
#include <cstring>
#include <new>

namespace vxfx {
namespace {
// Single-precision pi and 2 pi, as every phase computation below uses them.
constexpr float kPi = 3.14159265358979f;
constexpr float kTwoPi = 2.0f * kPi;
}  // namespace

PitchShifter::~PitchShifter() {
  fft_plan_free(forward_plan_);
  fft_plan_free(inverse_plan_);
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
  if (!fft_plan_build(forward_plan_, kMaxFrame, true) || !fft_plan_build(inverse_plan_, kMaxFrame, false)) {
    delete[] storage_;
    storage_ = nullptr;
    return false;
  }
  allocated_ = 1;
  return true;
}

bool PitchShifter::configure(int32_t n, float sample_rate, int32_t o) {
  if (n < 4 || n > kMaxFrame || (n & (n - 1)) != 0 || o < 1 || o > n) return false;
  if (!allocated_ && !allocate()) return false;
  fft_plan_build(forward_plan_, n, true);   // cannot fail: size checked, storage large enough
  fft_plan_build(inverse_plan_, n, false);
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
  const int32_t n = frame_size_, half = n / 2, s = step_;
  const float over = float(overlap_);
  const float bin_hz = sample_rate_ / float(n);                // F
  const float expected = kTwoPi * float(s) / float(n);         // E, phase advance per bin and hop
  const float ratio = pitch_ratio_;
  float* const sp = spectrum_;

  // Window.
  for (int32_t j = 0; j < n; ++j) {
    sp[2 * j] = input_queue_[j] * window_[j];
    sp[2 * j + 1] = 0.0f;
  }
  // Forward transform.
  fft_execute(forward_plan_, sp);

  // Analysis: magnitude and true frequency of bins 0 .. N/2-1.
  for (int32_t k = 0; k < half; ++k) {
    const float re = sp[2 * k], im = sp[2 * k + 1];
    const float magnitude = std::sqrt(re * re + im * im);
    const float phase = std::atan2(im, re);
    float d = phase - last_phase_[k];
    last_phase_[k] = phase;
    d -= float(k) * expected;
    // Wrap d into -pi .. +pi by an even multiple of pi.
    int32_t q = int32_t(d / kPi);
    if (q >= 0) q += 1;
    q &= ~1;
    d -= float(q) * kPi;
    analysis_frequency_[k] = (float(k) + d * over / kTwoPi) * bin_hz;
    analysis_magnitude_[k] = magnitude;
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

  // Synthesis: advance the running phases, build a one-sided spectrum.
  std::memset(sp, 0, sizeof(float) * 2 * n);
  const float per_hop = kTwoPi / over;
  for (int32_t k = 0; k < half; ++k) {
    phase_sum_[k] += ((synthesis_frequency_[k] - float(k) * bin_hz) / bin_hz) * per_hop + float(k) * expected;
    sp[2 * k] = synthesis_magnitude_[k] * std::cos(phase_sum_[k]);
    sp[2 * k + 1] = synthesis_magnitude_[k] * std::sin(phase_sum_[k]);
  }
  // Inverse transform (with 1/N).
  fft_execute(inverse_plan_, sp);

  // Overlap-add.
  const float gain = 8.0f / over;
  for (int32_t j = 0; j < n; ++j) output_accumulator_[j] += gain * window_[j] * sp[2 * j];

  // Shift both queues by one hop; positions N and above hold zeros.
  std::memmove(input_queue_, input_queue_ + s, sizeof(float) * n);
  std::memmove(output_accumulator_, output_accumulator_ + s, sizeof(float) * n);
}

}  // namespace vxfx
