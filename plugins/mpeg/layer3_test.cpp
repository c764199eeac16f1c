// Frame headers and the Layer III decoder's handling of the reservoir,
// damaged granules and its frequency limit.
#include "plugins/mpeg/layer3.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

#include "plugins/mpeg/conformance_test_util.h"
#include "plugins/mpeg/header.h"
#include "plugins/mpeg/huffman_tables.h"
#include "plugins/mpeg/layer3_internal.h"
#include "testing/fixtures.h"

namespace vx::mpeg {
namespace {

TEST(Header, ParsesFieldsLengthsAndRefusals) {
  struct {
    uint8_t b[4];
    int result;
    int version = 0, layer = 0, crc = 0;  // refused headers leave the fields unchecked
    uint32_t bitrate = 0, rate = 0, length = 0;
  } cases[] = {
      {{0xFF, 0xFB, 0x90, 0x64}, kOk, 1, 3, 0, 128000, 44100, 417},
      {{0xFF, 0xFB, 0x92, 0x64}, kOk, 1, 3, 0, 128000, 44100, 418},  // padding
      {{0xFF, 0xFA, 0xE4, 0x44}, kOk, 1, 3, 1, 320000, 48000, 960},
      {{0xFF, 0xF3, 0x40, 0xC4}, kOk, 2, 3, 0, 32000, 22050, 104},   // (32000 * 144 / 22050) / 2
      {{0xFF, 0xE2, 0x18, 0xC0}, kOk, 3, 3, 1, 8000, 8000, 72},      // MPEG 2.5, CRC present
      {{0xFF, 0xFD, 0xA0, 0x00}, kOk, 1, 2, 0, 192000, 44100, 626},
      {{0xFF, 0xFF, 0x80, 0x00}, kOk, 1, 1, 0, 256000, 44100, 32 * 4 + 4 * 4 * 0 + 292},  // see below
      {{0xFF, 0xFB, 0x00, 0x64}, kBadHeader},  // free format
      {{0xFF, 0xFB, 0xF0, 0x64}, kBadHeader},  // bit rate index 15
      {{0xFF, 0xFB, 0x9C, 0x64}, kBadHeader},  // sample rate index 3
      {{0xFF, 0xF9, 0x90, 0x64}, kBadHeader},  // layer bits 0
      {{0xFE, 0xFB, 0x90, 0x64}, kNoSync},
      {{0xFF, 0xDB, 0x90, 0x64}, kNoSync},
  };
  // Layer I at 256 kbit/s, 44.1 kHz: (256000 * 12 / 44100 + 0) * 4 = 69 * 4.
  cases[6].length = 276;
  for (auto& c : cases) {
    FrameHeader h;
    ASSERT_EQ(parse_header(c.b, &h), c.result) << std::hex << int(c.b[1]) << int(c.b[2]);
    if (c.result != kOk) continue;
    EXPECT_EQ(h.version, c.version);
    EXPECT_EQ(h.layer, c.layer);
    EXPECT_EQ(h.crc, c.crc);
    EXPECT_EQ(bitrate_bps(h), c.bitrate);
    EXPECT_EQ(sample_rate_hz(h), c.rate);
    EXPECT_EQ(frame_length(h), c.length);
  }
  FrameHeader h;
  ASSERT_EQ(parse_header(cases[0].b, &h), kOk);
  EXPECT_EQ(largest_frame_length(h), 1045u);  // 320 kbit/s at 44.1 kHz, plus 1
  EXPECT_EQ(samples_per_frame(h), 1152u);
  EXPECT_EQ(side_info_length(h), 32u);
  ASSERT_EQ(parse_header(cases[3].b, &h), kOk);  // MPEG-2 single channel
  EXPECT_EQ(samples_per_frame(h), 576u);
  EXPECT_EQ(side_info_length(h), 9u);
}

// What the requantization takes from its tables: band boundaries that rise
// from 0 to the granule's end in even widths (bands are scaled in pairs of
// lines), and scalefactor factors that depend on scalefactor plus pretab
// alone (looked up in row 0).
TEST(Layer3Tables, BandWidthsAreEvenAndScalefactorRowsShareOneSum) {
  for (int r = 0; r < 9; ++r) {
    EXPECT_EQ(kLongBandStart[r][0], 0);
    EXPECT_EQ(kLongBandStart[r][22], 576);
    for (int b = 0; b < 22; ++b) {
      const int width = kLongBandStart[r][b + 1] - kLongBandStart[r][b];
      EXPECT_TRUE(width > 0 && width % 2 == 0) << "rate " << r << " long band " << b;
    }
    EXPECT_EQ(kShortBandStart[r][13], 192);
    for (int b = 0; b < 13; ++b) {
      const int width = kShortBandStart[r][b + 1] - kShortBandStart[r][b];
      EXPECT_TRUE(width > 0 && width % 2 == 0) << "rate " << r << " short band " << b;
    }
  }
  const Layer3Tables& t = layer3_tables();
  for (int scale = 0; scale < 2; ++scale)
    for (int j = 0; j < 4; ++j)
      for (int k = 0; k + j < 32; ++k)
        EXPECT_EQ(t.scalefac[scale][j][k], t.scalefac[scale][0][k + j]) << scale << " " << j << " " << k;
}

// Frame offsets of a file that starts with a frame.
std::vector<size_t> frame_offsets(const std::vector<uint8_t>& d) {
  std::vector<size_t> at;
  size_t off = 0;
  FrameHeader h;
  while (off + 4 <= d.size() && parse_header(&d[off], &h) == kOk && off + frame_length(h) <= d.size()) {
    at.push_back(off);
    off += frame_length(h);
  }
  return at;
}

class Layer3File : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!vxtest::have_tool("lame") || !vxtest::have_tool("sox")) GTEST_SKIP() << "lame and sox are needed";
  }
  // A 1 s noise file encoded by lame with the given arguments.
  std::vector<uint8_t> encode(const std::string& rate, const std::vector<std::string>& args) {
    std::string dir = vxtest::temp_dir("l3");
    std::string wav = dir + "/n" + rate + ".wav", mp3 = dir + "/n" + rate + ".mp3";
    EXPECT_EQ(vxtest::run({"sox", "-n", "-r", rate, "-c", "2", "-b", "16", wav, "synth", "1", "whitenoise", "vol", "0.3"}), 0);
    std::vector<std::string> a = args;
    a.insert(a.end(), {"-t", "--resample", std::to_string(std::stod(rate) / 1000)});
    EXPECT_FALSE(vxtest::lame_encode(wav, mp3, a).empty());
    return vxtest::read_file(mp3);
  }
  // That file with its frames' offsets and its first frame's header (left
  // cleared when no frame was found).
  struct Encoded {
    std::vector<uint8_t> bytes;
    std::vector<size_t> at;
    FrameHeader first{};
  };
  Encoded encoded(const std::string& rate, const std::vector<std::string>& args) {
    Encoded e{encode(rate, args), {}, {}};
    e.at = frame_offsets(e.bytes);
    if (!e.at.empty()) parse_header(&e.bytes[e.at[0]], &e.first);
    return e;
  }
};

