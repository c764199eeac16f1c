#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "plugins/effects/frame/loaded_module_test_util.h"
#include "testing/fixtures.h"

namespace {

TEST(KeySpeedModule, AnswersTheContract) {
  vxfx::testing::LoadedModule m("dsp_keyspeed.vxi");
  FunctionTable table{};
  vxfx::testing::expect_identity(m, {VX_ID('k', 's', 'c', 'h'), "DSP Key/Speed Changer", "キー/スピード チェンジャー", "Key/Speed Changer"}, &table);
  if (::testing::Test::HasFatalFailure()) return;

  // Through the hook and the table, as a front end without windows runs it.
  ASSERT_EQ(m.setup("mode=4,speed=16"), 1);
  table.dsp.dsp_reset();
  AudioFormat f{};
  f.rate = 44100;
  f.bits = 16;
  f.channels = 2;
  f.max_decode_bytes = 4000;
  int16_t pcm[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  uint32_t frames = 4;
  EXPECT_EQ(table.dsp.dsp_process(pcm, &frames, 0, &f), 1);
  EXPECT_EQ(frames, 2u);
  EXPECT_EQ(pcm[2], 5);
  EXPECT_EQ(pcm[3], 6);
  EXPECT_EQ(m.entry(0, PM_EXIT, 0, 0), 1);
}

// Bytes of the first "data" chunk of a WAVE file.
size_t data_bytes(const std::vector<uint8_t>& file) {
  for (size_t p = 12; p + 8 <= file.size();) {
    uint32_t size;
    std::memcpy(&size, &file[p + 4], 4);
    if (std::memcmp(&file[p], "data", 4) == 0) return std::min<size_t>(size, file.size() - p - 8);
    p += 8 + size + (size & 1);
  }
  return 0;
}

// Through the player's engine (vxcli decode): after the decoder's end the
// engine asks the effect for what it still holds, so a key-shifted track comes
// out longer by the shifters' lag instead of losing its last frames.
TEST(KeySpeedModule, TheEngineCollectsTheLagAtTheEndOfTheTrack) {
  namespace fs = std::filesystem;
  const std::string folder = vxtest::temp_dir("ksch-end") + "/prog/";
  fs::create_directories(folder);
  for (const char* f : {"vxcli", "libvxkernel.so", "libvxwaveout.so", "dsp_keyspeed.vxi"})
    fs::copy_file(std::string(VX_BIN_DIR) + "/" + f, folder + f, fs::copy_options::overwrite_existing);
  const std::string dir = vxtest::temp_dir("ksch-end") + "/";
  const std::string in = dir + "in.wav";
  ASSERT_FALSE(vxtest::write_sine_wave(in, vxtest::WaveSpec{44100, 16, 2, false, false, 0}, 2.0).empty());
  const size_t in_bytes = data_bytes(vxtest::read_file(in));
  ASSERT_GT(in_bytes, 0u);
  struct Case { const char* quality; uint32_t lag; } cases[] = {{"0", 1024 - 256}, {"4", 4096 - 256}};
  for (const Case& c : cases) {
    const std::string out = dir + "out" + c.quality + ".wav";
    std::string err;
    ASSERT_EQ(vxtest::run({folder + "vxcli", "decode", in, out, "--effect", "ksch", "--effect-settings",
                           std::string("mode=3,semitones=3,quality=") + c.quality},
                          nullptr, &err), 0) << err;
    EXPECT_EQ(data_bytes(vxtest::read_file(out)), in_bytes + size_t(c.lag) * 4) << "quality " << c.quality;
  }
}

}  // namespace
