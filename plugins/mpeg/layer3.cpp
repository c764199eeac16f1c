// Layer III frame driver: side information, bit reservoir, scalefactors,
// requantization and stereo processing; Huffman decoding and the hybrid
// transform live in their own files.
#include "plugins/mpeg/layer3.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <new>

#include "plugins/mpeg/layer3_internal.h"

namespace vx::mpeg {
namespace {

// Bit widths of the MPEG-1 scalefactors by scalefac_compress (ISO/IEC
// 11172-3 2.4.2.7, slen1 and slen2).
constexpr uint8_t kSlen[2][16] = {{0, 0, 0, 0, 3, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4},
                                  {0, 1, 2, 3, 0, 1, 2, 3, 1, 2, 3, 1, 2, 3, 2, 3}};

// Scalefactor counts per partition for MPEG-2 (ISO/IEC 13818-3 Table
// B.6 nr_of_sfb_block): [partition table][long, short, mixed][partition].
constexpr uint8_t kSfbPartitions[6][3][4] = {
    {{6, 5, 5, 5}, {9, 9, 9, 9}, {6, 9, 9, 9}},     {{6, 5, 7, 3}, {9, 9, 12, 6}, {6, 9, 12, 6}},
    {{11, 10, 0, 0}, {18, 18, 0, 0}, {15, 18, 0, 0}}, {{7, 7, 7, 0}, {12, 12, 12, 0}, {6, 15, 12, 0}},
    {{6, 6, 6, 3}, {12, 9, 9, 6}, {6, 12, 9, 6}},   {{8, 8, 5, 0}, {15, 12, 9, 0}, {6, 18, 9, 0}}};

bool is_short(const GranuleInfo& g) { return g.window_switching && g.block_type == 2; }

// MSB-first reads without bounds tests, by 8-byte loads: the callers keep 8
// readable bytes past every bit they read.  Side information is read from a
// zero-padded copy; a granule's scalefactors from the main data buffer, where
// a granule starts below kMainDataBytes + 3 x 4095 bits and its scalefactors
// take at most 168 bits, so the loads stay within the buffer's slack.
struct UncheckedReader {
  const uint8_t* data;
  size_t pos;  // bits

  // The next n bits, 1 <= n <= 32.
  uint32_t take(int n) {
    uint64_t w;
    std::memcpy(&w, data + (pos >> 3), 8);
    w = __builtin_bswap64(w) << (pos & 7);  // little-endian host: the stream is big-endian
    pos += static_cast<size_t>(n);
    return static_cast<uint32_t>(w >> (64 - n));
  }

