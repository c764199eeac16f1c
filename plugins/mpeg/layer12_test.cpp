// Layer I and II decoding against mpg123 (float output): the conformance
// bitstreams, ffmpeg's mp2 encoder, and random but valid bitstreams written
// here for every allocation table and channel mode.
#include "plugins/mpeg/layer12.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "testing/fixtures.h"

namespace vx::mpeg {
namespace {

using Bytes = std::vector<uint8_t>;

// ---- our decoder, frame by frame, float output ----------------------------

struct Pcm {
  // Stays 0, with samples empty, when the stream was refused before any frame was decoded.
  int channels = 0;
  uint32_t rate = 0;
  std::vector<float> samples;  // interleaved
};

// Walks the stream by frame_length and stops at the first header that does not parse, at a change
// of layer, or at a frame that runs past the data. A truncated last frame therefore adds no
// samples, and a refused stream gives an empty Pcm, which expect_matches reports as a failure.
Pcm decode_ours(const Bytes& f) {
  Pcm pcm;
  FrameHeader h;
  if (f.size() < 4 || parse_header(f.data(), &h) != kOk || h.layer == 3) return pcm;
  auto st = std::make_unique<Layer12State>();
  Synth synth;
  synth_reset(&synth);
  // The converter for 32 writes floats, which is why the byte pointer handed to the decoder below
  // can point into a float vector.
  synth_select_converter(&synth, 32);
  if ((h.layer == 1 ? layer1_init(st.get(), h) : layer2_init(st.get(), h)) != kOk) return pcm;
  // The channel count comes from the state and not from each header: it is fixed by the first
  // frame, and later frames are written with that many channels even if their own mode differs.
  pcm.channels = st->channels;
  pcm.rate = sample_rate_hz(h);
  const int layer = h.layer;
  std::vector<float> frame(1152 * 2);
  size_t pos = 0;
  while (pos + 4 <= f.size() && parse_header(&f[pos], &h) == kOk && h.layer == layer) {
    const uint32_t len = frame_length(h);
    if (pos + len > f.size()) break;
    const size_t n = samples_per_frame(h) * size_t(pcm.channels);
    auto* out = reinterpret_cast<uint8_t*>(frame.data());
    if (layer == 1) layer1_decode_frame(st.get(), &synth, h, &f[pos], f.size() - pos, out);
    else layer2_decode_frame(st.get(), &synth, h, &f[pos], f.size() - pos, out);
    // Our float converter scales by 1/32767, mpg123 by 1/32768.
    for (size_t i = 0; i < n; ++i) pcm.samples.push_back(frame[i] * (32767.0f / 32768.0f));
    pos += len;
  }
  return pcm;
}

// Reads mpg123's raw 32-bit floats from its standard output. A failed run gives an empty vector,
// which then fails the size comparison in expect_matches.
std::vector<float> decode_mpg123(const std::string& path) {
  std::string out;
  if (vxtest::run({"mpg123", "-q", "-e", "f32", "-s", path}, &out) != 0) return {};
  std::vector<float> v(out.size() / 4);
  std::memcpy(v.data(), out.data(), v.size() * 4);
  return v;
}

// Bounds: RMS 2^-15 / sqrt(12) and maximum 2^-14 of full scale.
const double kRmsBound = std::ldexp(1.0, -15) / std::sqrt(12.0);
// In numbers, the maximum is about 6.10e-5, two steps of 16-bit output, and the RMS bound is about
// 8.81e-6, the RMS of an evenly distributed rounding error one 16-bit step wide.
const double kMaxBound = std::ldexp(1.0, -14);

// Errors are in units of full scale, where 1.0 is the largest amplitude.
struct Diff {
  double rms = 0, max = 0;
  size_t compared = 0;
};
// skip and tail count interleaved values, not sample frames, so callers multiply by the channel
// count. With nothing in range the result stays 0 instead of dividing by zero.
Diff compare(const std::vector<float>& a, const std::vector<float>& b, size_t skip = 0, size_t tail = 0) {
  Diff d;
  const size_t n = std::min(a.size(), b.size());
  double sum = 0;
  // Written as i + tail < n because n - tail would wrap around for unsigned values when tail
  // exceeds n.
  for (size_t i = skip; i + tail < n; ++i) {
    const double e = double(a[i]) - double(b[i]);
    sum += e * e;
    d.max = std::max(d.max, std::fabs(e));
    ++d.compared;
  }
  d.rms = d.compared ? std::sqrt(sum / double(d.compared)) : 0;
  return d;
}

// Low-pass for streams that carry energy in subband 31, which this decoder
// does not reconstruct: a Kaiser-windowed sinc (beta 10, about -100 dB) with
// its pass band up to subband 29 and its stop band from subband 30.5, applied
// per channel to both outputs.
std::vector<float> lowpass(const std::vector<float>& x, int channels) {
  // An odd length puts the centre on a whole tap, n = 255. The taps are symmetric about it, so
  // both outputs are delayed by the same 255 samples and stay aligned for the comparison.
  constexpr int kTaps = 511;
  // Built on the first call and then shared by all later ones, since the taps depend on neither
  // the stream nor its sample rate.
  static const std::vector<double> h = [] {
    std::vector<double> t(kTaps);
    // A subband is 1/64 cycle per sample wide, because 32 of them span 0 to 0.5. The cutoff of
    // 29.75 widths is the midpoint between the pass band edge at 29 and the stop band edge at
    // 30.5.
    const double fc = 29.75 / 64.0;  // cycles per sample
    const double beta = 10.0;
    // Modified Bessel function of order zero by its power series: term k is the previous one times
    // (v / 2k) squared. For v up to 10 the terms left out after k = 39 are far below double
    // precision.
    auto i0 = [](double v) {
      double s = 1, term = 1;
      for (int k = 1; k < 40; ++k) {
        term *= (v / (2 * k)) * (v / (2 * k));
        s += term;
      }
      return s;
    };
    double sum = 0;
    for (int n = 0; n < kTaps; ++n) {
      const double m = n - (kTaps - 1) / 2.0;
      // At the centre tap the quotient would be 0 / 0, so its limit 2 * fc is used.
      const double sinc = m == 0 ? 2 * fc : std::sin(2 * M_PI * fc * m) / (M_PI * m);
      // r runs from -1 at the first tap to 1 at the last, so 1 - r * r never goes negative and the
      // window is lowest at both ends.
      const double r = 2.0 * n / (kTaps - 1) - 1.0;
      t[n] = sinc * i0(beta * std::sqrt(1 - r * r)) / i0(beta);
      sum += t[n];
    }
    // Scales the taps to a sum of 1, so that a constant signal passes with unchanged level and
    // errors keep their full-scale units.
    for (double& v : t) v /= sum;
    return t;
  }();
  const size_t frames = x.size() / channels;
  std::vector<float> y(x.size(), 0.0f);
  // Starting at kTaps keeps i - k at 1 or above, so no tap reads before the start. The first 511
  // frames of the result stay zero, and the caller must skip them when comparing.
  for (int c = 0; c < channels; ++c)
    for (size_t i = kTaps; i < frames; ++i) {
      double acc = 0;
      for (int k = 0; k < kTaps; ++k) acc += h[k] * x[(i - k) * channels + c];
      y[i * channels + c] = float(acc);
    }
  return y;
}

// ---- a writer of random but valid Layer I and II bitstreams ---------------

struct BitWriter {
  Bytes bytes;
  // Bits written so far. The next bit goes to position bits % 8 of the last byte, counted from its
  // top bit, and bytes always holds bits / 8 rounded up.
  size_t bits = 0;
  // Appends the low n bits of v, highest first; anything above them is ignored. put(5, 3) on an
  // empty writer leaves the single byte 0xA0.
  void put(uint32_t v, unsigned n) {
    for (int i = int(n) - 1; i >= 0; --i) {
      if (bits % 8 == 0) bytes.push_back(0);
      if ((v >> i) & 1) bytes.back() |= uint8_t(0x80 >> (bits % 8));
      ++bits;
    }
  }
};

// CRC-16 of ISO/IEC 11172-3 (polynomial 0x8005, start 0xFFFF) over `n` bits.
uint16_t crc16(const Bytes& b, size_t first_bit, size_t n, uint16_t crc) {
  // Takes bits from the top of each byte down. The running value is passed in and returned, so a
  // checksum over separate ranges is made by chaining calls. From 0xFFFF a 1 bit gives 0xFFFE and
  // a 0 bit gives 0x7FFB.
  for (size_t i = first_bit; i < first_bit + n; ++i) {
    const int bit = (b[i / 8] >> (7 - i % 8)) & 1;
    const int top = (crc >> 15) & 1;
    crc = uint16_t(crc << 1);
    if (top ^ bit) crc ^= 0x8005;
  }
  return crc;
}

// The index and mode fields are raw header codes, not units: mode 1 is joint stereo, 2 dual
// channel, 3 mono. mode_ext moves the joint stereo bound and has no effect on the allocation in
// other modes.
struct StreamSpec {
  const char* name;
  int layer;
  int version;         // 1 or 2
  int rate_index;
  int bitrate_index;
  int mode;
  int mode_ext;
  bool crc;
  int frames;
};

// Per subband allocation widths and levels of an allocation table, taken
// from the standard's tables as the writer knows them.
struct WriterTable {
  int sblimit;
  // Width of the allocation field of each subband. levels[sb] has exactly 1 << bits[sb] entries,
  // so any value that fits the field is a valid index.
  std::vector<int> bits;
  std::vector<std::vector<int>> levels;  // [sb][allocation value], 0 = none
};
WriterTable writer_table(int table) {
  static const std::vector<int> a0 = {0, 3, 7, 15, 31, 63, 127, 255, 511, 1023, 2047, 4095, 8191, 16383, 32767, 65535};
  static const std::vector<int> a1 = {0, 3, 5, 7, 9, 15, 31, 63, 127, 255, 511, 1023, 2047, 4095, 8191, 65535};
  static const std::vector<int> a2 = {0, 3, 5, 7, 9, 15, 31, 65535};
  static const std::vector<int> a3 = {0, 3, 5, 65535};
  static const std::vector<int> c0 = {0, 3, 5, 9, 15, 31, 63, 127, 255, 511, 1023, 2047, 4095, 8191, 16383, 32767};
  static const std::vector<int> c1 = {0, 3, 5, 9, 15, 31, 63, 127};
  static const std::vector<int> l0 = {0, 3, 5, 7, 9, 15, 31, 63, 127, 255, 511, 1023, 2047, 4095, 8191, 16383};
  static const std::vector<int> l2 = {0, 3, 5, 9};
  WriterTable t;
  // Appends n subbands that share one field width and one level list; the calls below must run
  // from subband 0 upwards.
  auto add = [&t](int n, int bits, const std::vector<int>& lv) {
    for (int i = 0; i < n; ++i) {
      t.bits.push_back(bits);
      t.levels.push_back(lv);
    }
  };
  // The counts add up to the subband limit: 3 + 8 + 12 + 4 = 27 for table 0, 30 for table 1, 8 for
  // table 2, 12 for table 3 and 30 for table 4.
  switch (table) {
    case 0: add(3, 4, a0); add(8, 4, a1); add(12, 3, a2); add(4, 2, a3); break;
    case 1: add(3, 4, a0); add(8, 4, a1); add(12, 3, a2); add(7, 2, a3); break;
    case 2: add(2, 4, c0); add(6, 3, c1); break;
    case 3: add(2, 4, c0); add(10, 3, c1); break;
    default: add(4, 4, l0); add(7, 3, c1); add(19, 2, l2); break;
  }
  t.sblimit = int(t.bits.size());
  return t;
}

// Bits of one Layer II code group (three samples) at `levels`.
int group_bits(int levels) {
  // With 3, 5 or 9 levels three samples share one code: 27 combinations fit in 5 bits, 125 in 7
  // and 729 in 10. Otherwise each sample has its own code of the smallest width that holds levels
  // + 1 values, so 7 levels take 3 bits each and 9 in all.
  switch (levels) {
    case 3: return 5;
    case 5: return 7;
    case 9: return 10;
    default: { int b = 0; while ((1 << b) < levels + 1) ++b; return 3 * b; }
  }
}

// For each frame, draws random allocations, lowers them until the frame fits, then writes the
// fields in bitstream order. The generator runs on across frames, so they differ from each other,
// while the same seed gives the same stream again.
Bytes write_stream(const StreamSpec& s, uint32_t seed) {
  std::mt19937 rng(seed);
  auto rnd = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  // Never written out itself; it only feeds frame_length and layer2_select_table, so its fields
  // must agree with the header bits put below.
  FrameHeader h{};
  h.version = uint8_t(s.version);
  h.layer = uint8_t(s.layer);
  h.bitrate_index = uint8_t(s.bitrate_index);
  h.samplerate_index = uint8_t(s.rate_index);
  h.mode = uint8_t(s.mode);
  h.mode_ext = uint8_t(s.mode_ext);
  const int nch = s.mode == 3 ? 1 : 2;
  const uint32_t len = frame_length(h);
  // The table number comes from the decoder's own choice, but the widths and levels behind it come
  // from writer_table. AllocationTableChoice checks the choice separately.
  const int table = s.layer == 2 ? layer2_select_table(h) : -1;
  Bytes out;
  for (int fr = 0; fr < s.frames; ++fr) {
    BitWriter w;
    w.put(0xFFF, 12);
    w.put(s.version == 1 ? 1 : 0, 1);
    w.put(uint32_t(4 - s.layer), 2);
    // The protection bit is inverted: 0 announces a CRC word after the header.
    w.put(s.crc ? 0 : 1, 1);
    w.put(uint32_t(s.bitrate_index), 4);
    w.put(uint32_t(s.rate_index), 2);
    w.put(0, 2);  // no padding, private 0
    w.put(uint32_t(s.mode), 2);
    w.put(uint32_t(s.mode_ext), 2);
    w.put(0, 4);  // copyright, original, emphasis
    // Holds the place of the CRC in bytes 4 and 5. It can be filled in only once the bits it
    // covers have been written.
    if (s.crc) w.put(0, 16);
    const size_t crc_from = w.bits;
    const size_t capacity = size_t(len) * 8;

    if (s.layer == 1) {
      // From this subband on, both channels share one allocation and one set of sample codes.
      // mode_ext 0 to 3 gives 4, 8, 12 or 16; a bound of 32 means nothing is shared.
      const int bound = s.mode == 1 ? 4 * (s.mode_ext + 1) : 32;
      int alloc[32][2] = {};
      for (int sb = 0; sb < 31; ++sb)  // subband 31 stays empty
        for (int ch = 0; ch < nch; ++ch) alloc[sb][ch] = sb >= bound ? (ch ? alloc[sb][0] : rnd(0, 14)) : rnd(0, 14);
      // Size of the frame with the current allocations: what is already written, one 4-bit field
      // per allocation, then scalefactors and samples. With two channels and a bound of 8 there
      // are 16 + 24 = 40 fields, or 160 bits.
      auto bits_needed = [&] {
        size_t b = w.bits + size_t(bound * nch + (32 - bound)) * 4;
        for (int sb = 0; sb < 32; ++sb)
          for (int ch = 0; ch < nch; ++ch) {
            if (!alloc[sb][ch]) continue;
            b += 6;
            // Allocation a means a + 1 bits per sample, 12 samples per frame. A shared subband
            // pays for its samples once but for a scalefactor in each channel.
            if (sb < bound || ch == 0) b += size_t(12) * (alloc[sb][ch] + 1);
          }
        return b;
      };
      // Each hit on a nonzero allocation lowers the total, so the loop moves towards a frame that
      // fits. Misses only draw again.
      while (bits_needed() > capacity) {
        const int sb = rnd(0, 30), ch = rnd(0, nch - 1);
        if (alloc[sb][ch]) {
          --alloc[sb][ch];
          // Both channels must keep the same value in a shared subband, because only channel 0's
          // is written.
          if (sb >= bound) alloc[sb][1 - ch] = alloc[sb][ch];
        }
      }
      for (int sb = 0; sb < 32; ++sb)
        for (int ch = 0; ch < (sb < bound ? nch : 1); ++ch) w.put(uint32_t(alloc[sb][ch]), 4);
      const size_t crc_bits = w.bits - crc_from;
      // Index 18 stands for 2.0 x 2^-6 = 1/32, so no subband gets a scalefactor above that. Index
      // 63 is never drawn.
      for (int sb = 0; sb < 32; ++sb)
        for (int ch = 0; ch < nch; ++ch)
          if (alloc[sb][ch]) w.put(uint32_t(rnd(18, 62)), 6);
      for (int slot = 0; slot < 12; ++slot)
        for (int sb = 0; sb < 32; ++sb)
          for (int ch = 0; ch < (sb < bound ? nch : 1); ++ch)
            if (alloc[sb][ch]) {
              const int nb = alloc[sb][ch] + 1;
              // The code of all ones is not a valid sample, so the largest drawn is two below the
              // power: 14 for a 4-bit code.
              w.put(uint32_t(rnd(0, (1 << nb) - 2)), unsigned(nb));
            }
      if (s.crc) {
        // The checksum runs over the last two header bytes and then over the protected bits,
        // stepping over the CRC word between them.
        uint16_t c = crc16(w.bytes, 16, 16, 0xFFFF);
        c = crc16(w.bytes, crc_from, crc_bits, c);
        w.bytes[4] = uint8_t(c >> 8);
        w.bytes[5] = uint8_t(c);
      }
    } else {
      const WriterTable t = writer_table(table);
      // The bound cannot pass the table's last subband: mode_ext 3 with the 8-subband table gives
      // min(16, 8) = 8.
      const int bound = s.mode == 1 ? std::min(4 * (s.mode_ext + 1), t.sblimit) : t.sblimit;
      int alloc[32][2] = {};
      int scfsi[32][2] = {};
      for (int sb = 0; sb < t.sblimit; ++sb)
        for (int ch = 0; ch < nch; ++ch) {
          const int top = (1 << t.bits[sb]) - 1;
          alloc[sb][ch] = sb >= bound && ch ? alloc[sb][0] : rnd(0, top);
        }
      // The scalefactor selection is drawn only after this loop, so three scalefactors are
      // assumed. A 3-level subband of one channel then costs 2 + 18 + 12 x 5 = 80 bits besides its
      // allocation field.
      auto bits_needed = [&] {
        size_t b = w.bits;
        for (int sb = 0; sb < t.sblimit; ++sb) b += size_t(t.bits[sb]) * (sb < bound ? nch : 1);
        for (int sb = 0; sb < t.sblimit; ++sb)
          for (int ch = 0; ch < nch; ++ch) {
            if (!alloc[sb][ch]) continue;
            b += 2 + 18;  // worst case: three scalefactors
            if (sb < bound || ch == 0) b += size_t(12) * group_bits(t.levels[sb][alloc[sb][ch]]);
          }
        return b;
      };
      while (bits_needed() > capacity) {
        const int sb = rnd(0, t.sblimit - 1), ch = rnd(0, nch - 1);
        if (alloc[sb][ch]) {
          --alloc[sb][ch];
          if (sb >= bound) alloc[sb][1 - ch] = alloc[sb][ch];
        }
      }
      for (int sb = 0; sb < t.sblimit; ++sb)
        for (int ch = 0; ch < (sb < bound ? nch : 1); ++ch) w.put(uint32_t(alloc[sb][ch]), unsigned(t.bits[sb]));
      for (int sb = 0; sb < t.sblimit; ++sb)
        for (int ch = 0; ch < nch; ++ch)
          if (alloc[sb][ch]) {
            scfsi[sb][ch] = rnd(0, 3);
            w.put(uint32_t(scfsi[sb][ch]), 2);
          }
      // Layer II protects the scalefactor selection as well as the allocation, so the count is
      // taken after both.
      const size_t crc_bits = w.bits - crc_from;
      for (int sb = 0; sb < t.sblimit; ++sb)
        for (int ch = 0; ch < nch; ++ch) {
          if (!alloc[sb][ch]) continue;
          // Selection 0 sends a scalefactor for each third of the frame, 2 sends one for all
          // three, and 1 and 3 send two.
          const int count = scfsi[sb][ch] == 0 ? 3 : scfsi[sb][ch] == 2 ? 1 : 2;
          for (int k = 0; k < count; ++k) w.put(uint32_t(rnd(18, 62)), 6);
        }
      // Twelve groups of three samples give 36 per subband, and 36 x 32 = 1152 per channel.
      for (int gr = 0; gr < 12; ++gr)
        for (int sb = 0; sb < t.sblimit; ++sb)
          for (int ch = 0; ch < (sb < bound ? nch : 1); ++ch) {
            if (!alloc[sb][ch]) continue;
            const int levels = t.levels[sb][alloc[sb][ch]];
            if (levels == 3 || levels == 5 || levels == 9) {
              // One code carries three samples as digits in base `levels`. For 3 levels it is
              // drawn from 0 to 26, so the 5-bit values 27 to 31, which stand for no triple, do
              // not occur.
              w.put(uint32_t(rnd(0, levels * levels * levels - 1)), unsigned(group_bits(levels)));
            } else {
              // Codes run from 0 to levels - 1, which leaves out the code of all ones: with 7
              // levels, 0 to 6 in 3 bits.
              const int nb = group_bits(levels) / 3;
              for (int k = 0; k < 3; ++k) w.put(uint32_t(rnd(0, levels - 1)), unsigned(nb));
            }
          }
      if (s.crc) {
        uint16_t c = crc16(w.bytes, 16, 16, 0xFFFF);
        c = crc16(w.bytes, crc_from, crc_bits, c);
        w.bytes[4] = uint8_t(c >> 8);
        w.bytes[5] = uint8_t(c);
      }
    }
    // Fills the rest of the frame with zero bytes. The fitting loops above keep the contents
    // within len, so this never cuts off written data.
    w.bytes.resize(len, 0);
    out.insert(out.end(), w.bytes.begin(), w.bytes.end());
  }
  return out;
}

class Layer12Oracle : public ::testing::Test {
 protected:
  // A skip here also keeps the test body from running, so dir_ is set whenever a test uses it.
  void SetUp() override {
    if (!vxtest::have_tool("mpg123")) GTEST_SKIP() << "mpg123 not installed";
    dir_ = vxtest::temp_dir("layer12");
  }
  // Decodes `bytes` both ways and checks the bounds; `filter` low-passes
  // both outputs first.
  void expect_matches(const std::string& name, const Bytes& bytes, bool filter = false) {
    const std::string path = dir_ + "/" + name;
    ASSERT_TRUE(vxtest::write_file(path, bytes));
    Pcm ours = decode_ours(bytes);
    std::vector<float> ref = decode_mpg123(path);
    ASSERT_FALSE(ours.samples.empty()) << name;
    // Equal sizes show that neither decoder dropped or added a frame; compare alone would only
    // look at the shorter length.
    ASSERT_EQ(ours.samples.size(), ref.size()) << name;
    Diff d;
    if (filter)
      d = compare(lowpass(ours.samples, ours.channels), lowpass(ref, ours.channels), 1024 * size_t(ours.channels));
    else
      d = compare(ours.samples, ref);
    // Requiring energy in the reference keeps two silent outputs from passing as a match.
    double energy = 0;
    for (float v : ref) energy += double(v) * v;
    std::printf("%-28s values %8zu  rms %.3g  max %.3g  (signal rms %.3g)\n", name.c_str(), d.compared, d.rms,
                d.max, std::sqrt(energy / double(ref.size())));
    EXPECT_GT(energy, 0.0) << name;
    EXPECT_LE(d.rms, kRmsBound) << name << " max " << d.max;
    EXPECT_LE(d.max, kMaxBound) << name << " rms " << d.rms;
  }
  std::string dir_;
};

TEST_F(Layer12Oracle, RandomStreamsEveryTableAndMode) {
  const StreamSpec specs[] = {
      // Layer I: 44.1 kHz stereo, joint stereo with every bound, dual channel, mono, CRC.
      {"l1_stereo.mp1", 1, 1, 0, 12, 0, 0, false, 6},
      {"l1_joint0.mp1", 1, 1, 1, 10, 1, 0, false, 4},
      {"l1_joint1.mp1", 1, 1, 1, 14, 1, 1, true, 4},
      {"l1_joint2.mp1", 1, 1, 2, 8, 1, 2, false, 4},
      {"l1_joint3.mp1", 1, 1, 0, 6, 1, 3, false, 4},
      {"l1_dual.mp1", 1, 1, 0, 14, 2, 0, false, 4},
      {"l1_mono.mp1", 1, 1, 1, 5, 3, 0, true, 4},
      {"l1_lsf.mp1", 1, 2, 1, 10, 0, 0, false, 4},
      // Layer II: B.2a (48 kHz stereo 192), B.2b (44.1 kHz stereo 256),
      // B.2c (48 kHz mono 48), B.2d (32 kHz stereo 64), the LSF table.
      {"l2_a.mp2", 2, 1, 1, 10, 0, 0, false, 3},
      {"l2_a_joint1.mp2", 2, 1, 0, 8, 1, 1, true, 3},
      {"l2_b.mp2", 2, 1, 0, 12, 2, 0, false, 3},
      {"l2_b_joint3.mp2", 2, 1, 2, 14, 1, 3, false, 3},
      {"l2_c.mp2", 2, 1, 1, 2, 3, 0, false, 3},
      {"l2_c_stereo.mp2", 2, 1, 0, 6, 1, 0, true, 3},
      {"l2_d.mp2", 2, 1, 2, 4, 0, 0, false, 3},
      {"l2_d_mono.mp2", 2, 1, 2, 1, 3, 0, false, 3},
      {"l2_lsf24.mp2", 2, 2, 1, 14, 1, 2, false, 3},
      {"l2_lsf16.mp2", 2, 2, 2, 8, 3, 0, true, 3},
      {"l2_lsf22_dual.mp2", 2, 2, 0, 12, 2, 0, false, 3},
  };
  for (const auto& s : specs) {
    SCOPED_TRACE(s.name);
    for (uint32_t seed = 1; seed <= 2; ++seed) expect_matches(s.name, write_stream(s, seed * 7919 + s.layer));
  }
  // A bit rate change between tables B.2a (27 subbands) and B.2b (30) mid-stream.
  const StreamSpec a = {"", 2, 1, 0, 8, 0, 0, false, 2}, b = {"", 2, 1, 0, 12, 0, 0, false, 2};
  Bytes sw = write_stream(a, 3), more = write_stream(b, 4), again = write_stream(a, 5);
  // The third part returns to 27 subbands, so samples left in subbands 27 to 29 by the middle part
  // would be heard if they were not cleared.
  sw.insert(sw.end(), more.begin(), more.end());
  sw.insert(sw.end(), again.begin(), again.end());
  expect_matches("l2_switch.mp2", sw);
}

TEST_F(Layer12Oracle, FfmpegMp2Encoder) {
  if (!vxtest::have_tool("ffmpeg")) GTEST_SKIP() << "ffmpeg not installed";
  struct Enc { const char* name; int rate; int channels; const char* bitrate; };
  const Enc encs[] = {{"e48s.mp2", 48000, 2, "192k"}, {"e44m.mp2", 44100, 1, "96k"},
                      {"e32s.mp2", 32000, 2, "64k"}, {"e24s.mp2", 24000, 2, "96k"}, {"e16m.mp2", 16000, 1, "32k"}};
  for (const auto& e : encs) {
    const std::string path = dir_ + "/" + e.name;
    const std::string src = "sine=frequency=997:duration=0.5,volume=0.5";
    // Merges a 997 Hz tone and a noise source into one input, then converts it to the channel
    // count and sample rate under test.
    ASSERT_EQ(0, vxtest::run({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", src, "-f", "lavfi", "-i",
                              "anoisesrc=duration=0.5:amplitude=0.2", "-filter_complex", "amerge", "-ac",
                              std::to_string(e.channels), "-ar", std::to_string(e.rate), "-c:a", "mp2", "-b:a",
                              e.bitrate, path}));
    expect_matches(e.name, vxtest::read_file(path), true);
  }
}

TEST_F(Layer12Oracle, ConformanceBitstreams) {
  const std::string dir = std::string(VX_VECTORS_DIR) + "/mpeg";
  ASSERT_TRUE(std::filesystem::exists(dir)) << "conformance vectors missing: " << dir;
  int count = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    const std::string name = e.path().filename().string();
    // rfind with position 0 matches only at the start of the name, so it serves as a prefix test.
    if (e.path().extension() != ".bit" || (name.rfind("l1-", 0) != 0 && name.rfind("l2-", 0) != 0)) continue;
    if (name.find("nonstandard") != std::string::npos) continue;
    SCOPED_TRACE(name);
    expect_matches(name, vxtest::read_file(e.path().string()), true);
    ++count;
  }
  // Guards against passing with few or no vectors, since the loop itself checks nothing when the
  // directory holds no matching file.
  EXPECT_GE(count, 10);
}

// Decodes the frames of `f` (one layer, all of the first frame's size) with a state
// prepared from `first`; frame i may read avail[i] bytes (all of the rest when
// absent).  Float output, interleaved.
std::vector<float> decode_frames(const Bytes& f, const FrameHeader& first, const std::vector<size_t>& avail = {}) {
  // Unlike decode_ours, the state can be prepared from a header that is not in the stream, and the
  // output is left unscaled, because callers compare two runs of this decoder for exact equality.
  auto st = std::make_unique<Layer12State>();
  Synth synth;
  synth_reset(&synth);
  synth_select_converter(&synth, 32);
  EXPECT_EQ(first.layer == 1 ? layer1_init(st.get(), first) : layer2_init(st.get(), first), kOk);
  std::vector<float> pcm;
  FrameHeader h;
  for (size_t pos = 0, i = 0; pos + 4 <= f.size() && parse_header(&f[pos], &h) == kOk; pos += frame_length(h), ++i) {
    std::vector<float> frame(1152 * 2);
    const size_t n = i < avail.size() ? avail[i] : f.size() - pos;
    auto* out = reinterpret_cast<uint8_t*>(frame.data());
    if (h.layer == 1) layer1_decode_frame(st.get(), &synth, h, &f[pos], n, out);
    else layer2_decode_frame(st.get(), &synth, h, &f[pos], n, out);
    // Takes the state's channel count, not the frame's, so a mono frame in a stereo stream yields
    // two values per sample.
    pcm.insert(pcm.end(), frame.begin(), frame.begin() + long(samples_per_frame(h)) * st->channels);
  }
  return pcm;
}

TEST(Layer12, CutFrameReadsZeroBitsPastItsEnd) {
  // A frame that may read only its first bytes decodes as if the rest were zero,
  // wherever the cut falls: in the side information, in the codes, just before the end.
  const StreamSpec specs[] = {{"", 2, 1, 0, 12, 0, 0, false, 2},   // B.2b stereo 256 kbit/s
                              {"", 2, 1, 1, 10, 1, 1, true, 2},    // B.2a joint stereo
                              {"", 1, 1, 0, 12, 0, 0, false, 2}};  // Layer I
  for (const auto& s : specs) {
    const Bytes f = write_stream(s, 11);
    FrameHeader h;
    ASSERT_EQ(parse_header(f.data(), &h), kOk);
    const size_t len = frame_length(h);
    // The smallest cut still leaves the 4-byte header whole, so both runs parse the same second
    // frame.
    for (size_t cut : {size_t(5), size_t(40), len / 2, len - 3}) {
      SCOPED_TRACE(std::to_string(s.layer) + " cut at " + std::to_string(cut));
      Bytes zeroed = f;
      std::fill(zeroed.begin() + long(len + cut), zeroed.end(), uint8_t(0));
      // The first frame may read exactly its own length and the second only `cut` bytes. Equality
      // is bit for bit, with the same filter bank history from the first frame on both sides.
      EXPECT_EQ(decode_frames(f, h, {len, cut}), decode_frames(zeroed, h));
    }
  }
}

TEST(Layer12, MonoFramesOfAStereoStreamPlayOnBothChannels) {
  for (int layer : {1, 2}) {
    SCOPED_TRACE(layer);
    const StreamSpec mono = {"", layer, 1, 0, layer == 1 ? 5 : 8, 3, 0, false, 3};
    const Bytes f = write_stream(mono, 5);
    FrameHeader h;
    ASSERT_EQ(parse_header(f.data(), &h), kOk);
    // Used only to prepare the state; the frames in f stay mono.
    FrameHeader stereo = h;
    stereo.mode = kModeStereo;
    // 256 kbit/s over two channels is 128 per channel, the same as the mono stream's rate, so both
    // select the same table.
    stereo.bitrate_index = uint8_t(layer == 1 ? 5 : 12);  // a Layer II table of B.2b too
    const std::vector<float> one = decode_frames(f, h), two = decode_frames(f, stereo);
    ASSERT_EQ(two.size(), one.size() * 2);
    for (size_t i = 0; i < one.size(); ++i) {
      ASSERT_EQ(two[2 * i], one[i]) << i;
      ASSERT_EQ(two[2 * i + 1], one[i]) << i;
    }
  }
}

TEST(Layer12, AllocationTableChoice) {
  struct Case { int version, rate_index, bitrate_index, mode, table; };
  const Case cases[] = {
      {1, 1, 10, 0, 0},   // 48 kHz stereo 192 kbit/s: B.2a, 27 subbands
      {1, 0, 10, 0, 1},   // 44.1 kHz stereo 192: B.2b
      {1, 2, 14, 1, 1},   // 32 kHz joint 384: B.2b
      {1, 0, 5, 0, -1},   // stereo 80 (40 per channel): none
      {1, 1, 2, 3, 2},    // 48 kHz mono 48: B.2c
      {1, 2, 1, 3, 3},    // 32 kHz mono 32: B.2d
      {1, 2, 4, 2, 3},    // 32 kHz dual 64: B.2d
      {1, 0, 14, 3, -1},  // mono 384: none
      {1, 0, 3, 0, -1},   // stereo 56: none
      {2, 1, 1, 0, 4},    // MPEG-2 24 kHz: the LSF table at every bit rate
      {2, 1, 14, 3, 4},
  };
  for (const auto& c : cases) {
    FrameHeader h{};
    h.version = uint8_t(c.version);
    h.layer = 2;
    h.samplerate_index = uint8_t(c.rate_index);
    h.bitrate_index = uint8_t(c.bitrate_index);
    h.mode = uint8_t(c.mode);
    const int expect = c.table;
    EXPECT_EQ(layer2_select_table(h), expect) << c.version << " " << c.rate_index << " " << c.bitrate_index;
    Layer12State st;
    // Initialization must refuse exactly those headers for which the table choice gives -1.
    EXPECT_EQ(layer2_init(&st, h), expect < 0 ? kBadHeader : kOk);
    if (expect >= 0) {
      EXPECT_LE(st.freq_limit, 31);
    }
  }
  EXPECT_EQ(layer2_sblimit(0), 27);
  EXPECT_EQ(layer2_sblimit(4), 30);
}

TEST(Layer12, Subband31IsNotReconstructed) {
  // A Layer I frame whose only energy sits in subband 31 decodes to silence.
  BitWriter w;
  w.put(0xFFFF, 16);               // MPEG-1 Layer I, no CRC
  w.put(0xE4, 8);                  // 448 kbit/s, 48 kHz
  w.put(0xC0, 8);                  // mono
  // Allocation 14 means 15-bit samples. All other subbands get 0, so a single scalefactor and one
  // code per slot follow.
  for (int sb = 0; sb < 32; ++sb) w.put(sb == 31 ? 14 : 0, 4);
  w.put(0, 6);                     // scalefactor 0: full scale
  // 0x7FFE is the largest valid 15-bit code, the highest positive sample value.
  for (int slot = 0; slot < 12; ++slot) w.put(0x7FFE, 15);
  FrameHeader h;
  ASSERT_EQ(parse_header(w.bytes.data(), &h), kOk);
  // Pads to the full frame length, because decode_ours skips a frame that runs past the data and
  // would then return no samples.
  w.bytes.resize(frame_length(h), 0);
  Pcm p = decode_ours(w.bytes);
  ASSERT_EQ(p.samples.size(), 384u);
  for (float v : p.samples) ASSERT_EQ(v, 0.0f);
}

}  // namespace
}  // namespace vx::mpeg
