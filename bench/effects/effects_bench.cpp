// Effect benchmarks.
//
//   bench_effects [--benchmark_filter=...]
//
// Realtime factors (audio seconds per second of one core) for a 10-minute
// 44.1 kHz 16-bit stereo signal: Key Shift Only (+3 semitones) at each of the
// five qualities, the vocal cancel (Type-B) and the vocoder, fed the way the
// player feeds an effect (4608-frame decode blocks).  Beside them,
// `rubberband -p 3` on the same signal as a WAVE file, when it is installed,
// with the ratio of our factor to its factor.  And the FFT's time per
// transform at 1024, 2048 and 4096 points, with the ratio to FFTW's estimate
// plan when FFTW is available (ratio > 1: ours is slower).
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "plugins/effects/fft/fft.h"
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

std::map<std::string, double>& factors() {
  static std::map<std::string, double> m;
  return m;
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

void report(benchmark::State& state, const std::string& name, double secs) {
  state.SetIterationTime(secs);
  state.counters["realtime_x"] = kSeconds / secs;
  factors()[name] = kSeconds / secs;
}

void BM_KeyShiftOnly(benchmark::State& state) {
  const int quality = int(state.range(0));
  state.SetLabel(vxfx::ksch::kQualities[quality].text);
  FunctionTable t{};
  vxfx::ksch::message(0, PM_INIT, reinterpret_cast<uintptr_t>(&t), 0);
  vxfx::ksch::setup(("mode=3,semitones=3,quality=" + std::to_string(quality)).c_str());
  for (auto _ : state) report(state, vxfx::ksch::kQualities[quality].text, run_effect(t.dsp.dsp_process, t.dsp.dsp_reset));
}
BENCHMARK(BM_KeyShiftOnly)->DenseRange(0, 4)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_VocalCancel(benchmark::State& state) {
  FunctionTable t{};
  vxfx::canc::message(0, PM_INIT, reinterpret_cast<uintptr_t>(&t), 0);
  vxfx::canc::setup("method=2,level=7");
  for (auto _ : state) report(state, "vocal cancel", run_effect(t.dsp.dsp_process, t.dsp.dsp_reset));
}
BENCHMARK(BM_VocalCancel)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_Vocoder(benchmark::State& state) {
  FunctionTable t{};
  vxfx::voco::message(0, PM_INIT, reinterpret_cast<uintptr_t>(&t), 0);
  vxfx::voco::setup("volume=100");
  for (auto _ : state) report(state, "vocoder", run_effect(t.dsp.dsp_process, t.dsp.dsp_reset));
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

void BM_RubberbandPitch3(benchmark::State& state) {
  char dir[] = "/tmp/vxbenchXXXXXX";
  if (!mkdtemp(dir)) {
    state.SkipWithError("no temporary folder");
    return;
  }
  const std::string in = std::string(dir) + "/in.wav", out = std::string(dir) + "/out.wav";
  if (!write_wave(in)) {
    state.SkipWithError("cannot write the WAVE file");
    return;
  }
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    const int rc = run_tool({"rubberband", "-q", "-p", "3", in, out});
    const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (rc != 0) {
      state.SkipWithError("rubberband is not installed or failed");
      break;
    }
    state.SetIterationTime(secs);
    const double rb = kSeconds / secs;
    state.counters["realtime_x"] = rb;
    // Ours / rubberband: how many times faster each of our qualities runs.
    for (const auto& [name, f] : factors())
      if (name.find('*') != std::string::npos) state.counters["ours/rb " + name] = f / rb;
  }
  std::remove(in.c_str());
  std::remove(out.c_str());
  rmdir(dir);
}
BENCHMARK(BM_RubberbandPitch3)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// ---- FFT --------------------------------------------------------------------------------

std::vector<float> fft_input(int n) {
  std::vector<float> v(2 * size_t(n));
  for (size_t i = 0; i < v.size(); ++i) v[i] = float(std::sin(0.37 * double(i)) * 0.5);
  return v;
}

void BM_FftOurs(benchmark::State& state) {
  const int n = int(state.range(0));
  vxfx::FftPlan plan;
  vxfx::fft_plan_build(plan, n, true);
  std::vector<float> data = fft_input(n);
  for (auto _ : state) {
    vxfx::fft_execute(plan, data.data());
    benchmark::DoNotOptimize(data.data());
  }
  vxfx::fft_plan_free(plan);
}
BENCHMARK(BM_FftOurs)->Arg(1024)->Arg(2048)->Arg(4096);

#ifdef VX_HAVE_FFTW
void BM_FftFftwEstimate(benchmark::State& state) {
  const int n = int(state.range(0));
  fftwf_complex* data = fftwf_alloc_complex(size_t(n));
  fftwf_plan plan = fftwf_plan_dft_1d(n, data, data, FFTW_FORWARD, FFTW_ESTIMATE);
  const std::vector<float> in = fft_input(n);
  std::memcpy(data, in.data(), in.size() * sizeof(float));
  for (auto _ : state) {
    fftwf_execute(plan);
    benchmark::DoNotOptimize(data);
  }
  fftwf_destroy_plan(plan);
  fftwf_free(data);
}
BENCHMARK(BM_FftFftwEstimate)->Arg(1024)->Arg(2048)->Arg(4096);

// Both transforms timed side by side in one run; the counter is ours / FFTW.
void BM_FftRatioToFftw(benchmark::State& state) {
  const int n = int(state.range(0));
  vxfx::FftPlan ours;
  vxfx::fft_plan_build(ours, n, true);
  std::vector<float> a = fft_input(n);
  fftwf_complex* b = fftwf_alloc_complex(size_t(n));
  fftwf_plan theirs = fftwf_plan_dft_1d(n, b, b, FFTW_FORWARD, FFTW_ESTIMATE);
  std::memcpy(b, a.data(), a.size() * sizeof(float));
  double ours_s = 0, fftw_s = 0;
  const int reps = 2000;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    for (int r = 0; r < reps; ++r) vxfx::fft_execute(ours, a.data());
    auto t1 = std::chrono::steady_clock::now();
    for (int r = 0; r < reps; ++r) fftwf_execute(theirs);
    auto t2 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(a.data());
    benchmark::DoNotOptimize(b);
    ours_s += std::chrono::duration<double>(t1 - t0).count();
    fftw_s += std::chrono::duration<double>(t2 - t1).count();
  }
  const double per = double(state.iterations()) * reps;
  state.counters["ours_ns"] = ours_s / per * 1e9;
  state.counters["fftw_ns"] = fftw_s / per * 1e9;
  state.counters["ratio"] = ours_s / fftw_s;
  fftwf_destroy_plan(theirs);
  fftwf_free(b);
  vxfx::fft_plan_free(ours);
}
BENCHMARK(BM_FftRatioToFftw)->Arg(1024)->Arg(2048)->Arg(4096);
#endif

}  // namespace

BENCHMARK_MAIN();
