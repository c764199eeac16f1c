// The key/speed changer's sample conversions: interleaved PCM of one or two
// channels to one float array per channel and back, and the frame copy of the
// speed stage.  One routine per layout, chosen once per format examination.
//
// In:  8 bits (u - 128) / 128; 16 bits s / 2^15; 24 bits as bits 8..31 of a
//      signed 32-bit value / 2^31; float copied.
// Out: 8 bits trunc(x * 127) limited to -128..127, + 128; 16 bits
//      trunc(x * 32767) limited; 24 bits trunc(x * 2^31) limited to the signed
//      32-bit range, bits 8..31 stored; float copied.  The scales in and out
//      differ on purpose (128 in, 127 out), so full scale never wraps.
#pragma once
#include <cstdint>

namespace vxfx::ksch {

// Deinterleaves n frames; ch1 is not touched for mono.
using ToFloat = void (*)(const uint8_t* in, uint32_t n, float* ch0, float* ch1);
// Interleaves n frames; ch1 is not read for mono.
using FromFloat = void (*)(const float* ch0, const float* ch1, uint8_t* out, uint32_t n);
// Output frame k := input frame (k * r / 1000), k = 0 .. out-1.
using FrameCopy = void (*)(uint8_t* out, const uint8_t* in, uint32_t out_frames, int32_t per_mille);

struct Converters {
  ToFloat to_float = nullptr;
  FromFloat from_float = nullptr;
  FrameCopy copy = nullptr;
};

// bits 8, 16, 24 or 32 with is_float, channels 1 or 2; else all null.
Converters converters_for(int bits, int channels, bool is_float);

}  // namespace vxfx::ksch
