// Huffman decoding of the big-values and count1 regions with lookup tables
// that resolve up to kRootBits bits at once (one further level for longer codes).
#include <cmath>
#include <cstring>
#include <type_traits>
#include <vector>

#include "plugins/mpeg/huffman_tables.h"
#include "plugins/mpeg/layer3_internal.h"

namespace vx::mpeg {
namespace {

constexpr int kRootBits = 8;

// Entry: leaf = bits used at this level (bits 0..7), symbol (bits 8..15: for a pair
// table x << 4 | y, so that no division splits it; for count1 the quadruple), and
// for pairs the sign bits that follow the code: bit 16 when x != 0, bit 17 when y != 0;
// link (bit 31) = sub-table bits (0..7) and pool offset (8..30).
constexpr uint32_t kLink = 0x80000000u;

struct Lookup {
  int root_bits = 0;
  uint32_t root = 0;  // pool offset of the root table
};

struct HuffmanLookups {
  std::vector<uint32_t> pool;
  Lookup pairs[32];
  Lookup count1a;

  // Builds a two-level table for the n codes of a table of `size` x `size` pairs
  // (code i is the pair i / size, i % size); count1 passes size 16 and no sign flags.
  Lookup build(const uint16_t* codes, const uint8_t* lengths, int n, int size, bool pair_signs) {
    int maxlen = 0;
    for (int i = 0; i < n; ++i) maxlen = lengths[i] > maxlen ? lengths[i] : maxlen;
    Lookup t;
    t.root_bits = maxlen < kRootBits ? maxlen : kRootBits;
    t.root = static_cast<uint32_t>(pool.size());
    pool.resize(pool.size() + (size_t(1) << t.root_bits), 0);
    // Sub-table sizes: the longest remainder under each root prefix.
    std::vector<int> sub_bits(size_t(1) << t.root_bits, 0);
    for (int i = 0; i < n; ++i) {
      int len = lengths[i];
      if (len > t.root_bits) {
        uint32_t prefix = codes[i] >> (len - t.root_bits);
        int rest = len - t.root_bits;
        if (rest > sub_bits[prefix]) sub_bits[prefix] = rest;
      }
    }
    for (uint32_t p = 0; p < sub_bits.size(); ++p)
      if (sub_bits[p]) {
        uint32_t off = static_cast<uint32_t>(pool.size());
        pool.resize(pool.size() + (size_t(1) << sub_bits[p]), 0);
        pool[t.root + p] = kLink | (off << 8) | uint32_t(sub_bits[p]);
      }
    for (int i = 0; i < n; ++i) {
      int len = lengths[i];
      uint32_t code = codes[i];
      const uint32_t x = uint32_t(i / size), y = uint32_t(i % size);
      uint32_t sym = x << 4 | y;
      if (pair_signs) sym |= uint32_t(x != 0) << 8 | uint32_t(y != 0) << 9;
      if (len <= t.root_bits) {
        int fill = t.root_bits - len;
        for (uint32_t f = 0; f < (1u << fill); ++f) pool[t.root + ((code << fill) | f)] = uint32_t(len) | (sym << 8);
      } else {
        int rest = len - t.root_bits;
        uint32_t link = pool[t.root + (code >> rest)];
        int sb = link & 0xFF;
        uint32_t off = (link & ~kLink) >> 8;
        int fill = sb - rest;
        uint32_t low = code & ((1u << rest) - 1);
        for (uint32_t f = 0; f < (1u << fill); ++f) pool[off + ((low << fill) | f)] = uint32_t(rest) | (sym << 8);
      }
    }
    return t;
  }