struct FrameRun {
  Layer3State* st = layer3_create();
  Synth synth;
  std::vector<float> out = std::vector<float>(1152 * 2);
  FrameRun(const FrameHeader& h) {
    synth_reset(&synth);
    synth_select_converter(&synth, 32);
    layer3_init(st, h);
  }
  ~FrameRun() { layer3_destroy(st); }
  int frame(const std::vector<uint8_t>& d, size_t off) {
    FrameHeader h;
    parse_header(&d[off], &h);
    return layer3_decode_frame(st, &synth, h, &d[off], frame_length(h), reinterpret_cast<uint8_t*>(out.data()));
  }
  bool silent() const {
    for (float f : out)
      if (f != 0.0f) return false;
    return true;
  }
};

// After a seek the reservoir is empty: frames whose main data begins in
// earlier frames are silent until the reservoir holds what they refer to.
TEST_F(Layer3File, FramesBeforeTheReservoirFillsAreSilent) {
  const auto [d, at, h] = encoded("44100", {"-m", "s", "-b", "96"});
  ASSERT_GT(at.size(), 20u);
  FrameRun r(h);
  int silent = 0, decoded = 0;
  for (size_t i = 10; i < 20; ++i) {
    int begin = (d[at[i] + 4] << 1) | (d[at[i] + 5] >> 7);  // main_data_begin, 9 bits
    int res = r.frame(d, at[i]);
    if (i == 10 && begin > 0) {
      EXPECT_EQ(res, 1);
      EXPECT_TRUE(r.silent());
    }
    (res == 0 ? decoded : silent) += 1;
  }
  EXPECT_GE(silent, 1);
  EXPECT_GE(decoded, 8);
}

