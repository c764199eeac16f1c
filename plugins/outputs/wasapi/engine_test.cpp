// The player's engine playing a file through out_wasapi on the simulated
// endpoint, whose clock a thread of the test steps like a device.  The bytes
// handed to the device equal the decoded stream.  In the ThreadSanitizer set.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <thread>

#include "engine/builtins.h"
#include "engine/engine.h"
#include "platform/endpoint/sim_endpoint.h"
#include "platform/kernel/vxkernel.h"
#include "plugin/manager.h"
#include "testing/fixtures.h"

namespace {

TEST(WasapiEngine, TheDeviceReceivesTheDecodedStream) {
  const std::string folder = vxtest::temp_dir("wasengine") + "/";
  std::filesystem::create_symlink(std::string(VX_BIN_DIR) + "/out_wasapi.vxi", folder + "out_wasapi.vxi");
  vxk_set_program_folder(folder.c_str());
  VxEpSimConfig c{};
  c.device_count = 1;
  c.names[0] = "Simulated";
  c.default_device = 0;
  c.format_count = 1;
  c.formats[0] = VxEpSimFormat{48000, 24, 2, 0};
  // The module keeps at most three blocks in flight for this format, one fewer than the buffers
  // given here.
  c.capacity_buffers = 4;
  // Has to come before plugins_load: on PM_INIT the module reads the device list and looks up the
  // default device.
  vxep_sim_install(&c);
  vx::LoadOptions load(vx::engine_plugin_services());
  load.language = 1;
  vx::plugins_load(load);
  uint32_t position = uint32_t(vx::plugin_query(7, VX_ID('W', 'A', 'S', '1'), nullptr));
  // Turns the position back into an id, so a failed lookup stops the test before a wrong output is
  // selected.
  ASSERT_EQ(uint32_t(vx::plugin_query(8, position, nullptr)), VX_ID('W', 'A', 'S', '1'));
  vx::select_output(&position);
  ASSERT_TRUE(vx::engine_startup(vx::manager_catalog(), nullptr));

  vxtest::WaveSpec spec;
  spec.rate = 48000;
  spec.bits = 24;
  // At 9600 frames to a buffer, 2.3 seconds make about eleven and a half buffers. The last block
  // is therefore short, which the padding check at the end depends on.
  const std::string path = vxtest::write_sine_wave(folder + "in.wav", spec, 2.3);
  const std::vector<uint8_t> pcm = vxtest::sine_pcm(48000, 24, 2, uint32_t(48000 * 2.3));

  // The device: 480 frames every 1 ms (ten times real time).
  std::atomic<bool> done{false};
  std::thread device([&] {
    while (!done.load()) {
      vxep_sim_step(480);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  ASSERT_NE(vx::engine_start(path.c_str(), nullptr), 0) << vx::engine_last_error();
  // At ten times real time the track takes about a quarter of a second. The 20 seconds just keep a
  // stalled stream from hanging the test.
  const uint64_t until = vxk_ticks_ms() + 20000;
  while (vx::engine_query(vx::QUERY_PLAYING, nullptr) && vxk_ticks_ms() < until) vxk_sleep(1);
  EXPECT_FALSE(vx::engine_query(vx::QUERY_PLAYING, nullptr)) << "the track ended";
  vx::engine_stop();
  // The device clock has to run until the engine has stopped, because the end of the track is
  // recognised by the bytes played. The rendered data is read after the join, when nothing adds to
  // it any more.
  done.store(true);
  device.join();
  vx::engine_shutdown();
  vx::plugins_unload(nullptr);
  vxk_set_program_folder(nullptr);

  std::vector<uint8_t> got(vxep_sim_rendered(nullptr, 0));
  vxep_sim_rendered(got.data(), got.size());
  vxep_sim_remove();
  // 200 ms at 48000 Hz are 9600 frames, and two channels of three bytes make 6 bytes a frame:
  // 57600 bytes.
  const size_t prime = 9600 * 6;  // one silent 200 ms buffer
  ASSERT_GE(got.size(), prime + pcm.size());
  EXPECT_TRUE(std::all_of(got.begin(), got.begin() + long(prime), [](uint8_t b) { return b == 0; }));
  EXPECT_TRUE(std::equal(pcm.begin(), pcm.end(), got.begin() + long(prime)));
  EXPECT_TRUE(std::all_of(got.begin() + long(prime + pcm.size()), got.end(), [](uint8_t b) { return b == 0; }))
      << "the last block padded with silence";
}

}  // namespace
