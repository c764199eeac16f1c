// The shuffle's random source: one 32-bit word of state, seeded once at
// start-up from the tick count.  The recurrence is kept bit for bit so that a
// given seed always yields the same shuffles.
#pragma once
#include <cstdint>

namespace vx::playlist {

class RandomSource {
 public:
  void seed(uint32_t s) { state_ = s; }
  uint32_t state() const { return state_; }

  // Next draw, always below 2^31.
  uint32_t next() {
    const uint32_t s = state_;
    const uint32_t t = (0x65AC9365u >> (s & 3u)) ^ s;
    const uint32_t u = ((t & 0x07FFFFFFu) << 1) ^ (t & 0x0FFFFFFFu);
    const uint32_t v = (t >> 1) ^ t;
    state_ = (u << 3) ^ (v >> 3) ^ (t & 0x7FFFFFFFu);
    return state_;
  }

 private:
  uint32_t state_ = 0;
};

}  // namespace vx::playlist
