// The vector kernels equal their scalar definitions bit for bit, in every variant the
// processor runs: the decoder's output must not depend on the machine.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

#include "plugins/mpeg/kernels.h"

namespace vx::mpeg {
namespace {

template <typename T>
bool same_bits(const T& a, const T& b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

// The scalar synthesis of one slot: DCT (Lee's factorisation), the ring in both
// reading orders, the 16-slot window sum.
template <int N>
void dct(float* x, const float* factor) {
  if constexpr (N > 1) {
    constexpr int H = N / 2;
    float a[H], b[H];
    for (int i = 0; i < H; ++i) {
      a[i] = x[i] + x[N - 1 - i];
      b[i] = (x[i] - x[N - 1 - i]) * factor[i];
    }
    dct<H>(a, factor + H);
    dct<H>(b, factor + H);
    for (int k = 0; k < H - 1; ++k) {
      x[2 * k] = a[k];
      x[2 * k + 1] = b[k] + b[k + 1];
    }
    x[N - 2] = a[H - 1];
    x[N - 1] = b[H - 1];
  }
}
void scalar_slot(float* ring, int* pos, const float* in, const float (*win)[32], const float* factor, float* pcm) {
  float x[32];
  for (int i = 0; i < 32; ++i) x[i] = in[i];
  dct<32>(x, factor);
  const int p = *pos;
  float* a = ring + p;
  float* b = a + 32;
  for (int j = 0; j < 16; ++j) a[j] = x[16 + j];
  a[16] = 0.0f;
  for (int j = 17; j < 32; ++j) a[j] = x[48 - j];
  for (int j = 0; j <= 16; ++j) b[j] = x[16 - j];
  for (int j = 17; j < 32; ++j) b[j] = x[j - 16];
  for (int j = 0; j < 32; ++j) {
    float acc = 0.0f;
    for (int m = 0; m < 16; ++m) acc += ring[((p + 64 * m) & (kSynthRingFloats - 1)) + ((m & 1) ? 32 : 0) + j] * win[m][j];
    pcm[j] = acc;
  }
  *pos = (p - 64) & (kSynthRingFloats - 1);
}

// Runs of 1 to 36 slots through several calls, so that batches end part-filled and
// the history moves to the ring's end with and without a batch left before it.  The
// scalar model keeps its own ring, wrapping.
TEST(Kernels, EveryVariantSynthesisesLikeTheScalarSlotBitForBit) {
  std::mt19937 rng(5);
  std::uniform_real_distribution<float> mant(-1.0f, 1.0f);
  std::uniform_int_distribution<int> expo(-8, 14);
  auto value = [&] { return std::ldexp(mant(rng), expo(rng)); };
  static float win[16][32], factor[31], in[36 * 32];
  for (auto& row : win) for (float& x : row) x = value() / 16384.0f;
  for (float& x : factor) x = 0.5f + std::fabs(mant(rng));
  for (int v = 0; v < 2; ++v) {
    const Kernels* k = kernels_variant(v);
    if (!k) continue;
    static float ring[kSynthRingFloats], ref_ring[kSynthRingFloats];
    std::memset(ring, 0, sizeof ring);
    std::memset(ref_ring, 0, sizeof ref_ring);
    int pos = 0, ref_pos = 0;
    for (int slots : {18, 1, 7, 36, 12, 9, 18, 18}) {
      for (int i = 0; i < slots * 32; ++i) in[i] = value();
      float pcm[36 * 32], want[36 * 32];
      k->synthesize(ring, &pos, in, slots, win, factor, pcm);
      for (int s = 0; s < slots; ++s) scalar_slot(ref_ring, &ref_pos, in + s * 32, win, factor, want + 32 * s);
      ASSERT_TRUE(pos >= 0 && pos <= kSynthRingFloats - 1024 && pos % 64 == 0) << pos;
      EXPECT_EQ(std::memcmp(pcm, want, sizeof(float) * 32 * slots), 0) << k->name << ", " << slots << " slots";
    }
    // A granule stored subband by subband (slot s of subband i at 18 i + s), its
    // padding not zero: what the last batch reads past the slots must not show.
    for (int round = 0; round < 3; ++round) {
      float granule[576 + 8], slots[18 * 32], pcm[18 * 32], want[18 * 32];
      for (float& x : granule) x = value();
      for (int i = 0; i < 32; ++i)
        for (int t = 0; t < 18; ++t) slots[32 * t + i] = granule[18 * i + t];
      k->synthesize_granule(ring, &pos, granule, win, factor, pcm);
      for (int t = 0; t < 18; ++t) scalar_slot(ref_ring, &ref_pos, slots + 32 * t, win, factor, want + 32 * t);
      EXPECT_EQ(std::memcmp(pcm, want, sizeof pcm), 0) << k->name << ", granule " << round;
    }
  }
}

// The scalar 36-point IMDCT of one subband: out = prev + windowed first half,
// lines = windowed second half.
void scalar_imdct36(const float* lines, const float* prev, const float* win, const float (*cos36)[24], float* out,
                    float* overlap) {
  float y[36];
  for (int r = 0; r < 18; ++r) {
    float acc = 0.0f;
    for (int k = 0; k < 18; ++k) acc += lines[k] * cos36[k][r];
    y[9 + r] = acc;
  }
  for (int i = 0; i < 9; ++i) y[i] = -y[17 - i];
  for (int i = 27; i < 36; ++i) y[i] = y[53 - i];
  for (int i = 0; i < 18; ++i) out[i] = prev[i] + y[i] * win[i];
  for (int i = 0; i < 18; ++i) overlap[i] = y[18 + i] * win[18 + i];
}

// The scalar three 12-point IMDCTs of one subband.
void scalar_imdct12x3(const float* lines, const float* prev, const float* win, const float (*cos12)[8], float* out,
                      float* overlap) {
  float z[36] = {};
  for (int w = 0; w < 3; ++w) {
    float y[12];
    for (int r = 0; r < 6; ++r) {
      float acc = 0.0f;
      for (int k = 0; k < 6; ++k) acc += lines[3 * k + w] * cos12[k][r];
      y[r + 3] = acc;
    }
    for (int i = 0; i < 3; ++i) y[i] = -y[5 - i];
    for (int i = 9; i < 12; ++i) y[i] = y[17 - i];
    for (int i = 0; i < 12; ++i) z[6 + 6 * w + i] += y[i] * win[i];
  }
  for (int i = 0; i < 18; ++i) out[i] = prev[i] + z[i];
  for (int i = 0; i < 18; ++i) overlap[i] = z[18 + i];
}

// Runs of 1 to 7 subbands (the vector code takes them in fours, pairs and ones),
// each with its own window, from an even or an odd first subband: odd subbands store
// their odd slots negated.
TEST(Kernels, EveryVariantTransformsLikeTheScalarImdctsBitForBit) {
  std::mt19937 rng(11);
  // Wide dynamic range, so that the order of additions shows in the last bits.
  std::uniform_real_distribution<float> mant(-1.0f, 1.0f);
  std::uniform_int_distribution<int> expo(-20, 15);
  auto value = [&] { return std::ldexp(mant(rng), expo(rng)); };
  constexpr int kMax = 7;
  static float lines[18 * kMax], cos36[18][24], cos12[6][8], prev[18 * kMax], win36[kMax][36];
  for (int round = 0; round < 4 * kMax; ++round) {
    const int count = 1 + round % kMax;
    const int first = (round / kMax) % 2;
    for (float& x : lines) x = value();
    for (auto& row : cos36) for (float& x : row) x = value();
    for (auto& row : cos12) for (float& x : row) x = value();
    for (float& x : prev) x = value();
    for (auto& row : win36) for (float& x : row) x = value();
    const float* wins[kMax];
    for (int s = 0; s < kMax; ++s) wins[s] = win36[s];

    float want_out[18 * kMax], want_lines[18 * kMax], want12_out[18 * kMax], want12_lines[18 * kMax];
    for (int s = 0; s < count; ++s) {
      scalar_imdct36(lines + 18 * s, prev + 18 * s, wins[s], cos36, want_out + 18 * s, want_lines + 18 * s);
      scalar_imdct12x3(lines + 18 * s, prev + 18 * s, win36[0], cos12, want12_out + 18 * s, want12_lines + 18 * s);
    }
    for (int s = 0; s < count; ++s)
      if ((first + s) & 1)
        for (int i = 1; i < 18; i += 2) {
          want_out[18 * s + i] = -want_out[18 * s + i];
          want12_out[18 * s + i] = -want12_out[18 * s + i];
        }
    const size_t bytes = sizeof(float) * 18 * count;
    for (int v = 0; v < 2; ++v) {
      const Kernels* k = kernels_variant(v);
      if (!k) continue;
      float got_out[18 * kMax], got_lines[18 * kMax];
      std::memcpy(got_lines, lines, sizeof lines);
      k->imdct12x3(got_lines, prev, win36[0], first, count, got_out, cos12);
      EXPECT_EQ(std::memcmp(got_out, want12_out, bytes), 0) << k->name << " imdct12, round " << round;
      EXPECT_EQ(std::memcmp(got_lines, want12_lines, bytes), 0) << k->name << " imdct12 overlap, round " << round;
      std::memcpy(got_lines, lines, sizeof lines);
      k->imdct36(got_lines, prev, wins, first, count, got_out, cos36);
      EXPECT_EQ(std::memcmp(got_out, want_out, bytes), 0) << k->name << " imdct36, round " << round;
      EXPECT_EQ(std::memcmp(got_lines, want_lines, bytes), 0) << k->name << " imdct36 overlap, round " << round;

      // Antialias over every boundary of a whole spectrum.
      static float spec[576], want_spec[576];
      for (float& x : spec) x = value();
      std::memcpy(want_spec, spec, sizeof spec);
      const float* cs = win36[0];
      const float* ca = win36[0] + 8;
      for (int b = 1; b <= 31; ++b)
        for (int i = 0; i < 8; ++i) {
          float a = want_spec[18 * b - 1 - i], c = want_spec[18 * b + i];
          want_spec[18 * b - 1 - i] = a * cs[i] - c * ca[i];
          want_spec[18 * b + i] = c * cs[i] + a * ca[i];
        }
      k->antialias(spec, 31, cs, ca);
      EXPECT_TRUE(same_bits(spec, want_spec)) << k->name << " antialias, round " << round;
    }
  }
}

}  // namespace
}  // namespace vx::mpeg
