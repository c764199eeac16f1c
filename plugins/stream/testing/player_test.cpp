// The stream plug-ins inside the player's whole chain, through vxcli and the
// full program folder: MP3 carried by each container decodes (through the MPEG
// input) to exactly the PCM of the same MP3 on its own, and AAC from an MP4
// reaches the codec input.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "testing/fixtures.h"

namespace {

const std::string kCli = std::string(VX_BIN_DIR) + "/vxcli";

// The payload of the first "data" chunk of a WAVE file.
std::vector<uint8_t> wave_data(const std::vector<uint8_t>& f) {
  for (size_t p = 12; p + 8 <= f.size();) {
    uint32_t size;
    std::memcpy(&size, &f[p + 4], 4);
    if (!std::memcmp(&f[p], "data", 4)) return {f.begin() + long(p + 8), f.begin() + long(std::min(f.size(), p + 8 + size))};
    p += 8 + size + (size & 1);
  }
  return {};
}

class PlayerChain : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* f : {"vxcli", "inp_mpeg.vxi", "spl_flv.vxi", "spl_mp4.vxi", "spl_mpegps.vxi", "spl_avi.vxi"})
      if (!vxtest::have_tool("ffmpeg") || access((std::string(VX_BIN_DIR) + "/" + f).c_str(), F_OK) != 0)
        GTEST_SKIP() << f << " or ffmpeg missing";
    dir = vxtest::temp_dir("chain") + "/";
    wav = dir + "in.wav";
    ASSERT_FALSE(vxtest::write_sine_wave(wav, vxtest::WaveSpec{44100, 16, 2, false, false, 0}, 1.5).empty());
  }
  int ffmpeg(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {"ffmpeg", "-hide_banner", "-loglevel", "error", "-y"};
    argv.insert(argv.end(), args.begin(), args.end());
    return vxtest::run(argv);
  }
  std::string dir, wav;
};

TEST_F(PlayerChain, Mp3InEveryContainerDecodesLikeTheRawStream) {
  // The raw stream without a tag or an Info frame, so both sides hold the same frames.
  const std::string raw = dir + "raw.mp3";
  ASSERT_EQ(ffmpeg({"-i", wav, "-c:a", "libmp3lame", "-b:a", "128k", "-write_xing", "0", "-id3v2_version", "0", raw}),
            0);
  std::string err;
  ASSERT_EQ(vxtest::run({kCli, "decode", raw, dir + "raw.wav"}, nullptr, &err), 0) << err;
  const auto reference = wave_data(vxtest::read_file(dir + "raw.wav"));
  ASSERT_GT(reference.size(), 100000u);

  struct Case { const char* name; std::vector<std::string> extra; } cases[] = {
      {"a.flv", {}}, {"a.mp4", {}}, {"a.avi", {}}, {"a.mpg", {"-f", "vob"}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = dir + c.name;
    std::vector<std::string> args = {"-i", raw, "-c", "copy"};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    args.push_back(file);
    ASSERT_EQ(ffmpeg(args), 0);
    std::string out;
    ASSERT_EQ(vxtest::run({kCli, "info", file}, &out, &err), 0) << err;
    EXPECT_NE(out.find("stream: mp3"), std::string::npos) << out;
    ASSERT_EQ(vxtest::run({kCli, "decode", file, dir + c.name + ".wav"}, nullptr, &err), 0) << err;
    EXPECT_EQ(wave_data(vxtest::read_file(dir + c.name + ".wav")), reference);
  }
}

TEST_F(PlayerChain, AacFromMp4PlaysThroughTheCodecInput) {
  if (access((std::string(VX_BIN_DIR) + "/inp_codec.vxi").c_str(), F_OK) != 0) GTEST_SKIP() << "inp_codec missing";
  const std::string m4a = dir + "a.m4a";
  ASSERT_EQ(ffmpeg({"-i", wav, "-c:a", "aac", "-b:a", "96k", m4a}), 0);
  std::string out, err;
  ASSERT_EQ(vxtest::run({kCli, "info", m4a}, &out, &err), 0) << err;
  EXPECT_NE(out.find("plugin: inp_codec.vxi"), std::string::npos) << out;
  EXPECT_NE(out.find("stream: aac"), std::string::npos) << out;
  EXPECT_EQ(vxtest::run({kCli, "decode", m4a, dir + "aac.wav"}, nullptr, &err), 0) << err;
}

}  // namespace
