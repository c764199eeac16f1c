// The player's engine playing a file through out_asio on the simulated
// driver, whose buffer switch a thread of the test runs like a device
// thread.  In the ThreadSanitizer set: the switch, the player's poll and
// write, and the wake event meet here.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <thread>

#include "engine/builtins.h"
#include "engine/engine.h"
#include "platform/asio/vxasio.h"
#include "plugin/manager.h"
#include "plugins/outputs/asio/sim_test_util.h"

namespace {

std::vector<uint8_t> marked_pcm(uint32_t frames) {
  std::vector<uint8_t> pcm(size_t(frames) * 4);
  for (uint32_t i = 0; i < frames; ++i) {
    const int16_t l = int16_t(1 + (i * 37) % 30011), r = int16_t(-1 - int32_t((i * 53) % 29989));
    std::memcpy(&pcm[size_t(i) * 4], &l, 2);
    std::memcpy(&pcm[size_t(i) * 4 + 2], &r, 2);
  }
  return pcm;
}

TEST(AsioEngine, TheDriverReceivesTheDecodedStream) {
  vxout::testing::SimDriver sim;
  ASSERT_NE(sim.handle, nullptr);
  std::filesystem::create_symlink(std::string(VX_BIN_DIR) + "/out_asio.vxi", sim.folder + "out_asio.vxi");
  VxAsioSimConfig c = vxout::testing::sim_config(2, 256, ASIOST_INT16_LSB);
  sim.configure(&c);
  vx::LoadOptions load(vx::engine_plugin_services());
  load.language = 1;
  vx::plugins_load(load);
  uint32_t position = uint32_t(vx::plugin_query(7, VX_ID('A', 'S', 'I', 'O'), nullptr));
  ASSERT_EQ(uint32_t(vx::plugin_query(8, position, nullptr)), VX_ID('A', 'S', 'I', 'O'));
  vx::select_output(&position);
  ASSERT_TRUE(vx::engine_startup(vx::manager_catalog(), nullptr));

  const uint32_t frames = 44100 * 3 / 2;
  const std::vector<uint8_t> pcm = marked_pcm(frames);
  vxtest::WaveSpec spec;
  const std::string path = sim.folder + "in.wav";
  ASSERT_TRUE(vxtest::write_file(path, vxtest::make_wave(spec, pcm)));

  // The device thread: one buffer switch every 100 us (about 60 times real time).
  std::atomic<bool> done{false};
  std::thread device([&] {
    while (!done.load()) {
      sim.tick();
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
  });
  ASSERT_NE(vx::engine_start(path.c_str(), nullptr), 0) << vx::engine_last_error();
  const uint64_t until = vxk_ticks_ms() + 20000;
  while (vx::engine_query(vx::QUERY_PLAYING, nullptr) && vxk_ticks_ms() < until) vxk_sleep(1);
  EXPECT_FALSE(vx::engine_query(vx::QUERY_PLAYING, nullptr)) << "the track ended";
  vx::engine_stop();
  done.store(true);
  device.join();
  vx::engine_shutdown();
  vx::plugins_unload(nullptr);

  for (int ch = 0; ch < 2; ++ch) {
    SCOPED_TRACE(ch);
    // Silence fills the switches before the first write and any underrun of
    // a loaded machine; every sample of the stream is nonzero, so what is
    // left after dropping the silent samples must be the stream, in order.
    const std::vector<uint8_t> got = sim.captured(ch);
    std::vector<uint8_t> sound;
    for (size_t i = 0; i + 1 < got.size(); i += 2)
      if (got[i] || got[i + 1]) sound.insert(sound.end(), {got[i], got[i + 1]});
    ASSERT_EQ(sound.size(), size_t(frames) * 2);
    for (uint32_t i = 0; i < frames; ++i)
      ASSERT_EQ(std::memcmp(&sound[i * 2], &pcm[i * 4 + size_t(ch) * 2], 2), 0) << "frame " << i;
  }
}

}  // namespace
