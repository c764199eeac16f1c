// Output latency of out_asio over the JACK driver, on a private
// `jackd -d dummy` server at periods of 64, 256 and 1024 frames (48 kHz,
// 16-bit stereo host stream).  The latency reported is what a sample
// written now waits at most before it leaves the physical port: both host
// buffers full (2 x n x P frames) plus JACK's playback latency of the port.
// The timed loop is one open/start/close of the output, the cost of every
// track start and seek.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "platform/asio/vxasio.h"
#include "platform/kernel/vxkernel.h"
#include "plugins/outputs/asio/asio_output.h"
#include "plugins/outputs/asio/jack_test_util.h"

namespace {

void BM_AsioJackLatency(benchmark::State& state) {
  const int period = int(state.range(0));
  vxout::testing::JackServer server(period, 48000, 2);
  if (!server.ok()) {
    state.SkipWithError("jackd -d dummy did not start");
    return;
  }
  const std::string folder = std::string(VX_BIN_DIR) + "/";
  const std::string list = "JACK = " + folder + "vxasio_jack.so\n";
  char dir[] = "/tmp/vxbenchXXXXXX";
  if (!mkdtemp(dir)) return;
  const std::string list_path = std::string(dir) + "/vxasio.drivers";
  if (FILE* f = std::fopen(list_path.c_str(), "w")) {
    std::fputs(list.c_str(), f);
    std::fclose(f);
  }
  vxk_set_program_folder((std::string(dir) + "/").c_str());
  vxout::asio::init_drivers();

  AudioFormat format{};
  format.rate = 48000;
  format.bits = 16;
  format.channels = 2;
  uint32_t block = 0;
  int32_t port_latency = 0, host_frames = 0;
  for (auto _ : state) {
    if (!vxout::asio::out_open(&format, nullptr, &block)) {
      state.SkipWithError("out_open failed");
      break;
    }
    int32_t in = 0;
    ASIOGetLatencies(&in, &port_latency);
    const auto s = vxout::asio::open_state();
    host_frames = 2 * s.blocks * s.preferred;
    uint32_t caps[2];
    vxout::asio::out_set_event(nullptr, caps);
    vxout::asio::out_close();
  }
  vxout::asio::exit_drivers();
  vxk_set_program_folder(nullptr);
  std::remove(list_path.c_str());
  rmdir(dir);
  state.counters["port_latency_frames"] = port_latency;
  state.counters["host_buffer_frames"] = host_frames;
  state.counters["latency_ms"] = (port_latency + host_frames) * 1000.0 / 48000;
}
BENCHMARK(BM_AsioJackLatency)->Arg(64)->Arg(256)->Arg(1024)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

BENCHMARK_MAIN();
