// The whole playback path against sox on the same job: turn a 10-minute 16-bit
// stereo WAVE into another WAVE.  Ours is `vxcli decode in.wav out.wav` (the
// engine's thread, the WAVE container, the PCM decoder and the WAVE writer);
// sox runs `sox in.wav out.wav`.  Both run in each iteration, side by side, and
// the benchmark reports sox_ratio = our time / sox's time (the aim: at most 1.5).
// Files live in $VX_BENCH_DIR (default /tmp/vx-engine-bench).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "testing/fixtures.h"

namespace {

std::string bench_dir() {
  const char* d = std::getenv("VX_BENCH_DIR");
  std::string dir = d && *d ? d : "/tmp/vx-engine-bench";
  vxtest::run({"mkdir", "-p", dir});
  return dir;
}

// A 10-minute 44.1 kHz 16-bit stereo WAVE (about 106 MB), made once.
std::string long_wave() {
  const std::string path = bench_dir() + "/ten_minutes.wav";
  std::error_code ec;
  const auto size = std::filesystem::file_size(path, ec);
  if (!ec && size > 100u << 20) return path;
  vxtest::run({"sox", "-n", "-r", "44100", "-b", "16", "-c", "2", path, "synth", "600", "sine", "440",
               "sine", "554", "vol", "0.5"});
  return path;
}

double seconds_of(const std::vector<std::string>& argv) {
  const auto t0 = std::chrono::steady_clock::now();
  if (vxtest::run(argv) != 0) return -1;
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void BM_DecodeTenMinuteWave(benchmark::State& state) {
  if (!vxtest::have_tool("sox")) {
    state.SkipWithError("sox is not installed");
    return;
  }
  const std::string in = long_wave();
  const std::string ours_out = bench_dir() + "/ours.wav";
  const std::string sox_out = bench_dir() + "/sox.wav";
  const std::string cli = std::string(VX_BIN_DIR) + "/vxcli";
  double ours_total = 0, sox_total = 0;
  for (auto _ : state) {
    const double ours = seconds_of({cli, "decode", in, ours_out});
    const double sox = seconds_of({"sox", in, sox_out});
    if (ours < 0 || sox < 0) {
      state.SkipWithError("a decode failed");
      return;
    }
    state.SetIterationTime(ours);
    ours_total += ours;
    sox_total += sox;
  }
  state.counters["vxcli_s"] = ours_total / state.iterations();
  state.counters["sox_s"] = sox_total / state.iterations();
  state.counters["sox_ratio"] = ours_total / sox_total;
  std::error_code ec;
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(std::filesystem::file_size(in, ec)));
}
BENCHMARK(BM_DecodeTenMinuteWave)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
