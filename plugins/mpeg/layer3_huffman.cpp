// Huffman decoding of the big-values and count1 regions with the lookup tables
// of huffman_tables.h.
#include <cstring>

#include "plugins/mpeg/huffman_tables.h"
#include "plugins/mpeg/layer3_internal.h"

namespace vx::mpeg {
namespace {

// MSB-first reader with a 64-bit cache over the main data buffer.  The
// caller guarantees readable bytes well past `end` (the buffer's zeroed
// slack), so refills never test the buffer's end.
struct Reader {
  const uint8_t* next;  // next byte to load into the cache
  uint64_t cache;       // unread bits, left-aligned
  int bits;             // valid bits in cache
  size_t base_bits;     // bit position of `next` relative to data

  Reader(const uint8_t* data, size_t pos) {
    next = data + (pos >> 3);
    cache = 0;
    bits = 0;
    base_bits = pos & ~size_t(7);
    refill();
    skip(static_cast<int>(pos & 7));
  }
  // Tops the cache up to at least 32 bits with one 4-byte load.
  void refill() {
    if (bits < 32) {
      uint64_t word = (uint64_t(next[0]) << 24) | (uint64_t(next[1]) << 16) | (uint64_t(next[2]) << 8) | next[3];
      cache |= word << (32 - bits);
      next += 4;
      bits += 32;
      base_bits += 32;
    }
  }
  uint32_t peek(int n) const { return static_cast<uint32_t>(cache >> (64 - n)); }
  void skip(int n) {
    cache <<= n;
    bits -= n;
  }
  uint32_t get(int n) {  // n <= 32, cache refilled before
    if (n == 0) return 0;
    uint32_t v = peek(n);
    skip(n);
    return v;
  }
  size_t pos() const { return base_bits - bits; }
  // The next bit when `take`, else 0 and nothing consumed.
  uint32_t sign_if(bool take) {
    uint32_t n = take ? 1u : 0u;
    uint32_t bit = static_cast<uint32_t>(cache >> 63) & n;
    cache <<= n;
    bits -= static_cast<int>(n);
    return bit;
  }
};

inline float with_sign(float magnitude, uint32_t negative) {
  uint32_t u;
  std::memcpy(&u, &magnitude, 4);
  u |= negative << 31;
  std::memcpy(&magnitude, &u, 4);
  return magnitude;
}

// One code of the lookup t (see huffman_tables.h); returns the entry's symbol bits.
inline uint32_t decode(Reader& r, const HuffmanLookup& t) {
  uint32_t e = kHuffmanPool[t.root + r.peek(t.root_bits)];
  if (e & kHuffmanLink) {
    r.skip(t.root_bits);
    int sb = e & 0xFF;
    e = kHuffmanPool[((e & ~kHuffmanLink) >> 8) + r.peek(sb)];
  }
  r.skip(e & 0xFF);
  return e >> 8;
}

}  // namespace

int layer3_huffman(const Layer3State& st, const GranuleInfo& g, const uint8_t* data, size_t pos, size_t end,
                   float* xr) {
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

  int i = 0;
  for (int reg = 0; reg < 3; ++reg) {
    const int stop = region_end[reg];
    const int tsel = g.table_select[reg];
    const HuffmanSource& src = kHuffmanPairs[tsel];
    if (!src.size) {
      for (; i < stop; ++i) xr[i] = 0.0f;
      continue;
    }
    const HuffmanLookup& t = kHuffmanPairLookups[tsel];
    const int linbits = kHuffmanLinbits[tsel];
    if (linbits == 0) {
      for (; i < stop; i += 2) {
        const uint32_t sym = decode(r, t);
        // Sign bits follow nonzero values; the entry says which are present, so
        // both are taken in one step without branches (signs do not predict).
        const uint32_t has_x = (sym >> 8) & 1, has_y = (sym >> 9) & 1;
        const uint64_t c = r.cache;
        const uint32_t sign_x = static_cast<uint32_t>(c >> 63) & has_x;
        const uint32_t sign_y = static_cast<uint32_t>((c << has_x) >> 63) & has_y;
        r.skip(static_cast<int>(has_x + has_y));
        xr[i] = with_sign(p43[(sym >> 4) & 15], sign_x);
        xr[i + 1] = with_sign(p43[sym & 15], sign_y);
        r.refill();
        if (r.pos() > overrun_at) return -1;
      }
    } else {
      for (; i < stop; i += 2) {
        uint32_t sym = decode(r, t);
        int x = static_cast<int>(sym >> 4) & 15, y = static_cast<int>(sym) & 15;
        if (x == 15) {
          r.refill();
          x += static_cast<int>(r.get(linbits));
        }
        xr[i] = with_sign(magnitude(x), r.sign_if(x != 0));
        if (y == 15) {
          r.refill();
          y += static_cast<int>(r.get(linbits));
        }
        xr[i + 1] = with_sign(magnitude(y), r.sign_if(y != 0));
        r.refill();
        if (r.pos() > overrun_at) return -1;
      }
    }
  }
  i = big_end;

  // Count1 region: quadruples while the granule's bits last.
  int nonzero = big_end;
  const float one = p43[1];
  while (i < st.decode_limit) {
    size_t now = r.pos();
    if (now >= end) break;
    uint32_t q;
    if (g.count1_table) {
      if (end - now < 4) break;
      q = 15 - r.get(4);
    } else {
      q = decode(r, kCount1ALookup);
    }
    // Each present value takes its sign bit, in order; absent values are +0.
    float v[4];
#pragma GCC unroll 4
    for (int k = 0; k < 4; ++k) {
      const bool present = (q >> (3 - k)) & 1;
      v[k] = with_sign(present ? one : 0.0f, r.sign_if(present));
    }
    r.refill();
    if (r.pos() > end) {
      // The quadruple used bits the granule does not have: drop it.
      xr[i] = xr[i + 1] = xr[i + 2] = xr[i + 3] = 0.0f;
      i += 4;
      break;
    }
    xr[i] = v[0];
    xr[i + 1] = v[1];
    xr[i + 2] = v[2];
    xr[i + 3] = v[3];
    if (q) nonzero = i + ((q & 3) ? 4 : 2);
    i += 4;
  }
  for (int k = i; k < 576; ++k) xr[k] = 0.0f;
  return nonzero;
}

}  // namespace vx::mpeg