// A granule whose part2_3_length is too short for its Huffman data is
// silent; the other channel reads from its own position and decodes as before.
TEST_F(Layer3File, OverlongHuffmanDataSilencesOnlyThatChannel) {
  const auto [d, at, h] = encoded("44100", {"-m", "s", "-b", "128"});
  ASSERT_GT(at.size(), 10u);
  // Frame 5, granule 0, channel 0 claims 288 big values (bits 32..40 of the
  // side information): far more Huffman data than its part2_3_length holds.
  std::vector<uint8_t> damaged = d;
  uint8_t* si = &damaged[at[5] + 4];
  si[4] = 288 >> 1;
  si[5] = static_cast<uint8_t>(si[5] & 0x7F);
  FrameRun good(h), bad(h);
  for (int i = 0; i < 5; ++i) {
    good.frame(d, at[i]);
    bad.frame(damaged, at[i]);
  }
  EXPECT_EQ(good.frame(d, at[5]), 0);
  EXPECT_EQ(bad.frame(damaged, at[5]), 0);
  // Channel 1 of granule 0 is unchanged; channel 0 lost its granule (its
  // output is the previous granule's overlap alone).
  double diff0 = 0, diff1 = 0;
  for (int t = 0; t < 576; ++t) {
    diff0 += std::fabs(good.out[2 * t] - bad.out[2 * t]);
    diff1 += std::fabs(good.out[2 * t + 1] - bad.out[2 * t + 1]);
  }
  EXPECT_GT(diff0, 0.1);
  EXPECT_EQ(diff1, 0.0);
  // Granule 1 of both channels decodes normally again.
  double later = 0;
  for (int t = 576; t < 1152; ++t) later += std::fabs(good.out[2 * t + 1] - bad.out[2 * t + 1]);
  EXPECT_EQ(later, 0.0);
}

// A stream that turns single-channel and back: the single-channel frames play
// in both channels, and the second channel then continues from the first
// channel's overlap, whatever it held before (not a granule of stale audio).
TEST_F(Layer3File, TwoChannelsAfterSingleChannelFramesForgetWhatCameBefore) {
  // MPEG-1 (two granules a frame) and MPEG-2 (one, in alternating slots).
  for (const char* rate : {"44100", "22050"}) {
    const auto [two, at2, h] = encoded(rate, {"-m", "s", "-b", "64", "--nores"});
    const auto [one, at1, one_header] = encoded(rate, {"-m", "m", "-b", "64", "--nores"});
    ASSERT_GT(at2.size(), 12u);
    ASSERT_GT(at1.size(), 3u);
    FrameRun with_history(h), fresh(h);
    for (int i = 0; i < 5; ++i) ASSERT_EQ(with_history.frame(two, at2[i]), 0);
    for (int i = 0; i < 3; ++i) {
      ASSERT_EQ(with_history.frame(one, at1[i]), 0);
      ASSERT_EQ(fresh.frame(one, at1[i]), 0);
    }
    for (int i = 10; i < 12; ++i) {
      ASSERT_EQ(with_history.frame(two, at2[i]), 0);
      ASSERT_EQ(fresh.frame(two, at2[i]), 0);
      EXPECT_FALSE(fresh.silent());
      EXPECT_EQ(std::memcmp(with_history.out.data(), fresh.out.data(), sizeof(float) * fresh.out.size()), 0)
          << rate << ", frame " << i;
    }
  }
}

// A damaged granule's Huffman reader may run past the main data held: the
// slack bytes after it read as zeros after every frame, also after the
// reservoir was moved to the front of its buffer and with frames shorter
// than the slack.
TEST_F(Layer3File, ReservoirSlackStaysZero) {
  struct {
    const char* rate;
    const char* kbps;
  } cases[] = {{"44100", "320"}, {"11025", "32"}};
  for (auto& c : cases) {
    const auto [d, at, h] = encoded(c.rate, {"-m", "j", "-b", c.kbps});
    ASSERT_GT(at.size(), 10u);
    FrameRun r(h);
    int compactions = 0, last_fill = 0;
    for (size_t i = 0; i < at.size(); ++i) {
      r.frame(d, at[i]);
      if (r.st->fill < last_fill) ++compactions;
      last_fill = r.st->fill;
      const uint8_t* slack = r.st->main_data + r.st->fill;
      ASSERT_EQ(std::count(slack, slack + kMainDataSlack, 0), kMainDataSlack) << c.rate << " frame " << i;
    }
    if (c.rate[0] == '4') {
      EXPECT_GE(compactions, 2);
    }
  }
}

