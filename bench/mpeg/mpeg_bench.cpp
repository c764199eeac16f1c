// The Layer III decoder against mpg123 on the same job: decode a 10-minute
// 128 kbit/s joint-stereo file and a 10-minute 320 kbit/s stereo file to
// int16.  mpg123 runs "-q -s FILE" with its output discarded, once with its
// default (fastest) decoder and once with "--cpu generic"; our side decodes
// the file, already in memory, frame by frame through the same core the
// plug-in uses.  Each benchmark reports mpg123_ratio and generic_ratio =
// mpg123's time / ours (above 1: we are faster).  The files are made once
// (in $VX_BENCH_DIR, default /tmp/vx-mpeg-bench) with sox and lame.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "plugins/mpeg/header.h"
#include "plugins/mpeg/layer3.h"
#include "plugins/mpeg/synth.h"
#include "testing/fixtures.h"

namespace {

using namespace vx::mpeg;

std::string bench_dir() {
  const char* d = std::getenv("VX_BENCH_DIR");
  std::string dir = d && *d ? d : "/tmp/vx-mpeg-bench";
  vxtest::run({"mkdir", "-p", dir});
  return dir;
}

// Ten minutes of pink noise under two tones, encoded by lame.
std::string long_file(const std::string& name, const std::vector<std::string>& lame_args) {
  const std::string dir = bench_dir();
  const std::string mp3 = dir + "/" + name + ".mp3";
  if (vxtest::read_file(mp3).size() > 1000000) return mp3;  // made by an earlier run
  const std::string wav = dir + "/long.wav";
  if (vxtest::read_file(wav).size() < 100000000)
    vxtest::run({"sox", "-n", "-r", "44100", "-c", "2", "-b", "16", wav, "synth", "600", "pinknoise", "vol", "0.2",
                 "synth", "600", "sine", "mix", "440", "vol", "0.5"});
  return vxtest::lame_encode(wav, mp3, lame_args);
}

double seconds_of(const std::vector<std::string>& argv) {
  const auto t0 = std::chrono::steady_clock::now();
  vxtest::run(argv);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Decodes every frame to int16; returns the bytes of PCM produced.
size_t decode_all(const std::vector<uint8_t>& d, Layer3State* st, Synth* synth, std::vector<uint8_t>& out) {
  size_t off = 0, produced = 0;
  FrameHeader h;
  if (d.size() < 4 || parse_header(d.data(), &h) != kOk) return 0;
  synth_reset(synth);
  layer3_init(st, h);
  while (off + 4 <= d.size() && parse_header(&d[off], &h) == kOk) {
    const uint32_t len = frame_length(h);
    if (off + len > d.size()) break;
    layer3_decode_frame(st, synth, h, &d[off], len, out.data());
    produced += samples_per_frame(h) * channel_count(h) * 2;
    off += len;
  }
  return produced;
}

void run(benchmark::State& state, const std::string& name, const std::vector<std::string>& lame_args) {
  const std::string path = long_file(name, lame_args);
  const std::vector<uint8_t> bytes = vxtest::read_file(path);
  if (bytes.empty() || !vxtest::have_tool("mpg123")) {
    state.SkipWithError("no test file or no mpg123");
    return;
  }
  Layer3State* st = layer3_create();
  Synth synth;
  synth_select_converter(&synth, 16);
  std::vector<uint8_t> out(1152 * 2 * 2);
  double ours = 0;
  size_t produced = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    produced = decode_all(bytes, st, &synth, out);
    ours += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    benchmark::DoNotOptimize(out.data());
  }
  layer3_destroy(st);
  ours /= static_cast<double>(state.iterations());
  const double fast = seconds_of({"mpg123", "-q", "-s", path});
  const double generic = seconds_of({"mpg123", "--cpu", "generic", "-q", "-s", path});
  state.counters["mpg123_ratio"] = fast / ours;
  state.counters["generic_ratio"] = generic / ours;
  state.counters["pcm_MB"] = static_cast<double>(produced) / 1e6;
}

void BM_Layer3_128k_joint(benchmark::State& state) { run(state, "joint128", {"-m", "j", "-b", "128"}); }
void BM_Layer3_320k_stereo(benchmark::State& state) { run(state, "stereo320", {"-m", "s", "-b", "320"}); }

BENCHMARK(BM_Layer3_128k_joint)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Layer3_320k_stereo)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
