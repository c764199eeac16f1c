// The Layer III Huffman lookup tables (kHuffmanPool and its roots, the pairs'
// signed values, the count1 quadruples) from the code words and lengths of
// huffman_tables.cpp.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "plugins/mpeg/gen/emit.h"
#include "plugins/mpeg/gen/tables_gen.h"
#include "plugins/mpeg/huffman_tables.h"

namespace vx::mpeg::gen {
namespace {

// Two-level tables in 32-bit entries: leaves as given, links kBuilderLink with
// the sub-table's pool offset (bits 8..30) and bits (0..7).
constexpr uint32_t kBuilderLink = 0x80000000u;

struct Builder {
  std::vector<uint32_t> pool;
  int max_root_bits;

  // Builds a two-level table for the n codes of a table of `size` x `size` pairs
  // (code i is the pair i / size, i % size), with leaves `leaf(i, length)`.
  template <typename Leaf>
  HuffmanLookup build(const uint16_t* codes, const uint8_t* lengths, int n, Leaf leaf) {
    int maxlen = 0;
    for (int i = 0; i < n; ++i) maxlen = lengths[i] > maxlen ? lengths[i] : maxlen;
    HuffmanLookup t{};
    t.root_bits = maxlen < max_root_bits ? maxlen : max_root_bits;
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
        pool[t.root + p] = kBuilderLink | (off << 8) | uint32_t(sub_bits[p]);
      }
    for (int i = 0; i < n; ++i) {
      int len = lengths[i];
      uint32_t code = codes[i];
      if (len <= t.root_bits) {
        int fill = t.root_bits - len;
        for (uint32_t f = 0; f < (1u << fill); ++f) pool[t.root + ((code << fill) | f)] = leaf(i, len);
      } else {
        int rest = len - t.root_bits;
        uint32_t link = pool[t.root + (code >> rest)];
        int sb = link & 0xFF;
        uint32_t off = (link & ~kBuilderLink) >> 8;
        int fill = sb - rest;
        uint32_t low = code & ((1u << rest) - 1);
        for (uint32_t f = 0; f < (1u << fill); ++f) pool[off + ((low << fill) | f)] = leaf(i, len);
      }
    }
    return t;
  }
};

// A pair table's leaf (huffman_tables.h): the bits of code and signs, the pair
// and whether a value escapes.
uint32_t pair_leaf(int size, int i, int len) {
  const uint32_t x = uint32_t(i / size), y = uint32_t(i % size);
  const uint32_t total = uint32_t(len) + uint32_t(x != 0) + uint32_t(y != 0);
  return total | (x << 4 | y) << 6 | (x == 15 || y == 15 ? kHuffmanEscape : 0u);
}

// The pair tables' pool in the 16-bit entries of huffman_tables.h: links
// relative to the root of the table they belong to.
std::vector<int64_t> pair_pool(const std::vector<uint32_t>& pool, const HuffmanLookup* lookups) {
  std::vector<int64_t> out(pool.begin(), pool.end());
  for (int t = 0; t < 32; ++t) {
    const HuffmanLookup& l = lookups[t];
    if (!l.root_bits) continue;
    for (uint32_t v = 0; v < (1u << l.root_bits); ++v) {
      const uint32_t e = pool[l.root + v];
      if (!(e & kBuilderLink)) continue;
      const uint32_t rel = ((e & ~kBuilderLink) >> 8) - l.root, bits = e & 0xFF;
      if (rel >= (1u << 11) || bits >= 16) {
        std::fprintf(stderr, "table %d: a sub-table at %u of %u bits does not fit a 16-bit link\n", t, rel, bits);
        std::exit(1);
      }
      out[l.root + v] = kHuffmanLink | rel << 4 | bits;
    }
  }
  return out;
}

// The signed values of every pair of values below 16 for every two last bits of
// its code and signs (huffman_tables.h): |v|^(4/3) by the formula of
// kLayer3Tables.pow43.
void make_pair_values(float (*v)[4][2]) {
  float mag[16];
  for (int x = 0; x < 16; ++x) mag[x] = static_cast<float>(std::pow(std::fabs(double(x)), 4.0 / 3.0));
  for (int x = 0; x < 16; ++x)
    for (int y = 0; y < 16; ++y)
      for (uint32_t s2 = 0; s2 < 4; ++s2) {
        // The sign bits end the pair's bits, in order, one per nonzero value.
        const bool neg_x = x && (y ? (s2 >> 1) : (s2 & 1));
        const bool neg_y = y && (s2 & 1);
        v[x << 4 | y][s2][0] = neg_x ? -mag[x] : mag[x];
        v[x << 4 | y][s2][1] = neg_y ? -mag[y] : mag[y];
      }
}

// An entry of Count1Quads (huffman_tables.h).
uint16_t quad_entry(int bits, uint32_t q, uint32_t signs) {
  const uint32_t extent = (q & 3) ? 4 : q ? 2 : 0;
  return static_cast<uint16_t>(uint32_t(bits) | q << 4 | signs << 8 | extent << 12);
}

// The combined quadruple lookup of huffman_tables.h from table A's lookup (whose
// codes are at most 6 bits, ISO/IEC 11172-3 Table B.7, so that code and signs
// fit the 10 bits).
// The sign bits of quadruple q's present values, read from window v whose
// bits after the code are its low `at` bits (the first sign highest); bit k of
// the result is value k's sign.  *n: how many sign bits that took.
uint32_t quad_signs(uint32_t v, int at, uint32_t q, int* n) {
  uint32_t signs = 0;
  for (int k = 3; k >= 0; --k)
    if ((q >> k) & 1) {
      --at;
      signs |= ((v >> at) & 1) << k;
      ++*n;
    }
  return signs;
}

void make_count1_quads(const std::vector<uint32_t>& pool, const HuffmanLookup& t, Count1Quads* c) {
  constexpr int kBits = kCount1QuadBits;
  for (uint32_t x = 0; x < 256; ++x)
    for (int k = 0; k < 4; ++k) {
      const float magnitude = ((x >> (3 - k)) & 1) ? 1.0f : 0.0f;
      c->values[x][k] = ((x >> (7 - k)) & 1) ? -magnitude : magnitude;
    }
  if (t.root_bits < 1 || t.root_bits > kBits - 4) {
    std::fprintf(stderr, "count1 table A takes %d bits: more than the quadruple lookup holds\n", t.root_bits);
    std::exit(1);
  }
  for (uint32_t v = 0; v < (1u << kBits); ++v) {
    const uint32_t e = pool[t.root + (v >> (kBits - t.root_bits))];
    const int len = static_cast<int>(e & 0xFF);
    const uint32_t q = (e >> 8) & 15;
    int n = 0;
    const uint32_t signs = quad_signs(v, kBits - len, q, &n);
    c->entry[v] = quad_entry(len + n, q, signs);
  }
  // Two quadruples of table A where the second one's bits follow in the window.
  for (uint32_t v = 0; v < (1u << kBits); ++v) {
    const uint32_t e1 = c->entry[v];
    const int n1 = static_cast<int>(e1 & 15);
    const uint32_t e2 = c->entry[(v << n1) & ((1u << kBits) - 1)];
    const int n2 = static_cast<int>(e2 & 15);
    const uint32_t ext1 = e1 >> 12, ext2 = e2 >> 12;
    if (n1 + n2 <= kBits)
      c->dual[v] = uint32_t(n1 + n2) | ((e1 >> 4) & 255) << 4 | ((e2 >> 4) & 255) << 12 | 8u << 20 |
                   (ext2 ? 4 + ext2 : ext1) << 24;
    else
      c->dual[v] = uint32_t(n1) | ((e1 >> 4) & 255) << 4 | 4u << 20 | ext1 << 24;
  }
  // Table B: the code is the four bits inverted.
  for (uint32_t v = 0; v < (1u << kCount1QuadBitsB); ++v) {
    const uint32_t q = 15 - (v >> (kCount1QuadBitsB - 4));
    int n = 0;
    const uint32_t signs = quad_signs(v, kCount1QuadBitsB - 4, q, &n);
    c->entry_b[v] = quad_entry(4 + n, q, signs);
  }
}

// The zero-run root of a pair table (huffman_tables.h) from its root in the
// 16-bit entries of `pool`, appended to `runs`; returns its offset.  The pair
// 0, 0 has code `code0` of `len0` bits.
int add_runs(std::vector<int64_t>& runs, const std::vector<int64_t>& pool, const HuffmanLookup& t, uint32_t code0,
             int len0) {
  const int at = int(runs.size());
  const int rb = t.root_bits;
  const uint32_t mask = (1u << rb) - 1;
  for (uint32_t v = 0; v <= mask; ++v) {
    int used = 0, zeros = 0;
    while (zeros < kHuffmanRunZeros && used + len0 <= rb && ((v >> (rb - used - len0)) & ((1u << len0) - 1)) == code0) {
      ++zeros;
      used += len0;
    }
    const uint32_t single = uint32_t(pool[t.root + v]);
    if (!zeros) {
      runs.push_back(int64_t(1u << 16 | single));
      continue;
    }
    // The pair after the zeros, when its code lies in the root's bits too (its
    // signs may follow beyond them).
    const uint32_t e = uint32_t(pool[t.root + ((v << used) & mask)]);
    const uint32_t x = (e >> 10) & 15, y = (e >> 6) & 15;
    const int len = int(e & 63) - int(x != 0) - int(y != 0);
    if (!(e & (kHuffmanLink | kHuffmanEscape)) && len >= 1 && len <= rb - used)
      runs.push_back(int64_t(uint32_t(zeros + 1) << 16 | (e & ~63u) | uint32_t(used + int(e & 63))));
    else
      runs.push_back(int64_t(uint32_t(zeros) << 16 | uint32_t(used)));  // the zeros alone, the last as the pair
  }
  return at;
}

void emit_lookup(FILE* f, const HuffmanLookup& t) {
  std::fprintf(f, "{%d, %u, %d, %d}", t.root_bits, unsigned(t.root), t.pair_bits, t.runs);
}

}  // namespace

