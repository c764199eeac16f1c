// Phase-vocoder pitch shifter for one channel of float samples.
//
// Short-time Fourier analysis with a Hann window of N samples every S = N/O
// samples, remapping of the spectrum bins by the pitch ratio, resynthesis with
// running phase sums (kept wrapped into -pi .. pi, so they never lose
// precision however long the track) and overlap-add.  Both transforms are
// real-input ones; the per-bin work runs eight bins at a time when the CPU has
// AVX2 and FMA, else four (SSE2).  Every input sample yields exactly one
// output sample; the output lags the input by N - S samples.  All arithmetic is
// single precision.  Nothing is allocated after the first configure.
#pragma once
#include <cstdint>

#include "plugins/effects/fft/real_fft.h"

namespace vxfx {

class PitchShifter {
 public:
  // Largest frame size and block length the arrays are sized for.
  static constexpr int32_t kMaxFrame = 4096;
  static constexpr int32_t kMaxBlock = 8192;
  // Input queue and accumulator: room for N + S at every supported N and O,
  // plus the never-written zero tail the shift reads from.
  static constexpr int32_t kQueueFloats = kMaxBlock / 4 + kMaxBlock;

  PitchShifter() = default;
  ~PitchShifter();
  PitchShifter(const PitchShifter&) = delete;
  PitchShifter& operator=(const PitchShifter&) = delete;

  // Restarts the engine for frame size n (power of two, 8 to 4096) and overlap
  // o (1 to n): clears every history, so the first n - n/o outputs are zero.
  // The pitch ratio is kept.  Returns false (and changes nothing) for sizes
  // out of range or when the arrays cannot be allocated.
  bool configure(int32_t n, float sample_rate, int32_t o);
  // Output pitch / input pitch; used from the next frame on.
  void set_ratio(float ratio) { pitch_ratio_ = ratio; }
  float ratio() const { return pitch_ratio_; }
  // One output sample per input sample; in and out may be the same array.
  // Must not be called before a successful configure.
  void process(const float* in, int32_t count, float* out);

  bool configured() const { return frame_size_ != 0; }

  // The per-bin state of one frame, as the per-bin paths take it.
  struct Bins {
    float* spectrum;                        // packed spectrum, bins 0 .. half-1 read and rewritten
    float* last_phase;
    float* analysis_magnitude;
    float* analysis_frequency;
    float* synthesis_magnitude;
    float* synthesis_frequency;
    float* phase_sum;
    int32_t half;                           // N/2
    float overlap;                          // O
    float bin_hz;                           // sample rate / N
    float expected;                         // 2 pi S / N, phase advance per bin and hop
    float ratio;                            // pitch ratio
  };
  // Which per-bin path every shifter uses: by the CPU (the default), or one
  // forced for the tests; kAvx2 only when has_avx2().
  enum class BinPath { kAuto, kSse2, kAvx2 };
  static void use_bin_path(BinPath path);
  static bool has_avx2();
  // Back to the never-configured state; the arrays are kept for reuse.
  void unconfigure();

  int32_t frame_size() const { return frame_size_; }
  int32_t step() const { return step_; }
  int32_t overlap() const { return overlap_; }
  // Test access: the whole input queue and output accumulator.
  const float* input_queue() const { return input_queue_; }
  const float* output_accumulator() const { return output_accumulator_; }

 private:
  bool allocate();
  void process_frame();

  int32_t frame_size_ = 0;   // N
  int32_t step_ = 0;         // S = N / O
  float sample_rate_ = 0;    // Hz; only scales bin frequencies (cancels out)
  int32_t overlap_ = 0;      // O
  RealFftPlan forward_plan_;
  RealFftPlan inverse_plan_;
  float* window_ = nullptr;               // [kMaxBlock] Hann, first N used
  float* spectrum_ = nullptr;             // [2 * kMaxBlock] packed real spectrum (real_fft.h)
  float* last_phase_ = nullptr;           // [kMaxFrame] analysis phase per bin
  float* analysis_magnitude_ = nullptr;   // [kMaxFrame]
  float* analysis_frequency_ = nullptr;   // [kMaxFrame] true bin frequency, Hz
  float* synthesis_magnitude_ = nullptr;  // [kMaxFrame]
  float* synthesis_frequency_ = nullptr;  // [kMaxFrame]
  float* phase_sum_ = nullptr;            // [kMaxFrame] running synthesis phase, -pi .. pi
  float* input_queue_ = nullptr;          // [kQueueFloats] last N inputs at 0..N-1
  float* output_accumulator_ = nullptr;   // [kQueueFloats] position 0 leaves next
  int32_t output_index_ = 0;              // 0 .. S-1
  int32_t fill_position_ = 0;             // N-S .. N-1
  int32_t allocated_ = 0;
  float pitch_ratio_ = 1.0f;
  float* storage_ = nullptr;              // one block behind every array above
};

}  // namespace vxfx
