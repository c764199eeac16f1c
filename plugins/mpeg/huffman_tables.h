// The Layer III Huffman code tables of ISO/IEC 11172-3 Table B.7 as code
// words and code lengths, indexed x * size + y, plus the two count1
// (quadruple) tables, and the lookup tables that the decoder reads, which the
// build makes from them (gen/huffman_lookups_gen.cpp).
#pragma once
#include <cstdint>

namespace vx::mpeg {

struct HuffmanSource {
  int size;               // values per axis (x and y run over 0 .. size - 1); 0 = table without codes
  const uint16_t* codes;  // code words, right-aligned
  const uint8_t* lengths; // code lengths in bits
};

// Pair tables 0..31 by table_select (16..23 share table 16's codes, 24..31
// table 24's) and their linbits.
extern const HuffmanSource kHuffmanPairs[32];
extern const uint8_t kHuffmanLinbits[32];
// Count1 table A (variable length) codes and lengths, indexed by v w x y as a 4-bit number.
extern const uint8_t kCount1ACodes[16];
extern const uint8_t kCount1ALengths[16];

// Lookup tables of the pair tables that resolve up to kHuffmanRootBits bits at
// once, with one further level for longer codes, all in kHuffmanPool, in 16-bit
// entries so that a granule's lookups touch few cache lines.  An entry is
// either a leaf: the bits the pair takes, its code with the sign bits that
// follow it, one per nonzero value (bits 0..5, so that a shift by the entry is
// one by them; at most 21), the pair x << 4 | y (bits 6..13, so that bits 4..13
// are 4 (x << 4 | y), a row of kHuffmanPairValues) and whether x or y is 15
// (kHuffmanEscape); or a link (kHuffmanLink set): sub-table bits (0..3) and the
// sub-table's offset from its root (4..14), indexed by the bits after the
// root's.  Entries that no code reaches are 0: a leaf of no bits and the pair 0, 0.
constexpr int kHuffmanRootBits = 9;
constexpr uint16_t kHuffmanLink = 0x8000;
constexpr uint16_t kHuffmanEscape = 0x4000;
struct HuffmanLookup {
  int root_bits;  // bits the root table resolves: the longest code, at most kHuffmanRootBits
  uint32_t root;  // pool offset of the root table
  int pair_bits;  // the most bits a pair takes, code and signs (escape bits not counted)
  int runs;       // offset of its zero-run root in kHuffmanRuns, or -1 for none
};
extern const uint16_t kHuffmanPool[];
// Zero-run roots, by the same root bits as a table's root: up to
// kHuffmanRunZeros pairs 0, 0 and the pair after them, where its code lies in
// the root's bits, in one entry.  Bits 16..19 count the pairs; bits 0..15 are
// an entry as in kHuffmanPool for the last pair, its bits (0..5) counting the
// zeros' codes too.  Where the bits start with no pair 0, 0, the entry is the
// root's, with a count of 1.  After zeros whose next code does not lie in the
// root's bits (or escapes, or is reached by a link), the entry holds the zeros
// alone, the last of them as its pair.
constexpr int kHuffmanRunZeros = 8;
extern const uint32_t kHuffmanRuns[];
// By table_select (tables without codes: {0, 0}; 16..23 and 24..31 share one lookup).
extern const HuffmanLookup kHuffmanPairLookups[32];
// A pair's two values with their signs, for x, y below 16: by 4 (x << 4 | y) plus
// the last two bits of its code and signs (so the signs of both values when both are
// nonzero, the first one x's; else the last bit is the one value's sign),
// +-|x|^(4/3) and +-|y|^(4/3) as in kLayer3Tables.pow43.
extern const float kHuffmanPairValues[1024][2];

// The count1 tables with their sign bits in one lookup.  A quadruple of table A
// takes at most 6 bits of code and 4 of signs: for each value of the next
// kCount1QuadBits bits, `entry` holds the bits the quadruple takes (bits 0..3),
// its present values q (bits 4..7: v, w, x, y as bits 3..0), their signs at the
// same positions (bits 8..11) and the lines up to its last nonzero value
// (bits 12..15: 4 when x or y is present, else 2 when v or w is, else 0).
// Table B's quadruples (4 bits of code, each 0 for a present value, and the
// signs) the same in `entry_b`, by the next kCount1QuadBitsB bits.  Bits 4..11
// of both index `values`, the quadruple's four values: +-1 where present
// (1^(4/3)) and +-0 where absent.
constexpr int kCount1QuadBits = 10;
constexpr int kCount1QuadBitsB = 8;
// `dual` holds, by the same bits, table A's quadruple and the next one when its
// code and signs lie in those bits too: the bits both take (bits 0..3), the
// rows of `values` (bits 4..11 and 12..19; the second 0 when there is one
// quadruple), the lines they cover (bits 20..23: 4 or 8) and the lines up to
// their last nonzero value (bits 24..27, 0 for none).
struct Count1Quads {
  uint16_t entry[1 << kCount1QuadBits];
  uint32_t dual[1 << kCount1QuadBits];
  uint16_t entry_b[1 << kCount1QuadBitsB];
  float values[256][4];
};
extern const Count1Quads kCount1Quads;

}  // namespace vx::mpeg
