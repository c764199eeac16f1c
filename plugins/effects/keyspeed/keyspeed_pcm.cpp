#include "plugins/effects/keyspeed/keyspeed_pcm.h"

#include <cstring>

#include "plugins/effects/frame/pcm.h"

namespace vxfx::ksch {
namespace {

constexpr int64_t kI32Min = -2147483647 - 1, kI32Max = 2147483647;

struct U8 {
  static constexpr int bytes = 1;
  static float in(const uint8_t* p) { return float(pcm::load_u8(p)) * (1.0f / 128.0f); }
  static void out(uint8_t* p, float x) { pcm::store_u8(p, int32_t(pcm::trunc_limited(x * 127.0f, -128, 127))); }
};
struct S16 {
  static constexpr int bytes = 2;
  static float in(const uint8_t* p) { return float(pcm::load_s16(p)) * (1.0f / 32768.0f); }
  static void out(uint8_t* p, float x) { pcm::store_s16(p, int32_t(pcm::trunc_limited(x * 32767.0f, -32768, 32767))); }
};
struct S24 {
  static constexpr int bytes = 3;
  static float in(const uint8_t* p) { return float(pcm::load_s24(p)) * (1.0f / 2147483648.0f); }
  static void out(uint8_t* p, float x) {
    pcm::store_s24(p, int32_t(pcm::trunc_limited(x * 2147483648.0f, kI32Min, kI32Max)));
  }
};
struct F32 {
  static constexpr int bytes = 4;
  static float in(const uint8_t* p) { return pcm::load_f32(p); }
  static void out(uint8_t* p, float x) { pcm::store_f32(p, x); }
};

template <typename L, int Channels>
void to_float(const uint8_t* in, uint32_t n, float* ch0, float* ch1) {
  for (uint32_t i = 0; i < n; ++i, in += Channels * L::bytes) {
    ch0[i] = L::in(in);
    if (Channels == 2) ch1[i] = L::in(in + L::bytes);
  }
}

template <typename L, int Channels>
void from_float(const float* ch0, const float* ch1, uint8_t* out, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i, out += Channels * L::bytes) {
    L::out(out, ch0[i]);
    if (Channels == 2) L::out(out + L::bytes, ch1[i]);
  }
}

template <int FrameBytes>
void copy_frames(uint8_t* out, const uint8_t* in, uint32_t out_frames, int32_t per_mille) {
  uint64_t position = 0;  // input frame index x 1000
  for (uint32_t k = 0; k < out_frames; ++k, out += FrameBytes, position += uint64_t(per_mille))
    std::memcpy(out, in + (position / 1000) * FrameBytes, FrameBytes);
}

template <typename L>
Converters make(int channels) {
  if (channels == 1) return {&to_float<L, 1>, &from_float<L, 1>, &copy_frames<L::bytes>};
  return {&to_float<L, 2>, &from_float<L, 2>, &copy_frames<2 * L::bytes>};
}

}  // namespace

Converters converters_for(int bits, int channels, bool is_float) {
  if (channels != 1 && channels != 2) return {};
  switch (bits) {
    case 8: return make<U8>(channels);
    case 16: return make<S16>(channels);
    case 24: return make<S24>(channels);
    case 32: return is_float ? make<F32>(channels) : Converters{};
    default: return {};
  }
}

}  // namespace vxfx::ksch
