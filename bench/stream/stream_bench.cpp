// The stream plug-ins against ffmpeg on the same job: open a 200 MB file and
// deliver all of its audio.  ffmpeg runs "-i in -map 0:a -c copy -f data -";
// our side probes and reads the whole elementary stream in 64 KiB calls.
// The files are made once (in $VX_BENCH_DIR, default /tmp/vx-stream-bench)
// by looping a 20-second clip with stream copy.  Each of our benchmarks
// reports ffmpeg_ratio = ffmpeg's time / ours (above 1: we are faster).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "plugins/stream/avi/avi.h"
#include "plugins/stream/mp4/mp4.h"
#include "testing/fixtures.h"

namespace {

constexpr uint64_t kTargetBytes = 200ull << 20;

std::string bench_dir() {
  const char* d = std::getenv("VX_BENCH_DIR");
  std::string dir = d && *d ? d : "/tmp/vx-stream-bench";
  vxtest::run({"mkdir", "-p", dir});
  return dir;
}

bool ffmpeg(std::vector<std::string> args) {
  args.insert(args.begin(), {"ffmpeg", "-y", "-nostdin", "-v", "error"});
  return vxtest::run(args) == 0;
}

// A 20 s clip with video and audio, looped by stream copy to about 200 MB.
std::string big_file(const std::string& ext, const std::string& audio_codec) {
  const std::string dir = bench_dir();
  const std::string out = dir + "/big." + ext;
  if (vxtest::read_file(out).size() >= kTargetBytes * 9 / 10) return out;  // made by an earlier run
  const std::string clip = dir + "/clip." + ext;
  ffmpeg({"-f", "lavfi", "-i", "testsrc=size=640x360:rate=25:duration=20", "-f", "lavfi", "-i",
          "sine=f=440:r=44100:d=20", "-map", "0:v", "-map", "1:a", "-ac", "2", "-c:v", "mpeg4", "-b:v", "8M",
          "-c:a", audio_codec, "-b:a", "192k", clip});
  const uint64_t clip_bytes = vxtest::read_file(clip).size();
  if (clip_bytes == 0) return {};
  const int loops = static_cast<int>(kTargetBytes / clip_bytes);
  ffmpeg({"-stream_loop", std::to_string(loops), "-i", clip, "-map", "0", "-c", "copy", out});
  return out;
}

double ffmpeg_seconds(const std::string& path) {
  const auto t0 = std::chrono::steady_clock::now();
  ffmpeg({"-i", path, "-map", "0:a", "-c", "copy", "-f", "data", "-"});
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

uint64_t read_all(st_probe_fn probe, const std::string& path) {
  OpenRequest r{};
  r.source = SOURCE_FILE;
  r.path = TextRef{path.c_str(), TEXT_ANSI};
  if (!probe(&r)) return 0;
  static std::vector<uint8_t> buf(64 * 1024);
  void* h = r.handle;
  r.table.st_open(&h, &r.path);
  uint64_t total = 0;
  while (uint32_t n = r.table.st_read(h, buf.data(), static_cast<uint32_t>(buf.size()))) total += n;
  r.table.st_close(h);
  return total;
}

std::map<std::string, double>& ffmpeg_times() {
  static std::map<std::string, double> t;
  return t;
}

void ours(benchmark::State& state, st_probe_fn probe, const std::string& ext, const std::string& codec) {
  const std::string path = big_file(ext, codec);
  if (path.empty()) {
    state.SkipWithError("could not make the file");
    return;
  }
  uint64_t bytes = 0;
  const auto t0 = std::chrono::steady_clock::now();
  for (auto _ : state) {
    bytes = read_all(probe, path);
    benchmark::DoNotOptimize(bytes);
  }
  const double per_iteration =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() / state.iterations();
  state.counters["audio_MB"] = bytes / 1e6;
  auto& times = ffmpeg_times();
  if (!times.count(path)) times[path] = std::min({ffmpeg_seconds(path), ffmpeg_seconds(path), ffmpeg_seconds(path)});
  state.counters["ffmpeg_ratio"] = times[path] / per_iteration;
}

void theirs(benchmark::State& state, const std::string& ext, const std::string& codec) {
  const std::string path = big_file(ext, codec);
  for (auto _ : state) benchmark::DoNotOptimize(ffmpeg_seconds(path));
}

}  // namespace

BENCHMARK_CAPTURE(ours, mp4_aac, vx::stream::mp4::probe, "mp4", "aac")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(theirs, mp4_aac, "mp4", "aac")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(ours, avi_mp3, vx::stream::avi::probe, "avi", "libmp3lame")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(theirs, avi_mp3, "avi", "libmp3lame")->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
