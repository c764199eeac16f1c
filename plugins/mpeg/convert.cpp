#include "plugins/mpeg/convert.h"

#include <cstring>

namespace vx::mpeg {

// The float-to-integer steps test the limits in float first: a conversion of
// an out-of-range value (or NaN, which gives 0 here) would be undefined.
void convert_int16(const float* x, int n, uint8_t* out, size_t stride) {
  for (int i = 0; i < n; ++i, out += stride) {
    float v = x[i];
    int32_t s;
    if (v >= 32767.0f)
      s = 32767;
    else if (v > -32768.0f)
      s = static_cast<int32_t>(v);
    else
      s = (v != v) ? 0 : -32768;
    out[0] = static_cast<uint8_t>(s);
    out[1] = static_cast<uint8_t>(s >> 8);
  }
}

void convert_int24(const float* x, int n, uint8_t* out, size_t stride) {
  for (int i = 0; i < n; ++i, out += stride) {
    float v = x[i] * 256.0f;
    int32_t s;
    if (v >= 8388607.0f)
      s = 8388607;
    else if (v > -8388608.0f)
      s = static_cast<int32_t>(v);
    else
      s = (v != v) ? 0 : -8388608;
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
