// Layer I and Layer II decoding.
#include "plugins/mpeg/layer12.h"

#include <cstring>

#include "plugins/mpeg/layer12_tables.h"
#include "plugins/mpeg/synth_tables.h"

namespace vx::mpeg {
namespace {

// ---- tables ----------------------------------------------------------------
// Constant data: the scalefactors (kLayer12Scale) are made by the build, the
// tables below by the compiler.

// Layer I step factors 2 / (2^(n+2) - 1), n = allocation - 1.
struct Step1Table {
  float v[15];
};
constexpr Step1Table make_step1() {
  Step1Table t{};
  for (int n = 0; n < 15; ++n) t.v[n] = float(2.0 / (double(1 << (n + 2)) - 1.0));
  return t;
}
constexpr Step1Table kStep1 = make_step1();

// Layer II quantization classes (ISO/IEC 11172-3 Table 3-B.4): levels, bits
// per code (per group of three for the grouped classes) and grouping.
constexpr int kClasses = 17;
constexpr uint32_t kClassLevels[kClasses] = {3,   5,   7,    9,    15,   31,   63,    127,  255,
                                             511, 1023, 2047, 4095, 8191, 16383, 32767, 65535};
constexpr uint8_t kClassBits[kClasses] = {5, 7, 3, 10, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
constexpr bool kClassGrouped[kClasses] = {true, true, false, true};
// The sample stage picks its code width from this: class 2 has 3 bits, class c from 4 on c bits.
constexpr bool plain_widths_follow_class() {
  for (int c = 4; c < kClasses; ++c)
    if (kClassBits[c] != c) return false;
  return kClassBits[2] == 3;
}
static_assert(plain_widths_follow_class());

// Bits of one code group (three samples) per granule, by class (Table 3-B.4).
struct GroupBitsTable {
  uint8_t v[kClasses];
};
constexpr GroupBitsTable make_group_bits() {
  GroupBitsTable t{};
  for (int c = 0; c < kClasses; ++c) t.v[c] = uint8_t(kClassGrouped[c] ? kClassBits[c] : 3 * kClassBits[c]);
  return t;
}
constexpr GroupBitsTable kGroupBitsTable = make_group_bits();
constexpr const uint8_t* kGroupBits = kGroupBitsTable.v;

// Layer II step factors 2 / levels, by class.
struct Step2Table {
  float v[kClasses];
};
constexpr Step2Table make_step2() {
  Step2Table t{};
  for (int c = 0; c < kClasses; ++c) t.v[c] = float(2.0 / kClassLevels[c]);
  return t;
}
constexpr Step2Table kStep2 = make_step2();

// Ungrouping of the grouped classes (Table 3-B.4): code -> three centred values,
// the first from the lowest digit in base `levels`, as floats (exact) padded to four.
template <int Codes>
struct UngroupTable {
  float v[Codes][4];
};
template <int Codes>
constexpr UngroupTable<Codes> make_ungroup(int levels) {
  UngroupTable<Codes> t{};
  const int middle = (levels - 1) / 2;  // levels is odd (3, 5 or 9): exact
  for (int code = 0; code < Codes; ++code) {
    int v = code;
    for (int k = 0; k < 3; ++k) {
      t.v[code][k] = float(v % levels - middle);
      v /= levels;
    }
  }
  return t;
}
constexpr UngroupTable<32> kUngroup3 = make_ungroup<32>(3);
constexpr UngroupTable<128> kUngroup5 = make_ungroup<128>(5);
constexpr UngroupTable<1024> kUngroup9 = make_ungroup<1024>(9);

// ---- Layer II allocation tables -------------------------------------------

// A run of subbands sharing an allocation width and the levels each
// allocation value selects (0 = nothing transmitted).
struct AllocGroup {
  uint8_t subbands;
  uint8_t bits;
  uint16_t levels[16];
};
struct AllocTable {
  uint8_t sblimit;
  uint8_t groups;
  AllocGroup group[4];
};

constexpr uint16_t kLevelsA0[16] = {0, 3, 7, 15, 31, 63, 127, 255, 511, 1023, 2047, 4095, 8191, 16383, 32767, 65535};
constexpr uint16_t kLevelsA1[16] = {0, 3, 5, 7, 9, 15, 31, 63, 127, 255, 511, 1023, 2047, 4095, 8191, 65535};
constexpr uint16_t kLevelsA2[16] = {0, 3, 5, 7, 9, 15, 31, 65535};
constexpr uint16_t kLevelsA3[16] = {0, 3, 5, 65535};
constexpr uint16_t kLevelsC0[16] = {0, 3, 5, 9, 15, 31, 63, 127, 255, 511, 1023, 2047, 4095, 8191, 16383, 32767};
constexpr uint16_t kLevelsC1[16] = {0, 3, 5, 9, 15, 31, 63, 127};
constexpr uint16_t kLevelsL0[16] = {0, 3, 5, 7, 9, 15, 31, 63, 127, 255, 511, 1023, 2047, 4095, 8191, 16383};
constexpr uint16_t kLevelsL2[16] = {0, 3, 5, 9};

constexpr AllocGroup group(uint8_t subbands, uint8_t bits, const uint16_t (&levels)[16]) {
  AllocGroup g{subbands, bits, {}};
  for (int i = 0; i < 16; ++i) g.levels[i] = levels[i];
  return g;
}

constexpr AllocTable kAllocTables[5] = {
    // ISO/IEC 11172-3 Table 3-B.2a: 48 kHz at 56..192, 44.1/32 kHz at 56..80 kbit/s per channel.
    {27, 4, {group(3, 4, kLevelsA0), group(8, 4, kLevelsA1), group(12, 3, kLevelsA2), group(4, 2, kLevelsA3)}},
    // ISO/IEC 11172-3 Table 3-B.2b: 44.1/32 kHz at 96..192 kbit/s per channel.
    {30, 4, {group(3, 4, kLevelsA0), group(8, 4, kLevelsA1), group(12, 3, kLevelsA2), group(7, 2, kLevelsA3)}},
    // ISO/IEC 11172-3 Table 3-B.2c: 48/44.1 kHz at 32..48 kbit/s per channel.
    {8, 2, {group(2, 4, kLevelsC0), group(6, 3, kLevelsC1)}},
    // ISO/IEC 11172-3 Table 3-B.2d: 32 kHz at 32..48 kbit/s per channel.
    {12, 2, {group(2, 4, kLevelsC0), group(10, 3, kLevelsC1)}},
    // ISO/IEC 13818-3 Table B.1: every lower sampling frequency and bit rate.
    {30, 3, {group(4, 4, kLevelsL0), group(7, 3, kLevelsC1), group(19, 2, kLevelsL2)}},
};

constexpr int class_of_levels(uint32_t levels) {
  for (int c = 0; c < kClasses; ++c)
    if (kClassLevels[c] == levels) return c;
  return -1;
}

// Per table and subband: allocation width, and the class of each allocation
// value (-1 = none); zero from the table's subband count on.
struct SubbandAlloc {
  uint8_t bits;
  int8_t cls[16];
};
struct AllocBySubband {
  SubbandAlloc sb[5][32];
};
constexpr AllocBySubband make_alloc() {
  AllocBySubband a{};
  for (int t = 0; t < 5; ++t) {
    int sb = 0;
    for (int g = 0; g < kAllocTables[t].groups; ++g) {
      const AllocGroup& grp = kAllocTables[t].group[g];
      for (int i = 0; i < grp.subbands; ++i, ++sb) {
        a.sb[t][sb].bits = grp.bits;
        for (int v = 0; v < 16; ++v) a.sb[t][sb].cls[v] = int8_t(grp.levels[v] ? class_of_levels(grp.levels[v]) : -1);
      }
    }
  }
  return a;
}
constexpr AllocBySubband kAlloc = make_alloc();

// Subbands from the frequency limit on are not reconstructed: the limit is
// (24000 x 64 + fs / 2) / fs subbands, at most 31.
int frequency_limit(const FrameHeader& h) {
  const uint32_t fs = sample_rate_hz(h);
  const uint32_t limit = fs ? (24000u * 64u + fs / 2) / fs : 31u;
  return limit > 31 ? 31 : int(limit);
}

int joint_bound(const FrameHeader& h, int subbands) {
  if (h.mode != kModeJoint) return subbands;
  const int bound = 4 * (h.mode_ext + 1);
  return bound < subbands ? bound : subbands;
}

// Starts the reader behind the header and the CRC word (which is never checked).
// MSB-first reader with a 64-bit cache for the side information's short codes
// (at most 18 bits at once); as BitReader, bytes past the limit read as zero.
// The samples' codes are read by position from where it stops (peek).
struct FrameBits {
  const uint8_t* data = nullptr;
  size_t next = 0;    // next byte index to load
  size_t limit = 0;   // bytes readable
  uint64_t cache = 0; // unread bits, left-aligned; bits below `bits` are the stream's next bits too
  int bits = 0;

  // Tops the cache up to at least 56 bits.
  void fill() {
    if (next + 8 <= limit) {
      uint64_t w;
      std::memcpy(&w, data + next, 8);
      cache |= __builtin_bswap64(w) >> bits;
      const int bytes = (63 - bits) >> 3;
      next += size_t(bytes);
      bits += bytes * 8;
      return;
    }
    while (bits <= 56) {
      const uint64_t b = next < limit ? data[next] : 0;
      ++next;
      cache |= b << (56 - bits);
      bits += 8;
    }
  }
  // The next n bits, n = 1..32.
  uint32_t get(unsigned n) {
    if (bits < int(n)) fill();
    const uint32_t v = static_cast<uint32_t>(cache >> (64 - n));
    cache <<= n;
    bits -= int(n);
    return v;
  }
};

void start_reader(FrameBits* br, const FrameHeader& h, const uint8_t* frame, size_t avail) {
  const size_t skip = 4 + (h.crc ? 2 : 0);
  *br = FrameBits();
  br->data = frame + (avail <= skip ? 0 : skip);
  br->limit = avail <= skip ? 0 : avail - skip;
}

// ---- Layer I and II samples ----------------------------------------------------

// One column of a frame's samples: a subband and channel with codes, decoded
// for all twelve granules (Layer II) or slots (Layer I).
struct Column {
  int cls;                // Layer II: class (Table 3-B.4); Layer I: code bits
  uint32_t offset;        // bit offset of its codes within a granule or slot
  int out;                // first sample: ch * kPlane + sb
  const float* factor[2]; // scalefactor x step (Layer II: of the three parts) for
                          // this channel and the right one (nullptr: none of the right's)
};

// The frame's bytes needed at most, from the end of the header and CRC.  Layer II:
// side information of at most 32 x 2 allocations of 4 bits, 64 selections of 2
// and 64 x 3 scalefactors of 6 (1536 bits), 12 granules of 64 code groups of at
// most 48 bits, and the 8 bytes a read loads.  Layer I needs less: 640 bits of
// side information, 12 slots of 64 codes of at most 16 bits.
constexpr size_t kMaxCodeBytes = (32 * 2 * 4 + 64 * 2 + 64 * 18 + 12 * 64 * 48) / 8 + 8;

// The bits from bit `bit` on, MSB first: the top 64 - (bit & 7) bits are the
// stream's (at least 57), the rest zero.
inline uint64_t peek(const uint8_t* d, size_t bit) {
  uint64_t w;
  std::memcpy(&w, d + (bit >> 3), 8);
  return __builtin_bswap64(w) << (bit & 7);
}

// Samples per channel: 36 time slots of 32 subbands (Layer I fills 12), one
// plane after the other.
constexpr int kPlane = 36 * 32;

// The three samples of a granule: each value times the part's factor, in three
// successive time slots; with Dual also to the right channel's plane with the
// second factor.
template <bool Dual>
inline void store3(float* o, float v0, float v1, float v2, float f0, float f1) {
  o[0] = v0 * f0;
  o[32] = v1 * f0;
  o[64] = v2 * f0;
  if (Dual) {
    o[kPlane] = v0 * f1;
    o[kPlane + 32] = v1 * f1;
    o[kPlane + 64] = v2 * f1;
  }
}

// A grouped class: one code of Bits bits per granule, ungrouped by table.
template <int Bits, bool Dual>
void dequant_grouped(const uint8_t* d, size_t at, size_t granule_bits, const float (*table)[4],
                     const Column& k, float* o) {
  for (int part = 0; part < 3; ++part) {
    const float f0 = k.factor[0][part];
    const float f1 = Dual ? k.factor[1][part] : 0.0f;
    for (int g = 0; g < 4; ++g, at += granule_bits, o += 3 * 32) {
      const float* t = table[peek(d, at) >> (64 - Bits)];
      store3<Dual>(o, t[0], t[1], t[2], f0, f1);
    }
  }
}

// An ungrouped class: three codes of Bits bits (3..16) per granule, each
// offset by the centre 2^(Bits-1) - 1 of its 2^Bits - 1 levels.  Bits is a
// constant so that the shifts are too.
template <int Bits, bool Dual>
void dequant_plain(const uint8_t* d, size_t at, size_t granule_bits, const Column& k, float* o) {
  constexpr int centre = (1 << (Bits - 1)) - 1;
  for (int part = 0; part < 3; ++part) {
    const float f0 = k.factor[0][part];
    const float f1 = Dual ? k.factor[1][part] : 0.0f;
    for (int g = 0; g < 4; ++g, at += granule_bits, o += 3 * 32) {
      const uint64_t w = peek(d, at);
      const int v0 = int(w >> (64 - Bits)) - centre;
      const int v1 = int((w << Bits) >> (64 - Bits)) - centre;
      const int v2 = int((w << 2 * Bits) >> (64 - Bits)) - centre;
      store3<Dual>(o, float(v0), float(v1), float(v2), f0, f1);
    }
  }
}

// Classes 0, 1 and 3 are grouped; class 2 has 3 bits a code, class c from 4 on c bits.
template <bool Dual>
void dequant_column(const uint8_t* d, size_t at, size_t granule_bits, const Column& k, float* o) {
  switch (k.cls) {
    case 0: dequant_grouped<5, Dual>(d, at, granule_bits, kUngroup3.v, k, o); return;
    case 1: dequant_grouped<7, Dual>(d, at, granule_bits, kUngroup5.v, k, o); return;
    case 2: dequant_plain<3, Dual>(d, at, granule_bits, k, o); return;
    case 3: dequant_grouped<10, Dual>(d, at, granule_bits, kUngroup9.v, k, o); return;
    case 4: dequant_plain<4, Dual>(d, at, granule_bits, k, o); return;
    case 5: dequant_plain<5, Dual>(d, at, granule_bits, k, o); return;
    case 6: dequant_plain<6, Dual>(d, at, granule_bits, k, o); return;
    case 7: dequant_plain<7, Dual>(d, at, granule_bits, k, o); return;
    case 8: dequant_plain<8, Dual>(d, at, granule_bits, k, o); return;
    case 9: dequant_plain<9, Dual>(d, at, granule_bits, k, o); return;
    case 10: dequant_plain<10, Dual>(d, at, granule_bits, k, o); return;
    case 11: dequant_plain<11, Dual>(d, at, granule_bits, k, o); return;
    case 12: dequant_plain<12, Dual>(d, at, granule_bits, k, o); return;
    case 13: dequant_plain<13, Dual>(d, at, granule_bits, k, o); return;
    case 14: dequant_plain<14, Dual>(d, at, granule_bits, k, o); return;
    case 15: dequant_plain<15, Dual>(d, at, granule_bits, k, o); return;
    default: dequant_plain<16, Dual>(d, at, granule_bits, k, o); return;
  }
}

// Layer I: one code of Bits bits (2..16) per slot, centred on 2^(Bits-1) - 1.
template <int Bits, bool Dual>
void dequant_layer1(const uint8_t* d, size_t at, size_t slot_bits, const Column& k, float* o) {
  constexpr int centre = (1 << (Bits - 1)) - 1;
  const float f0 = *k.factor[0];
  const float f1 = Dual ? *k.factor[1] : 0.0f;
  for (int slot = 0; slot < 12; ++slot, at += slot_bits, o += 32) {
    const float v = float(int(peek(d, at) >> (64 - Bits)) - centre);
    o[0] = v * f0;
    if (Dual) o[kPlane] = v * f1;
  }
}

// A Layer I column by its code width (k.cls), a constant in each instance.
template <bool Dual>
void dequant_layer1_column(const uint8_t* d, size_t at, size_t slot_bits, const Column& k, float* o) {
  switch (k.cls) {
    case 2: dequant_layer1<2, Dual>(d, at, slot_bits, k, o); return;
    case 3: dequant_layer1<3, Dual>(d, at, slot_bits, k, o); return;
    case 4: dequant_layer1<4, Dual>(d, at, slot_bits, k, o); return;
    case 5: dequant_layer1<5, Dual>(d, at, slot_bits, k, o); return;
    case 6: dequant_layer1<6, Dual>(d, at, slot_bits, k, o); return;
    case 7: dequant_layer1<7, Dual>(d, at, slot_bits, k, o); return;
    case 8: dequant_layer1<8, Dual>(d, at, slot_bits, k, o); return;
    case 9: dequant_layer1<9, Dual>(d, at, slot_bits, k, o); return;
    case 10: dequant_layer1<10, Dual>(d, at, slot_bits, k, o); return;
    case 11: dequant_layer1<11, Dual>(d, at, slot_bits, k, o); return;
    case 12: dequant_layer1<12, Dual>(d, at, slot_bits, k, o); return;
    case 13: dequant_layer1<13, Dual>(d, at, slot_bits, k, o); return;
    case 14: dequant_layer1<14, Dual>(d, at, slot_bits, k, o); return;
    case 15: dequant_layer1<15, Dual>(d, at, slot_bits, k, o); return;
    default: dequant_layer1<16, Dual>(d, at, slot_bits, k, o); return;
  }
}

// The bytes from the reader's position on that `bits` bits of codes and the
// last read's 8 bytes need: the frame's own, or when they end before that, a
// copy in `padded` (kMaxCodeBytes) with zeros past `avail`.
const uint8_t* code_bytes(const FrameBits& br, size_t bits, uint8_t* padded) {
  const size_t need = ((br.next * 8 - size_t(br.bits) + bits) >> 3) + 8;
  if (need <= br.limit) return br.data;
  std::memcpy(padded, br.data, br.limit);
  std::memset(padded + br.limit, 0, need - br.limit);
  return padded;
}

// Clears the columns of the first `slots` slots written before but not now.
void clear_stale(Layer12State* st, uint64_t written, int slots) {
  for (uint64_t stale = st->live & ~written; stale; stale &= stale - 1) {
    const int i = __builtin_ctzll(stale);
    float* o = &st->samples[0][0] + (i >> 5) * kPlane + (i & 31);
    for (int slot = 0; slot < slots; ++slot) o[slot * 32] = 0.0f;
  }
  st->live = written;
}

// The planes are the filter bank's input as they are, all slots at once
// (synth_layer12 would first split interleaved channels into them).
void synthesize_planes(Layer12State* st, Synth* synth, int slots, uint8_t* out) {
  const Kernels& kern = *synth->kernels;
  const float* base = &st->samples[0][0];
  for (int ch = 0; ch < st->channels; ++ch)
    kern.synthesize(synth->ring[ch], &synth->pos[ch], base + ch * kPlane, slots, kSynthTables.window,
                    kSynthTables.dct_factor, synth->pcm[ch]);
  kern.convert[synth->converter](synth->pcm[0], st->channels == 2 ? synth->pcm[1] : nullptr, 32 * slots, out);
}

// The frame's codes to the filter bank: `units` repeats (Layer I slots, Layer II
// granules) of `unit_bits` bits of codes, each column dequantised into the planes
// by Dequant1, or by Dequant2 when it also fills the second channel, the columns no
// longer written cleared, then `slots` slots synthesised.
template <void (*Dequant1)(const uint8_t*, size_t, size_t, const Column&, float*),
          void (*Dequant2)(const uint8_t*, size_t, size_t, const Column&, float*)>
void decode_columns(Layer12State* st, Synth* synth, const FrameBits& br, size_t unit_bits, const Column* col,
                    int columns, uint64_t written, int slots, uint8_t* out) {
  uint8_t padded[kMaxCodeBytes];
  const size_t start = br.next * 8 - size_t(br.bits);
  const uint8_t* bytes = code_bytes(br, 12 * unit_bits, padded);
  clear_stale(st, written, slots);
  float* base = &st->samples[0][0];
  for (int i = 0; i < columns; ++i) {
    const Column& k = col[i];
    if (k.factor[1]) Dequant2(bytes, start + k.offset, unit_bits, k, base + k.out);
    else Dequant1(bytes, start + k.offset, unit_bits, k, base + k.out);
  }
  synthesize_planes(st, synth, slots, out);
}

}  // namespace

int layer2_select_table(const FrameHeader& h) {
  if (h.version != 1) return 4;
  const uint32_t per_channel = bitrate_bps(h) / 1000 / (h.mode == kModeMono ? 1 : 2);
  switch (per_channel) {
    case 32: case 48:
      return h.samplerate_index == 2 ? 3 : 2;
    case 56: case 64: case 80:
      return 0;
    case 96: case 112: case 128: case 160: case 192:
      return h.samplerate_index == 1 ? 0 : 1;
    default:
      return -1;  // not an allowed combination of mode and bit rate
  }
}

int layer2_sblimit(int table) { return table >= 0 && table < 5 ? kAllocTables[table].sblimit : 0; }

int layer1_init(Layer12State* st, const FrameHeader& first) {
  st->channels = channel_count(first);
  st->freq_limit = frequency_limit(first);
  st->sblimit = 32;
  st->table = -1;
  std::memset(st->samples, 0, sizeof st->samples);
  st->live = 0;
  return kOk;
}

int layer2_init(Layer12State* st, const FrameHeader& first) {
  const int table = layer2_select_table(first);
  if (table < 0) return kBadHeader;
  st->channels = channel_count(first);
  st->table = table;
  st->sblimit = kAllocTables[table].sblimit;
  // The frequency limit; each frame caps it at its own table's subband count.
  st->freq_limit = frequency_limit(first);
  std::memset(st->samples, 0, sizeof st->samples);
  st->live = 0;
  return kOk;
}

void layer1_decode_frame(Layer12State* st, Synth* synth, const FrameHeader& h, const uint8_t* frame,
                         size_t avail, uint8_t* out) {
  FrameBits br;
  start_reader(&br, h, frame, avail);
  const int nch = channel_count(h);
  const int bound = nch == 2 ? joint_bound(h, 32) : 32;
  const int limit = st->freq_limit;

  // Allocation: one per channel below the bound, one shared from it on.
  uint8_t alloc[32][2] = {};
  for (int sb = 0; sb < bound; ++sb)
    for (int ch = 0; ch < nch; ++ch) alloc[sb][ch] = uint8_t(br.get(4));
  for (int sb = bound; sb < 32; ++sb) alloc[sb][0] = alloc[sb][1] = uint8_t(br.get(4));

  // Scalefactors, with the step factor of the allocation folded in;
  // allocation 15 is forbidden and plays as silence.
  float factor[32][2] = {};
  for (int sb = 0; sb < 32; ++sb)
    for (int ch = 0; ch < nch; ++ch)
      if (alloc[sb][ch]) {
        const uint32_t index = br.get(6);
        factor[sb][ch] = alloc[sb][ch] == 15 ? 0.0f : kLayer12Scale[index] * kStep1.v[alloc[sb][ch] - 1];
      }

  // Codes per slot as in Layer II: one column per subband and channel,
  // decoded for all 12 slots from its bit offset within a slot.
  Column col[64];
  int columns = 0;
  uint64_t written = 0;  // bit ch * 32 + sb: the column holds this frame's values
  size_t slot_bits = 0;
  const bool widen = nch == 1 && st->channels == 2;
  for (int sb = 0; sb < 32; ++sb) {
    const int shared = sb < bound ? 0 : 1;
    for (int ch = 0; ch < (shared ? 1 : nch); ++ch) {
      const int a = alloc[sb][ch];
      if (!a) continue;
      if (sb < limit) {
        Column& k = col[columns++];
        k.cls = a + 1;  // code bits
        k.offset = uint32_t(slot_bits);
        k.out = ch * kPlane + sb;
        k.factor[0] = &factor[sb][ch];
        k.factor[1] = shared ? &factor[sb][1] : widen ? &factor[sb][0] : nullptr;
        written |= uint64_t(1) << (ch * 32 + sb);
        if (k.factor[1]) written |= uint64_t(1) << (32 + sb);
      }
      slot_bits += size_t(a) + 1;
    }
  }

  decode_columns<dequant_layer1_column<false>, dequant_layer1_column<true>>(st, synth, br, slot_bits, col, columns,
                                                                          written, 12, out);
}

void layer2_decode_frame(Layer12State* st, Synth* synth, const FrameHeader& h, const uint8_t* frame,
                         size_t avail, uint8_t* out) {
  FrameBits br;
  start_reader(&br, h, frame, avail);
  const int nch = channel_count(h);
  // Each frame picks its table from its own header; a later frame whose
  // combination has no table keeps the first frame's.
  int table = layer2_select_table(h);
  if (table < 0) table = st->table >= 0 ? st->table : 0;
  const SubbandAlloc* sa = kAlloc.sb[table];
  const int sblimit = kAllocTables[table].sblimit;
  st->sblimit = sblimit;
  const int bound = nch == 2 ? joint_bound(h, sblimit) : sblimit;
  const int limit = st->freq_limit < sblimit ? st->freq_limit : sblimit;

  // Allocation: the class per subband and channel (-1 none).
  int8_t cls[32][2];
  std::memset(cls, -1, sizeof cls);
  for (int sb = 0; sb < sblimit; ++sb) {
    if (sb < bound) {
      for (int ch = 0; ch < nch; ++ch) cls[sb][ch] = sa[sb].cls[br.get(sa[sb].bits)];
    } else {
      cls[sb][0] = cls[sb][1] = sa[sb].cls[br.get(sa[sb].bits)];
    }
  }

  // Scalefactor selection information, then the scalefactors of the three
  // parts (granules 0-3, 4-7, 8-11), each with the class's step factor.
  uint8_t scfsi[32][2];  // read only for the columns with a class
  for (int sb = 0; sb < sblimit; ++sb)
    for (int ch = 0; ch < nch; ++ch)
      if (cls[sb][ch] >= 0) scfsi[sb][ch] = uint8_t(br.get(2));
  float factor[32][2][3];  // read only for the columns with a class
  for (int sb = 0; sb < sblimit; ++sb)
    for (int ch = 0; ch < nch; ++ch) {
      if (cls[sb][ch] < 0) continue;
      // Selection 0: three scalefactors; 1: the first for parts 0 and 1;
      // 2: one for all; 3: the second for parts 1 and 2.  Read in one go.
      uint32_t i0, i1, i2;
      switch (scfsi[sb][ch]) {
        case 0: { const uint32_t v = br.get(18); i0 = v >> 12; i1 = (v >> 6) & 63; i2 = v & 63; break; }
        case 1: { const uint32_t v = br.get(12); i0 = i1 = v >> 6; i2 = v & 63; break; }
        case 2: i0 = i1 = i2 = br.get(6); break;
        default: { const uint32_t v = br.get(12); i0 = v >> 6; i1 = i2 = v & 63; break; }
      }
      const float step = kStep2.v[cls[sb][ch]];
      factor[sb][ch][0] = kLayer12Scale[i0] * step;
      factor[sb][ch][1] = kLayer12Scale[i1] * step;
      factor[sb][ch][2] = kLayer12Scale[i2] * step;
    }

  // Every granule has the same layout: one code group per transmitted subband
  // and channel, in subband order, the subbands above the frequency limit
  // included.  Each column (subband, channel) read is decoded for all twelve
  // granules at once from its bit offset, so the class is chosen once per
  // column rather than once per code.
  Column col[64];
  int columns = 0;
  uint64_t written = 0;  // bit ch * 32 + sb: the column holds this frame's values
  size_t granule_bits = 0;
  // A joint stereo subband from the bound on, and a single channel frame in a
  // stereo stream, give the right channel the same code.
  auto add = [&](int sb, int ch, const float* right) {
    const int c = cls[sb][ch];
    if (c < 0) return;
    if (sb < limit) {
      Column& k = col[columns++];
      k.cls = c;
      k.offset = uint32_t(granule_bits);
      k.out = ch * kPlane + sb;
      k.factor[0] = factor[sb][ch];
      k.factor[1] = right;
      written |= uint64_t(1) << (ch * 32 + sb);
      if (right) written |= uint64_t(1) << (32 + sb);
    }
    granule_bits += kGroupBits[c];
  };
  if (nch == 2) {
    for (int sb = 0; sb < bound; ++sb) {
      add(sb, 0, nullptr);
      add(sb, 1, nullptr);
    }
    for (int sb = bound; sb < sblimit; ++sb) add(sb, 0, factor[sb][1]);
  } else {
    for (int sb = 0; sb < sblimit; ++sb) add(sb, 0, st->channels == 2 ? factor[sb][0] : nullptr);
  }

  decode_columns<dequant_column<false>, dequant_column<true>>(st, synth, br, granule_bits, col, columns, written,
                                                            36, out);
}

}  // namespace vx::mpeg
