// Layer III decoding of random but valid bitstreams against mpg123 (float
// output): the features an encoder rarely or never writes - every Huffman
// table, both quadruple tables, short and mixed blocks, scfsi, mid/side and
// intensity stereo (MPEG-1 and MPEG-2), the reservoir - at every version.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "plugins/mpeg/conformance_util.h"
#include "plugins/mpeg/layer3_writer_test_util.h"
#include "testing/fixtures.h"

namespace vx::mpeg {
namespace {

using l3writer::Blocks;
using l3writer::Bytes;
using l3writer::Coverage;
using l3writer::StreamParams;

std::vector<float> decode_mpg123(const std::string& path) {
  std::string out;
  if (vxtest::run({"mpg123", "--no-gapless", "-q", "-e", "f32", "-s", path}, &out) != 0) return {};
  std::vector<float> v(out.size() / 4);
  std::memcpy(v.data(), out.data(), v.size() * 4);
  return v;
}

struct Diff {
  double rms = 0, max = 0;
  size_t at = 0;  // index of the largest difference
};
Diff compare(const std::vector<float>& a, const std::vector<float>& b) {
  Diff d;
  double sum = 0;
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    const double e = double(a[i]) - double(b[i]);
    sum += e * e;
    if (std::fabs(e) > d.max) d.max = std::fabs(e), d.at = i;
  }
  d.rms = n ? std::sqrt(sum / double(n)) : 0;
  return d;
}

class Layer3Random : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!vxtest::have_tool("mpg123")) GTEST_SKIP() << "mpg123 not installed";
    dir_ = vxtest::temp_dir("layer3_random");
  }

  void expect_matches(const std::string& name, const Bytes& bytes) {
    const std::string path = dir_ + "/" + name;
    ASSERT_TRUE(vxtest::write_file(path, bytes));
    testing::Decoded d = testing::decode_layer3(bytes);
    ASSERT_TRUE(d.opened) << name;
    // decode_layer3 gives 16-bit full scale (x 32767); mpg123 divides by 32768.
    std::vector<float> ours(d.pcm.size());
    for (size_t i = 0; i < ours.size(); ++i) ours[i] = d.pcm[i] / 32768.0f;
    std::vector<float> ref = decode_mpg123(path);
    ASSERT_EQ(ours.size(), ref.size()) << name;
    const Diff diff = compare(ours, ref);
    double energy = 0, peak = 0;
    for (float v : ref) energy += double(v) * v, peak = std::max(peak, double(std::fabs(v)));
    std::printf("%-24s rms %.3g  max %.3g at frame %zu  (signal rms %.3g, peak %.3g)\n", name.c_str(), diff.rms,
                diff.max, diff.at / (size_t(d.channels) * samples_per_frame(d.first)), std::sqrt(energy / ref.size()),
                peak);
    EXPECT_GT(energy, 0.0) << name;
    EXPECT_LT(peak, 1.0) << name << ": the writer's gains leave no headroom";
    EXPECT_LE(diff.rms, testing::rms_bound()) << name << " max " << diff.max;
    EXPECT_LE(diff.max, testing::max_bound()) << name << " rms " << diff.rms;
  }
  template <size_t N>
  void run(const StreamParams (&streams)[N], Coverage* cov) {
    for (const auto& s : streams) {
      SCOPED_TRACE(s.name);
      for (uint32_t seed = 1; seed <= 3; ++seed)
        expect_matches(std::string(s.name) + "_" + std::to_string(seed) + ".mp3",
                       l3writer::write_stream(s, seed * 104729u + uint32_t(s.version), cov));
    }
  }
  std::string dir_;
};