  HuffmanLookups() {
    Lookup built[32];
    for (int t = 0; t < 32; ++t) {
      const HuffmanSource& s = kHuffmanPairs[t];
      if (!s.size) continue;
      if (t > 16 && t < 24) {
        built[t] = built[16];
      } else if (t > 24) {
        built[t] = built[24];
      } else {
        built[t] = build(s.codes, s.lengths, s.size * s.size, s.size, true);
      }
    }
    for (int t = 0; t < 32; ++t) pairs[t] = built[t];
    uint16_t a[16];
    for (int i = 0; i < 16; ++i) a[i] = kCount1ACodes[i];
    count1a = build(a, kCount1ALengths, 16, 16, false);
  }
};

const HuffmanLookups& lookups() {
  static const HuffmanLookups h;
  return h;
}

// MSB-first reader with a 64-bit cache over the main data buffer, refilled
// without a branch: one unaligned 8-byte load tops the cache up to 56..63 bits,
// enough for any one pair with its escape and sign bits (at most 47) or two
// pairs of a table without escapes (at most 2 x 21).  The caller guarantees
// readable bytes well past `end` (the buffer's zeroed slack), so refills never
// test the buffer's end.
struct Reader {
  const uint8_t* data;
  const uint8_t* next;  // the byte that follows the cache's valid bits
  uint64_t cache;       // left-aligned: `bits` valid bits, then the stream bits behind them or zeros
  int bits;             // valid bits in cache

  Reader(const uint8_t* d, size_t pos) : data(d), next(d + (pos >> 3)), cache(0), bits(0) {
    refill();
    skip(static_cast<int>(pos & 7));
  }
  void refill() {
    uint64_t word;
    std::memcpy(&word, next, 8);
    cache |= __builtin_bswap64(word) >> bits;  // little-endian host: the stream is big-endian
    next += (63 - bits) >> 3;                  // the whole bytes that fitted
    bits |= 56;
  }
  uint32_t peek(int n) const { return static_cast<uint32_t>(cache >> (64 - n)); }  // 1 <= n <= 32
  void skip(int n) {
    cache <<= n;
    bits -= n;
  }
  // The next bit when `take`, else 0 and nothing consumed.
  uint32_t sign_if(bool take) {
    const uint32_t n = take ? 1u : 0u;
    const uint32_t bit = static_cast<uint32_t>(cache >> 63) & n;
    cache <<= n;
    bits -= static_cast<int>(n);
    return bit;
  }
  size_t pos() const { return static_cast<size_t>(next - data) * 8 - static_cast<size_t>(bits); }
};

// The top n bits of c, 0 <= n <= 63 (0 for n = 0).
inline uint32_t top(uint64_t c, int n) { return static_cast<uint32_t>((c >> 1) >> (63 - n)); }

inline float with_sign(float magnitude, uint32_t negative) {
  uint32_t u;
  std::memcpy(&u, &magnitude, 4);
  u |= negative << 31;
  std::memcpy(&magnitude, &u, 4);
  return magnitude;
}

// The entry of the next code (the root entry, or the sub-table's for a longer
// code) and the code's length in bits; nothing consumed.
inline uint32_t lookup(const Reader& r, const uint32_t* pool, const Lookup& t, int* length) {
  uint32_t e = pool[t.root + r.peek(t.root_bits)];
  if (__builtin_expect((e & kLink) != 0, 0)) {
    const int sb = e & 0xFF;
    e = pool[((e & ~kLink) >> 8) + top(r.cache << t.root_bits, sb)];
    *length = t.root_bits + static_cast<int>(e & 0xFF);
    return e;
  }
  *length = static_cast<int>(e & 0xFF);
  return e;
}

inline uint32_t decode(Reader& r, const uint32_t* pool, const Lookup& t) {
  int len;
  const uint32_t e = lookup(r, pool, t, &len);
  r.skip(len);
  return e >> 8;
}

// Count1 table A (the quadruple table A of ISO/IEC 11172-3 Table B.7) with its sign
// bits in one lookup, a table derived from it.  A quadruple's code takes at most
// 6 bits and its signs at most 4: for each value of the next 10 bits, the entry holds
// the bits the quadruple takes (bits 0..3), its present values q (bits 4..7: v, w, x,
// y as bits 3..0) and their signs at the same positions (bits 8..11); bits 4..11 pick
// the quadruple's four values.  Derived at first use from the table A lookup; unusable
// (the two-step path runs) if that lookup ever needs more than 6 bits.
struct Count1Quads {
  static constexpr int kBits = 10;
  bool usable = false;
  uint16_t entry[1 << kBits];
  // By signs << 4 | q: the four values, each +-1 where present (1^(4/3) of the
  // dequantisation table) and +0 where absent.
  float values[256][4];

