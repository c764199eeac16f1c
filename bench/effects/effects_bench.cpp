// Effect benchmarks.
//
//   bench_effects [--benchmark_filter=...]
//
// Realtime factors (audio seconds per second of one core) for a 10-minute
// 44.1 kHz 16-bit stereo signal: Key Shift Only (+3 semitones) at each of the
// five qualities, the vocal cancel (Type-B) and the vocoder, fed the way the
// player feeds an effect (4608-frame decode blocks).  Beside them, "2048*4"
// and "4096*16" paired with `rubberband -2 -p 3` (R2 engine) on the same
// signal as a WAVE file, when it is installed.  And the FFT at 1024, 2048 and
// 4096 points, complex and real, paired with FFTW's estimate plans in place and
// out of place when FFTW is available (ratio > 1: ours is slower).  Interleaved figures:
//   bench_effects --benchmark_filter='VsFftw' --benchmark_repetitions=3
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "plugins/effects/fft/fft.h"
#include "plugins/effects/fft/real_fft.h"
#include "plugins/effects/keyspeed/keyspeed.h"
#include "plugins/effects/vocalcut/vocalcut.h"
#include "plugins/effects/vocoder/vocoder.h"

#ifdef VX_HAVE_FFTW
#include <fftw3.h>
#endif

