// The Layer III Huffman code tables of ISO/IEC 11172-3 Table B.7 as code
// words and code lengths, indexed x * size + y, plus the two count1
// (quadruple) tables.  The decoder builds its lookup tables from these.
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

}  // namespace vx::mpeg
