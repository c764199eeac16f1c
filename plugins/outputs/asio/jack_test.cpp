// The driver output with the JACK driver on a real (dummy-backend) JACK
// server: a file played by the engine reaches the output ports with the
// channel shift applied, another rate is refused, and a server that dies
// mid-track ends the track.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>

#include "engine/builtins.h"
#include "engine/engine.h"
#include "platform/kernel/vxkernel.h"
#include "plugin/manager.h"
#include "plugins/outputs/asio/jack_test_util.h"
#include "testing/fixtures.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using vxout::testing::JackCapture;
using vxout::testing::JackServer;

constexpr uint32_t kAsio = VX_ID('A', 'S', 'I', 'O');

// 16-bit stereo whose every sample is nonzero and distinct over a long run,
// so the captured stream can be lined up with it.
std::vector<uint8_t> marked_pcm(uint32_t frames) {
  std::vector<uint8_t> pcm(size_t(frames) * 4);
  for (uint32_t i = 0; i < frames; ++i) {
    const int16_t l = int16_t(1 + (i * 37) % 30011), r = int16_t(-1 - int32_t((i * 53) % 29989));
    std::memcpy(&pcm[size_t(i) * 4], &l, 2);
    std::memcpy(&pcm[size_t(i) * 4 + 2], &r, 2);
  }
  return pcm;
}

class AsioJack : public ::testing::Test {
 protected:
  void SetUp() override {
    // A program folder with out_asio and a driver list naming the JACK driver.
    folder = vxtest::temp_dir("asiojack") + "/";
    fs::create_symlink(std::string(VX_BIN_DIR) + "/out_asio.vxi", folder + "out_asio.vxi");
    const std::string list = "JACK = " + std::string(VX_BIN_DIR) + "/vxasio_jack.so\n";
    vxtest::write_file(folder + "vxasio.drivers", list.data(), list.size());
    vxk_set_program_folder(folder.c_str());
  }
  void TearDown() override {
    if (started) {
      vx::engine_stop();
      vx::engine_shutdown();
    }
    if (loaded) vx::plugins_unload(nullptr);
    vxk_set_program_folder(nullptr);
  }
  // Loads the plug-ins (JACK must be up: the driver output refuses without a
  // driver list) and selects the driver output with `shift`.
  void load(uint16_t shift) {
    vx::LoadOptions load(vx::engine_plugin_services());
    load.language = 1;
    vx::plugins_load(load);
    loaded = true;
    uint32_t position = uint32_t(vx::plugin_query(7, kAsio, nullptr));
    ASSERT_EQ(uint32_t(vx::plugin_query(8, position, nullptr)), kAsio);
    vx::select_output(&position);
    const vx::PluginRecord* rec = vx::plugin_record(vx::current_output());
    alignas(SettingsBlob) uint8_t blob[20] = {};
    auto* b = reinterpret_cast<SettingsBlob*>(blob);
    b->id = kAsio;
    b->size = 20;
    std::memcpy(b->payload + 2, &shift, 2);
    rec->entry(0, PM_SET_SETTINGS, reinterpret_cast<uintptr_t>(b), 0);
    ASSERT_TRUE(vx::engine_startup(vx::manager_catalog(), nullptr));
    started = true;
  }
  std::string wave(const std::string& name, uint32_t rate, uint32_t frames) {
    vxtest::WaveSpec spec;
    spec.rate = rate;
    const std::string path = folder + name;
    vxtest::write_file(path, vxtest::make_wave(spec, marked_pcm(frames)));
    return path;
  }
  static bool eventually(const std::function<bool()>& f, std::chrono::milliseconds limit = 10000ms) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!f()) {
      if (std::chrono::steady_clock::now() > until) return false;
      std::this_thread::sleep_for(1ms);
    }
    return true;
  }

  std::string folder;
  bool loaded = false, started = false;
};

