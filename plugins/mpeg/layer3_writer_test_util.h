// Test-side writer of random but valid Layer III bitstreams: MPEG-1, MPEG-2
// and MPEG 2.5 rates, every Huffman pair table and both quadruple tables,
// long, short and mixed blocks in valid window sequences, scfsi, mid/side and
// intensity stereo (with the MPEG-2 intensity scalefactors), with or without
// the bit reservoir.  Codes come from the decoder's own code tables; the
// result is checked against a reference decoder, which guards them.
//
// The writer leaves empty what this decoder does not reconstruct by design:
// subband 31 (lines from 558 up), the MPEG-2/2.5 long band 21 and short band
// 12, and short-block lines at or past the short limit in stream order.
#pragma once
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <random>
#include <vector>

#include "plugins/mpeg/header.h"
#include "plugins/mpeg/huffman_tables.h"
#include "plugins/mpeg/layer3_internal.h"

namespace vx::mpeg::l3writer {

using Bytes = std::vector<uint8_t>;

struct BitWriter {
  Bytes bytes;
  size_t bits = 0;
  void put(uint32_t v, unsigned n) {
    for (int i = int(n) - 1; i >= 0; --i) {
      if (bits % 8 == 0) bytes.push_back(0);
      if ((v >> i) & 1) bytes.back() |= uint8_t(0x80 >> (bits % 8));
      ++bits;
    }
  }
  void append(const BitWriter& o) {
    for (size_t i = 0; i < o.bits; ++i) put((o.bytes[i / 8] >> (7 - i % 8)) & 1, 1);
  }
};

enum class Blocks {
  kLong,       // block type 0 only
  kSwitching,  // random walk over valid window sequences, type 2 sometimes mixed
  kShort,      // mostly short blocks (never mixed)
  kMixed,      // like kSwitching, every type 2 block mixed
};


// What the written streams exercised (for the caller's coverage check).
struct Coverage {
  bool table[32] = {};    // pair tables used in a nonempty region
  bool count1[2] = {};    // quadruple tables used for at least one quadruple
  bool block_type[4] = {};
  bool mixed = false;
  bool scfsi = false;
  bool preflag = false;
  bool reservoir = false;  // a frame with main_data_begin > 0
  bool mid_side = false;
  bool intensity[2] = {};  // [MPEG-1, MPEG-2/2.5]: an intensity frame with an intensity region
  bool linbits_max = false;  // an escape using all 13 linbits
};

namespace detail {

// slen1 and slen2 by MPEG-1 scalefac_compress (ISO/IEC 11172-3 2.4.2.7).
constexpr int kSlen[2][16] = {{0, 0, 0, 0, 3, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4},
                              {0, 1, 2, 3, 0, 1, 2, 3, 1, 2, 3, 1, 2, 3, 2, 3}};
// Scalefactor counts per partition, ISO/IEC 13818-3 Table B.6
// (nr_of_sfb_block): [partition table][long, short, mixed][partition].
constexpr int kPartitions[6][3][4] = {
    {{6, 5, 5, 5}, {9, 9, 9, 9}, {6, 9, 9, 9}},       {{6, 5, 7, 3}, {9, 9, 12, 6}, {6, 9, 12, 6}},
    {{11, 10, 0, 0}, {18, 18, 0, 0}, {15, 18, 0, 0}}, {{7, 7, 7, 0}, {12, 12, 12, 0}, {6, 15, 12, 0}},
    {{6, 6, 6, 3}, {12, 9, 9, 6}, {6, 12, 9, 6}},     {{8, 8, 5, 0}, {15, 12, 9, 0}, {6, 18, 9, 0}}};

// MPEG-2 slen[4], partition table and preflag from scalefac_compress
// (ISO/IEC 13818-3 2.4.3.2); `intensity_right` for the right channel of an
// intensity frame.
inline int mpeg2_slen(int sfc, bool intensity_right, int slen[4], bool* preflag) {
  slen[0] = slen[1] = slen[2] = slen[3] = 0;
  *preflag = false;
  if (!intensity_right) {
    if (sfc < 400) {
      slen[0] = (sfc >> 4) / 5, slen[1] = (sfc >> 4) % 5, slen[2] = (sfc & 15) >> 2, slen[3] = sfc & 3;
      return 0;
    }
    if (sfc < 500) {
      sfc -= 400;
      slen[0] = (sfc >> 2) / 5, slen[1] = (sfc >> 2) % 5, slen[2] = sfc & 3;
      return 1;
    }
    sfc -= 500;
    slen[0] = sfc / 3, slen[1] = sfc % 3;
    *preflag = true;
    return 2;
  }
  int isc = sfc >> 1;
  if (isc < 180) {
    slen[0] = isc / 36, slen[1] = (isc % 36) / 6, slen[2] = (isc % 36) % 6;
    return 3;
  }
  if (isc < 244) {
    isc -= 180;
    slen[0] = (isc % 64) >> 4, slen[1] = (isc % 16) >> 2, slen[2] = isc % 4;
    return 4;
  }
  isc -= 244;
  slen[0] = isc / 3, slen[1] = isc % 3;
  return 5;
}

// Pair tables with codes (4 and 14 have none).
constexpr int kPairTables[] = {0, 1, 2, 3, 5, 6, 7, 8, 9, 10, 11, 12, 13, 15, 16, 17,
                               18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31};

struct Granule {
  int block_type = 0;
  bool mixed = false;
  int table[3] = {};
  int region0 = 0, region1 = 0;  // as written for block type 0
  int big_values = 0;
  int count1_table = 0;
  int global_gain = 0;
  int sfc = 0;
  bool preflag = false;
  int scale = 0;
  int subblock[3] = {};
  int sf_long[22] = {};
  int sf_short[13][3] = {};
  int slen_long[22] = {};   // scalefactor widths by band
  int slen_short[13] = {};
  int q[576] = {};  // quantized values in stream order
  BitWriter bits;   // part 2 and part 3
};

// Stream-order line layout of a block: the long band or (short band,
// window, frequency) of every line.
struct Layout {
  int sfb[576];
  int window[576];  // -1 for long lines
  int freq[576];    // frequency line of the window (short), or the line itself
};

inline Layout layout(const int16_t* ls, const int16_t* ss, bool short_block, bool mixed, int mixed_end) {
  Layout l{};
  int p = 0;
  if (!short_block || mixed) {
    const int end = short_block ? mixed_end : 576;
    for (int b = 0; b < 22 && p < end; ++b)
      for (int i = ls[b]; i < ls[b + 1] && p < end; ++i, ++p) l.sfb[p] = b, l.window[p] = -1, l.freq[p] = i;
  }
  if (short_block)
    for (int b = mixed ? 3 : 0; b < 13; ++b)
      for (int w = 0; w < 3; ++w)
        for (int i = ss[b]; i < ss[b + 1]; ++i, ++p) l.sfb[p] = b, l.window[p] = w, l.freq[p] = i;
  return l;
}

}  // namespace detail

struct StreamParams {
  const char* name;
  int version;        // 1 MPEG-1, 2 MPEG-2, 3 MPEG 2.5
  int rate_index;     // 0..2
  int bitrate_index;  // 1..14
  int mode;           // kModeStereo .. kModeMono
  int mode_ext;       // joint stereo: bit 1 mid/side, bit 0 intensity; -1 = random per frame
  Blocks blocks;
  bool reservoir;     // main_data_begin > 0 where the reservoir allows
  bool scfsi;         // MPEG-1: granule 1 reuses scalefactor groups of granule 0
  bool crc;
  int frames;
  bool empty_right = false;  // intensity frames may have a right channel without values
  // MPEG-2/2.5 intensity: the illegal position is the largest value of its
  // scalefactor width (ISO/IEC 13818-3); the reference decoder takes 7 at
  // every width instead.  With this flag the right channel avoids 7 and the
  // largest value (unless the width is 3 bits, where both are 7) and widths
  // of 0 bits (whose only position, 0, is the largest).
  bool lsf_positions_as_read_by_both = false;
  // Called for every granule and channel once its values and scalefactors
  // are chosen and before it is coded: tests shape the content through it
  // (values must stay within the chosen tables, scalefactors within slen).
  std::function<void(int frame, int granule, int ch, detail::Granule&)> adjust = nullptr;
};

class Writer {
 public:
  Writer(const StreamParams& s, uint32_t seed, Coverage* cov) : s_(s), rng_(seed), cov_(cov ? cov : &own_) {
    h_.version = uint8_t(s.version);
    h_.layer = 3;
    h_.crc = s.crc ? 1 : 0;
    h_.bitrate_index = uint8_t(s.bitrate_index);
    h_.samplerate_index = uint8_t(s.rate_index);
    h_.mode = uint8_t(s.mode);
    nch_ = s.mode == kModeMono ? 1 : 2;
    mpeg1_ = s.version == 1;
    granules_ = mpeg1_ ? 2 : 1;
    const int ri = (s.version - 1) * 3 + s.rate_index;
    ls_ = kLongBandStart[ri];
    ss_ = kShortBandStart[ri];
    mixed_end_ = ls_[mpeg1_ ? 8 : 6];
    // The decoder's limits: D = min(E + 8, 558), L = min(E, D), S likewise.
    const int e = mpeg1_ ? 576 : ls_[21];
    const int e_short = (mpeg1_ ? ss_[13] : ss_[12]) * 3;
    decode_limit_ = std::min(e + 8, 558);
    long_limit_ = std::min(e, decode_limit_);
    short_limit_ = std::min(e_short, decode_limit_);
  }

