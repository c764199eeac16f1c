// The Layer III Huffman lookup tables (kHuffmanPool and its roots) from the code
// words and lengths of huffman_tables.cpp.
#include <vector>

#include "plugins/mpeg/gen/emit.h"
#include "plugins/mpeg/gen/tables_gen.h"
#include "plugins/mpeg/huffman_tables.h"

namespace vx::mpeg::gen {
namespace {

struct Builder {
  std::vector<uint32_t> pool;

  // Builds a two-level table for the n codes of a table of `size` x `size` pairs
  // (code i is the pair i / size, i % size); count1 passes size 16 and no sign flags.
  HuffmanLookup build(const uint16_t* codes, const uint8_t* lengths, int n, int size, bool pair_signs) {
    int maxlen = 0;
    for (int i = 0; i < n; ++i) maxlen = lengths[i] > maxlen ? lengths[i] : maxlen;
    HuffmanLookup t;
    t.root_bits = maxlen < kHuffmanRootBits ? maxlen : kHuffmanRootBits;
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
        pool[t.root + p] = kHuffmanLink | (off << 8) | uint32_t(sub_bits[p]);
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
        uint32_t off = (link & ~kHuffmanLink) >> 8;
        int fill = sb - rest;
        uint32_t low = code & ((1u << rest) - 1);
        for (uint32_t f = 0; f < (1u << fill); ++f) pool[off + ((low << fill) | f)] = uint32_t(rest) | (sym << 8);
      }
    }
    return t;
  }
};

void emit_lookup(FILE* f, const HuffmanLookup& t) { std::fprintf(f, "{%d, %u}", t.root_bits, unsigned(t.root)); }

}  // namespace

void write_huffman_lookups(FILE* f) {
  Builder b;
  HuffmanLookup pairs[32] = {};
  for (int t = 0; t < 32; ++t) {
    const HuffmanSource& s = kHuffmanPairs[t];
    if (!s.size) continue;
    if (t > 16 && t < 24)
      pairs[t] = pairs[16];  // tables 17..23 share table 16's codes
    else if (t > 24)
      pairs[t] = pairs[24];  // and 25..31 table 24's
    else
      pairs[t] = b.build(s.codes, s.lengths, s.size * s.size, s.size, true);
  }
  uint16_t a[16];
  for (int i = 0; i < 16; ++i) a[i] = kCount1ACodes[i];
  const HuffmanLookup count1a = b.build(a, kCount1ALengths, 16, 16, false);

  emit_prologue(f, "plugins/mpeg/huffman_tables.h");
  std::fputs("// Lookups of the pair tables of ISO/IEC 11172-3 Table B.7 by table_select (tables\n"
             "// without codes {0, 0}), then of its count1 table A; entries in kHuffmanPool\n"
             "constinit const HuffmanLookup kHuffmanPairLookups[32] = {\n",
             f);
  for (int t = 0; t < 32; ++t) {
    std::fputs("    ", f);
    emit_lookup(f, pairs[t]);
    std::fputs(",\n", f);
  }
  std::fputs("};\nconstinit const HuffmanLookup kCount1ALookup = ", f);
  emit_lookup(f, count1a);
  std::vector<int64_t> pool(b.pool.begin(), b.pool.end());
  std::fprintf(f, ";\n\nconstinit const uint32_t kHuffmanPool[%zu] = ", pool.size());
  emit_ints(f, pool.data(), {int(pool.size())}, 0, true);
  std::fputs(";\n\n", f);
  emit_epilogue(f);
}

}  // namespace vx::mpeg::gen
