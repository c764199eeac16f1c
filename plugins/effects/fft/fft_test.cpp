/*
 * Checks the complex and real FFTs against independent references: a long double DFT for the small
 * sizes, a double-precision radix-2 FFT for the two large ones, and round trips. The parameterized
 * tests run once per code path, each path being a pair of function pointers, so a failure names
 * the path that went wrong. Transforms overwrite their input, so every test computes its reference
 * or keeps a copy before executing. Errors are judged as relative RMS over the whole output, not
 * bin by bin. The plain tests at the end cover the plan's life cycle: rejected sizes, unbuilt or
 * freed plans, and storage reuse.
 */
#include "plugins/effects/fft/fft.h"
#include "plugins/effects/fft/real_fft.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <random>
#include <vector>

namespace {

using vxfx::FftPlan;
using Exec = void (*)(const FftPlan&, float*);
using RealExec = void (*)(const vxfx::RealFftPlan&, float*);
// One code path: its complex and its real transform.
struct Variant {
  // Also serves as the path's identity: SetUp compares this pointer to decide whether to skip.
  Exec complex;
  RealExec real;
};
using cld = std::complex<long double>;

// Naive DFT in long double, with the inverse's 1/N.
std::vector<cld> dft(const std::vector<float>& x, bool forward) {
  const size_t n = x.size() / 2;
  std::vector<cld> w(n);
  const long double pi = 3.141592653589793238462643383279502884L;
  for (size_t m = 0; m < n; ++m) {
    const long double a = (forward ? -2.0L : 2.0L) * pi * (long double)m / (long double)n;
    w[m] = cld(std::cos(a), std::sin(a));
  }
  std::vector<cld> y(n);
  for (size_t k = 0; k < n; ++k) {
    cld s = 0;
    // The factor depends on j * k only modulo n, so n table entries are enough: with n = 8, j = 3
    // and k = 5 the product 15 picks w[7].
    for (size_t j = 0; j < n; ++j) s += cld(x[2 * j], x[2 * j + 1]) * w[(j * k) % n];
    y[k] = forward ? s : s / (long double)n;
  }
  return y;
}

// Returns n interleaved pairs, that is 2n floats; the real tests pass n / 2 to get n reals. Fixed
// seeds make a failure repeatable, and adding the size to the seed varies the data from size to
// size.
std::vector<float> noise(size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> u(-1.0f, 1.0f);
  std::vector<float> v(2 * n);
  for (auto& f : v) f = u(rng);
  return v;
}

// Relative RMS error of a single-precision FFT grows with the number of
// butterfly levels: each level adds rounding of a few ulps to every value.
// 2 eps per level (eps = 2^-24) is a bound with margin for both variants.
double bound(size_t n) { return 2.0 * std::ldexp(1.0, -24) * std::log2((double)n) + 1e-7; }

std::string variant_name(const ::testing::TestParamInfo<Variant>& info) {
  // Indexed by position in the Values list of the instantiation below, so the two must keep the
  // same order and length.
  static const char* const names[] = {"Dispatched", "Scalar", "Sse2", "Avx2"};
  return names[info.index];
}

class FftVariant : public ::testing::TestWithParam<Variant> {
 protected:
  void SetUp() override {
    // Skipping in SetUp keeps the test body from running, so AVX2 instructions are never reached
    // on a CPU without them. The pointer test covers the real transform too, since both belong to
    // one Variant.
    if (GetParam().complex == &vxfx::fft_execute_avx2 && !vxfx::fft_has_avx2()) GTEST_SKIP() << "no AVX2 and FMA";
  }
};

TEST_P(FftVariant, MatchesNaiveDftEverySizeBothDirections) {
  for (int32_t n = 4; n <= 4096; n *= 2) {
    for (bool forward : {true, false}) {
      FftPlan plan;
      ASSERT_TRUE(vxfx::fft_plan_build(plan, n, forward));
      std::vector<float> x = noise(n, 7 + n);
      const std::vector<cld> ref = dft(x, forward);
      GetParam().complex(plan, x.data());
      long double err = 0, mag = 0;
      for (int32_t k = 0; k < n; ++k) {
        err += std::norm(cld(x[2 * k], x[2 * k + 1]) - ref[k]);
        mag += std::norm(ref[k]);
      }
      // The bound grows slowly: 2 levels at n = 4 allow about 3.4e-7, and 12 levels at n = 4096
      // about 1.5e-6.
      EXPECT_LT(std::sqrt((double)(err / mag)), bound(n)) << "n=" << n << " forward=" << forward;
      vxfx::fft_plan_free(plan);
    }
  }
}

TEST_P(FftVariant, RoundTripEverySize) {
  for (int32_t n = 4; n <= 4096; n *= 2) {
    FftPlan fwd, inv;
    ASSERT_TRUE(vxfx::fft_plan_build(fwd, n, true));
    ASSERT_TRUE(vxfx::fft_plan_build(inv, n, false));
    const std::vector<float> x = noise(n, 99 + n);
    std::vector<float> y = x;
    GetParam().complex(fwd, y.data());
    GetParam().complex(inv, y.data());
    double err = 0, mag = 0;
    for (size_t i = 0; i < x.size(); ++i) {
      err += (y[i] - x[i]) * (double)(y[i] - x[i]);
      mag += x[i] * (double)x[i];
    }
    // Two transforms each add their own rounding, hence twice the bound.
    EXPECT_LT(std::sqrt(err / mag), 2 * bound(n)) << "n=" << n;
    vxfx::fft_plan_free(fwd);
    vxfx::fft_plan_free(inv);
  }
}

// Above the stack buffer (4096 points) the permutation runs in place; the
// naive DFT is too slow there, so a double-precision radix-2 FFT is the reference.
TEST_P(FftVariant, InPlaceSizesMatchDoublePrecisionFft) {
  // 8192 is 2^13 and 16384 is 2^14, so both the radix-8 and the radix-4 first pass are exercised
  // in place.
  for (int32_t n : {8192, 16384}) {
    for (bool forward : {true, false}) {
      FftPlan plan;
      ASSERT_TRUE(vxfx::fft_plan_build(plan, n, forward));
      std::vector<float> x = noise(n, 3 + n);
      std::vector<std::complex<double>> ref(n);
      for (int32_t j = 0; j < n; ++j) ref[j] = {x[2 * j], x[2 * j + 1]};
      // j counts in bit-reversed order: the carry runs from the top bit down. For 8 points it goes
      // 4, 2, 6, 1, 5, 3, 7. Swapping only when i < j exchanges each pair once; without that test
      // the second visit would undo the first.
      for (int32_t i = 1, j = 0; i < n; ++i) {
        int32_t bit = n >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j) std::swap(ref[i], ref[j]);
      }
      for (int32_t len = 2; len <= n; len <<= 1)
        for (int32_t i = 0; i < n; i += len)
          for (int32_t j = 0; j < len / 2; ++j) {
            const auto w = std::polar(1.0, (forward ? -2 : 2) * M_PI * j / len);
            const auto u = ref[i + j], v = ref[i + j + len / 2] * w;
            ref[i + j] = u + v;
            ref[i + j + len / 2] = u - v;
          }
      GetParam().complex(plan, x.data());
      double err = 0, mag = 0;
      for (int32_t k = 0; k < n; ++k) {
        // The butterflies above leave the sum unscaled, so the inverse's 1/N is applied here.
        const auto r = forward ? ref[k] : ref[k] / double(n);
        err += std::norm(std::complex<double>(x[2 * k], x[2 * k + 1]) - r);
        mag += std::norm(r);
      }
      EXPECT_LT(std::sqrt(err / mag), bound(n)) << "n=" << n << " forward=" << forward;
      vxfx::fft_plan_free(plan);
    }
  }
}