  Bytes write() {
    const uint32_t len = frame_length(h_);
    const int side = mpeg1_ ? (nch_ == 1 ? 17 : 32) : (nch_ == 1 ? 9 : 17);
    const int header = 4 + (s_.crc ? 2 : 0);
    const int capacity = int(len) - header - side;
    const int max_begin = mpeg1_ ? 511 : 255;
    Bytes main(size_t(capacity) * s_.frames, 0);  // every frame's main data slot, in order
    std::vector<Bytes> headers;  // header, CRC and side information of each frame
    size_t cursor = 0;  // first free byte of `main`
    for (int fr = 0; fr < s_.frames; ++fr) {
      frame_ = fr;
      h_.mode_ext = uint8_t(s_.mode != kModeJoint ? 0 : s_.mode_ext < 0 ? rnd(0, 3) : s_.mode_ext);
      ms_ = s_.mode == kModeJoint && (h_.mode_ext & 2);
      is_ = s_.mode == kModeJoint && (h_.mode_ext & 1);
      const size_t slot = size_t(capacity) * fr;
      int begin = 0;
      if (s_.reservoir && rnd(0, 3) != 0) begin = rnd(0, int(std::min<size_t>(max_begin, slot - cursor)));
      const size_t start = slot - size_t(begin);
      const size_t budget_bits = (slot + capacity - start) * 8;

      // Window sequence: one state per channel, shared when the channels are
      // coded jointly (their block types must then agree).
      for (int g = 0; g < granules_; ++g)
        for (int ch = 0; ch < nch_; ++ch) {
          if (ch == 1 && s_.mode == kModeJoint) {
            type_[g][1] = type_[g][0];
            mixed_[g][1] = mixed_[g][0];
            continue;
          }
          next_block(ch, &type_[g][ch], &mixed_[g][ch]);
        }
      // scfsi only between two long-window granules of a channel.
      int scfsi[2][4] = {};
      if (mpeg1_ && s_.scfsi)
        for (int ch = 0; ch < nch_; ++ch)
          if (type_[0][ch] != 2 && type_[1][ch] != 2)
            for (int k = 0; k < 4; ++k) scfsi[ch][k] = rnd(0, 1);

      double fill = rnd_real(0.3, 1.0);
      for (int attempt = 0;; ++attempt) {
        size_t total = 0;
        bool fits = true;
        for (int g = 0; g < granules_; ++g)
          for (int ch = 0; ch < nch_; ++ch) {
            make_granule(g, ch, fill, scfsi);
            total += gr_[g][ch].bits.bits;
            if (gr_[g][ch].bits.bits > 4095) fits = false;
          }
        if (fits && total <= budget_bits) break;
        fill *= 0.7;
        if (attempt > 40) fill = 0;
      }

      BitWriter w;
      w.put(s_.version == 3 ? 0xFFE : 0xFFF, 12);
      w.put(s_.version == 1 ? 1 : 0, 1);
      w.put(1, 2);  // Layer III
      w.put(s_.crc ? 0 : 1, 1);
      w.put(uint32_t(s_.bitrate_index), 4);
      w.put(uint32_t(s_.rate_index), 2);
      w.put(0, 2);  // no padding, private 0
      w.put(uint32_t(s_.mode), 2);
      w.put(h_.mode_ext, 2);
      w.put(0, 4);
      if (s_.crc) w.put(0, 16);
      const size_t side_from = w.bits;
      w.put(uint32_t(begin), mpeg1_ ? 9 : 8);
      w.put(0, mpeg1_ ? (nch_ == 1 ? 5 : 3) : (nch_ == 1 ? 1 : 2));
      if (mpeg1_)
        for (int ch = 0; ch < nch_; ++ch)
          for (int k = 0; k < 4; ++k) {
            w.put(uint32_t(scfsi[ch][k]), 1);
            if (scfsi[ch][k]) cov_->scfsi = true;
          }
      for (int g = 0; g < granules_; ++g)
        for (int ch = 0; ch < nch_; ++ch) write_side(w, gr_[g][ch]);
      if (s_.crc) {
        uint16_t c = crc16(w.bytes, 16, 16, 0xFFFF);
        c = crc16(w.bytes, side_from, w.bits - side_from, c);
        w.bytes[4] = uint8_t(c >> 8);
        w.bytes[5] = uint8_t(c);
      }
      if (begin > 0) cov_->reservoir = true;
      // Main data: the granules' bits back to back from `start`.
      BitWriter md;
      for (int g = 0; g < granules_; ++g)
        for (int ch = 0; ch < nch_; ++ch) md.append(gr_[g][ch].bits);
      std::copy(md.bytes.begin(), md.bytes.end(), main.begin() + long(start));
      cursor = start + md.bytes.size();
      headers.push_back(std::move(w.bytes));
    }
    // Main data of a later frame may sit in earlier slots: frames are
    // assembled once all are written.
    Bytes out;
    for (int fr = 0; fr < s_.frames; ++fr) {
      out.insert(out.end(), headers[fr].begin(), headers[fr].end());
      const size_t slot = size_t(capacity) * fr;
      out.insert(out.end(), main.begin() + long(slot), main.begin() + long(slot + capacity));
    }
    return out;
  }