// layer3_init leaves most of the reservoir and the transform output as they
// were: a state full of stale bytes (as after a seek, or fresh from the heap)
// decodes exactly as a cleared one from the first frame on, with zeros behind
// the reservoir's data.
TEST_F(Layer3File, InitOverStaleBytesDecodesAsOverZeros) {
  struct {
    const char* rate;
    std::vector<std::string> args;
  } cases[] = {{"44100", {"-m", "j", "-b", "128"}}, {"11025", {"-m", "j", "-b", "32"}}, {"22050", {"-m", "m", "-b", "48"}}};
  for (auto& c : cases) {
    const auto [d, at, h] = encoded(c.rate, c.args);
    ASSERT_GT(at.size(), 10u);
    FrameRun zeros(h), stale(h);
    std::memset(zeros.st, 0, sizeof(Layer3State));
    std::memset(stale.st, 0x46, sizeof(Layer3State));  // floats of about 12690
    layer3_init(zeros.st, h);
    layer3_init(stale.st, h);
    for (size_t i = 0; i < at.size(); ++i) {
      ASSERT_EQ(zeros.frame(d, at[i]), stale.frame(d, at[i])) << c.rate << " frame " << i;
      ASSERT_EQ(std::memcmp(zeros.out.data(), stale.out.data(), zeros.out.size() * sizeof(float)), 0)
          << c.rate << " frame " << i;
      // The slack a damaged granule may read is zeros here too.
      const uint8_t* slack = stale.st->main_data + stale.st->fill;
      ASSERT_EQ(std::count(slack, slack + kMainDataSlack, 0), kMainDataSlack) << c.rate << " frame " << i;
    }
  }
}

// Lines at or above the frequency limit are never reconstructed: an MPEG-2
// 22.05 kHz stream of full-band noise holds nothing at or above line 522
// before the hybrid transform, and MPEG-1 nothing at or above line 558
// beyond the antialias spread.
TEST_F(Layer3File, SpectrumStopsAtTheFrequencyLimit) {
  struct {
    const char* rate;
    int limit;
  } cases[] = {{"22050", 522}, {"44100", 558}};
  for (auto& c : cases) {
    const auto [d, at, h] = encoded(c.rate, {"-m", "s", "-b", c.rate[0] == '2' ? "160" : "320", "--lowpass", "-1"});
    ASSERT_GT(at.size(), 10u);
    FrameRun r(h);
    EXPECT_EQ(r.st->long_limit, c.limit) << c.rate;
    int reached = 0;
    for (size_t i = 0; i < at.size(); ++i) {
      r.frame(d, at[i]);
      for (int ch = 0; ch < 2; ++ch) {
        // The hybrid transform stored overlaps only for the subbands it ran.
        EXPECT_LE(r.st->overlap_extent[ch], ((c.limit + 8 + 17) / 18) * 18) << c.rate;
        reached = std::max(reached, r.st->overlap_extent[ch]);
      }
    }
    EXPECT_GE(reached, c.limit - 18) << "the noise reaches the limit";
  }
}

// The hybrid transform of one subband against the standard's IMDCT in
// double: x[i] = sum X[k] cos(pi / 2n (2i + 1 + n / 2)(2k + 1)), windowed,
// for a long block (n = 36) and the three short windows (n = 12, placed at
// 6 + 6w), with frequency inversion in odd subbands.
TEST(Hybrid, EqualsTheStandardImdct) {
  FrameHeader h;
  const uint8_t b[4] = {0xFF, 0xFB, 0x90, 0x64};
  ASSERT_EQ(parse_header(b, &h), kOk);
  Layer3State* st = layer3_create();
  for (int type : {0, 1, 2, 3}) {
    for (int sb : {4, 5}) {
      layer3_init(st, h);
      GranuleInfo g{};
      g.window_switching = type != 0;
      g.block_type = static_cast<uint8_t>(type);
      float in[18];
      for (int k = 0; k < 18; ++k) in[k] = std::sin(1.0 + k * 0.7 + sb) * 1000.0f;
      std::memcpy(st->spectrum[0][0] + 18 * sb, in, sizeof in);
      // A nonzero count that leaves antialias out of this subband's lines.
      st->nonzero[0] = 18 * (sb + 1);
      if (type != 2) {
        // Undo what antialias does to this subband's edges by giving it
        // no neighbours: compare only the lines' own transform below.
        std::memset(st->spectrum[0][0] + 18 * (sb - 1), 0, 18 * sizeof(float));
      }
      float before[576];
      std::memcpy(before, st->spectrum[0][0], sizeof before);
      layer3_hybrid(*st, 0, 0, g);
      // The expected output from the spectrum as the transform saw it
      // (after antialias), computed here in double.
      double x[36] = {};
      const Layer3Tables& t = layer3_tables();
      double lines[18];
      for (int k = 0; k < 18; ++k) lines[k] = before[18 * sb + k];
      if (type != 2) {
        // Antialias butterflies on both edges of the subband, as the decoder does.
        for (int i = 0; i < 8; ++i) {
          double lo = before[18 * sb - 1 - i], hi = lines[i];
          lines[i] = hi * t.cs[i] + lo * t.ca[i];
          double a = lines[17 - i], c = before[18 * (sb + 1) + i];
          lines[17 - i] = a * t.cs[i] - c * t.ca[i];
        }
        for (int i = 0; i < 36; ++i) {
          double s = 0;
          for (int k = 0; k < 18; ++k) s += lines[k] * std::cos(M_PI / 72 * (2 * i + 19) * (2 * k + 1));
          x[i] = s * t.window[type][i];
        }
      } else {
        for (int w = 0; w < 3; ++w)
          for (int i = 0; i < 12; ++i) {
            double s = 0;
            for (int k = 0; k < 6; ++k) s += lines[3 * k + w] * std::cos(M_PI / 24 * (2 * i + 7) * (2 * k + 1));
            x[6 + 6 * w + i] += s * t.window[2][i];
          }
      }
      for (int i = 0; i < 18; ++i) {
        double want = (sb & 1) && (i & 1) ? -x[i] : x[i];
        EXPECT_NEAR(st->hybrid[18 * sb + i], want, 2e-3) << "type " << type << " subband " << sb << " slot " << i;
        EXPECT_NEAR(st->spectrum[0][0][18 * sb + i], x[18 + i], 2e-3) << "overlap, type " << type;
      }
    }
  }
  layer3_destroy(st);
}

}  // namespace
}  // namespace vx::mpeg