  // count values of n bits each (0 <= n <= 8) to out: as many per 8-byte load
  // as its 57 or more bits from pos hold.  Width 0 reads nothing and leaves out
  // as it is (the callers' zeros).
  void get(int n, int count, uint8_t* out) {
    static constexpr uint8_t kPerLoad[9] = {0, 56, 28, 18, 14, 11, 9, 8, 7};  // 56 / n
    if (n == 0) return;
    const int per_load = kPerLoad[n];
    while (count > 0) {
      uint64_t w;
      std::memcpy(&w, data + (pos >> 3), 8);
      w = __builtin_bswap64(w) << (pos & 7);
      const int m = count < per_load ? count : per_load;
      for (int k = 0; k < m; ++k, w <<= n) out[k] = static_cast<uint8_t>(w >> (64 - n));
      pos += static_cast<size_t>(m * n);
      out += m;
      count -= m;
    }
  }
};
// The scalefactors' loads end within the slack: from at most the reservoir's end,
// 3 x 4095 bits of earlier granules, 168 bits of scalefactors and one 8-byte load.
static_assert(kMainDataBytes + (3 * 4095 + 168) / 8 + 8 <= kMainDataBytes + kMainDataSlack);

void read_side_info(Layer3State& st, UncheckedReader& br, int slot, int channels) {
  const bool mpeg1 = st.version == 1;
  st.main_data_begin = static_cast<int>(br.take(mpeg1 ? 9 : 8));
  br.pos += mpeg1 ? (channels == 1 ? 5 : 3) : (channels == 1 ? 1 : 2);  // private bits
  if (mpeg1)
    for (int ch = 0; ch < channels; ++ch)
      for (int k = 0; k < 4; ++k) st.scfsi[ch][k] = static_cast<int>(br.take(1));
  const int granules = mpeg1 ? 2 : 1;
  for (int gi = 0; gi < granules; ++gi) {
    int s = mpeg1 ? gi : slot;
    for (int ch = 0; ch < channels; ++ch) {
      GranuleInfo& g = st.gr[s][ch];
      g.part2_3_length = static_cast<uint16_t>(br.take(12));
      g.big_values = static_cast<uint16_t>(br.take(9));
      g.gain_index = static_cast<int16_t>(br.take(8) + 6 - (st.ms ? 2 : 0));
      g.scalefac_compress = static_cast<uint16_t>(br.take(mpeg1 ? 4 : 9));
      g.window_switching = static_cast<uint8_t>(br.take(1));
      if (g.window_switching) {
        g.block_type = static_cast<uint8_t>(br.take(2));
        g.mixed = static_cast<uint8_t>(br.take(1));
        g.table_select[0] = static_cast<uint8_t>(br.take(5));
        g.table_select[1] = static_cast<uint8_t>(br.take(5));
        g.table_select[2] = 0;
        for (int w = 0; w < 3; ++w) g.subblock_gain[w] = static_cast<uint8_t>(br.take(3));
        if (!mpeg1 && g.block_type == 2) {
          g.region0_count = 5;
          g.region1_count = 15;
        } else {
          g.region0_count = 7;
          g.region1_count = 13;
        }
      } else {
        g.block_type = 0;
        g.mixed = 0;
        for (int r = 0; r < 3; ++r) g.table_select[r] = static_cast<uint8_t>(br.take(5));
        g.subblock_gain[0] = g.subblock_gain[1] = g.subblock_gain[2] = 0;
        g.region0_count = static_cast<uint8_t>(br.take(4));
        g.region1_count = static_cast<uint8_t>(br.take(3));
      }
      g.preflag = mpeg1 ? static_cast<uint8_t>(br.take(1)) : 0;
      g.scalefac_scale = static_cast<uint8_t>(br.take(1));
      g.count1_table = static_cast<uint8_t>(br.take(1));
    }
  }
}

// MPEG-1 scalefactors (ISO/IEC 11172-3 2.4.1.7), with granule 1 reusing
// granule 0's groups where scfsi says so.
void read_scalefactors_mpeg1(Layer3State& st, UncheckedReader& br, int gr, int ch) {
  const GranuleInfo& g = st.gr[gr][ch];
  const int slen1 = kSlen[0][g.scalefac_compress & 15], slen2 = kSlen[1][g.scalefac_compress & 15];
  uint8_t* l = st.scalefac_l[gr][ch];
  uint8_t* s = st.scalefac_s[gr][ch][0];  // [band][window] in stream order
  std::memset(l, 0, 22);
  std::memset(s, 0, 13 * 3);
  if (is_short(g)) {
    // Mixed: 8 long bands, then short bands 3..5 at slen1; else short bands 0..5.
    // Short bands 6..11 at slen2.
    if (g.mixed) {
      br.get(slen1, 8, l);
      br.get(slen1, 9, s + 9);
    } else {
      br.get(slen1, 18, s);
    }
    br.get(slen2, 18, s + 18);
    return;
  }
  static constexpr int kGroup[5] = {0, 6, 11, 16, 21};
  for (int k = 0; k < 4; ++k) {
    const int from = kGroup[k], count = kGroup[k + 1] - kGroup[k];
    if (gr == 1 && st.scfsi[ch][k])
      std::memcpy(l + from, st.scalefac_l[0][ch] + from, static_cast<size_t>(count));
    else
      br.get(k < 2 ? slen1 : slen2, count, l + from);
  }
}

// MPEG-2 / 2.5 scalefactors (ISO/IEC 13818-3 2.4.3.2), including the
// intensity-stereo partitions of the right channel.
void read_scalefactors_mpeg2(Layer3State& st, UncheckedReader& br, int slot, int ch) {
  GranuleInfo& g = st.gr[slot][ch];
  int slen[4] = {0, 0, 0, 0};
  int table;
  int sfc = g.scalefac_compress;
  const bool intensity_right = st.is && ch == 1;
  if (!intensity_right) {
    if (sfc < 400) {
      slen[0] = (sfc >> 4) / 5;
      slen[1] = (sfc >> 4) % 5;
      slen[2] = (sfc & 15) >> 2;
      slen[3] = sfc & 3;
      table = 0;
    } else if (sfc < 500) {
      sfc -= 400;
      slen[0] = (sfc >> 2) / 5;
      slen[1] = (sfc >> 2) % 5;
      slen[2] = sfc & 3;
      table = 1;
    } else {
      sfc -= 500;
      slen[0] = sfc / 3;
      slen[1] = sfc % 3;
      g.preflag = 1;
      table = 2;
    }
  } else {
    st.intensity_scale = sfc & 1;
    int isc = sfc >> 1;
    if (isc < 180) {
      slen[0] = isc / 36;
      slen[1] = (isc % 36) / 6;
      slen[2] = (isc % 36) % 6;
      table = 3;
    } else if (isc < 244) {
      isc -= 180;
      slen[0] = (isc % 64) >> 4;
      slen[1] = (isc % 16) >> 2;
      slen[2] = isc % 4;
      table = 4;
    } else {
      isc -= 244;
      slen[0] = isc / 3;
      slen[1] = isc % 3;
      table = 5;
    }
  }
  const int kind = is_short(g) ? (g.mixed ? 2 : 1) : 0;
  uint8_t* l = st.scalefac_l[slot][ch];
  uint8_t* s = st.scalefac_s[slot][ch][0];  // [band][window] in stream order
  std::memset(l, 0, 22);
  std::memset(s, 0, 13 * 3);
  // Values in stream order: long bands first (all 21 of them, or the mixed
  // block's 6), then short bands window by window from band 0 (3 when mixed):
  // 36 values for short blocks, 33 for mixed ones.  A partition of width 0
  // reads nothing and keeps the zeros.  Every partition of the short part is
  // whole bands, so a band's three windows share one width.
  const int long_count = kind == 0 ? 21 : (kind == 2 ? 6 : 0);
  uint8_t v[36] = {};
  int n = 0;
  for (int part = 0; part < 4; ++part) {
    const int count = kSfbPartitions[table][kind][part];
    br.get(slen[part], count, v + n);
    if (intensity_right) {
      // The largest value of the partition's width means "no intensity".
      const uint8_t illegal = static_cast<uint8_t>((1 << slen[part]) - 1);
      for (int k = n; k < n + count; ++k) {
        if (k < long_count)
          st.is_illegal_l[k] = illegal;
        else
          st.is_illegal_s[(kind == 2 ? 3 : 0) + (k - long_count) / 3] = illegal;
      }
    }
    n += count;
  }
  std::memcpy(l, v, static_cast<size_t>(long_count));
  std::memcpy(s + (kind == 2 ? 9 : 0), v + long_count, static_cast<size_t>(n - long_count));
}

// A granule's global gain factor, its index clamped to the table.
inline float global_gain(const Layer3Tables& t, const GranuleInfo& g) {
  return t.gain[g.gain_index < 0 ? 0 : (g.gain_index > 261 ? 261 : g.gain_index)];
}

// x[0..count) *= f: eights, then at most one four, one pair and one line.
inline void scale_lines(float* x, int count, float f) {
  typedef float v4f __attribute__((vector_size(16), aligned(4), may_alias));
  typedef float v2f __attribute__((vector_size(8), aligned(4), may_alias));
  for (; count >= 8; count -= 8, x += 8) {
    *reinterpret_cast<v4f*>(x) *= f;
    *reinterpret_cast<v4f*>(x + 4) *= f;
  }
  if (count & 4) {
    *reinterpret_cast<v4f*>(x) *= f;
    x += 4;
  }
  if (count & 2) {
    *reinterpret_cast<v2f*>(x) *= f;
    x += 2;
  }
  if (count & 1) x[0] *= f;
}

// Mid/side of lines from..to: L = M + S, R = M - S.
inline void mid_side_lines(float* L, float* R, int from, int to) {
  typedef float v4f __attribute__((vector_size(16), aligned(4), may_alias));
  int i = from;
  for (; i + 4 <= to; i += 4) {
    const v4f m = *reinterpret_cast<v4f*>(L + i), s = *reinterpret_cast<v4f*>(R + i);
    *reinterpret_cast<v4f*>(L + i) = m + s;
    *reinterpret_cast<v4f*>(R + i) = m - s;
  }
  for (; i < to; ++i) {
    const float m = L[i], s = R[i];
    L[i] = m + s;
    R[i] = m - s;
  }
}

// One short band of `width` lines per window (even, as in every band table):
// window w's lines src[w width + k] times f_w to out[3 k + w].
inline void interleave_band(const float* src, int width, float fa, float fb, float fc, float* out) {
  typedef float v4f __attribute__((vector_size(16), aligned(4), may_alias));
  typedef float v2f __attribute__((vector_size(8), aligned(4), may_alias));
  const float* a = src;
  const float* b = src + width;
  const float* c = src + 2 * width;
  int k = 0;
  for (; k + 4 <= width; k += 4, out += 12) {
    const v4f A = *reinterpret_cast<const v4f*>(a + k) * fa;
    const v4f B = *reinterpret_cast<const v4f*>(b + k) * fb;
    const v4f C = *reinterpret_cast<const v4f*>(c + k) * fc;
    // Two unpacks and six two-source shuffles (each one SSE shufps).
    const v4f ab_lo = __builtin_shufflevector(A, B, 0, 4, 1, 5);        // a0 b0 a1 b1
    const v4f ab_hi = __builtin_shufflevector(A, B, 2, 6, 3, 7);        // a2 b2 a3 b3
    const v4f c0a1 = __builtin_shufflevector(C, ab_lo, 0, 0, 6, 6);     // c0 c0 a1 a1
    const v4f b1c1 = __builtin_shufflevector(ab_lo, C, 3, 3, 5, 5);     // b1 b1 c1 c1
    const v4f c2a3 = __builtin_shufflevector(C, ab_hi, 2, 2, 6, 6);     // c2 c2 a3 a3
    const v4f b3c3 = __builtin_shufflevector(ab_hi, C, 3, 3, 7, 7);     // b3 b3 c3 c3
    *reinterpret_cast<v4f*>(out) = __builtin_shufflevector(ab_lo, c0a1, 0, 1, 4, 6);     // a0 b0 c0 a1
    *reinterpret_cast<v4f*>(out + 4) = __builtin_shufflevector(b1c1, ab_hi, 0, 2, 4, 5);  // b1 c1 a2 b2
    *reinterpret_cast<v4f*>(out + 8) = __builtin_shufflevector(c2a3, b3c3, 0, 2, 4, 6);   // c2 a3 b3 c3
  }
  if (k < width) {
    const v2f A = *reinterpret_cast<const v2f*>(a + k) * fa;
    const v2f B = *reinterpret_cast<const v2f*>(b + k) * fb;
    const v2f C = *reinterpret_cast<const v2f*>(c + k) * fc;
    *reinterpret_cast<v2f*>(out) = __builtin_shufflevector(A, B, 0, 2);      // a0 b0
    *reinterpret_cast<v2f*>(out + 2) = __builtin_shufflevector(C, A, 0, 3);  // c0 a1
    *reinterpret_cast<v2f*>(out + 4) = __builtin_shufflevector(B, C, 1, 3);  // b1 c1
  }
}

// The scalefactor factors 2^(-(1 + scalefac_scale) / 2 (k + j)) of a granule
// by k + j (scalefactor plus pretab): they depend on the sum alone, so row j = 0
// serves every row.  A scalefactor above 15 comes only without preemphasis
// (MPEG-2 intensity positions), so the sum stays below 32.
inline const float* scalefactor_row(const Layer3Tables& t, const GranuleInfo& g) {
  return t.scalefac[g.scalefac_scale][0];
}

// Pretab rows of the bands without preemphasis.
constexpr uint8_t kNoPretab[22] = {};

// Requantizes both long-block channels of a mid/side granule without
// intensity together with their mid/side, up to `limit` (the larger nonzero
// count).  The lines from `limit` on are zeros, which the separate steps'
// whole-band scaling left as they were.
void requantize_ms_long(Layer3State& st, int slot, int limit) {
  typedef float v4f __attribute__((vector_size(16), aligned(4), may_alias));
  typedef float v2f __attribute__((vector_size(8), aligned(4), may_alias));
  const Layer3Tables& t = layer3_tables();
  const GranuleInfo& g0 = st.gr[slot][0];
  const GranuleInfo& g1 = st.gr[slot][1];
  const float gain0 = global_gain(t, g0);
  const float gain1 = global_gain(t, g1);
  const float* sf0 = scalefactor_row(t, g0);
  const float* sf1 = scalefactor_row(t, g1);
  const uint8_t* pretab0 = g0.preflag ? kPretab : kNoPretab;
  const uint8_t* pretab1 = g1.preflag ? kPretab : kNoPretab;
  // One pointer each for both channels: the right channel's lines and
  // scalefactors sit a fixed distance behind the left one's.
  constexpr int kRight = sizeof st.spectrum[0] / sizeof(float);
  constexpr int kRightBands = sizeof st.scalefac_l[0][0];
  static_assert(kRight == 2 * 576 && kRightBands == 22);
  float* x = st.spectrum[0][slot];
  const uint8_t* l = st.scalefac_l[slot][0];
  const int16_t* band = st.long_start;
  // L = L f0 + R f1, R = L f0 - R f1 over lines n..n + count: eights, then at most
  // a four, a pair and a line.
  auto lines = [x](int n, int count, float f0, float f1) {
    float* p = x + n;
    auto four = [f0, f1](float* q) {
      const v4f m = *reinterpret_cast<v4f*>(q) * f0, s = *reinterpret_cast<v4f*>(q + kRight) * f1;
      *reinterpret_cast<v4f*>(q) = m + s;
      *reinterpret_cast<v4f*>(q + kRight) = m - s;
    };
    for (; count >= 8; count -= 8, p += 8) {
      four(p);
      four(p + 4);
    }
    if (count & 4) {
      four(p);
      p += 4;
    }
    if (count & 2) {
      const v2f m = *reinterpret_cast<v2f*>(p) * f0, s = *reinterpret_cast<v2f*>(p + kRight) * f1;
      *reinterpret_cast<v2f*>(p) = m + s;
      *reinterpret_cast<v2f*>(p + kRight) = m - s;
      p += 2;
    }
    if (count & 1) {
      const float m = p[0] * f0, s = p[kRight] * f1;
      p[0] = m + s;
      p[kRight] = m - s;
    }
  };
  auto f0 = [&](int b) { return gain0 * sf0[unsigned(l[b]) + pretab0[b]]; };
  auto f1 = [&](int b) { return gain1 * sf1[unsigned(l[kRightBands + b]) + pretab1[b]]; };
  // Whole bands below the limit, then the band that the limit cuts.
  int sfb = 0;
  for (; sfb < 22 && band[sfb + 1] <= limit; ++sfb) lines(band[sfb], band[sfb + 1] - band[sfb], f0(sfb), f1(sfb));
  if (band[sfb] < limit) lines(band[sfb], limit - band[sfb], f0(sfb), f1(sfb));
}

// Requantizes xr (holding sign x |v|^(4/3)) band by band; short bands are
// written windows interleaved (line f of window w at 3 f + w within the band).
void requantize(Layer3State& st, int slot, int ch, float* xr) {
  const Layer3Tables& t = layer3_tables();
  const GranuleInfo& g = st.gr[slot][ch];
  const float gain = global_gain(t, g);
  const int scale = g.scalefac_scale;
  const uint8_t* l = st.scalefac_l[slot][ch];
  const int nz = st.nonzero[ch];
  const int long_end = is_short(g) ? (g.mixed ? st.mixed_boundary : 0) : 576;
  // Long bands that start below both the long part's end and nz (long_start[22] is 576),
  // up to nz: the lines from nz on are zeros, which scaling keeps.
  const int long_stop = std::min(nz, long_end);
  const float* sf = scalefactor_row(t, g);
  const uint8_t* pretab = g.preflag ? kPretab : kNoPretab;
  const int16_t* band = st.long_start;
  // Whole bands below long_stop, then the band that long_stop cuts.
  int sfb = 0;
  for (; sfb < 22 && band[sfb + 1] <= long_stop; ++sfb)
    scale_lines(xr + band[sfb], band[sfb + 1] - band[sfb], gain * sf[unsigned(l[sfb]) + pretab[sfb]]);
  if (band[sfb] < long_stop) scale_lines(xr + band[sfb], long_stop - band[sfb], gain * sf[unsigned(l[sfb]) + pretab[sfb]]);
  if (!is_short(g) || nz <= long_end) return;
  float tmp[576];
  const uint8_t(*s)[3] = st.scalefac_s[slot][ch];
  const int start_sfb = g.mixed ? 3 : 0;
  // Gain times subblock gain per window: the first product of each factor.
  const float wgain[3] = {gain * t.subblock[g.subblock_gain[0] & 7], gain * t.subblock[g.subblock_gain[1] & 7],
                          gain * t.subblock[g.subblock_gain[2] & 7]};
  const float* sf0 = t.scalefac[scale][0];
  const int from = st.short_start[start_sfb] * 3;
  int to = from;
  // Whole bands from the first one on while they start below nz.
  for (int sfb = start_sfb; sfb < 13; ++sfb) {
    const int base = st.short_start[sfb] * 3;
    if (base >= nz) break;
    const int width = st.short_start[sfb + 1] - st.short_start[sfb];
    interleave_band(xr + base, width, wgain[0] * sf0[s[sfb][0]], wgain[1] * sf0[s[sfb][1]],
                    wgain[2] * sf0[s[sfb][2]], tmp + base);
    to = base + 3 * width;
  }
  std::memcpy(xr + from, tmp + from, sizeof(float) * (to - from));
  // Reordering moves a band's first window up to the end of the band, past
  // a nonzero count taken in stream order: the transform must cover it.
  if (to > st.nonzero[ch]) st.nonzero[ch] = to;
}

// Last nonzero line + 1 of a long spectrum up to n.
int last_nonzero(const float* x, int n) {
  while (n > 0 && x[n - 1] == 0.0f) --n;
  return n;
}

// Mid/side and intensity stereo of one granule (ISO/IEC 11172-3
// 2.4.3.4.9, ISO/IEC 13818-3 2.4.3.2), band by band: the bands above the
// right channel's last nonzero band (per window for short blocks) with a
// legal intensity position get intensity; every other line gets mid/side
// when it is on.  The last band (long 21, short 12) has no scalefactor of
// its own and stays out of the intensity region.
void stereo(Layer3State& st, int slot) {
  const Layer3Tables& t = layer3_tables();
  const GranuleInfo& gr = st.gr[slot][1];
  float* L = st.spectrum[0][slot];
  float* R = st.spectrum[1][slot];
  const int ms = st.ms;
  const bool mpeg1 = st.version == 1;
  const int limit = std::max(st.nonzero[0], st.nonzero[1]);

  auto ms_lines = [&](int from, int to, int step) {
    if (!ms) return;
    if (to > limit) to = limit;
    if (step == 1) {
      mid_side_lines(L, R, from, to);
      return;
    }
    for (int i = from; i < to; i += step) {
      float m = L[i], s = R[i];
      L[i] = m + s;
      R[i] = m - s;
    }
  };
  // Applies intensity position `pos` to lines from..to (step apart), or
  // mid/side when the position is the illegal "no intensity" value.
  auto band = [&](int from, int to, int step, int pos, int illegal) {
    if (pos == illegal) {
      ms_lines(from, to, step);
      return;
    }
    const float* k = mpeg1 ? t.is_mpeg1[ms][pos & 7] : t.is_mpeg2[ms][st.intensity_scale][pos & 63];
    if (to > limit) to = limit;
    for (int i = from; i < to; i += step) {
      float v = L[i];
      L[i] = v * k[0];
      R[i] = v * k[1];
    }
  };

  if (!st.is) {
    ms_lines(0, limit, 1);
    return;
  }
  const uint8_t* sl = st.scalefac_l[slot][1];
  const uint8_t(*ss)[3] = st.scalefac_s[slot][1];
  if (!is_short(gr)) {
    int rn = last_nonzero(R, 576);
    int is_sfb = 0;
    if (rn > 0) {
      while (st.long_start[is_sfb + 1] < rn) ++is_sfb;
      ++is_sfb;
    }
    for (int b = 0; b < 22; ++b) {
      int from = st.long_start[b], to = st.long_start[b + 1];
      if (from >= limit) break;
      if (b < is_sfb || b == 21)
        ms_lines(from, to, 1);
      else
        band(from, to, 1, sl[b], mpeg1 ? 7 : st.is_illegal_l[b]);
    }
    return;
  }
  // Short and mixed blocks: each window has its own intensity bound.
  const int first = gr.mixed ? 3 : 0;
  bool right_in_short = false;
  int last[3];
  for (int w = 0; w < 3; ++w) {
    last[w] = first - 1;
    for (int sfb = first; sfb < 13; ++sfb) {
      int base = st.short_start[sfb] * 3, width = st.short_start[sfb + 1] - st.short_start[sfb];
      for (int k = 0; k < width; ++k)
        if (R[base + 3 * k + w] != 0.0f) {
          last[w] = sfb;
          break;
        }
    }
    if (last[w] >= first) right_in_short = true;
  }
  if (gr.mixed) {
    // The long part takes intensity only when the right channel ends in it.
    int rn = last_nonzero(R, st.mixed_boundary);
    int is_sfb = 0;
    if (rn > 0) {
      while (st.long_start[is_sfb + 1] < rn) ++is_sfb;
      ++is_sfb;
    }
    for (int b = 0; b < st.mixed_long_bands; ++b) {
      int from = st.long_start[b], to = st.long_start[b + 1];
      if (right_in_short || b < is_sfb)
        ms_lines(from, to, 1);
      else
        band(from, to, 1, sl[b], mpeg1 ? 7 : st.is_illegal_l[b]);
    }
  }
  for (int w = 0; w < 3; ++w) {
    for (int sfb = first; sfb < 13; ++sfb) {
      int base = st.short_start[sfb] * 3, width = st.short_start[sfb + 1] - st.short_start[sfb];
      if (base >= limit) break;
      if (sfb <= last[w] || sfb == 12)
        ms_lines(base + w, base + 3 * width, 3);
      else
        band(base + w, base + 3 * width, 3, ss[sfb][w], mpeg1 ? 7 : st.is_illegal_s[sfb]);
    }
  }
}

int rate_index_of(int version, int samplerate_index) { return (version - 1) * 3 + samplerate_index; }

}  // namespace

Layer3State* layer3_create() {
  // Left uninitialised: layer3_init clears what is read before it is written.
  auto* st = new (std::nothrow) Layer3State;
  return st;
}

void layer3_destroy(Layer3State* st) { delete st; }

void layer3_init(Layer3State* st, const FrameHeader& h) {
  // Cleared: the spectra (the first granules add a zero overlap), the
  // reservoir's first kMainDataSlack bytes (the zeros behind `fill`, which
  // every frame keeps from there on), the fields from `fill` to the transform
  // output, and the 8 floats behind that output.  The rest of the reservoir is
  // written before it is read, and every granule writes the output's 576.
  std::memset(st, 0, offsetof(Layer3State, main_data) + kMainDataSlack);
  std::memset(&st->fill, 0, offsetof(Layer3State, hybrid) - offsetof(Layer3State, fill));
  std::memset(st->hybrid + 576, 0, sizeof st->hybrid - sizeof(float) * 576);
  st->channels = channel_count(h);
  st->version = h.version;
  st->rate_index = rate_index_of(h.version, h.samplerate_index > 2 ? 0 : h.samplerate_index);
  std::memcpy(st->long_start, kLongBandStart[st->rate_index], sizeof st->long_start);
  std::memcpy(st->short_start, kShortBandStart[st->rate_index], sizeof st->short_start);
  st->mixed_long_bands = h.version == 1 ? 8 : 6;
  st->mixed_boundary = st->long_start[st->mixed_long_bands];
  const int fs = static_cast<int>(sample_rate_hz(h));
  int b = fs ? (24000 * 64 + fs / 2) / fs : 31;
  if (b > 31) b = 31;
  int e = h.version == 1 ? 576 : st->long_start[21];
  int e_short = (h.version == 1 ? st->short_start[13] : st->short_start[12]) * 3;
  st->decode_limit = std::min(e + 8, b * 18);
  st->long_limit = std::min(e, st->decode_limit);
  st->short_limit = std::min(e_short, st->decode_limit);
  st->subbands = (st->decode_limit + 17) / 18;
}

int layer3_decode_frame(Layer3State* st, Synth* synth, const FrameHeader& h, const uint8_t* frame,
                        size_t frame_bytes, uint8_t* out) {
  const bool mpeg1 = st->version == 1;
  // The output keeps the first frame's channel count; a later frame is
  // parsed with its own (a single-channel frame has shorter side
  // information), then fitted to the output: a single channel goes to both
  // outputs, two channels into one output are averaged.
  const int out_channels = st->channels;
  const int channels = h.mode == kModeMono ? 1 : 2;
  const int granules = mpeg1 ? 2 : 1;
  const size_t out_bytes = static_cast<size_t>(granules) * 576 * out_channels * synth->bytes_per_sample;
  const int side_bytes = mpeg1 ? (channels == 1 ? 17 : 32) : (channels == 1 ? 9 : 17);
  const size_t header_bytes = 4 + (h.crc ? 2 : 0);
  if (out_channels == 0) return 2;  // never initialised: nothing is known of the output
  if (frame_bytes < header_bytes + side_bytes) {
    std::memset(out, 0, out_bytes);
    return 2;
  }
  st->ms = (h.mode == kModeJoint) ? ((h.mode_ext >> 1) & 1) : 0;
  st->is = (h.mode == kModeJoint) ? (h.mode_ext & 1) : 0;

  // The side information (at most 32 bytes) from a copy with 8 zero bytes
  // behind it, for the reader's loads.
  uint8_t side[32 + 8] = {};
  std::memcpy(side, frame + header_bytes, static_cast<size_t>(side_bytes));
  UncheckedReader br{side, 0};
  const int slot0 = mpeg1 ? 0 : st->toggle;
  read_side_info(*st, br, slot0, channels);

  // Bit reservoir: this frame's main data starts main_data_begin bytes back.
  // Between frames the kMainDataSlack bytes from `fill` on are zero (the
  // state starts cleared), so a frame zeroes only the slack its data moves
  // past; after compaction the bytes past the moved data are stale.
  int start = st->fill - st->main_data_begin;
  int zero_from = st->fill + kMainDataSlack;
  if (st->fill > kReservoirCompactAt && start >= 0) {
    std::memmove(st->main_data, st->main_data + start, st->main_data_begin);
    st->fill = st->main_data_begin;
    zero_from = st->fill;
    start = 0;
  }
  size_t main_bytes = frame_bytes - header_bytes - side_bytes;
  if (main_bytes > static_cast<size_t>(kMainDataBytes - st->fill)) main_bytes = kMainDataBytes - st->fill;
  std::memcpy(st->main_data + st->fill, frame + header_bytes + side_bytes, main_bytes);
  st->fill += static_cast<int>(main_bytes);
  zero_from = std::max(zero_from, st->fill);
  std::memset(st->main_data + zero_from, 0, st->fill + kMainDataSlack - zero_from);
  if (start < 0) {
    std::memset(out, 0, out_bytes);
    if (!mpeg1) st->toggle ^= 1;
    return 1;
  }
  // A single-channel frame's output stands for both channels, and the second
  // channel's overlap is left behind.  When two channels come back, the
  // second continues from the first channel's overlap (not from whatever it
  // held before the single-channel frames).
  if (channels == 1) {
    st->second_stale = 1;
  } else if (st->second_stale) {
    const int prev = mpeg1 ? 1 : st->toggle ^ 1;  // the slot the first granule overlaps from
    std::memcpy(st->spectrum[1][prev], st->spectrum[0][prev], sizeof st->spectrum[1][prev]);
    st->overlap_extent[1] = st->overlap_extent[0];
    st->second_stale = 0;
  }

  size_t pos = static_cast<size_t>(start) * 8;
  const size_t granule_bytes = 576 * out_channels * synth->bytes_per_sample;
  for (int gi = 0; gi < granules; ++gi) {
    const int slot = mpeg1 ? gi : st->toggle;
    for (int ch = 0; ch < channels; ++ch) {
      GranuleInfo& g = st->gr[slot][ch];
      const size_t end = pos + g.part2_3_length;
      UncheckedReader sr{st->main_data, pos};
      if (mpeg1)
        read_scalefactors_mpeg1(*st, sr, slot, ch);
      else
        read_scalefactors_mpeg2(*st, sr, slot, ch);
      float* xr = st->spectrum[ch][slot];
      int nz = sr.pos <= end ? layer3_huffman(*st, g, st->main_data, sr.pos, end, xr) : -1;
      if (nz < 0) {
        std::memset(xr, 0, sizeof(float) * 576);
        nz = 0;
      } else {
        // The Huffman stage zeroed the lines from nz on; a cap zeroes those up to it.
        const int cap = is_short(g) ? st->short_limit : st->long_limit;
        if (nz > cap) {
          std::memset(xr + cap, 0, sizeof(float) * (nz - cap));
          nz = cap;
        }
      }
      st->nonzero[ch] = nz;
      pos = end;
    }
    if (channels == 2 && st->ms && !st->is && !is_short(st->gr[slot][0]) && !is_short(st->gr[slot][1])) {
      // Mid/side alone over two long blocks: in the requantization's pass.
      const int m = std::max(st->nonzero[0], st->nonzero[1]);
      requantize_ms_long(*st, slot, m);
      st->nonzero[0] = st->nonzero[1] = m;
    } else {
      for (int ch = 0; ch < channels; ++ch) requantize(*st, slot, ch, st->spectrum[ch][slot]);
      if (channels == 2 && (st->ms || st->is)) {
        stereo(*st, slot);
        const int m = std::max(st->nonzero[0], st->nonzero[1]);
        st->nonzero[0] = st->nonzero[1] = m;
      }
    }
    uint8_t* granule_out = out + gi * granule_bytes;
    if (channels == out_channels) {
      for (int ch = 0; ch < channels; ++ch) {
        layer3_hybrid(*st, ch, slot, st->gr[slot][ch]);
        synth_granule(synth, st->hybrid, ch, channels, granule_out);
      }
    } else if (channels == 1) {
      layer3_hybrid(*st, 0, slot, st->gr[slot][0]);
      synth_granule(synth, st->hybrid, 0, 2, granule_out);
      synth_granule(synth, st->hybrid, 1, 2, granule_out);
    } else {
      float left[576];
      layer3_hybrid(*st, 0, slot, st->gr[slot][0]);
      std::memcpy(left, st->hybrid, sizeof left);
      layer3_hybrid(*st, 1, slot, st->gr[slot][1]);
      for (int i = 0; i < 576; ++i) st->hybrid[i] = 0.5f * (left[i] + st->hybrid[i]);
      synth_granule(synth, st->hybrid, 0, 1, granule_out);
    }
  }
  if (!mpeg1) st->toggle ^= 1;
  return 0;
}

}  // namespace vx::mpeg