 private:
  int rnd(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
  double rnd_real(double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng_); }

  static uint16_t crc16(const Bytes& b, size_t first_bit, size_t n, uint16_t crc) {
    for (size_t i = first_bit; i < first_bit + n; ++i) {
      const int bit = (b[i / 8] >> (7 - i % 8)) & 1;
      const int top = (crc >> 15) & 1;
      crc = uint16_t(crc << 1);
      if (top ^ bit) crc ^= 0x8005;
    }
    return crc;
  }

  // Valid successors: long -> long or start, start -> short, short -> short
  // or stop, stop -> long or start.
  void next_block(int ch, int* type, bool* mixed) {
    int& prev = last_type_[ch];
    int t = 0;
    switch (s_.blocks) {
      case Blocks::kLong: t = 0; break;
      case Blocks::kShort:
        t = prev == 0 ? 1 : prev == 1 ? 2 : prev == 2 ? (rnd(0, 5) ? 2 : 3) : 1;
        break;
      default:
        t = prev == 0 ? (rnd(0, 2) ? 0 : 1) : prev == 1 ? 2 : prev == 2 ? (rnd(0, 1) ? 2 : 3) : (rnd(0, 1) ? 0 : 1);
        break;
    }
    prev = t;
    *type = t;
    *mixed = t == 2 && (s_.blocks == Blocks::kMixed || (s_.blocks == Blocks::kSwitching && rnd(0, 2) == 0));
    cov_->block_type[t] = true;
    if (*mixed) cov_->mixed = true;
  }

