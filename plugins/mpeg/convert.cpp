#include "plugins/mpeg/convert.h"

#include <algorithm>
#include <cstring>

namespace vx::mpeg {

// Limits are applied in float before the conversion (an out-of-range or NaN
// conversion would be undefined); NaN gives 0.  Branch-free: std::max and
// std::min select, the cast truncates toward zero.
void convert_int16(const float* x, int n, uint8_t* out, size_t stride) {
  // Converted in blocks first (a loop the compiler vectorises), then stored.
  int16_t block[32];
  for (int at = 0; at < n; at += 32) {
    const int m = std::min(32, n - at);
    for (int i = 0; i < m; ++i) {
      float v = x[at + i] == x[at + i] ? x[at + i] : 0.0f;
      block[i] = static_cast<int16_t>(std::min(std::max(v, -32768.0f), 32767.0f));
    }
    for (int i = 0; i < m; ++i, out += stride) {
      out[0] = static_cast<uint8_t>(block[i]);
      out[1] = static_cast<uint8_t>(static_cast<uint16_t>(block[i]) >> 8);
    }
  }
}

void convert_int24(const float* x, int n, uint8_t* out, size_t stride) {
  for (int i = 0; i < n; ++i, out += stride) {
    float v = x[i] == x[i] ? x[i] * 256.0f : 0.0f;
    int32_t s = static_cast<int32_t>(std::min(std::max(v, -8388608.0f), 8388607.0f));
    out[0] = static_cast<uint8_t>(s);
    out[1] = static_cast<uint8_t>(s >> 8);
    out[2] = static_cast<uint8_t>(s >> 16);
  }
}

void convert_float32(const float* x, int n, uint8_t* out, size_t stride) {
  for (int i = 0; i < n; ++i, out += stride) {
    float y = x[i] * 3.0518509e-5f;
    if (y > 1.0f)
      y = 1.0f;
    else if (!(y >= -1.0f))
      y = -1.0f;  // below -1 or not a number
    std::memcpy(out, &y, 4);  // little-endian host
  }
}

ConvertFn select_converter(int width, int* bytes_per_sample) {
  if (width == 24) {
    *bytes_per_sample = 3;
    return convert_int24;
  }
  if (width == 32) {
    *bytes_per_sample = 4;
    return convert_float32;
  }
  *bytes_per_sample = 2;
  return convert_int16;
}

}  // namespace vx::mpeg