// The combined count1 lookup against table A's codes read the plain way: the code,
// then one sign bit per present value, whatever bits follow.
TEST(Count1Quads, EveryCodeWithEverySignPatternReadsAsCodeThenSigns) {
  const float one = vx::mpeg::kLayer3Tables.pow43[32 + 1];
  for (uint32_t q = 0; q < 16; ++q) {
    const int len = vx::mpeg::kCount1ALengths[q];
    const int present = __builtin_popcount(q);
    for (uint32_t signs = 0; signs < (1u << present); ++signs) {
      for (uint32_t tail : {0u, ~0u}) {
        const int used = len + present;
        const uint32_t rest = vx::mpeg::kCount1QuadBits - used;
        const uint32_t window =
            (uint32_t(vx::mpeg::kCount1ACodes[q]) << present | signs) << rest | (tail & ((1u << rest) - 1));
        const uint16_t e = vx::mpeg::kCount1Quads.entry[window];
        ASSERT_EQ(e & 15, used) << "q " << q;
        ASSERT_EQ((e >> 4) & 15, q);
        const float* v = vx::mpeg::kCount1Quads.values[(e >> 4) & 255];
        int sign_at = present;
        for (int k = 0; k < 4; ++k) {
          const bool here = (q >> (3 - k)) & 1;
          const bool negative = here && ((signs >> --sign_at) & 1);  // the first sign read is the highest
          const float want = here ? (negative ? -one : one) : 0.0f;
          EXPECT_EQ(std::memcmp(&v[k], &want, 4), 0) << "q " << q << " signs " << signs << " value " << k;
        }
      }
    }
  }
}