// The real transform against the naive DFT of the same samples (imaginary
// parts zero), unpacked from its packing: X[0] and X[N/2] in the first pair.
TEST_P(FftVariant, RealForwardMatchesNaiveDftEverySize) {
  for (int32_t n = 8; n <= 4096; n *= 2) {
    vxfx::RealFftPlan plan;
    ASSERT_TRUE(vxfx::rfft_plan_build(plan, n, true));
    const std::vector<float> re = noise(n / 2, 31 + n);  // n reals
    std::vector<float> x(2 * n, 0.0f);
    for (int32_t j = 0; j < n; ++j) x[2 * j] = re[j];
    const std::vector<cld> ref = dft(x, true);
    std::vector<float> y = re;
    GetParam().real(plan, y.data());
    // Both floats of the first pair are real values, so each is compared as a complex number with
    // zero imaginary part.
    long double err = std::norm(cld(y[0], 0) - ref[0]) + std::norm(cld(y[1], 0) - ref[n / 2]), mag = 0;
    for (int32_t k = 1; k < n / 2; ++k) err += std::norm(cld(y[2 * k], y[2 * k + 1]) - ref[k]);
    // Bins 0 to n/2 inclusive, since the packing holds just these; the rest are their conjugates.
    for (int32_t k = 0; k <= n / 2; ++k) mag += std::norm(ref[k]);
    EXPECT_LT(std::sqrt((double)(err / mag)), bound(n)) << "n=" << n;
    vxfx::rfft_plan_free(plan);
  }
}

