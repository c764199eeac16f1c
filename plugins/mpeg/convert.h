// The three sample converters from filter-bank output (16-bit full scale
// floats) to the host's PCM formats.
#pragma once
#include <cstddef>
#include <cstdint>

namespace vx::mpeg {

// Converts n samples x[0..n) and stores them stride_bytes apart from out.
using ConvertFn = void (*)(const float* x, int n, uint8_t* out, size_t stride_bytes);

// Truncation toward zero, limited to -32768..32767, 16-bit little-endian.
void convert_int16(const float* x, int n, uint8_t* out, size_t stride_bytes);
// x * 256 truncated toward zero, limited to 24 bits, 3 bytes least significant first.
void convert_int24(const float* x, int n, uint8_t* out, size_t stride_bytes);
// x / 32767 (as 3.0518509e-5f) limited to -1..1 (NaN gives -1), float32 little-endian.
void convert_float32(const float* x, int n, uint8_t* out, size_t stride_bytes);

// 24 -> int24 (3 bytes), 32 -> float32 (4 bytes), anything else -> int16 (2 bytes).
ConvertFn select_converter(int sample_width_bits, int* bytes_per_sample);

}  // namespace vx::mpeg