// Every pair code of every table, in every sign pattern and with escape values,
// read back from a big-values region through layer3_huffman against the plain
// reading: code, then for x and y in turn the escape bits (value 15 with
// linbits) and a sign bit when nonzero.  A region 32 bits shorter than its
// data still decodes (the reader's lookahead); one more bit short is an overrun.
TEST(Layer3Huffman, EveryPairCodeWithSignsAndEscapes) {
  using namespace vx::mpeg;
  Layer3State* st = layer3_create();
  std::memcpy(st->long_start, kLongBandStart[0], sizeof st->long_start);
  st->decode_limit = 576;
  for (int t = 1; t < 32; ++t) {
    const HuffmanSource& src = kHuffmanPairs[t];
    if (!src.size) continue;
    const int linbits = kHuffmanLinbits[t];
    const int pairs = src.size * src.size;
    for (int pass = 0; pass < 4; ++pass) {
      std::vector<uint8_t> data(2048 + 64, 0);
      // Starts inside a byte too, and in odd passes the pairs in reverse order, so
      // that the longest codes come first.
      const size_t start = std::array<size_t, 4>{0, 7, 13, 23}[pass];
      size_t bits = start;
      auto put = [&](uint32_t v, int n) {
        for (int k = n - 1; k >= 0; --k, ++bits)
          if ((v >> k) & 1) data[bits >> 3] |= uint8_t(0x80 >> (bits & 7));
      };
      std::vector<float> want(576, 0.0f);
      for (int p = 0; p < pairs; ++p) {
        const int i = (pass & 1) ? pairs - 1 - p : p;
        put(src.codes[i], src.lengths[i]);
        const int xy[2] = {i / src.size, i % src.size};
        for (int k = 0; k < 2; ++k) {
          int v = xy[k];
          if (v == 15 && linbits) {
            // All ones in the last pass, else a value that varies with the pair.
            const uint32_t esc = pass == 3 ? (1u << linbits) - 1 : (uint32_t(i) * 2654435761u >> 9) & ((1u << linbits) - 1);
            put(esc, linbits);
            v += static_cast<int>(esc);
          }
          if (!v) continue;
          const bool negative = (pass >> (1 - k)) & 1;
          put(negative, 1);
          const float m = v < Layer3Tables::kPow43Magnitudes ? kLayer3Tables.pow43_mag[v] : pow43_large(v);
          want[2 * p + k] = negative ? -m : m;
        }
      }
      GranuleInfo g{};
      g.big_values = static_cast<uint16_t>(pairs);
      g.table_select[0] = g.table_select[1] = g.table_select[2] = static_cast<uint8_t>(t);
      g.region0_count = 15;  // a long first region: the pairs from the start in one run
      g.region1_count = 7;
      std::vector<float> xr(576, 1.0f);
      ASSERT_EQ(layer3_huffman(*st, g, data.data(), start, bits, xr.data()), 2 * pairs) << "table " << t;
      for (int i = 0; i < 576; ++i)
        ASSERT_EQ(std::memcmp(&xr[i], &want[i], 4), 0) << "table " << t << " pass " << pass << " line " << i;
      EXPECT_EQ(layer3_huffman(*st, g, data.data(), start, bits - 32, xr.data()), 2 * pairs) << "table " << t;
      EXPECT_EQ(layer3_huffman(*st, g, data.data(), start, bits - 33, xr.data()), -1) << "table " << t;
    }
  }
  layer3_destroy(st);
}

// Big values as sparse spectra code them: mostly runs of the pair 0, 0 of every
// length, with small pairs, long codes and escapes between, over three regions
// of tables 13, 16 and 23 and of tables whose pair 0, 0 has another code (5, 24),
// so that a run that went on past its region would read the next one wrongly,
// read back against the plain reading.
TEST(Layer3Huffman, RunsOfZeroPairsAcrossRegions) {
  using namespace vx::mpeg;
  Layer3State* st = layer3_create();
  std::memcpy(st->long_start, kLongBandStart[0], sizeof st->long_start);  // regions end at lines 16 and 44
  st->decode_limit = 576;
  const std::array<std::array<uint8_t, 3>, 4> selects = {{{13, 16, 23}, {16, 24, 13}, {13, 5, 23}, {23, 13, 24}}};
  uint32_t seed = 12345;
  auto rnd = [&seed](uint32_t n) {
    seed = seed * 1664525u + 1013904223u;
    return (seed >> 8) % n;
  };
  for (const auto& sel : selects)
    for (int big_values : {288, 150, 23}) {
      std::vector<uint8_t> data(2048 + 64, 0);
      size_t bits = 0;
      auto put = [&](uint32_t v, int n) {
        for (int k = n - 1; k >= 0; --k, ++bits)
          if ((v >> k) & 1) data[bits >> 3] |= uint8_t(0x80 >> (bits & 7));
      };
      std::vector<float> want(576, 0.0f);
      for (int p = 0; p < big_values; ++p) {
        const int line = 2 * p;
        const int t = sel[line < 16 ? 0 : line < 44 ? 1 : 2];
        const HuffmanSource& src = kHuffmanPairs[t];
        const int linbits = kHuffmanLinbits[t];
        // About half the pairs 0, 0 (so runs of every length), the others mostly small.
        const uint32_t kind = rnd(100);
        int xy[2] = {0, 0};
        if (kind >= 55) {
          const uint32_t most = kind < 90 ? 3 : static_cast<uint32_t>(src.size);
          xy[0] = static_cast<int>(rnd(most));
          xy[1] = static_cast<int>(rnd(most));
        }
        const int i = xy[0] * src.size + xy[1];
        put(src.codes[i], src.lengths[i]);
        for (int k = 0; k < 2; ++k) {
          int v = xy[k];
          if (v == 15 && linbits) {
            const uint32_t esc = rnd(1u << linbits);
            put(esc, linbits);
            v += static_cast<int>(esc);
          }
          if (!v) continue;
          const bool negative = rnd(2);
          put(negative, 1);
          const float m = v < Layer3Tables::kPow43Magnitudes ? kLayer3Tables.pow43_mag[v] : pow43_large(v);
          want[line + k] = negative ? -m : m;
        }
      }
      GranuleInfo g{};
      g.big_values = static_cast<uint16_t>(big_values);
      for (int r = 0; r < 3; ++r) g.table_select[r] = sel[r];
      g.region0_count = 3;
      g.region1_count = 4;
      std::vector<float> xr(576, 1.0f);
      ASSERT_EQ(layer3_huffman(*st, g, data.data(), 0, bits, xr.data()), 2 * big_values) << int(sel[0]) << " " << big_values;
      for (int i = 0; i < 576; ++i)
        ASSERT_EQ(std::memcmp(&xr[i], &want[i], 4), 0) << "tables " << int(sel[0]) << " big values " << big_values << " line " << i;
    }
  layer3_destroy(st);
}