// The inverse of a packed Hermitian spectrum against the naive inverse DFT of
// the whole spectrum, and forward then inverse back to the samples.
TEST_P(FftVariant, RealInverseMatchesNaiveDftAndRoundTrips) {
  for (int32_t n = 8; n <= 4096; n *= 2) {
    vxfx::RealFftPlan fwd, inv;
    ASSERT_TRUE(vxfx::rfft_plan_build(fwd, n, true));
    ASSERT_TRUE(vxfx::rfft_plan_build(inv, n, false));
    const std::vector<float> packed = noise(n / 2, 57 + n);
    std::vector<float> full(2 * n, 0.0f);
    full[0] = packed[0];
    // Index n is the real part of bin n/2; its imaginary part stays zero.
    full[n] = packed[1];
    for (int32_t k = 1; k < n / 2; ++k) {
      // Bin n - k is the conjugate of bin k, which makes the inverse real. With n = 8 and k = 1,
      // packed[2] goes to full[2] and full[14], packed[3] to full[3], and its negative to
      // full[15].
      full[2 * k] = full[2 * (n - k)] = packed[2 * k];
      full[2 * k + 1] = packed[2 * k + 1];
      full[2 * (n - k) + 1] = -packed[2 * k + 1];
    }
    const std::vector<cld> ref = dft(full, false);
    std::vector<float> y = packed;
    GetParam().real(inv, y.data());
    long double err = 0, mag = 0;
    for (int32_t j = 0; j < n; ++j) {
      err += std::norm(cld(y[j], 0) - ref[j]);
      mag += std::norm(ref[j]);
    }
    EXPECT_LT(std::sqrt((double)(err / mag)), bound(n)) << "n=" << n;

    // y now holds the real samples, so the forward transform must bring back the packed spectrum.
    GetParam().real(fwd, y.data());
    double e2 = 0, m2 = 0;
    for (int32_t i = 0; i < n; ++i) {
      e2 += (y[i] - packed[i]) * (double)(y[i] - packed[i]);
      m2 += packed[i] * (double)packed[i];
    }
    EXPECT_LT(std::sqrt(e2 / m2), 2 * bound(n)) << "n=" << n;
    vxfx::rfft_plan_free(fwd);
    vxfx::rfft_plan_free(inv);
  }
}

INSTANTIATE_TEST_SUITE_P(Variants, FftVariant,
                         ::testing::Values(Variant{&vxfx::fft_execute, &vxfx::rfft_execute},
                                           Variant{&vxfx::fft_execute_scalar, &vxfx::rfft_execute_scalar},
                                           Variant{&vxfx::fft_execute_sse2, &vxfx::rfft_execute_sse2},
                                           Variant{&vxfx::fft_execute_avx2, &vxfx::rfft_execute_avx2}),
                         variant_name);

TEST(RealFftPlan, RejectsSizesBelowEightOrNotPowersOfTwo) {
  vxfx::RealFftPlan plan;
  // 4 is a power of two, but too small for a real plan.
  for (int32_t n : {0, 4, 6, 12, 1000, -8}) EXPECT_FALSE(vxfx::rfft_plan_build(plan, n, true)) << n;
  vxfx::rfft_plan_free(plan);
}

TEST(FftPlan, RejectsSizesThatAreNotPowersOfTwoFromFour) {
  FftPlan plan;
  for (int32_t n : {0, 1, 2, 3, 6, 12, 1000, -4}) EXPECT_FALSE(vxfx::fft_plan_build(plan, n, true)) << n;
}

TEST(FftPlan, UnbuiltOrFreedPlanLeavesDataAlone) {
  FftPlan plan;
  std::vector<float> x = noise(8, 1);
  const std::vector<float> before = x;
  vxfx::fft_execute(plan, x.data());
  ASSERT_TRUE(vxfx::fft_plan_build(plan, 8, true));
  vxfx::fft_plan_free(plan);
  vxfx::fft_execute(plan, x.data());
  vxfx::RealFftPlan real;
  vxfx::rfft_execute(real, x.data());
  // Exact equality, checked once for all three calls: a default plan, a freed one and a default
  // real one.
  EXPECT_EQ(x, before);
}

TEST(FftPlan, RebuildingSmallerReusesStorageAndStaysCorrect) {
  FftPlan plan;
  ASSERT_TRUE(vxfx::fft_plan_build(plan, 4096, true));
  const float* storage = plan.table;
  // Going from 2^12 to 2^5 changes the first pass's radix as well as the direction, so leftovers
  // of the old plan would show in the result.
  ASSERT_TRUE(vxfx::fft_plan_build(plan, 32, false));
  EXPECT_EQ(storage, plan.table);
  // An impulse at 1 transforms (inverse, with 1/N) to e^(+2 pi i k / N) / N.
  std::vector<float> x(64, 0.0f);
  x[2] = 1.0f;
  vxfx::fft_execute(plan, x.data());
  for (int k = 0; k < 32; ++k) {
    // At k = 8, for example, the angle is pi/2 and the expected pair is (0, 0.03125).
    EXPECT_NEAR(x[2 * k], std::cos(2 * M_PI * k / 32) / 32, 1e-7);
    EXPECT_NEAR(x[2 * k + 1], std::sin(2 * M_PI * k / 32) / 32, 1e-7);
  }
  vxfx::fft_plan_free(plan);
}

}  // namespace