TEST_F(Layer3Random, EveryTableBlockAndStereoTool) {
  // version, rate index, bit rate index, mode, mode extension (-1: random per frame),
  // blocks, reservoir, scfsi, CRC, frames.
  const StreamParams streams[] = {
      {"m1_48_long_stereo", 1, 1, 14, kModeStereo, 0, Blocks::kLong, false, false, false, 4},
      {"m1_44_long_reservoir", 1, 0, 9, kModeStereo, 0, Blocks::kLong, true, true, false, 6},
      {"m1_32_switch_dual", 1, 2, 14, kModeDual, 0, Blocks::kSwitching, true, true, true, 6},
      {"m1_44_short_mono", 1, 0, 11, kModeMono, 0, Blocks::kShort, false, false, false, 6},
      {"m1_48_mixed_stereo", 1, 1, 14, kModeStereo, 0, Blocks::kMixed, true, false, false, 6},
      {"m1_44_ms", 1, 0, 14, kModeJoint, 2, Blocks::kSwitching, true, true, true, 6},
      {"m1_44_is_long", 1, 0, 14, kModeJoint, 1, Blocks::kLong, false, true, false, 6},
      {"m1_48_is_short", 1, 1, 14, kModeJoint, 1, Blocks::kShort, true, false, false, 6},
      {"m1_32_msis_mixed", 1, 2, 14, kModeJoint, 3, Blocks::kMixed, false, false, false, 6},
      {"m1_44_joint_random", 1, 0, 12, kModeJoint, -1, Blocks::kSwitching, true, true, false, 8},
      {"m2_22_long_stereo", 2, 0, 14, kModeStereo, 0, Blocks::kLong, true, false, false, 8},
      {"m2_24_ms_switch", 2, 1, 14, kModeJoint, 2, Blocks::kSwitching, true, false, true, 10},
      {"m25_12_ms_mixed", 3, 1, 14, kModeJoint, 2, Blocks::kMixed, true, false, false, 8},
      {"m2_16_mono_switch", 2, 2, 10, kModeMono, 0, Blocks::kSwitching, true, false, false, 8},
      {"m25_11_switch_stereo", 3, 0, 14, kModeStereo, 0, Blocks::kSwitching, true, false, false, 8},
      {"m25_8_long_mono", 3, 2, 8, kModeMono, 0, Blocks::kLong, true, false, false, 8},
  };
  Coverage cov;
  run(streams, &cov);
  // The streams above reached every feature they are meant to cover.
  for (int t : l3writer::detail::kPairTables) EXPECT_TRUE(cov.table[t]) << "table " << t;
  EXPECT_TRUE(cov.count1[0] && cov.count1[1]);
  for (int b = 0; b < 4; ++b) EXPECT_TRUE(cov.block_type[b]) << "block type " << b;
  EXPECT_TRUE(cov.mixed);
  EXPECT_TRUE(cov.scfsi);
  EXPECT_TRUE(cov.preflag);
  EXPECT_TRUE(cov.reservoir);
  EXPECT_TRUE(cov.mid_side);
  EXPECT_TRUE(cov.intensity[0]);
  EXPECT_TRUE(cov.linbits_max);
}

// MPEG-2 and MPEG 2.5 intensity stereo with the intensity scalefactors of
// the right channel in long and short blocks, alone and with mid/side: every
// position both decoders read alike (they differ on which is illegal).
// Mixed blocks are left out: there the two decoders' intensity results
// differ slightly (up to a few 1e-3 of full scale) in the short part.
TEST_F(Layer3Random, Mpeg2Intensity) {
  const StreamParams streams[] = {
      {"m2_22_is_long", 2, 0, 14, kModeJoint, 1, Blocks::kLong, true, false, false, 8, false, true},
      {"m2_16_is_short", 2, 2, 12, kModeJoint, 1, Blocks::kShort, false, false, false, 8, false, true},
      {"m2_24_msis_short", 2, 1, 14, kModeJoint, 3, Blocks::kShort, false, false, false, 8, false, true},
      {"m2_24_joint_short", 2, 1, 14, kModeJoint, -1, Blocks::kShort, true, false, true, 10, false, true},
      {"m25_12_msis_long", 3, 1, 14, kModeJoint, 3, Blocks::kLong, true, false, false, 8, false, true},
      {"m25_8_is_short", 3, 2, 10, kModeJoint, 1, Blocks::kShort, false, false, false, 8, false, true},
  };
  Coverage cov;
  run(streams, &cov);
  EXPECT_TRUE(cov.intensity[1]);
}

}  // namespace
}  // namespace vx::mpeg