// A damaged granule whose big values run far past its end: the longest pair
// of a table, over and over, with the granule's end at every bit of a stretch.
// The reader must report the overrun and read nothing beyond the 64 bytes past
// the end that the caller's zeroed slack guarantees; here an inaccessible page
// starts right there.
TEST(Layer3Huffman, OverrunStaysInTheSlackPastTheEnd) {
  using namespace vx::mpeg;
  Layer3State* st = layer3_create();
  std::memcpy(st->long_start, kLongBandStart[0], sizeof st->long_start);
  st->decode_limit = 576;
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  const size_t bytes = page;
  uint8_t* map = static_cast<uint8_t*>(mmap(nullptr, bytes + page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
  ASSERT_NE(map, MAP_FAILED);
  ASSERT_EQ(mprotect(map + bytes, page, PROT_NONE), 0);
  // Tables with and without linbits, taking 2, 3 and 4 pairs per refill.
  for (int t : {7, 13, 15, 23, 31}) {
    const HuffmanSource& src = kHuffmanPairs[t];
    const int linbits = kHuffmanLinbits[t];
    int worst = 0, worst_bits = 0;
    for (int i = 0; i < src.size * src.size; ++i) {
      const int x = i / src.size, y = i % src.size;
      const int b = src.lengths[i] + (x != 0) + (y != 0) + (x == 15) * linbits + (y == 15) * linbits;
      if (b > worst_bits) worst = i, worst_bits = b;
    }
    std::vector<uint8_t> stream(page, 0);
    size_t bits = 0;
    auto put = [&](uint32_t v, int n) {
      for (int k = n - 1; k >= 0; --k, ++bits)
        if ((v >> k) & 1) stream[bits >> 3] |= uint8_t(0x80 >> (bits & 7));
    };
    while (bits + worst_bits <= page * 8) {
      put(src.codes[worst], src.lengths[worst]);
      put((1u << (worst_bits - src.lengths[worst])) - 1, worst_bits - src.lengths[worst]);  // escapes, signs
    }
    GranuleInfo g{};
    g.big_values = 288;
    g.table_select[0] = g.table_select[1] = g.table_select[2] = static_cast<uint8_t>(t);
    g.region0_count = 15;
    g.region1_count = 7;
    std::vector<float> xr(576);
    for (size_t end = 8 * 64; end < 8 * 64 + 4 * 47 + 64; ++end) {
      // Readable: bytes below end / 8 + 64, the last one just before the guard page.
      uint8_t* data = map + bytes - (end / 8 + 64);
      std::memcpy(data, stream.data(), end / 8 + 64);
      ASSERT_EQ(layer3_huffman(*st, g, data, 0, end, xr.data()), -1) << "table " << t << " end " << end;
    }
  }
  munmap(map, bytes + page);
  layer3_destroy(st);
}

// Table B's combined lookup (four code bits, each 0 for a present value, then
// the signs) and the nonzero extent that entries of both tables carry: 4 when
// x or y is present, 2 when only v or w is, 0 for none.
TEST(Count1Quads, TableBReadsAsCodeThenSignsAndEntriesCarryTheExtent) {
  using vx::mpeg::kCount1Quads;
  auto extent = [](uint32_t q) { return (q & 3) ? 4u : q ? 2u : 0u; };
  for (uint32_t q = 0; q < 16; ++q) {
    const int present = __builtin_popcount(q);
    for (uint32_t signs = 0; signs < (1u << present); ++signs)
      for (uint32_t tail : {0u, ~0u}) {
        const uint32_t rest = vx::mpeg::kCount1QuadBitsB - 4 - present;
        const uint32_t window = ((15 - q) << present | signs) << rest | (tail & ((1u << rest) - 1));
        const uint16_t e = kCount1Quads.entry_b[window];
        ASSERT_EQ(e & 15, 4u + present) << "q " << q;
        ASSERT_EQ((e >> 4) & 15, q);
        // The first sign read belongs to the first present value (the highest bit of q).
        uint32_t want = 0;
        int at = present;
        for (int k = 3; k >= 0; --k)
          if ((q >> k) & 1) want |= ((signs >> --at) & 1) << k;
        EXPECT_EQ((e >> 8) & 15, want) << "q " << q << " signs " << signs;
        EXPECT_EQ(uint32_t(e >> 12), extent(q)) << "q " << q;
      }
  }
  for (uint32_t w = 0; w < (1u << vx::mpeg::kCount1QuadBits); ++w)
    ASSERT_EQ(uint32_t(kCount1Quads.entry[w] >> 12), extent((kCount1Quads.entry[w] >> 4) & 15)) << "window " << w;
}

// A count1 region of either table read back through layer3_huffman against the
// plain reading (code, then a sign per present value): every quadruple in
// varied sign patterns, with runs of zero quadruples between, up to the line limit, and
// cut at several places, where a quadruple that runs past the end is dropped
// and ends the region.  The return value is the line after the last nonzero one.
TEST(Layer3Huffman, Count1RegionsOfBothTablesAndTheirEnd) {
  using namespace vx::mpeg;
  Layer3State* st = layer3_create();
  std::memcpy(st->long_start, kLongBandStart[0], sizeof st->long_start);
  st->decode_limit = 558;
  for (int run = 0; run < 6; ++run) {
    const int table = run & 1;
    const size_t mixed = 79 + run / 2;  // quadruples before the zeros: 79, 80 or 81
    std::vector<uint8_t> data(512, 0);
    size_t bits = 0;
    auto put = [&](uint32_t v, int n) {
      for (int k = n - 1; k >= 0; --k, ++bits)
        if ((v >> k) & 1) data[bits >> 3] |= uint8_t(0x80 >> (bits & 7));
    };
    std::vector<uint32_t> quads;  // q << 4 | signs, in order
    std::vector<size_t> ends;     // the bit after each quadruple
    // The last ones are zeros, so that the last nonzero one is read well before the end.
    for (int n = 0; quads.size() < 139; ++n) {
      const uint32_t q = quads.size() < mixed ? n % 16 : 0, present = __builtin_popcount(q);
      const uint32_t signs = (n * 7u) & ((1u << present) - 1);
      const uint32_t zeros = n % 3;  // zero quadruples after this one
      for (uint32_t k = 0; k <= zeros && quads.size() < 139; ++k) {
        const uint32_t qq = k ? 0 : q, ss = k ? 0 : signs;
        if (table == 0)
          put(kCount1ACodes[qq], kCount1ALengths[qq]);
        else
          put(15 - qq, 4);
        put(ss, __builtin_popcount(qq));
        quads.push_back(qq << 4 | ss);
        ends.push_back(bits);
      }
    }
    for (size_t cut : {size_t(0), size_t(1), size_t(5), size_t(17), bits / 2}) {
      const size_t end = bits - cut;
      std::vector<float> want(576, 0.0f);
      int nonzero = 0;
      for (size_t j = 0; j < quads.size() && ends[j] <= end; ++j) {
        const uint32_t q = quads[j] >> 4;
        int sign_at = __builtin_popcount(q);
        for (int k = 0; k < 4; ++k) {
          if (!((q >> (3 - k)) & 1)) continue;
          const bool negative = (quads[j] >> --sign_at) & 1;
          want[4 * j + k] = negative ? -1.0f : 1.0f;
          nonzero = int(4 * j) + (k < 2 ? 2 : 4);
        }
      }
      GranuleInfo g{};
      g.count1_table = static_cast<uint8_t>(table);
      std::vector<float> xr(576, 2.0f);
      EXPECT_EQ(layer3_huffman(*st, g, data.data(), 0, end, xr.data()), nonzero) << "table " << table << " mixed " << mixed << " cut " << cut;
      for (int i = 0; i < 576; ++i)
        ASSERT_EQ(std::memcmp(&xr[i], &want[i], 4), 0) << "table " << table << " cut " << cut << " line " << i;
    }
  }
  layer3_destroy(st);
}