TEST_F(AsioJack, PlaysTheFileOnTheShiftedPorts) {
  JackServer server(256);
  ASSERT_TRUE(server.ok()) << "jackd -d dummy did not come up";
  JackCapture capture(2, 48000 * 8);
  ASSERT_TRUE(capture.ok());
  ASSERT_NO_FATAL_FAILURE(load(2));
  const uint32_t frames = 48000 * 2;
  const std::string path = wave("marked.wav", 48000, frames);
  ASSERT_NE(vx::engine_start(path.c_str(), nullptr), 0) << vx::engine_last_error();
  // The driver's ports take connections once its client is active (at the
  // driver's start on the playback thread); listen to them at once.
  ASSERT_TRUE(eventually([&] { return capture.connect("vxplay:out_1", 0) == 0; }));
  ASSERT_TRUE(eventually([&] { return capture.connect("vxplay:out_2", 1) == 0; }));
  // Shift 2: the stream goes to the third and fourth physical outputs.
  jack_port_t* out1 = jack_port_by_name(capture.client(), "vxplay:out_1");
  jack_port_t* out2 = jack_port_by_name(capture.client(), "vxplay:out_2");
  EXPECT_TRUE(eventually([&] { return jack_port_connected_to(out1, "system:playback_3") != 0; }));
  EXPECT_TRUE(eventually([&] { return jack_port_connected_to(out2, "system:playback_4") != 0; }));
  EXPECT_FALSE(jack_port_connected_to(out1, "system:playback_1"));
  ASSERT_TRUE(eventually([] { return !vx::engine_query(vx::QUERY_PLAYING, nullptr); }, 20000ms));

  // Line the capture up with the decoded samples at its first nonzero sample.
  const std::vector<uint8_t> pcm = marked_pcm(frames);
  auto decoded = [&](int c, size_t i) {
    int16_t s;
    std::memcpy(&s, &pcm[i * 4 + size_t(c) * 2], 2);
    return float(s) * (1.0f / 32768);
  };
  const std::vector<float> left = capture.samples(0), right = capture.samples(1);
  const auto first = std::find_if(left.begin(), left.end(), [](float v) { return v != 0; });
  ASSERT_NE(first, left.end()) << "nothing arrived";
  const size_t at = size_t(first - left.begin());
  size_t start = 0;
  while (start < frames && decoded(0, start) != left[at]) ++start;
  ASSERT_LT(start, size_t(48000)) << "the first second arrived";
  size_t compared = 0;
  for (size_t i = start; i < frames && at + i - start < left.size(); ++i, ++compared) {
    ASSERT_EQ(left[at + i - start], decoded(0, i)) << "frame " << i;
    ASSERT_EQ(right[at + i - start], decoded(1, i)) << "frame " << i;
  }
  EXPECT_EQ(start + compared, frames) << "every frame up to the end arrived";
}

TEST_F(AsioJack, AnotherRateIsRefusedAsOutputError) {
  JackServer server(256);
  ASSERT_TRUE(server.ok());
  ASSERT_NO_FATAL_FAILURE(load(0));
  const std::string path = wave("other.wav", 44100, 4410);
  EXPECT_EQ(vx::engine_start(path.c_str(), nullptr), 0);
  EXPECT_EQ(vx::engine_last_error(), vx::START_OUTPUT_FAILED);
}

TEST_F(AsioJack, AServerKilledMidTrackEndsTheTrack) {
  JackServer server(256);
  ASSERT_TRUE(server.ok());
  ASSERT_NO_FATAL_FAILURE(load(0));
  const std::string path = wave("long.wav", 48000, 48000 * 30);
  ASSERT_NE(vx::engine_start(path.c_str(), nullptr), 0) << vx::engine_last_error();
  ASSERT_TRUE(eventually([] { return vx::engine_query(vx::QUERY_PLAYING, nullptr) != 0; }));
  std::this_thread::sleep_for(300ms);  // let it play a little
  server.kill(SIGKILL);
  const auto killed = std::chrono::steady_clock::now();
  EXPECT_TRUE(eventually([] { return !vx::engine_query(vx::QUERY_PLAYING, nullptr); }, 10000ms))
      << "the track ended after the server died";
  EXPECT_LT(std::chrono::steady_clock::now() - killed, 5s);
  // The next track finds no server: the output cannot take the data.
  EXPECT_EQ(vx::engine_start(path.c_str(), nullptr), 0);
  EXPECT_EQ(vx::engine_last_error(), vx::START_OUTPUT_FAILED);
}

}  // namespace
