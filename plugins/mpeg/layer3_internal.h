// Layer III decoder state and the steps shared by its source files.
#pragma once
#include <cmath>
#include <cstdint>

#include "plugins/mpeg/bitreader.h"
#include "plugins/mpeg/header.h"
#include "plugins/mpeg/layer3.h"

namespace vx::mpeg {

// Main data buffer: the reservoir proper, plus zeroed slack so that the
// Huffman reader of a damaged granule (whose part2_3_length points past the
// data received) reads zeros instead of stale bytes or past the array.
constexpr int kMainDataBytes = 8192;
constexpr int kMainDataSlack = 2112;  // 4 x 4095 bits of part2_3_length, plus lookahead
constexpr int kReservoirCompactAt = 6692;

struct GranuleInfo {
  uint16_t part2_3_length;
  uint16_t big_values;
  int16_t gain_index;       // global_gain + 6, minus 2 with mid/side: index of the gain table
  uint16_t scalefac_compress;
  uint8_t window_switching;
  uint8_t block_type;
  uint8_t mixed;            // block type 2: long part below the mixed boundary; types 1 and 3:
                            // the subbands below it take the normal window
  uint8_t table_select[3];
  uint8_t subblock_gain[3];
  uint8_t region0_count;
  uint8_t region1_count;
  uint8_t preflag;
  uint8_t scalefac_scale;
  uint8_t count1_table;
};

struct Layer3State {
  // Per channel and granule slot: the granule's spectrum, then after the
  // hybrid transform the overlap that the next granule of the channel adds.
  float spectrum[2][2][576];
  int channels;
  int version;
  int rate_index;           // 0..8: MPEG-1 44.1/48/32, MPEG-2 22.05/24/16, MPEG 2.5 11.025/12/8
  uint8_t ms, is;           // stereo tools of the current frame
  int mixed_long_bands;     // 8 for MPEG-1, 6 for MPEG-2/2.5
  int mixed_boundary;       // first line of the short part of a mixed block
  int16_t long_start[23];   // long band boundaries (band b spans long_start[b] .. long_start[b + 1])
  int16_t short_start[14];  // short band boundaries, per window
  int decode_limit;         // D
  int long_limit;           // L
  int short_limit;          // S
  int subbands;             // (D + 17) / 18

  uint8_t main_data[kMainDataBytes + kMainDataSlack];
  int fill;                 // bytes of main data held
  int main_data_begin;
  int scfsi[2][4];
  GranuleInfo gr[2][2];     // [granule slot][channel]

  uint8_t scalefac_l[2][2][22];     // [slot][channel][band]
  uint8_t scalefac_s[2][2][13][3];  // [slot][channel][band][window]
  // Intensity positions that mean "no intensity" for the right channel of an
  // MPEG-2 intensity frame, per long band and per short band.
  uint8_t is_illegal_l[22];
  uint8_t is_illegal_s[13];
  int intensity_scale;              // MPEG-2: scalefac_compress & 1 of the right channel

  int nonzero[2];                   // lines that may be nonzero, per channel of the current granule
  int overlap_extent[2];            // lines of stored overlap, per channel
  int toggle;                       // MPEG-2 granule slot
  // A single-channel frame decoded: the second channel's stored overlap is
  // stale until two channels come back.
  int second_stale;
  // The hybrid transform's output, subband by subband (slot i of subband sb at
  // hybrid[18 sb + i]), and 8 floats past it that stay zero: the granule synthesis
  // reads up to 6 floats past the last subband.
  float hybrid[576 + 8];
};

// Requantization, stereo and transform tables: constant data made at build time
// (gen/layer3_tables_gen.cpp writes kLayer3Tables).
struct Layer3Tables {
  float gain[262];          // 2^((i - 156) / 4)
  float scalefac[2][4][32]; // 2^(-(1 + scale) / 2 * (k + j))
  float subblock[8];        // 2^(-2 g)
  float pow43[64];          // sign(x) |x|^(4/3) for x = -32 .. 31, at index x + 32
  // |x|^(4/3) for the magnitudes of the linbits tables below kPow43Magnitudes: pow43 below
  // 32, above as the Huffman stage computes larger ones (pow43_large).
  static constexpr int kPow43Magnitudes = 1024;
  float pow43_mag[kPow43Magnitudes];
  float is_mpeg1[2][8][2];  // [with mid/side][is_pos][left, right]
  float is_mpeg2[2][2][64][2];  // [with mid/side][intensity_scale][is_pos][left, right]
  float cs[8], ca[8];       // antialias butterflies
  float window[4][36];      // IMDCT windows by block type (2 = short, 12 values)
  float cos36[18][24];      // 36-point IMDCT by input line, outputs 9..26 (padded to 24)
  float cos12[6][8];         // 12-point IMDCT by input line, outputs 3..8 (padded to 8)
};
extern const Layer3Tables kLayer3Tables;
inline const Layer3Tables& layer3_tables() { return kLayer3Tables; }
// |v|^(4/3) of a linbits magnitude (up to 15 + 8191 = 8206) as v * cbrt(v) in
// double; also what the table generator stores for the magnitudes 32 ..
// kPow43Magnitudes - 1.  The cube root is five Newton steps in long double
// (x87: no library call, no fused multiply-add) from a guess within 12%: 2^e
// for v = 8^e * t with t in [1, 8), times the line through (1, 1) and (8, 2).
// Rounded to double and multiplied, it gives the same float as
// m * std::cbrt(m) for every v in 1..100000 (checked exhaustively; four steps
// already do), which spares the module libm.
inline float pow43_large(int v) {
  const long double x = v;
  int e = 0;
  long double t = x;
  for (; t >= 8; t /= 8) ++e;
  long double y = static_cast<long double>(1 << e) * (1.0L + (t - 1.0L) / 7.0L);
  for (int i = 0; i < 5; ++i) y -= (y * y * y - x) / (3 * y * y);
  const double m = double(v);
  return static_cast<float>(m * static_cast<double>(y));
}

// Band boundaries of ISO/IEC 11172-3 Table B.8 and ISO/IEC 13818-3 (with the
// MPEG 2.5 rates), by rate index.
extern const int16_t kLongBandStart[9][23];
extern const int16_t kShortBandStart[9][14];
extern const uint8_t kPretab[22];

// Huffman stage: decodes the big-values and count1 regions of one channel
// granule from reader position `pos` (bits), stopping at `end` (bits).
// Writes sign x |v|^(4/3) into xr[0..576) and returns the nonzero count
// before the limits; returns -1 when the reader ran past its limit.
int layer3_huffman(const Layer3State& st, const GranuleInfo& g, const uint8_t* data, size_t pos, size_t end,
                   float* xr);

// Antialias, hybrid transform, overlap and frequency inversion of one
// channel, writing st.hybrid.
void layer3_hybrid(Layer3State& st, int ch, int slot, const GranuleInfo& g);

}  // namespace vx::mpeg