void write_huffman_lookups(FILE* f) {
  Builder b{{}, kHuffmanRootBits};
  HuffmanLookup pairs[32] = {};
  for (int t = 0; t < 32; ++t) {
    const HuffmanSource& s = kHuffmanPairs[t];
    if (!s.size) continue;
    if (t > 16 && t < 24)
      pairs[t] = pairs[16];  // tables 17..23 share table 16's codes
    else if (t > 24)
      pairs[t] = pairs[24];  // and 25..31 table 24's
    else {
      pairs[t] = b.build(s.codes, s.lengths, s.size * s.size, [&](int i, int len) { return pair_leaf(s.size, i, len); });
      for (int i = 0; i < s.size * s.size; ++i) {
        const int bits = s.lengths[i] + (i / s.size != 0) + (i % s.size != 0);
        if (bits > pairs[t].pair_bits) pairs[t].pair_bits = bits;
      }
    }
  }
  std::vector<int64_t> pool = pair_pool(b.pool, pairs);
  // Zero-run roots for tables 13 and 16..23, whose big values hold long runs of
  // the pair 0, 0 in sparse (tonal) spectra.
  std::vector<int64_t> runs;
  for (int t = 0; t < 32; ++t) {
    pairs[t].runs = -1;
    if (t == 13 || t == 16) pairs[t].runs = add_runs(runs, pool, pairs[t], kHuffmanPairs[t].codes[0], kHuffmanPairs[t].lengths[0]);
    if (t > 16 && t < 24) pairs[t].runs = pairs[16].runs;
  }
  // Count1 table A in one level (its codes take at most 6 bits), leaves of
  // length and quadruple, for the combined lookup below.
  Builder c1{{}, 6};
  uint16_t a[16];
  for (int i = 0; i < 16; ++i) a[i] = kCount1ACodes[i];
  const HuffmanLookup count1a =
      c1.build(a, kCount1ALengths, 16, [](int i, int len) { return uint32_t(len) | uint32_t(i) << 8; });

  emit_prologue(f, "plugins/mpeg/huffman_tables.h");
  std::fputs("// Lookups of the pair tables of ISO/IEC 11172-3 Table B.7 by table_select (tables\n"
             "// without codes {0, 0}); entries in kHuffmanPool\n"
             "constinit const HuffmanLookup kHuffmanPairLookups[32] = {\n",
             f);
  for (int t = 0; t < 32; ++t) {
    std::fputs("    ", f);
    emit_lookup(f, pairs[t]);
    std::fputs(",\n", f);
  }
  std::fputs("};\n", f);
  std::fprintf(f, "\nconstinit const uint16_t kHuffmanPool[%zu] = ", pool.size());
  emit_ints(f, pool.data(), {int(pool.size())}, 0, true);
  std::fputs(";\n\n", f);
  std::fputs("// Zero-run roots of ISO/IEC 11172-3 Table B.7 tables 13 and 16\n", f);
  std::fprintf(f, "constinit const uint32_t kHuffmanRuns[%zu] = ", runs.size());
  emit_ints(f, runs.data(), {int(runs.size())}, 0, true);
  std::fputs(";\n\n", f);

  static float values[256][4][2];
  make_pair_values(values);
  std::fputs("// Signed |x|^(4/3), |y|^(4/3) of the pairs of ISO/IEC 11172-3 Table B.7 by 4 (x << 4 | y)\n"
             "// plus the last two bits of its code and signs\n"
             "alignas(64) constinit const float kHuffmanPairValues[1024][2] = ",
             f);
  emit_floats(f, &values[0][0][0], {1024, 2}, 0);
  std::fputs(";\n\n", f);

  static Count1Quads quads;
  make_count1_quads(c1.pool, count1a, &quads);
  std::fputs("// Count1 tables A and B of ISO/IEC 11172-3 Table B.7, code and sign bits in one lookup\n"
             "constinit const Count1Quads kCount1Quads = {\n    ",
             f);
  std::vector<int64_t> entry(std::begin(quads.entry), std::end(quads.entry));
  emit_ints(f, entry.data(), {int(entry.size())}, 4, true);
  std::fputs(",\n    ", f);
  std::vector<int64_t> dual(std::begin(quads.dual), std::end(quads.dual));
  emit_ints(f, dual.data(), {int(dual.size())}, 4, true);
  std::fputs(",\n    ", f);
  std::vector<int64_t> entry_b(std::begin(quads.entry_b), std::end(quads.entry_b));
  emit_ints(f, entry_b.data(), {int(entry_b.size())}, 4, true);
  std::fputs(",\n    ", f);
  emit_floats(f, &quads.values[0][0], {256, 4}, 4);
  std::fputs("};\n\n", f);
  emit_epilogue(f);
}

}  // namespace vx::mpeg::gen
