// Layer III decoding of random but valid bitstreams against mpg123 (float
// output): the features an encoder rarely or never writes - every Huffman
// table, both quadruple tables, short and mixed blocks, scfsi, mid/side and
// intensity stereo (MPEG-1 and MPEG-2), the reservoir - at every version.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "plugins/mpeg/conformance_test_util.h"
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

// ---- intensity readings pinned without the reference ----------------------

enum class Channels { kLeftSilent, kRightSilent, kEqual, kLeftHalfOfRight };

// Decodes `p` and checks every sample frame against `expect`; the right
// channel carries no values of its own, so its output comes from intensity
// stereo alone.
void expect_channels(const StreamParams& p, Channels expect) {
  testing::Decoded d = testing::decode_layer3(l3writer::write_stream(p, 7));
  ASSERT_EQ(d.channels, 2);
  ASSERT_EQ(d.pcm.size(), size_t(p.frames) * samples_per_frame(d.first) * 2);
  double left = 0, right = 0;
  size_t wrong = 0;
  for (size_t i = 0; i < d.pcm.size(); i += 2) {
    const float l = d.pcm[i], r = d.pcm[i + 1];
    left += double(l) * l;
    right += double(r) * r;
    switch (expect) {
      case Channels::kLeftSilent: wrong += l != 0.0f; break;
      case Channels::kRightSilent: wrong += r != 0.0f; break;
      case Channels::kEqual: wrong += l != r; break;
      // Scaling the left spectrum by 2^-1 scales its output exactly.
      case Channels::kLeftHalfOfRight: wrong += l != 0.5f * r; break;
    }
  }
  EXPECT_EQ(wrong, 0u) << p.name;
  EXPECT_GT(expect == Channels::kLeftSilent ? right : left, 0.0) << p.name;
  if (expect == Channels::kEqual || expect == Channels::kLeftHalfOfRight) {
    EXPECT_GT(right, 0.0) << p.name;
  }
}

// A right channel without values puts every band into intensity, band 0
// included; MPEG-1 positions: 0 all to the right, 3 half each, 6 all to the
// left, 7 not intensity (the right stays empty).
TEST(Layer3IntensityReading, Mpeg1EmptyRightChannel) {
  struct Case { int pos; Channels expect; } cases[] = {
      {0, Channels::kLeftSilent}, {3, Channels::kEqual}, {6, Channels::kRightSilent}, {7, Channels::kRightSilent}};
  for (const auto& c : cases) {
    StreamParams p{"m1_empty_right", 1, 1, 14, kModeJoint, 1, Blocks::kLong, false, false, false, 3, true};
    p.adjust = [pos = c.pos](int, int, int ch, l3writer::detail::Granule& g) {
      if (ch == 0) {
        // Content in band 0, which a bound taken as band 1 would leave alone.
        if (g.big_values > 0 && kHuffmanPairs[g.table[0]].size && g.q[0] == 0) g.q[0] = 1;
        return;
      }
      std::fill(std::begin(g.q), std::end(g.q), 0);
      g.sfc = 15;  // slen 4 and 3: room for every position
      for (int b = 0; b < 22; ++b) g.slen_long[b] = b < 11 ? 4 : 3;
      std::fill(std::begin(g.sf_long), std::end(g.sf_long), pos);
    };
    SCOPED_TRACE(c.pos);
    expect_channels(p, c.expect);
  }
}

// MPEG-2 positions: the illegal one is the largest value of its scalefactor
// width (so 0 for a width of 0 bits), not 7; even positions scale the right
// channel, odd ones the left.
TEST(Layer3IntensityReading, Mpeg2IllegalPositionIsTheLargestOfItsWidth) {
  constexpr int kLargest = -1;
  struct Case { int isc; int pos; Channels expect; } cases[] = {
      {172, kLargest, Channels::kRightSilent},     // widths 4, 4, 4: 15 is illegal
      {172, 7, Channels::kLeftHalfOfRight},        // 7 is legal: left x io^4 = 2^-1
      {172, 0, Channels::kEqual},                  // 0: both take the left
      {148, kLargest, Channels::kRightSilent},     // widths 4, 0, 4: bands 7..13 illegal at 0
  };
  for (const auto& c : cases) {
    StreamParams p{"m2_is_positions", 2, 0, 14, kModeJoint, 1, Blocks::kLong, false, false, false, 4, true};
    p.adjust = [c](int, int, int ch, l3writer::detail::Granule& g) {
      if (ch != 1) return;
      std::fill(std::begin(g.q), std::end(g.q), 0);
      g.sfc = 2 * c.isc;  // intensity scale 0: io = 2^-1/4
      int slen[4];
      bool preflag;
      l3writer::detail::mpeg2_slen(g.sfc, true, slen, &preflag);
      for (int b = 0; b < 21; ++b) {
        g.slen_long[b] = slen[b / 7];  // partition table 3: 7, 7, 7 long bands
        g.sf_long[b] = c.pos == kLargest ? (1 << g.slen_long[b]) - 1 : c.pos;
      }
    };
    SCOPED_TRACE(std::to_string(c.isc) + " " + std::to_string(c.pos));
    expect_channels(p, c.expect);
  }
}

}  // namespace
}  // namespace vx::mpeg