  Count1Quads(const HuffmanLookups& h, float one) {
    for (uint32_t x = 0; x < 256; ++x)
      for (int k = 0; k < 4; ++k)
        values[x][k] = with_sign(((x >> (3 - k)) & 1) ? one : 0.0f, (x >> (7 - k)) & 1);
    const Lookup& t = h.count1a;
    if (t.root_bits < 1 || t.root_bits > kBits - 4) return;
    for (uint32_t v = 0; v < (1u << kBits); ++v) {
      const uint32_t e = h.pool[t.root + (v >> (kBits - t.root_bits))];
      if (e & kLink) return;
      const int len = static_cast<int>(e & 0xFF);
      const uint32_t q = (e >> 8) & 15;
      int at = kBits - len;  // the bits of v after the code, the first sign highest
      uint32_t signs = 0;
      int n = 0;
      for (int k = 3; k >= 0; --k)
        if ((q >> k) & 1) {
          --at;
          signs |= ((v >> at) & 1) << k;
          ++n;
        }
      entry[v] = static_cast<uint16_t>((len + n) | q << 4 | signs << 8);
    }
    usable = true;
  }
};

const Count1Quads& count1_quads() {
  static const Count1Quads c(lookups(), layer3_tables().pow43[32 + 1]);
  return c;
}

}  // namespace

float pow43_large(int v) {
  double m = double(v);
  return static_cast<float>(m * std::cbrt(m));
}

int layer3_huffman(const Layer3State& st, const GranuleInfo& g, const uint8_t* data, size_t pos, size_t end,
                   float* xr) {
  const HuffmanLookups& h = lookups();
  const Layer3Tables& tables = layer3_tables();
  const float* p43 = tables.pow43 + 32;
  const float* mag = tables.pow43_mag;
  auto magnitude = [mag](int v) { return v < Layer3Tables::kPow43Magnitudes ? mag[v] : pow43_large(v); };
  // The cache may hold up to 32 bits beyond the granule's data before a
  // value counts as an overrun (a 32-bit accumulator's lookahead).
  const size_t overrun_at = end + 32;
  Reader r(data, pos);

  int big_end = g.big_values * 2;
  if (big_end > st.decode_limit) big_end = st.decode_limit;
  int r0 = g.region0_count + 1;
  int r1 = g.region0_count + g.region1_count + 2;
  int region_end[3] = {st.long_start[r0 > 22 ? 22 : r0], st.long_start[r1 > 22 ? 22 : r1], big_end};
  if (region_end[0] > big_end) region_end[0] = big_end;
  if (region_end[1] > big_end) region_end[1] = big_end;
  if (region_end[1] < region_end[0]) region_end[1] = region_end[0];

  const uint32_t* pool = h.pool.data();
  int i = 0;
  for (int reg = 0; reg < 3; ++reg) {
    const int stop = region_end[reg];
    const int tsel = g.table_select[reg];
    const HuffmanSource& src = kHuffmanPairs[tsel];
    if (!src.size) {
      for (; i < stop; ++i) xr[i] = 0.0f;
      continue;
    }
    const Lookup& t = h.pairs[tsel];
    const int linbits = kHuffmanLinbits[tsel];
    // A pair's code, then for x and y in turn: escape bits when the value is 15 (with
    // linbits), a sign bit when it is nonzero.  The entry says how many bits all that
    // takes, so the cache moves once per pair and the values come off a copy of it.
    if (linbits == 0) {
      auto pair = [&](int at) {
        int len;
        const uint32_t e = lookup(r, pool, t, &len);
        const uint32_t has_x = (e >> 16) & 1, has_y = (e >> 17) & 1;
        const uint64_t c = r.cache << len;
        const uint32_t sign_x = static_cast<uint32_t>(c >> 63) & has_x;
        const uint32_t sign_y = static_cast<uint32_t>((c << has_x) >> 63) & has_y;
        r.skip(len + static_cast<int>(has_x + has_y));
        xr[at] = with_sign(p43[(e >> 12) & 15], sign_x);
        xr[at + 1] = with_sign(p43[(e >> 8) & 15], sign_y);
      };
      // Two pairs (at most 2 x 21 bits) per refill; the position only grows, so one
      // overrun test per refill finds what a test per pair would.
      for (; i + 4 <= stop; i += 4) {
        pair(i);
        pair(i + 2);
        r.refill();
        if (r.pos() > overrun_at) return -1;
      }
      if (i < stop) {
        pair(i);
        i += 2;
        r.refill();
        if (r.pos() > overrun_at) return -1;
      }
    } else {
      for (; i < stop; i += 2) {
        int len;
        const uint32_t e = lookup(r, pool, t, &len);
        int x = static_cast<int>(e >> 12) & 15, y = static_cast<int>(e >> 8) & 15;
        const int has_x = (e >> 16) & 1, has_y = (e >> 17) & 1;
        const int esc_x = x == 15 ? linbits : 0, esc_y = y == 15 ? linbits : 0;
        uint64_t c = r.cache << len;
        r.skip(len + esc_x + has_x + esc_y + has_y);
        x += static_cast<int>(top(c, esc_x));
        c <<= esc_x;
        const uint32_t sign_x = static_cast<uint32_t>(c >> 63) & static_cast<uint32_t>(has_x);
        c <<= has_x;
        y += static_cast<int>(top(c, esc_y));
        c <<= esc_y;
        const uint32_t sign_y = static_cast<uint32_t>(c >> 63) & static_cast<uint32_t>(has_y);
        xr[i] = with_sign(magnitude(x), sign_x);
        xr[i + 1] = with_sign(magnitude(y), sign_y);
        r.refill();
        if (r.pos() > overrun_at) return -1;
      }
    }
  }
  i = big_end;

  // Count1 region: quadruples while the granule's bits last, four (at most
  // 4 x 10 bits) per refill.
  int nonzero = big_end;
  const float one = p43[1];
  const Count1Quads& quads = count1_quads();
  // kind: 0 table A by its code lookup and the signs one by one, 1 table A by the
  // combined lookup, 2 table B.
  auto count1 = [&](auto kind) {
    constexpr int k_kind = decltype(kind)::value;
    for (;;) {
      r.refill();
#pragma GCC unroll 4
      for (int n = 0; n < 4; ++n) {
        if (i >= st.decode_limit) return;
        const size_t now = r.pos();
        if (now >= end) return;
        uint32_t q;
        float v[4];
        if constexpr (k_kind == 1) {
          const uint32_t e = quads.entry[r.peek(Count1Quads::kBits)];
          r.skip(static_cast<int>(e & 15));
          q = (e >> 4) & 15;
          std::memcpy(v, quads.values[(e >> 4) & 255], sizeof v);
        } else {
          if constexpr (k_kind == 2) {
            // Table B: four bits, each 0 for a present value.
            if (end - now < 4) return;
            q = 15 - r.peek(4);
            r.skip(4);
          } else {
            q = decode(r, pool, h.count1a) & 15;
          }
          // Each present value takes its sign bit, in order; absent values are +0.
#pragma GCC unroll 4
          for (int k = 0; k < 4; ++k) {
            const bool present = (q >> (3 - k)) & 1;
            v[k] = with_sign(present ? one : 0.0f, r.sign_if(present));
          }
        }
        if (r.pos() > end) {
          // The quadruple used bits the granule does not have: drop it.
          xr[i] = xr[i + 1] = xr[i + 2] = xr[i + 3] = 0.0f;
          i += 4;
          return;
        }
        xr[i] = v[0];
        xr[i + 1] = v[1];
        xr[i + 2] = v[2];
        xr[i + 3] = v[3];
        if (q) nonzero = i + ((q & 3) ? 4 : 2);
        i += 4;
      }
    }
  };
  if (g.count1_table)
    count1(std::integral_constant<int, 2>{});
  else if (quads.usable)
    count1(std::integral_constant<int, 1>{});
  else
    count1(std::integral_constant<int, 0>{});
  for (int k = i; k < 576; ++k) xr[k] = 0.0f;
  return nonzero;
}

}  // namespace vx::mpeg
