// Layer III conformance: the ISO/IEC 11172-4 and 13818-4 streams and the
// real-world oddities of the shared vector folder, decoded by the Layer III
// core and compared with their reference PCM.  Each stream's RMS and maximum
// difference are printed; a stream fails past the bounds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "plugins/mpeg/conformance_test_util.h"
#include "testing/fixtures.h"

namespace vx::mpeg {
namespace {

using testing::compare;
using testing::decode_layer3;

std::string vector_path(const std::string& name) { return std::string(VX_VECTORS_DIR) + "/mpeg/" + name; }

std::vector<double> reference_pcm(const std::string& name) {
  std::vector<uint8_t> b = vxtest::read_file(vector_path(name + ".pcm"));
  std::vector<double> r(b.size() / 2);
  for (size_t i = 0; i < r.size(); ++i) r[i] = int16_t(b[2 * i] | (b[2 * i + 1] << 8));
  return r;
}

enum class Expect { kMatch, kRefused, kSurvives };

struct Case {
  const char* name;
  Expect expect;
  double cutoff_hz;   // compare below this frequency (0 = full band)
  bool scan;          // junk before the first frame: find it (the plug-in itself refuses such files)
  int skip_samples;   // our leading sample frames that the reference lacks
};

// The references are rounded to 16 bits: a decoder within the bounds differs
// from them by its own error plus the reference's rounding (RMS 2^-15/sqrt(12),
// at most half a step), so those are added to the bounds.
constexpr double kHalfStep = 1.0 / 65536.0;

class Conformance : public ::testing::TestWithParam<Case> {};

TEST_P(Conformance, Stream) {
  const Case& c = GetParam();
  std::vector<uint8_t> bits = vxtest::read_file(vector_path(std::string(c.name) + ".bit"));
  ASSERT_FALSE(bits.empty()) << c.name;
  testing::Decoded d = decode_layer3(bits, c.scan);
  if (c.expect == Expect::kRefused) {
    EXPECT_FALSE(d.opened) << c.name;
    return;
  }
  if (c.expect == Expect::kSurvives) {
    // Damaged streams: any output, but whole frames of it and no fault.
    if (d.opened) {
      EXPECT_EQ(d.pcm.size() % (d.channels * 576), 0u);
    }
    return;
  }
  ASSERT_TRUE(d.opened) << c.name;
  std::vector<double> ours(d.pcm.begin() + std::min(d.pcm.size(), size_t(c.skip_samples) * d.channels),
                           d.pcm.end());
  std::vector<double> ref = reference_pcm(c.name);
  ASSERT_FALSE(ref.empty());
  testing::Difference diff = compare(ours, ref, d.channels, c.cutoff_hz, d.rate);
  std::printf("%-44s rms %.3g  max %.3g  (%zu samples%s)\n", c.name, diff.rms, diff.max, diff.samples,
              c.cutoff_hz > 0 ? ", band-limited" : "");
  EXPECT_GT(diff.samples, 0u);
  EXPECT_LE(diff.rms, std::sqrt(2.0) * testing::rms_bound()) << c.name;
  EXPECT_LE(diff.max, testing::max_bound() + kHalfStep) << c.name;
}

const Case kCases[] = {
    {"l3-compl", Expect::kMatch, 0, false, 0},
    {"l3-he_32khz", Expect::kMatch, 0, false, 0},
    {"l3-he_44khz", Expect::kMatch, 0, false, 0},
    {"l3-he_48khz", Expect::kMatch, 0, false, 0},
    {"l3-hecommon", Expect::kMatch, 0, false, 0},
    {"l3-si", Expect::kMatch, 0, false, 0},
    {"l3-si_block", Expect::kMatch, 0, false, 0},
    {"l3-si_huff", Expect::kMatch, 20000, false, 0},  // big values up to line 576
    {"l3-sin1k0db", Expect::kMatch, 0, true, 2304},
    {"l3-test45", Expect::kMatch, 9000, false, 0},
    {"l3-test46", Expect::kMatch, 9000, false, 0},
    {"M2L3_bitrate_16_all", Expect::kMatch, 6500, false, 0},
    {"M2L3_bitrate_22_all", Expect::kMatch, 9000, false, 0},
    {"M2L3_bitrate_24_all", Expect::kMatch, 10000, false, 0},
    {"M2L3_compl24", Expect::kMatch, 10000, false, 0},
    {"M2L3_noise", Expect::kMatch, 9000, false, 0},
    {"l3-nonstandard-he_44_48khz", Expect::kMatch, 0, false, 0},
    // A gapless reference: without the tag frame and the encoder delay.
    {"l3-nonstandard-sin1k0db_lame_vbrtag", Expect::kMatch, 0, false, 1152 + 1105},
    {"l3-he_free", Expect::kRefused, 0, false, 0},
    {"l3-nonstandard-compl-sideinfo-bigvalues", Expect::kSurvives, 0, false, 0},
    {"l3-nonstandard-compl-sideinfo-blocktype", Expect::kSurvives, 0, false, 0},
    {"l3-nonstandard-compl-sideinfo-size", Expect::kSurvives, 0, false, 0},
    {"l3-nonstandard-sideinfo-size", Expect::kSurvives, 0, false, 0},
    {"l3-nonstandard-big-iscf", Expect::kSurvives, 0, false, 0},
    {"l3-nonstandard-small", Expect::kSurvives, 0, false, 0},
    {"l3-nonstandard-vbrtag-oob-read", Expect::kSurvives, 0, false, 0},
    {"l3-nonstandard-vbrtag-corrupted", Expect::kSurvives, 0, false, 0},
    {"ILL2_layer3", Expect::kSurvives, 0, false, 0},
};

INSTANTIATE_TEST_SUITE_P(Mpeg, Conformance, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& i) {
                           std::string n = i.param.name;
                           for (char& ch : n)
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return n;
                         });


// A stream that changes mode from frame to frame (single channel, dual
// channel, stereo, joint stereo with every mode extension, so MPEG-1
// intensity stereo too): each frame is decoded with its own mode into a
// two-channel output, single-channel frames on both channels.  The
// reference has each frame's own channel count; its single-channel frames
// are widened the same way.  The two frames after each change of the channel
// count are left out: there the reference's second channel restarts its
// history, ours carries it on.
TEST(ModeChanges, EachFrameDecodesWithItsOwnMode) {
  std::vector<uint8_t> bits = vxtest::read_file(vector_path("l3-he_mode.bit"));
  testing::Decoded d = decode_layer3(bits, false, true);
  ASSERT_TRUE(d.opened);
  ASSERT_EQ(d.channels, 2);
  std::vector<double> raw = reference_pcm("l3-he_mode");
  std::vector<double> ref, ours;
  size_t at = 0;
  for (size_t f = 0; f < d.frame_channels.size() && at < raw.size(); ++f) {
    const int ch = d.frame_channels[f];
    const bool skip = (f > 0 && d.frame_channels[f - 1] != ch) || (f > 1 && d.frame_channels[f - 2] != ch);
    for (size_t t = 0; t < 1152 && at < raw.size(); ++t) {
      double l = raw[at], r = ch == 2 ? raw[at + 1] : raw[at];
      at += ch;
      if (skip) continue;
      ref.push_back(l);
      ref.push_back(r);
      ours.push_back(d.pcm[(f * 1152 + t) * 2]);
      ours.push_back(d.pcm[(f * 1152 + t) * 2 + 1]);
    }
  }
  ASSERT_GT(ref.size(), 100000u);
  testing::Difference diff = compare(ours, ref, 2);
  std::printf("%-44s rms %.3g  max %.3g  (%zu samples)\n", "l3-he_mode", diff.rms, diff.max, diff.samples);
  EXPECT_LE(diff.rms, std::sqrt(2.0) * testing::rms_bound());
  EXPECT_LE(diff.max, testing::max_bound() + kHalfStep);
}

// The same stream opened as it starts, with one channel: its two-channel
// frames come out as the average of their channels.
TEST(ModeChanges, TwoChannelFramesIntoOneChannelAreAveraged) {
  std::vector<uint8_t> bits = vxtest::read_file(vector_path("l3-he_mode.bit"));
  testing::Decoded d = decode_layer3(bits);
  ASSERT_TRUE(d.opened);
  ASSERT_EQ(d.channels, 1);
  std::vector<double> raw = reference_pcm("l3-he_mode");
  std::vector<double> ref, ours;
  size_t at = 0;
  for (size_t f = 0; f < d.frame_channels.size() && at < raw.size(); ++f) {
    const int ch = d.frame_channels[f];
    const bool skip = (f > 0 && d.frame_channels[f - 1] != ch) || (f > 1 && d.frame_channels[f - 2] != ch);
    for (size_t t = 0; t < 1152 && at < raw.size(); ++t) {
      double v = ch == 2 ? 0.5 * (raw[at] + raw[at + 1]) : raw[at];
      at += ch;
      if (skip) continue;
      ref.push_back(v);
      ours.push_back(d.pcm[f * 1152 + t]);
    }
  }
  ASSERT_GT(ref.size(), 100000u);
  testing::Difference diff = compare(ours, ref, 1);
  EXPECT_LE(diff.rms, std::sqrt(2.0) * testing::rms_bound());
  EXPECT_LE(diff.max, testing::max_bound() + kHalfStep);
}

// ---- against mpg123 on files made by lame ---------------------------------

struct LameCase {
  const char* label;
  int rate;            // Hz, of the source and the stream
  int channels;        // of the source
  const char* lowpass; // kHz, below the decoder's frequency limit at this rate
  std::vector<std::string> args;
};

// float32 samples of a file as mpg123 writes them (-e f32 -s).
std::vector<float> read_f32(const std::string& bytes) {
  std::vector<float> v(bytes.size() / 4);
  std::memcpy(v.data(), bytes.data(), v.size() * 4);
  return v;
}

class AgainstMpg123 : public ::testing::TestWithParam<LameCase> {};

// A tone pair with a noise burst in the middle, so that the encoder switches
// to short blocks, encoded by lame and decoded by us and by mpg123.  lame
// writes an Info or Xing frame first.  Our float32 is x / 32767, mpg123's
// x / 32768; both are compared at the latter's scale.
TEST_P(AgainstMpg123, WithinFullAccuracyBounds) {
  const LameCase& c = GetParam();
  if (!vxtest::have_tool("lame") || !vxtest::have_tool("mpg123") || !vxtest::have_tool("sox"))
    GTEST_SKIP() << "lame, mpg123 and sox are needed";
  std::string dir = vxtest::temp_dir("mpa");
  std::string rate = std::to_string(c.rate), ch = std::to_string(c.channels);
  std::string a = dir + "/a.wav", n = dir + "/n.wav", src = dir + "/src.wav", mp3 = dir + "/" + c.label + ".mp3";
  ASSERT_EQ(vxtest::run({"sox", "-n", "-r", rate, "-c", ch, "-b", "16", a, "synth", "0.6", "sine", "440", "sine", "1250", "vol", "0.4"}), 0);
  ASSERT_EQ(vxtest::run({"sox", "-n", "-r", rate, "-c", ch, "-b", "16", n, "synth", "0.04", "whitenoise", "vol", "0.4"}), 0);
  ASSERT_EQ(vxtest::run({"sox", a, n, a, src}), 0);
  std::vector<std::string> args = c.args;
  args.insert(args.end(), {"--lowpass", c.lowpass, "--resample", std::to_string(c.rate / 1000.0)});
  ASSERT_FALSE(vxtest::lame_encode(src, mp3, args).empty()) << c.label;

  std::string ref_bytes;
  ASSERT_EQ(vxtest::run({"mpg123", "-q", "--no-gapless", "-e", "f32", "-s", mp3}, &ref_bytes), 0);
  std::vector<float> ref = read_f32(ref_bytes);
  testing::Decoded d = decode_layer3(vxtest::read_file(mp3));
  ASSERT_TRUE(d.opened);
  EXPECT_EQ(d.rate, unsigned(c.rate));
  // mpg123 skips the tag frame where it recognises it (it does not in these
  // mono files): line the outputs up by their lengths.
  size_t first = samples_per_frame(d.first) * d.channels;
  if (ref.size() == d.pcm.size()) first = 0;
  ASSERT_GT(d.pcm.size(), first);
  ASSERT_EQ(d.pcm.size() - first, ref.size()) << c.label;
  double sum = 0, worst = 0;
  for (size_t i = 0; i < ref.size(); ++i) {
    double ours = std::max(-32767.0, std::min(32767.0, double(d.pcm[first + i]))) / 32768.0;
    double theirs = std::max(-32767.0 / 32768.0, std::min(32767.0 / 32768.0, double(ref[i])));
    double e = ours - theirs;
    sum += e * e;
    worst = std::max(worst, std::fabs(e));
  }
  double rms = std::sqrt(sum / ref.size());
  std::printf("%-24s rms %.3g  max %.3g\n", c.label, rms, worst);
  EXPECT_LE(rms, testing::rms_bound()) << c.label;
  EXPECT_LE(worst, testing::max_bound()) << c.label;
}

const LameCase kLameCases[] = {
    {"mpeg1_44k_joint_128", 44100, 2, "18", {"-m", "j", "-b", "128"}},
    {"mpeg1_44k_stereo_320", 44100, 2, "18", {"-m", "s", "-b", "320"}},
    {"mpeg1_32k_mono_32", 32000, 1, "12", {"-m", "m", "-b", "32"}},
    {"mpeg1_48k_dual_crc_192", 48000, 2, "18", {"-m", "d", "-b", "192", "-p"}},
    {"mpeg1_44k_vbr_xing", 44100, 2, "18", {"-m", "j", "-V", "2"}},
    {"mpeg1_44k_abr_128", 44100, 2, "18", {"-m", "j", "--abr", "128"}},
    {"mpeg2_22k_joint_64", 22050, 2, "8.5", {"-m", "j", "-b", "64"}},
    {"mpeg2_24k_stereo_160", 24000, 2, "9.5", {"-m", "s", "-b", "160"}},
    {"mpeg2_16k_mono_8", 16000, 1, "5", {"-m", "m", "-b", "8"}},
    {"mpeg2_22k_dual_crc_96", 22050, 2, "8.5", {"-m", "d", "-b", "96", "-p"}},
    {"mpeg25_11k_joint_32", 11025, 2, "4.2", {"-m", "j", "-b", "32"}},
    {"mpeg25_12k_stereo_64", 12000, 2, "4.6", {"-m", "s", "-b", "64"}},
    {"mpeg25_8k_mono_crc_8", 8000, 1, "2.9", {"-m", "m", "-b", "8", "-p"}},
};

INSTANTIATE_TEST_SUITE_P(Lame, AgainstMpg123, ::testing::ValuesIn(kLameCases),
                         [](const ::testing::TestParamInfo<LameCase>& i) { return std::string(i.param.label); });

}  // namespace
}  // namespace vx::mpeg