namespace {

constexpr uint32_t kRate = 44100;
constexpr double kSeconds = 600;
constexpr uint32_t kFrames = uint32_t(kRate * kSeconds);
constexpr uint32_t kDecodeFrames = 4608;

// 10 minutes of 16-bit stereo: a few partials with a slow vibrato and noise.
const std::vector<int16_t>& signal() {
  static const std::vector<int16_t> pcm = [] {
    std::vector<int16_t> v(size_t(kFrames) * 2);
    uint32_t lcg = 12345;
    double ph[4] = {0, 0, 0, 0};
    const double hz[4] = {220, 330, 554, 1760};
    for (uint32_t i = 0; i < kFrames; ++i) {
      const double vib = 1 + 0.01 * std::sin(2 * M_PI * 5 * i / kRate);
      double s = 0;
      for (int k = 0; k < 4; ++k) {
        ph[k] += 2 * M_PI * hz[k] * vib / kRate;
        s += std::sin(ph[k]) * (0.2 / (k + 1));
      }
      lcg = lcg * 1664525u + 1013904223u;
      const double n = (double(lcg >> 8) / double(1 << 24) - 0.5) * 0.05;
      v[2 * i] = int16_t(std::lround((s + n) * 32767 * 0.8));
      v[2 * i + 1] = int16_t(std::lround((s * 0.7 - n) * 32767 * 0.8));
    }
    return v;
  }();
  return pcm;
}

AudioFormat stereo16() {
  AudioFormat f{};
  f.rate = kRate;
  f.bits = 16;
  f.channels = 2;
  f.max_decode_bytes = kDecodeFrames * 4;
  return f;
}

// Runs the whole signal through dsp_process in decode blocks; returns seconds.
double run_effect(dsp_process_fn process, dsp_reset_fn reset) {
  const AudioFormat f = stereo16();
  const std::vector<int16_t>& in = signal();
  // The player's effect buffer: (block align x 8192 + bytes per read) x 2.
  std::vector<uint8_t> buf((4 * 8192 + f.max_decode_bytes) * 2);
  reset();
  uint64_t out_frames = 0;
  const auto t0 = std::chrono::steady_clock::now();
  for (uint32_t at = 0; at < kFrames; at += kDecodeFrames) {
    uint32_t n = std::min(kDecodeFrames, kFrames - at);
    std::memcpy(buf.data(), in.data() + size_t(at) * 2, size_t(n) * 4);
    process(buf.data(), &n, at + kDecodeFrames >= kFrames, &f);
    out_frames += n;
    benchmark::DoNotOptimize(buf.data());
  }
  const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  benchmark::DoNotOptimize(out_frames);
  return secs;
}

void report(benchmark::State& state, double secs) {
  state.SetIterationTime(secs);
  state.counters["realtime_x"] = kSeconds / secs;
}

void BM_KeyShiftOnly(benchmark::State& state) {
  const int quality = int(state.range(0));
  state.SetLabel(vxfx::ksch::kQualities[quality].text);
  FunctionTable t{};
  vxfx::ksch::message(0, PM_INIT, reinterpret_cast<uintptr_t>(&t), 0);
  vxfx::ksch::setup(("mode=3,semitones=3,quality=" + std::to_string(quality)).c_str());
  for (auto _ : state) report(state, run_effect(t.dsp.dsp_process, t.dsp.dsp_reset));
}
BENCHMARK(BM_KeyShiftOnly)->DenseRange(0, 4)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_VocalCancel(benchmark::State& state) {
  FunctionTable t{};
  vxfx::canc::message(0, PM_INIT, reinterpret_cast<uintptr_t>(&t), 0);
  vxfx::canc::setup("method=2,level=7");
  for (auto _ : state) report(state, run_effect(t.dsp.dsp_process, t.dsp.dsp_reset));
}
BENCHMARK(BM_VocalCancel)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_Vocoder(benchmark::State& state) {
  FunctionTable t{};
  vxfx::voco::message(0, PM_INIT, reinterpret_cast<uintptr_t>(&t), 0);
  vxfx::voco::setup("volume=100");
  for (auto _ : state) report(state, run_effect(t.dsp.dsp_process, t.dsp.dsp_reset));
}
BENCHMARK(BM_Vocoder)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

bool write_wave(const std::string& path) {
  const std::vector<int16_t>& pcm = signal();
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const uint32_t data = uint32_t(pcm.size() * 2), riff = 36 + data, fmt_size = 16, rate = kRate, byte_rate = kRate * 4;
  const uint16_t pcm_tag = 1, channels = 2, align = 4, bits = 16;
  std::fwrite("RIFF", 1, 4, f);
  std::fwrite(&riff, 4, 1, f);
  std::fwrite("WAVEfmt ", 1, 8, f);
  std::fwrite(&fmt_size, 4, 1, f);
  std::fwrite(&pcm_tag, 2, 1, f);
  std::fwrite(&channels, 2, 1, f);
  std::fwrite(&rate, 4, 1, f);
  std::fwrite(&byte_rate, 4, 1, f);
  std::fwrite(&align, 2, 1, f);
  std::fwrite(&bits, 2, 1, f);
  std::fwrite("data", 1, 4, f);
  std::fwrite(&data, 4, 1, f);
  const bool ok = std::fwrite(pcm.data(), 2, pcm.size(), f) == pcm.size();
  return std::fclose(f) == 0 && ok;
}

// Runs argv without a shell; returns the exit status, -1 when it cannot start.
int run_tool(const std::vector<std::string>& args) {
  const pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Ours against `rubberband -2 -p 3` (its R2 engine, +3 semitones) on the same
// signal, paired: each iteration runs "2048*4", "4096*16" and the tool one
// after the other, so both sides see the same load.  time_ratio is our
// time / the tool's time (< 1: ours is faster).
void BM_KeyShiftVsRubberbandR2(benchmark::State& state) {
  char dir[] = "/tmp/vxbenchXXXXXX";
  if (!mkdtemp(dir)) {
    state.SkipWithError("no temporary folder");
    return;
  }
  const std::string in = std::string(dir) + "/in.wav", out = std::string(dir) + "/out.wav";
  if (!write_wave(in)) {
    state.SkipWithError("cannot write the WAVE file");
    rmdir(dir);
    return;
  }
  FunctionTable t{};
  vxfx::ksch::message(0, PM_INIT, reinterpret_cast<uintptr_t>(&t), 0);
  const int qualities[2] = {1, 4};  // "2048*4", "4096*16"
  double ours_s[2] = {0, 0}, rb_s = 0;
  for (auto _ : state) {
    for (int q = 0; q < 2; ++q) {
      vxfx::ksch::setup(("mode=3,semitones=3,quality=" + std::to_string(qualities[q])).c_str());
      ours_s[q] += run_effect(t.dsp.dsp_process, t.dsp.dsp_reset);
    }
    const auto t0 = std::chrono::steady_clock::now();
    const int rc = run_tool({"rubberband", "-q", "-2", "-p", "3", in, out});
    rb_s += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (rc != 0) {
      state.SkipWithError("rubberband is not installed or failed");
      break;
    }
    state.SetIterationTime(rb_s);
  }
  if (rb_s > 0) {
    const double iters = double(state.iterations());
    state.counters["rb_x"] = kSeconds * iters / rb_s;
    for (int q = 0; q < 2; ++q) {
      const std::string name = vxfx::ksch::kQualities[qualities[q]].text;
      state.counters[name + " x"] = kSeconds * iters / ours_s[q];
      state.counters[name + " time_ratio"] = ours_s[q] / rb_s;
    }
  }
  std::remove(in.c_str());
  std::remove(out.c_str());
  rmdir(dir);
}
BENCHMARK(BM_KeyShiftVsRubberbandR2)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// ---- FFT --------------------------------------------------------------------------------

std::vector<float> fft_input(int floats) {
  std::vector<float> v(size_t(floats), 0.0f);
  for (size_t i = 0; i < v.size(); ++i) v[i] = float(std::sin(0.37 * double(i)) * 0.5);
  return v;
}

// Our transforms run in place, so every eighth call starts again from the
// input (the forward transform is unscaled and would overflow otherwise).
struct Refilled {
  std::vector<float> input, data;
  int calls = 0;
  explicit Refilled(int floats) : input(fft_input(floats)), data(input) {}
  float* next() {
    if (++calls % 8 == 0) std::memcpy(data.data(), input.data(), input.size() * sizeof(float));
    return data.data();
  }
};

void BM_FftOurs(benchmark::State& state) {
  const int n = int(state.range(0));
  vxfx::FftPlan plan;
  vxfx::fft_plan_build(plan, n, true);
  Refilled buf(2 * n);
  for (auto _ : state) {
    vxfx::fft_execute(plan, buf.next());
    benchmark::DoNotOptimize(buf.data.data());
  }
  vxfx::fft_plan_free(plan);
}
BENCHMARK(BM_FftOurs)->Arg(1024)->Arg(2048)->Arg(4096);

#ifdef VX_HAVE_FFTW
// Times ours and FFTW's plan in place and out of place over `rounds` rounds
// of `reps` transforms each, rotating which goes first, so that drifts in
// clock and load fall on all three.  Reports the best time per transform of
// each (the least disturbed round), ours / FFTW's for each form, and the
// median of the per-round ratios.
template <class A, class B, class C>
void time_paired(benchmark::State& state, A ours, B fftw_in_place, C fftw_out_of_place, int n) {
  const int reps = std::max(8, 200000 / n), rounds = 100;
  auto timed = [reps](auto& f) {
    const auto t0 = std::chrono::steady_clock::now();
    for (int r = 0; r < reps; ++r) f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() / reps;
  };
  double total = 0;
  for (auto _ : state) {
    double best[3] = {1e30, 1e30, 1e30};
    std::vector<double> in_ratio, out_ratio;
    for (int round = 0; round < rounds; ++round) {
      double t[3];
      for (int i = 0; i < 3; ++i) {
        const int which = (round + i) % 3;
        t[which] = which == 0 ? timed(ours) : which == 1 ? timed(fftw_in_place) : timed(fftw_out_of_place);
      }
      for (int i = 0; i < 3; ++i) best[i] = std::min(best[i], t[i]);
      in_ratio.push_back(t[0] / t[1]);
      out_ratio.push_back(t[0] / t[2]);
      total += (t[0] + t[1] + t[2]) * reps;
    }
    std::sort(in_ratio.begin(), in_ratio.end());
    std::sort(out_ratio.begin(), out_ratio.end());
    state.counters["ours_ns"] = best[0] * 1e9;
    state.counters["fftw_in_ns"] = best[1] * 1e9;
    state.counters["fftw_out_ns"] = best[2] * 1e9;
    state.counters["ratio_in"] = best[0] / best[1];
    state.counters["ratio_out"] = best[0] / best[2];
    state.counters["median_in"] = in_ratio[in_ratio.size() / 2];
    state.counters["median_out"] = out_ratio[out_ratio.size() / 2];
    state.SetIterationTime(total);
  }
}

// The complex transform of n points against FFTW's c2c estimate plans on the
// same input.  Ours works in place; FFTW in place runs over data it keeps
// transforming (refilled as ours is), out of place from a fixed input.
void BM_FftVsFftwEstimate(benchmark::State& state) {
  const int n = int(state.range(0));
  vxfx::FftPlan ours;
  vxfx::fft_plan_build(ours, n, true);
  Refilled buf(2 * n);
  fftwf_complex* in = fftwf_alloc_complex(size_t(n));
  fftwf_complex* out = fftwf_alloc_complex(size_t(n));
  fftwf_complex* io = fftwf_alloc_complex(size_t(n));
  fftwf_plan out_of_place = fftwf_plan_dft_1d(n, in, out, FFTW_FORWARD, FFTW_ESTIMATE);
  fftwf_plan in_place = fftwf_plan_dft_1d(n, io, io, FFTW_FORWARD, FFTW_ESTIMATE);
  std::memcpy(in, buf.input.data(), buf.input.size() * sizeof(float));
  int calls = 0;
  time_paired(
      state, [&] { vxfx::fft_execute(ours, buf.next()); },
      [&] {
        if (calls++ % 8 == 0) std::memcpy(io, in, sizeof(fftwf_complex) * size_t(n));
        fftwf_execute(in_place);
      },
      [&] { fftwf_execute(out_of_place); }, n);
  benchmark::DoNotOptimize(buf.data.data());
  benchmark::DoNotOptimize(out);
  fftwf_destroy_plan(in_place);
  fftwf_destroy_plan(out_of_place);
  fftwf_free(in);
  fftwf_free(out);
  fftwf_free(io);
  vxfx::fft_plan_free(ours);
}
BENCHMARK(BM_FftVsFftwEstimate)->Arg(1024)->Arg(2048)->Arg(4096)->Iterations(1)->UseManualTime();

// The real transform of n samples against FFTW's r2c estimate plans (in place
// over n + 2 floats, and out of place).
void BM_RealFftVsFftwEstimate(benchmark::State& state) {
  const int n = int(state.range(0));
  vxfx::RealFftPlan ours;
  vxfx::rfft_plan_build(ours, n, true);
  Refilled buf(n);
  float* in = fftwf_alloc_real(size_t(n));
  fftwf_complex* out = fftwf_alloc_complex(size_t(n / 2 + 1));
  float* io = fftwf_alloc_real(size_t(n + 2));
  fftwf_plan out_of_place = fftwf_plan_dft_r2c_1d(n, in, out, FFTW_ESTIMATE);
  fftwf_plan in_place = fftwf_plan_dft_r2c_1d(n, io, reinterpret_cast<fftwf_complex*>(io), FFTW_ESTIMATE);
  std::memcpy(in, buf.input.data(), buf.input.size() * sizeof(float));
  int calls = 0;
  time_paired(
      state, [&] { vxfx::rfft_execute(ours, buf.next()); },
      [&] {
        if (calls++ % 8 == 0) std::memcpy(io, in, sizeof(float) * size_t(n));
        fftwf_execute(in_place);
      },
      [&] { fftwf_execute(out_of_place); }, n);
  benchmark::DoNotOptimize(buf.data.data());
  benchmark::DoNotOptimize(out);
  fftwf_destroy_plan(in_place);
  fftwf_destroy_plan(out_of_place);
  fftwf_free(in);
  fftwf_free(out);
  fftwf_free(io);
  vxfx::rfft_plan_free(ours);
}
BENCHMARK(BM_RealFftVsFftwEstimate)->Arg(1024)->Arg(2048)->Arg(4096)->Iterations(1)->UseManualTime();
#endif

}  // namespace

BENCHMARK_MAIN();
