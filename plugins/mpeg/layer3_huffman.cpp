// Huffman decoding of the big-values and count1 regions with the lookup tables
// of huffman_tables.h.
#include <bit>
#include <cstddef>
#include <cstring>
#include <type_traits>
#include <utility>

#include "plugins/mpeg/huffman_tables.h"
#include "plugins/mpeg/layer3_internal.h"

namespace vx::mpeg {
namespace {

// MSB-first reader with a 64-bit cache over the main data buffer, refilled
// without a branch: one unaligned 8-byte load tops the cache up to 56..63 bits,
// enough for any one pair with its escape and sign bits (at most 47), two pairs
// of a table without escapes (at most 2 x 21) or four of tables 1..12 (4 x 14).
// The caller guarantees readable bytes well past `end` (the buffer's zeroed
// slack), so refills never test the buffer's end.
struct Reader {
  const uint8_t* data;
  const uint8_t* next;  // the byte that follows the cache's valid bits
  uint64_t cache;       // left-aligned: `bits` valid bits, then the stream bits behind them or zeros
  int bits;             // valid bits in cache

  Reader(const uint8_t* d, size_t pos) : data(d), next(d + (pos >> 3)), cache(0), bits(0) {
    refill();
    skip(static_cast<int>(pos & 7));
    refill();  // 56 bits or more from the start too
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

// A pair table's lookup held in registers: the value stores (memcpy, which may
// alias anything) would otherwise make the compiler reload it for every pair.
struct Root {
  const uint16_t* table;  // the root table in kHuffmanPool
  int bits;               // bits it resolves
  explicit Root(const HuffmanLookup& t) : table(kHuffmanPool + t.root), bits(t.root_bits) {}
  // The leaf for root entry e: itself, or the sub-table's for a longer code;
  // nothing consumed.
  uint32_t leaf(const Reader& r, uint32_t e) const {
    if (__builtin_expect((e & kHuffmanLink) != 0, 0))
      return table[((e >> 4) & 0x7FF) + top(r.cache << bits, static_cast<int>(e & 15))];
    return e;
  }
};

// Stores the two values of a pair without escapes from its leaf: the row of
// kHuffmanPairValues by the pair and the last two bits of its code and signs
// (rotated to the bottom of the cache), then skips them.
inline void plain_pair(Reader& r, uint32_t e, float* out) {
  const int n = static_cast<int>(e & 63);
  const uint32_t s2 = static_cast<uint32_t>(std::rotl(r.cache, n)) & 3;
  std::memcpy(out, kHuffmanPairValues[((e >> 4) & 0x3FC) | s2], 8);
  r.skip(n);
}

// Stores the two values of a pair with x or y 15 (a table with linbits) from its
// leaf and skips its bits: code, then for x and y in turn the escape bits when the
// value is 15 and a sign bit when it is nonzero, at most 19 + 2 x (13 + 1) = 47
// bits.  Each field's offset is a sum of the ones before it, so the fields come
// out of the cache independently rather than by a chain of shifts.
template <typename Magnitude>
[[gnu::always_inline]] inline void escape_pair(Reader& r, uint32_t e, int linbits, float* out, Magnitude magnitude) {
  int x = static_cast<int>(e >> 10) & 15, y = static_cast<int>(e >> 6) & 15;
  const int has_x = x != 0, has_y = y != 0;
  const int len = static_cast<int>(e & 63) - has_x - has_y;
  // As masks: a branch here mispredicts on every other escape.
  const int esc_x = linbits & -static_cast<int>(x == 15), esc_y = linbits & -static_cast<int>(y == 15);
  const int at_sx = len + esc_x, at_y = at_sx + has_x, at_sy = at_y + esc_y;
  const uint64_t c = r.cache;
  x += static_cast<int>(top(c << len, esc_x));
  y += static_cast<int>(top(c << at_y, esc_y));
  const uint32_t sign_x = static_cast<uint32_t>((c << at_sx) >> 63) & static_cast<uint32_t>(has_x);
  const uint32_t sign_y = static_cast<uint32_t>((c << at_sy) >> 63) & static_cast<uint32_t>(has_y);
  r.skip(at_sy + has_y);
  out[0] = with_sign(magnitude(x), sign_x);
  out[1] = with_sign(magnitude(y), sign_y);
}

// Decodes the pairs of lines i .. stop of one region of table t and returns the
// line after them, or -1 when the reader passed overrun_at.  K pairs per refill
// where K pairs without escapes fit the 56 bits a refill leaves at least
// (K x pair_bits <= 56).  An escaped pair refills before it unless it comes
// first (56 bits hold its 47) and after it unless it comes last, so that the
// pairs after it in the group again have the 56.
//
// The position only grows, so one overrun test per group (and one after the
// last pair) returns -1 exactly when a test per pair would; the values stored
// before it do not matter, as the caller discards the granule.  Reads between
// two tests stay in bounds: after a test that passes, pos <= end + 32, and at
// most K <= 4 pairs of at most 47 bits follow until the next test, so every
// refill happens at pos <= end + 32 + 188, with next <= (pos + 63) / 8 and
// 8 bytes loaded from there: below byte end / 8 + 44.  The caller's slack
// (kMainDataSlack, 2112 bytes past the data held, granule data ending at most
// 4 x 4095 bits = 2047.5 bytes past where it is held) leaves 64 readable bytes
// past byte end / 8.
//
// The reader is copied in and back so that it stays in registers: the
// compiler would keep one reached through a reference in memory.
//
// With zero runs (kHuffmanRuns), a step first takes up to kHuffmanRunZeros
// pairs 0, 0 and the pair after them from one lookup while the region has room
// for all of them; such a step takes at most root bits + 2 signs, no more than
// a pair of those tables (pair_bits 19 and 21), so the steps per refill and
// the bound above hold for it too.
template <int K, bool kEscapes, bool kRuns, typename Magnitude>
int pair_run(Reader& reader, const Root root, const uint32_t* runs, int linbits, float* xr, int i, int stop,
             size_t overrun_at, Magnitude magnitude) {
  static_assert(K >= 1 && K <= 4, "the read bound above assumes at most 4 pairs per test");
  Reader r = reader;
  const Root t = root;
  // One pair at line `at` by its root entry, the k-th of a group of n after a
  // refill: an escaped pair refills before it unless it comes first and after
  // it unless it comes last (the group's refill follows).
  auto pair_of = [&](int at, uint32_t root_entry, auto k, auto n) __attribute__((always_inline)) {
    const uint32_t e = t.leaf(r, root_entry);
    if (kEscapes && __builtin_expect((e & kHuffmanEscape) != 0, 0)) {
      if constexpr (decltype(k)::value > 0) r.refill();
      escape_pair(r, e, linbits, xr + at, magnitude);
      if constexpr (decltype(k)::value + 1 < decltype(n)::value) r.refill();
    } else {
      plain_pair(r, e, xr + at);
    }
  };
  auto pair = [&](int at, auto k, auto n) __attribute__((always_inline)) {
    pair_of(at, t.table[r.cache >> (64 - t.bits)], k, n);
  };
  using One = std::integral_constant<int, 1>;
  using First = std::integral_constant<int, 0>;
  using Group = std::integral_constant<int, K>;
  // The K pairs (or steps) of a group, each knowing its place.
  auto group = [&](auto each) __attribute__((always_inline)) {
    [&]<int... k>(std::integer_sequence<int, k...>) {
      (each(std::integral_constant<int, k>{}), ...);
    }(std::make_integer_sequence<int, K>{});
  };
  if constexpr (kRuns) {
    constexpr int kMost = 2 * (kHuffmanRunZeros + 1);  // lines one step may take
    // One step at line `at`: zeros, then the last pair over the last of them;
    // returns the lines it took.
    auto step = [&](int at, auto k, auto n) __attribute__((always_inline)) {
      const uint32_t e = runs[r.cache >> (64 - t.bits)];
      if (__builtin_expect((e & (kHuffmanLink | kHuffmanEscape)) != 0, 0)) {
        pair_of(at, e & 0xFFFF, k, n);  // the root's entry: one pair
        return 2;
      }
      const int lines = static_cast<int>(e >> 15);  // 2 per pair
      std::memset(xr + at, 0, sizeof(float) * 2 * kHuffmanRunZeros);
      plain_pair(r, e & 0xFFFF, xr + at + lines - 2);
      return lines;
    };
    for (; i + kMost * K <= stop;) {
      group([&](auto k) { i += step(i, k, Group{}); });
      r.refill();
      if (r.pos() > overrun_at) return -1;
    }
    for (; i + kMost <= stop;) {
      i += step(i, First{}, One{});
      r.refill();
      if (r.pos() > overrun_at) return -1;
    }
  }
  for (; i + 2 * K <= stop; i += 2 * K) {
    group([&](auto k) { pair(i + 2 * decltype(k)::value, k, Group{}); });
    r.refill();
    if (r.pos() > overrun_at) return -1;
  }
  for (; i < stop; i += 2) {
    pair(i, First{}, One{});
    r.refill();
    if (r.pos() > overrun_at) return -1;
  }
  reader = r;
  return i;
}

// |v|^(4/3) for v of kPow43Magnitudes and above (15 plus more than 1008 in the
// linbits, so only tables with 10 or more), kept out of the decoding loops.
[[gnu::noinline, gnu::cold]] float large_magnitude(int v) { return pow43_large(v); }

}  // namespace


int layer3_huffman(const Layer3State& st, const GranuleInfo& g, const uint8_t* data, size_t pos, size_t end,
                   float* xr) {
  const Layer3Tables& tables = layer3_tables();
  const float* mag = tables.pow43_mag;
  auto magnitude = [mag](int v) {
    return __builtin_expect(v < Layer3Tables::kPow43Magnitudes, 1) ? mag[v] : large_magnitude(v);
  };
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

  // Zero runs pay where pairs take few bits on average (sparse spectra, at
  // most 5-6 bits a pair in the low-rate tonal material); in dense granules
  // (10 and more) a run step seldom takes more than one pair.
  const bool sparse = end - pos < static_cast<size_t>(7 * g.big_values);
  int i = 0;
  for (int reg = 0; reg < 3; ++reg) {
    const int stop = region_end[reg];
    const int tsel = g.table_select[reg];
    const HuffmanSource& src = kHuffmanPairs[tsel];
    if (!src.size) {
      for (; i < stop; ++i) xr[i] = 0.0f;
      continue;
    }
    const Root t(kHuffmanPairLookups[tsel]);
    const int linbits = kHuffmanLinbits[tsel];
    // The most pairs without escapes that one refill's 56 bits hold: 4 for tables
    // 1..12 and 24..31 (at most 13 or 14 bits a pair), 3 for table 15, 2 for 13
    // and 16..23, which also take runs of zeros.
    const HuffmanLookup& lookup = kHuffmanPairLookups[tsel];
    const int per_refill = 56 / lookup.pair_bits;
    const uint32_t* runs = lookup.runs >= 0 && sparse ? kHuffmanRuns + lookup.runs : nullptr;
    if (linbits == 0) {
      i = runs                ? pair_run<2, false, true>(r, t, runs, 0, xr, i, stop, overrun_at, magnitude)
          : per_refill >= 4   ? pair_run<4, false, false>(r, t, runs, 0, xr, i, stop, overrun_at, magnitude)
          : per_refill == 3   ? pair_run<3, false, false>(r, t, runs, 0, xr, i, stop, overrun_at, magnitude)
                              : pair_run<2, false, false>(r, t, runs, 0, xr, i, stop, overrun_at, magnitude);
    } else {
      i = runs                ? pair_run<2, true, true>(r, t, runs, linbits, xr, i, stop, overrun_at, magnitude)
          : per_refill >= 4   ? pair_run<4, true, false>(r, t, runs, linbits, xr, i, stop, overrun_at, magnitude)
                              : pair_run<2, true, false>(r, t, runs, linbits, xr, i, stop, overrun_at, magnitude);
    }
    if (i < 0) return -1;
  }
  i = big_end;

  // Count1 region: quadruples while the granule's bits last, four per refill (at
  // most 4 x 10 bits with table A, 4 x 8 with table B) by the combined lookups of
  // code and signs.
  int nonzero = big_end;
  // kind: 0 table A, 1 table B.
  auto count1 = [&](auto kind) {
    constexpr bool b = decltype(kind)::value == 1;
    const uint16_t* entries = b ? kCount1Quads.entry_b : kCount1Quads.entry;
    constexpr int peek_bits = b ? kCount1QuadBitsB : kCount1QuadBits;
    constexpr int max_bits = b ? 8 : 10, min_bits = b ? 4 : 1;
    const int last_fast = st.decode_limit - 13;  // four quadruples from i stay below the limit
    const int last_dual = st.decode_limit - 29;  // and eight
    for (;;) {
      r.refill();
      // Until the next refill the position is (next - data) 8 - bits with `next`
      // fixed, so it compares with `end` as bits does with room: pos >= end when
      // room >= bits.
      const ptrdiff_t room = (r.next - r.data) * 8 - static_cast<ptrdiff_t>(end);
      if constexpr (!b) {
        // Table A: four steps of one or two quadruples (at most 10 bits and 8 lines
        // each) that neither reach `end` nor the limit.  Both rows are stored; a
        // second one that is not there is zeros, which the next step overwrites.
        if (r.bits - room >= 4 * max_bits && i <= last_dual) {
#pragma GCC unroll 4
          for (int n = 0; n < 4; ++n) {
            const uint32_t d = kCount1Quads.dual[r.peek(peek_bits)];
            r.skip(static_cast<int>(d & 15));
            std::memcpy(xr + i, kCount1Quads.values[(d >> 4) & 255], 16);
            std::memcpy(xr + i + 4, kCount1Quads.values[(d >> 12) & 255], 16);
            const int extent = static_cast<int>((d >> 24) & 15);
            nonzero = extent ? i + extent : nonzero;
            i += static_cast<int>((d >> 20) & 15);
          }
          continue;
        }
      }
      if (r.bits - room >= 4 * max_bits && i <= last_fast) {
        // Four quadruples that neither reach `end` nor the limit.
#pragma GCC unroll 4
        for (int n = 0; n < 4; ++n) {
          const uint32_t e = entries[r.peek(peek_bits)];
          r.skip(static_cast<int>(e & 15));
          std::memcpy(xr + i, kCount1Quads.values[(e >> 4) & 255], 16);
          const int extent = static_cast<int>(e >> 12);
          nonzero = extent ? i + extent : nonzero;
          i += 4;
        }
        continue;
      }
#pragma GCC unroll 4
      for (int n = 0; n < 4; ++n) {
        if (i >= st.decode_limit) return;
        if (room >= r.bits) return;
        if (room + min_bits > r.bits) return;  // end - pos below any code (table B's 4 bits)
        const uint32_t e = entries[r.peek(peek_bits)];
        r.skip(static_cast<int>(e & 15));
        if (room > r.bits) {  // pos > end
          // The quadruple used bits the granule does not have: drop it.
          xr[i] = xr[i + 1] = xr[i + 2] = xr[i + 3] = 0.0f;
          i += 4;
          return;
        }
        std::memcpy(xr + i, kCount1Quads.values[(e >> 4) & 255], 16);
        const int extent = static_cast<int>(e >> 12);
        nonzero = extent ? i + extent : nonzero;
        i += 4;
      }
    }
  };
  if (g.count1_table)
    count1(std::integral_constant<int, 1>{});
  else
    count1(std::integral_constant<int, 0>{});
  for (int k = i; k < 576; ++k) xr[k] = 0.0f;
  return nonzero;
}

}  // namespace vx::mpeg
