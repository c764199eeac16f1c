// A tiny MSB-first bit reader over a byte range.  Reading past the limit
// yields zero bits and sets `overrun`; callers test the flag at a few chosen
// points instead of bounding every read.
#pragma once
#include <cstddef>
#include <cstdint>

namespace vx::mpeg {

struct BitReader {
  const uint8_t* data = nullptr;
  size_t bit_pos = 0;     // bits consumed from `data`
  size_t bit_limit = 0;   // bits available (a whole number of bytes)
  bool overrun = false;

  BitReader() = default;
  BitReader(const uint8_t* p, size_t bytes) { reset(p, bytes); }

  void reset(const uint8_t* p, size_t bytes) {
    data = p;
    bit_pos = 0;
    bit_limit = bytes * 8;
    overrun = false;
  }

  size_t bits_left() const { return bit_pos < bit_limit ? bit_limit - bit_pos : 0; }

  // Next n bits (0..32) as an unsigned value, most significant bit first.
  uint32_t get(unsigned n) {
    if (n == 0) return 0;
    if (n > 24) {
      uint32_t hi = get(n - 16);
      return (hi << 16) | get(16);
    }
    size_t pos = bit_pos;
    bit_pos += n;
    size_t byte = pos >> 3;
    size_t limit_bytes = bit_limit >> 3;
    uint32_t word;
    if (byte + 4 <= limit_bytes) {
      const uint8_t* p = data + byte;
      word = (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
    } else {
      // Near or past the end: the available bytes, zeros beyond.
      if (bit_pos > bit_limit) overrun = true;
      word = 0;
      for (size_t i = 0; i < 4; ++i) word = (word << 8) | (byte + i < limit_bytes ? data[byte + i] : 0u);
    }
    return (word << (pos & 7)) >> (32 - n);
  }

  void skip(size_t n) {
    bit_pos += n;
    if (bit_pos > bit_limit) overrun = true;
  }
};

}  // namespace vx::mpeg