  // Random magnitude within a pair table's range (escapes for linbits tables).
  int value_for(int table) {
    const HuffmanSource& src = kHuffmanPairs[table];
    if (!src.size || rnd(0, 9) < 3) return 0;
    const int lb = kHuffmanLinbits[table];
    if (!lb) return rnd(1, src.size - 1);
    if (rnd(0, 5)) return rnd(1, 15);
    const int bits = rnd(0, lb);
    const int v = 15 + rnd(0, (1 << bits) - 1);
    if (bits == 13 && v >= 15 + 4096) cov_->linbits_max = true;
    return v;
  }

  // Region boundaries (lines) of the big-values part, as the side
  // information implies them.
  void regions(const detail::Granule& gi, int bounds[2]) const {
    if (gi.block_type == 0) {
      bounds[0] = ls_[std::min(gi.region0 + 1, 22)];
      bounds[1] = ls_[std::min(gi.region0 + gi.region1 + 2, 22)];
    } else if (!mpeg1_ && gi.block_type == 2) {
      bounds[0] = ls_[6];
      bounds[1] = 576;
    } else {
      bounds[0] = ls_[8];
      bounds[1] = 576;
    }
  }

  void make_granule(int g, int ch, double fill, const int scfsi[2][4]) {
    detail::Granule& gi = gr_[g][ch];
    gi = detail::Granule{};
    gi.block_type = type_[g][ch];
    gi.mixed = mixed_[g][ch];
    const bool short_block = gi.block_type == 2;
    const bool intensity_right = is_ && ch == 1;
    const detail::Layout lay = detail::layout(ls_, ss_, short_block, gi.mixed, mixed_end_);

    // Which lines may carry values.
    bool allowed[576];
    const int cap = short_block ? short_limit_ : long_limit_;
    // The right channel of an intensity frame ends below a chosen band (per
    // window in short bands); the intensity region lies above.
    int bound_long = 22, bound_short[3] = {13, 13, 13};
    if (intensity_right) {
      if (!short_block) {
        bound_long = rnd(0, 21);
      } else if (gi.mixed && rnd(0, 1)) {
        bound_long = rnd(0, mpeg1_ ? 8 : 6);
        bound_short[0] = bound_short[1] = bound_short[2] = 3;
      } else {
        for (int& b : bound_short) b = rnd(gi.mixed ? 3 : 0, 12);
      }
    }
    for (int p = 0; p < 576; ++p) {
      bool ok = p < cap;
      if (lay.window[p] < 0) {
        ok = ok && lay.freq[p] < 558;
        if (is_) ok = ok && lay.sfb[p] < 21;
        if (intensity_right) ok = ok && lay.sfb[p] < bound_long;
      } else {
        ok = ok && lay.freq[p] < 186;
        if (is_) ok = ok && lay.sfb[p] < 12;
        if (intensity_right) ok = ok && lay.sfb[p] < bound_short[lay.window[p]];
      }
      allowed[p] = ok;
    }
    int content_end = 0;
    for (int p = 0; p < 576; ++p)
      if (allowed[p]) content_end = p + 1;

    // Big values and count1 extents.
    int bv2 = int(content_end * fill * rnd_real(0.3, 1.0)) & ~1;
    int quads = 0;
    if (bv2 < content_end) quads = int((content_end - bv2 + 3) / 4 * fill * rnd_real(0.0, 1.0));
    gi.big_values = bv2 / 2;
    gi.count1_table = rnd(0, 1);
    if (gi.block_type == 0) {
      gi.region0 = rnd(0, 15);
      gi.region1 = rnd(0, 7);
    }
    for (int& t : gi.table) t = detail::kPairTables[rnd(0, int(std::size(detail::kPairTables)) - 1)];
    // The decoders disagree where an MPEG 2.5 mixed block's region 1 starts:
    // one table for both regions makes the boundary immaterial.
    if (s_.version == 3 && gi.mixed) gi.table[1] = gi.table[0];
    int bounds[2];
    regions(gi, bounds);
    for (int p = 0; p < bv2; ++p) {
      const int reg = p < bounds[0] ? 0 : p < bounds[1] ? 1 : 2;
      const int v = allowed[p] ? value_for(gi.table[reg]) : 0;
      gi.q[p] = rnd(0, 1) ? -v : v;
    }
    for (int p = bv2; p < bv2 + 4 * quads; ++p) gi.q[p] = allowed[p] && rnd(0, 2) == 0 ? (rnd(0, 1) ? -1 : 1) : 0;
    // Granules whose right channel has no value at all put every band into
    // intensity here; the reference decoder's output differs for some of
    // them (part of the left channel's lowest band survives), so the right
    // channel keeps one value at line 0 unless the stream asks for empty ones.
    if (intensity_right && !s_.empty_right && std::all_of(gi.q, gi.q + 576, [](int v) { return v == 0; })) {
      if (bv2 == 0) bv2 = 2, gi.big_values = 1;
      if (!kHuffmanPairs[gi.table[0]].size) gi.table[0] = 1;
      gi.q[0] = 1;
    }

    // Scalefactors.
    int* slen_of_band_long = gi.slen_long;
    int* slen_of_band_short = gi.slen_short;
    if (mpeg1_) {
      gi.sfc = rnd(0, 15);
      const int s1 = detail::kSlen[0][gi.sfc], s2 = detail::kSlen[1][gi.sfc];
      for (int b = 0; b < 22; ++b) slen_of_band_long[b] = b < 11 ? s1 : s2;
      for (int b = 0; b < 13; ++b) slen_of_band_short[b] = b < 6 ? s1 : s2;
      gi.preflag = !short_block && rnd(0, 2) == 0;
    } else {
      gi.sfc = rnd(0, 511);
      // Partition table 3 with every slen at least 1 (see lsf_positions_as_read_by_both).
      if (intensity_right && s_.lsf_positions_as_read_by_both) gi.sfc = 2 * (36 * rnd(1, 4) + 6 * rnd(1, 5) + rnd(1, 5)) + rnd(0, 1);
      int slen[4];
      bool pre;
      const int table = detail::mpeg2_slen(gi.sfc, intensity_right, slen, &pre);
      gi.preflag = pre;
      const int kind = short_block ? (gi.mixed ? 2 : 1) : 0;
      const int long_count = kind == 0 ? 21 : kind == 2 ? 6 : 0;
      int n = 0;
      for (int part = 0; part < 4; ++part)
        for (int k = 0; k < detail::kPartitions[table][kind][part]; ++k, ++n) {
          if (n < long_count) slen_of_band_long[n] = slen[part];
          else slen_of_band_short[(kind == 2 ? 3 : 0) + (n - long_count) / 3] = slen[part];
        }
    }
    if (gi.preflag) cov_->preflag = true;
    gi.scale = rnd(0, 1);
    // MPEG-1 intensity positions are 0..7 (7: no intensity); the right
    // channel keeps every scalefactor in that range so that a value reused
    // through scfsi is a valid position too.
    auto sf_value = [&](int slen) {
      int top = (1 << slen) - 1;
      if (intensity_right && mpeg1_) top = std::min(top, 7);
      const int v = rnd(0, top);
      if (!(intensity_right && s_.lsf_positions_as_read_by_both) || top == 7 || (v != 7 && v != top)) return v;
      return v - 1;
    };
    for (int b = 0; b < 22; ++b) gi.sf_long[b] = b < 21 ? sf_value(slen_of_band_long[b]) : 0;
    for (int b = 0; b < 13; ++b)
      for (int w = 0; w < 3; ++w) gi.sf_short[b][w] = b < 12 ? sf_value(slen_of_band_short[b]) : 0;
    static constexpr int kGroup[5] = {0, 6, 11, 16, 21};
    if (g == 1)
      for (int k = 0; k < 4; ++k)
        if (scfsi[ch][k])
          for (int b = kGroup[k]; b < kGroup[k + 1]; ++b) gi.sf_long[b] = gr_[0][ch].sf_long[b];
    if (short_block)
      for (int& sg : gi.subblock) sg = rnd(0, 7);

    if (s_.adjust) s_.adjust(frame_, g, ch, gi);

    // Global gain: the largest requantized line near 2^-5 of full scale.
    double peak = 0;
    for (int p = 0; p < 576; ++p) peak = std::max(peak, std::pow(std::abs(gi.q[p]), 4.0 / 3.0));
    gi.global_gain = peak > 0 ? int(std::floor(210 + 4 * std::log2(std::ldexp(1.0, -5) / peak))) : rnd(0, 255);
    gi.global_gain = std::clamp(gi.global_gain - rnd(0, 8), 0, 255);

    // Part 2: scalefactors in stream order.
    BitWriter& w = gi.bits;
    if (mpeg1_) {
      if (short_block) {
        if (gi.mixed)
          for (int b = 0; b < 8; ++b) w.put(uint32_t(gi.sf_long[b]), unsigned(slen_of_band_long[b]));
        for (int b = gi.mixed ? 3 : 0; b < 12; ++b)
          for (int win = 0; win < 3; ++win) w.put(uint32_t(gi.sf_short[b][win]), unsigned(slen_of_band_short[b]));
      } else {
        for (int k = 0; k < 4; ++k)
          if (!(g == 1 && scfsi[ch][k]))
            for (int b = kGroup[k]; b < kGroup[k + 1]; ++b) w.put(uint32_t(gi.sf_long[b]), unsigned(slen_of_band_long[b]));
      }
    } else {
      const int long_count = short_block ? (gi.mixed ? 6 : 0) : 21;
      for (int b = 0; b < long_count; ++b) w.put(uint32_t(gi.sf_long[b]), unsigned(slen_of_band_long[b]));
      if (short_block)
        for (int b = gi.mixed ? 3 : 0; b < 12; ++b)
          for (int win = 0; win < 3; ++win) w.put(uint32_t(gi.sf_short[b][win]), unsigned(slen_of_band_short[b]));
    }

    // Part 3: big values region by region, then quadruples.
    for (int p = 0; p < bv2; p += 2) {
      const int reg = p < bounds[0] ? 0 : p < bounds[1] ? 1 : 2;
      const int t = gi.table[reg];
      const HuffmanSource& src = kHuffmanPairs[t];
      cov_->table[t] = true;
      if (!src.size) continue;
      const int lb = kHuffmanLinbits[t];
      const int x = gi.q[p], y = gi.q[p + 1];
      const int ax = std::abs(x), ay = std::abs(y);
      const int cx = lb ? std::min(ax, 15) : ax, cy = lb ? std::min(ay, 15) : ay;
      const int idx = cx * src.size + cy;
      w.put(src.codes[idx], src.lengths[idx]);
      if (lb && cx == 15) w.put(uint32_t(ax - 15), unsigned(lb));
      if (ax) w.put(x < 0, 1);
      if (lb && cy == 15) w.put(uint32_t(ay - 15), unsigned(lb));
      if (ay) w.put(y < 0, 1);
    }
    for (int qd = 0; qd < quads; ++qd) {
      const int* v = gi.q + bv2 + 4 * qd;
      const int idx = (v[0] != 0) * 8 + (v[1] != 0) * 4 + (v[2] != 0) * 2 + (v[3] != 0);
      if (gi.count1_table) w.put(uint32_t(15 - idx), 4);
      else w.put(kCount1ACodes[idx], kCount1ALengths[idx]);
      for (int k = 0; k < 4; ++k)
        if (v[k]) w.put(v[k] < 0, 1);
      cov_->count1[gi.count1_table] = true;
    }
    if (ch == 1 && fill > 0) {
      if (ms_) cov_->mid_side = true;
      if (is_ && (bound_long < 21 || bound_short[0] < 12 || bound_short[1] < 12 || bound_short[2] < 12))
        cov_->intensity[mpeg1_ ? 0 : 1] = true;
    }
  }

