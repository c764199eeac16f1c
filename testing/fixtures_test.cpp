// The fixture makers themselves: a WAVE written by make_wave is read back by
// sox as the format it claims, and lame turns it into an MP3.
#include "testing/fixtures.h"

#include <gtest/gtest.h>

namespace {

TEST(Fixtures, WaveFilesAreWhatTheyClaim) {
  ASSERT_TRUE(vxtest::have_tool("soxi")) << "sox is installed by the set-up script";
  std::string dir = vxtest::temp_dir("fx");
  struct Case { vxtest::WaveSpec spec; const char* encoding; } cases[] = {
      {{44100, 16, 2, false, false, 0}, "Signed Integer PCM"},
      {{8000, 8, 1, false, false, 0}, "Unsigned Integer PCM"},
      {{48000, 24, 2, false, true, 0}, "Signed Integer PCM"},
      {{22050, 32, 1, true, true, 0}, "Floating Point PCM"},
  };
  int n = 0;
  for (auto& c : cases) {
    std::string path = dir + "/f" + std::to_string(n++) + ".wav";
    ASSERT_FALSE(vxtest::write_sine_wave(path, c.spec, 0.25).empty());
    std::string out;
    ASSERT_EQ(vxtest::run({"soxi", path}, &out), 0) << path;
    EXPECT_NE(out.find("Sample Rate    : " + std::to_string(c.spec.rate)), std::string::npos) << out;
    EXPECT_NE(out.find("Channels       : " + std::to_string(c.spec.channels)), std::string::npos) << out;
    EXPECT_NE(out.find(c.encoding), std::string::npos) << out;
    EXPECT_NE(out.find(std::to_string(c.spec.rate / 4) + " samples"), std::string::npos) << out;
  }
  std::string mp3 = vxtest::lame_encode(dir + "/f0.wav", dir + "/f0.mp3", {"-b", "128"});
  ASSERT_FALSE(mp3.empty());
  EXPECT_GT(vxtest::read_file(mp3).size(), 1000u);
  EXPECT_EQ(vxtest::run({"false"}), 1);
  EXPECT_EQ(vxtest::run({"/no/such/tool"}), -1);
}

}  // namespace
