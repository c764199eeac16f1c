// Layer III conformance: the ISO/IEC 11172-4 and 13818-4 streams and the
// real-world oddities of the shared vector folder, decoded by the Layer III
// core and compared with their reference PCM.  Each stream's RMS and maximum
// difference are printed; a stream fails past the bounds.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "plugins/mpeg/conformance_util.h"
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
    if (d.opened) EXPECT_EQ(d.pcm.size() % (d.channels * 576), 0u);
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
    {"l3-he_mode", Expect::kSurvives, 0, false, 0},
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

}  // namespace
}  // namespace vx::mpeg