  void write_side(BitWriter& w, const detail::Granule& gi) {
    w.put(uint32_t(gi.bits.bits), 12);
    w.put(uint32_t(gi.big_values), 9);
    w.put(uint32_t(gi.global_gain), 8);
    w.put(uint32_t(gi.sfc), mpeg1_ ? 4 : 9);
    w.put(gi.block_type != 0, 1);
    if (gi.block_type != 0) {
      w.put(uint32_t(gi.block_type), 2);
      w.put(gi.mixed, 1);
      w.put(uint32_t(gi.table[0]), 5);
      w.put(uint32_t(gi.table[1]), 5);
      for (int sg : gi.subblock) w.put(uint32_t(sg), 3);
    } else {
      for (int t : gi.table) w.put(uint32_t(t), 5);
      w.put(uint32_t(gi.region0), 4);
      w.put(uint32_t(gi.region1), 3);
    }
    if (mpeg1_) w.put(gi.preflag, 1);
    w.put(uint32_t(gi.scale), 1);
    w.put(uint32_t(gi.count1_table), 1);
  }

  StreamParams s_;
  std::mt19937 rng_;
  Coverage own_;
  Coverage* cov_;
  FrameHeader h_{};
  int nch_ = 2;
  bool mpeg1_ = true;
  int granules_ = 2;
  const int16_t* ls_ = nullptr;
  const int16_t* ss_ = nullptr;
  int mixed_end_ = 36;
  int decode_limit_ = 558, long_limit_ = 558, short_limit_ = 558;
  bool ms_ = false, is_ = false;
  int frame_ = 0;
  int last_type_[2] = {0, 0};
  int type_[2][2] = {};
  bool mixed_[2][2] = {};
  detail::Granule gr_[2][2];
};

// A whole stream of s.frames frames.
inline Bytes write_stream(const StreamParams& s, uint32_t seed, Coverage* cov = nullptr) {
  return Writer(s, seed, cov).write();
}

}  // namespace vx::mpeg::l3writer
