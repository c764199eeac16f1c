// The driver output with the JACK driver on a real (dummy-backend) JACK
// server: a file played by the engine reaches the output ports with the
// channel shift applied, another rate is refused, and a server that dies
// mid-track ends the track.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <string>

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

// How a capture lines up with the source.  Every captured frame must be
// silence or exactly one source frame (its sample pair names it), and the
// source must run on frame by frame, except for
//  - silence between two frames that follow each other: the output had no
//    data in time (an underrun), nothing lost or changed;
//  - a jump (frames lost or heard twice) at a cycle boundary of the capture,
//    close to where the server lost time, of at most a tenth of a second: the
//    server dropped or repeated cycles between the clients, which no output
//    can prevent.
// Anything else (a wrong sample, a frame out of order inside a cycle, a jump
// where the server kept time, or one as long as a host buffer, a quarter
// second) is a fault.
struct Lineup {
  std::string fault;  // empty when the capture is the source as above
  size_t first = 0, last = 0;  // source frames heard first and last
  size_t underruns = 0, jumps = 0, lost = 0, lost_time_marks = 0;
};

constexpr size_t kMostLostAtOnce = 4800;  // frames: 0.1 s at 48 kHz

// Captured frames before `from` are not looked at: the two capture ports are
// connected one after the other while the track may already play, so until both
// listen a frame can hold one channel of the source and silence in the other.
Lineup line_up(const std::vector<float>& left, const std::vector<float>& right, const std::vector<uint8_t>& pcm,
               const std::vector<size_t>& marks, size_t period, size_t from) {
  Lineup out;
  out.lost_time_marks = marks.size();
  const size_t frames = pcm.size() / 4;
  auto sample = [&](size_t i, int c) {
    int16_t s;
    std::memcpy(&s, &pcm[i * 4 + size_t(c) * 2], 2);
    return s;
  };
  std::map<std::pair<int16_t, int16_t>, size_t> index;
  for (size_t i = 0; i < frames; ++i) index[{sample(i, 0), sample(i, 1)}] = i;
  // A jump at capture frame p is the server's when it lost time there: a
  // cycle mark lies at p, an xrun report up to a few cycles after it.
  auto near_lost_time = [&](size_t p) {
    return std::any_of(marks.begin(), marks.end(),
                       [&](size_t m) { return m + 2 * period >= p && m <= p + 8 * period; });
  };
  bool started = false, silent = false;
  size_t prev = 0;
  for (size_t p = from; p < left.size() && p < right.size(); ++p) {
    if (left[p] == 0 && right[p] == 0) {
      silent = started;
      continue;
    }
    const auto l = int16_t(std::lround(left[p] * 32768)), r = int16_t(std::lround(right[p] * 32768));
    const auto it = index.find({l, r});
    if (it == index.end() || left[p] != float(l) / 32768 || right[p] != float(r) / 32768)
      return out.fault = "captured frame " + std::to_string(p) + " is no source frame", out;
    const size_t i = it->second;
    if (!started) {
      started = true;
      out.first = i;
    } else if (i != prev + 1) {
      const size_t size = i > prev ? i - prev - 1 : prev + 1 - i;
      if (p % period != 0 || !near_lost_time(p) || size > kMostLostAtOnce)
        return out.fault = "source frame " + std::to_string(i) + " follows " + std::to_string(prev) +
                           " at captured frame " + std::to_string(p) + " (the server lost time at " +
                           std::to_string(marks.size()) + " places)",
               out;
      ++out.jumps;
      if (i > prev) out.lost += i - prev - 1;
    } else if (silent) {
      ++out.underruns;
    }
    silent = false;
    prev = i;
  }
  if (!started) out.fault = "nothing arrived";
  out.last = prev;
  return out;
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
  // A connection takes effect at a cycle boundary after the call returns: from
  // two cycles on, both ports hear the driver.
  const size_t period = size_t(jack_get_buffer_size(capture.client()));
  const size_t both_listen = capture.count() + 2 * period;
  // Shift 2: the stream goes to the third and fourth physical outputs.
  jack_port_t* out1 = jack_port_by_name(capture.client(), "vxplay:out_1");
  jack_port_t* out2 = jack_port_by_name(capture.client(), "vxplay:out_2");
  EXPECT_TRUE(eventually([&] { return jack_port_connected_to(out1, "system:playback_3") != 0; }));
  EXPECT_TRUE(eventually([&] { return jack_port_connected_to(out2, "system:playback_4") != 0; }));
  EXPECT_FALSE(jack_port_connected_to(out1, "system:playback_1"));
  ASSERT_TRUE(eventually([] { return !vx::engine_query(vx::QUERY_PLAYING, nullptr); }, 20000ms));

  const Lineup got = line_up(capture.samples(0), capture.samples(1), marked_pcm(frames),
                             capture.lost_time_marks(), period, both_listen);
  ASSERT_EQ(got.fault, "");
  EXPECT_LT(got.first, 48000u) << "the first second arrived";
  EXPECT_EQ(got.last, frames - 1) << "every frame up to the end arrived";
  RecordProperty("underruns", int(got.underruns));
  RecordProperty("jumps", int(got.jumps));
  RecordProperty("lost_time_marks", int(got.lost_time_marks));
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
