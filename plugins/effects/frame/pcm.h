// Sample access for the interleaved little-endian PCM of the player's buffers:
// 8-bit unsigned (128 = zero), 16-bit, 24-bit packed and 32-bit signed, and
// 32-bit IEEE float.  24-bit samples are handled left-aligned in 32 bits (the
// three bytes are bits 8 to 31, the low byte 0), which is how the effects
// compute with them.  Assumes a little-endian host, as the player does.
#pragma once
#include <cstdint>
#include <cstring>
#include <limits>

namespace vxfx::pcm {

inline int32_t load_u8(const uint8_t* p) { return int32_t(p[0]) - 128; }
inline void store_u8(uint8_t* p, int32_t v) { p[0] = uint8_t(v + 128); }

inline int32_t load_s16(const uint8_t* p) {
  int16_t v;
  std::memcpy(&v, p, 2);
  return v;
}
inline void store_s16(uint8_t* p, int32_t v) {
  const int16_t s = int16_t(v);
  std::memcpy(p, &s, 2);
}

// 24-bit sample as bits 8..31 of a signed 32-bit value.
inline int32_t load_s24(const uint8_t* p) {
  return int32_t(uint32_t(p[0]) << 8 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 24);
}
// Stores bits 8..31 of a left-aligned value.
inline void store_s24(uint8_t* p, int32_t v) {
  const uint32_t u = uint32_t(v);
  p[0] = uint8_t(u >> 8);
  p[1] = uint8_t(u >> 16);
  p[2] = uint8_t(u >> 24);
}

inline int32_t load_s32(const uint8_t* p) {
  int32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
inline void store_s32(uint8_t* p, int32_t v) { std::memcpy(p, &v, 4); }

inline float load_f32(const uint8_t* p) {
  float v;
  std::memcpy(&v, p, 4);
  return v;
}
inline void store_f32(uint8_t* p, float v) { std::memcpy(p, &v, 4); }

template <typename T>
inline T clamp(T v, T lo, T hi) {
  return v < lo ? lo : (v > hi ? hi : v);
}

inline int32_t clamp_i32(int64_t v) {
  return int32_t(clamp<int64_t>(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

// Truncation toward zero of a float or double into [lo, hi]; NaN gives 0.
// Limits before converting, so no out-of-range conversion can happen.
template <typename F>
inline int64_t trunc_limited(F x, int64_t lo, int64_t hi) {
  if (!(x == x)) return 0;
  if (x <= F(lo)) return lo;
  if (x >= F(hi)) return hi;
  return int64_t(x);
}

}  // namespace vxfx::pcm
