#include "plugins/effects/fft/pitch_shifter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <random>
#include <tuple>
#include <vector>

namespace {

using vxfx::PitchShifter;
using cd = std::complex<double>;

// The same algorithm written independently in double precision, with its own
// radix-2 FFT; the float engine must track it.
struct ReferenceShifter {
  int n, s, o;
  double rate, ratio = 1.0;
  std::vector<double> window, last_phase, phase_sum, queue, acc;
  int out_index = 0, fill = 0;

  ReferenceShifter(int n_, double rate_, int o_) : n(n_), s(n_ / o_), o(o_), rate(rate_) {
    window.resize(n);
    for (int i = 0; i < n; ++i) window[i] = 0.5 - 0.5 * std::cos(2 * M_PI * i / n);
    last_phase.assign(n / 2, 0.0);
    phase_sum.assign(n / 2, 0.0);
    queue.assign(n + s, 0.0);
    acc.assign(n + s, 0.0);
    fill = n - s;
  }

  static void fft(std::vector<cd>& a, bool inverse) {
    const size_t n = a.size();
    for (size_t i = 1, j = 0; i < n; ++i) {
      size_t bit = n >> 1;
      for (; j & bit; bit >>= 1) j ^= bit;
      j ^= bit;
      if (i < j) std::swap(a[i], a[j]);
    }
    for (size_t len = 2; len <= n; len <<= 1) {
      const cd wl = std::polar(1.0, (inverse ? 2 : -2) * M_PI / len);
      for (size_t i = 0; i < n; i += len) {
        cd w = 1;
        for (size_t j = 0; j < len / 2; ++j, w *= wl) {
          const cd u = a[i + j], v = a[i + j + len / 2] * w;
          a[i + j] = u + v;
          a[i + j + len / 2] = u - v;
        }
      }
    }
    if (inverse)
      for (auto& x : a) x /= double(n);
  }

  void frame() {
    const int half = n / 2;
    const double F = rate / n, E = 2 * M_PI * s / n;
    std::vector<cd> sp(n);
    for (int j = 0; j < n; ++j) sp[j] = queue[j] * window[j];
    fft(sp, false);
    std::vector<double> mag(half), freq(half), smag(half, 0.0), sfreq(half, 0.0);
    for (int k = 0; k < half; ++k) {
      const double phase = std::arg(sp[k]);
      double d = phase - last_phase[k] - k * E;
      last_phase[k] = phase;
      d -= 2 * M_PI * std::round(d / (2 * M_PI));  // the same wrap into -pi..pi
      freq[k] = (k + d * o / (2 * M_PI)) * F;
      mag[k] = std::abs(sp[k]);
    }
    for (int k = 0; k < half; ++k) {
      const int src = int(k / ratio);
      if (src < half) {
        smag[k] = mag[src];
        sfreq[k] = ratio * freq[src];
      }
    }
    std::fill(sp.begin(), sp.end(), cd(0));
    for (int k = 0; k < half; ++k) {
      phase_sum[k] += ((sfreq[k] - k * F) / F) * (2 * M_PI / o) + k * E;
      sp[k] = std::polar(smag[k], phase_sum[k]);
    }
    fft(sp, true);
    for (int j = 0; j < n; ++j) acc[j] += (8.0 / o) * window[j] * sp[j].real();
    std::copy(queue.begin() + s, queue.begin() + s + n, queue.begin());
    std::copy(acc.begin() + s, acc.begin() + s + n, acc.begin());
    std::fill(queue.begin() + n, queue.end(), 0.0);
    std::fill(acc.begin() + n, acc.end(), 0.0);
  }

  double step(double x) {
    queue[fill] = x;
    const double y = acc[out_index];
    ++fill;
    ++out_index;
    if (fill >= n) {
      frame();
      fill -= s;
      out_index -= s;
    }
    return y;
  }
};

std::vector<float> noise(size_t n, unsigned seed, float amp = 0.5f) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> u(-amp, amp);
  std::vector<float> v(n);
  for (auto& f : v) f = u(rng);
  return v;
}

std::vector<float> sine(size_t n, double hz, double rate, double amp = 0.5) {
  std::vector<float> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = float(amp * std::sin(2 * M_PI * hz * double(i) / rate));
  return v;
}

// Power of x at frequency hz (Goertzel over the whole span, Hann weighted).
double power_at(const std::vector<float>& x, size_t from, size_t count, double hz, double rate) {
  cd s = 0;
  for (size_t i = 0; i < count; ++i) {
    const double w = 0.5 - 0.5 * std::cos(2 * M_PI * double(i) / double(count));
    s += w * x[from + i] * std::polar(1.0, -2 * M_PI * hz * double(i) / rate);
  }
  return std::norm(s);
}

std::vector<float> run(PitchShifter& p, const std::vector<float>& in) {
  std::vector<float> out(in.size());
  for (size_t at = 0; at < in.size(); at += 8192) p.process(in.data() + at, int32_t(std::min<size_t>(8192, in.size() - at)), out.data() + at);
  return out;
}

// Every per-bin path (SSE2 four bins at a time, AVX2 eight) against the reference.
class PitchShifterPath : public ::testing::TestWithParam<PitchShifter::BinPath> {
 protected:
  void SetUp() override {
    if (GetParam() == PitchShifter::BinPath::kAvx2 && !PitchShifter::has_avx2()) GTEST_SKIP() << "no AVX2 and FMA";
    PitchShifter::use_bin_path(GetParam());
  }
  void TearDown() override { PitchShifter::use_bin_path(PitchShifter::BinPath::kAuto); }
};

TEST_P(PitchShifterPath, TracksDoublePrecisionReference) {
  struct Case {
    int n, o;
    float ratio;
  };
  const Case cases[] = {{1024, 4, 1.0f}, {2048, 4, 1.33484f}, {2048, 8, 0.5f}, {4096, 8, 0.749154f}, {4096, 16, 2.0f}};
  const double rate = 44100;
  for (const Case& c : cases) {
    // Three partials, each 0.3 bin off a bin centre: the wrapped phase
    // deviation of every bin that carries energy then stays well away from
    // +-pi, where float and double could wrap differently.
    const double F = rate / c.n;
    std::vector<float> in(2 * 8192, 0.0f);
    for (size_t i = 0; i < in.size(); ++i)
      in[i] = float(0.3 * std::sin(2 * M_PI * 6.3 * F * i / rate) + 0.2 * std::sin(2 * M_PI * 15.3 * F * i / rate + 1) +
                    0.1 * std::sin(2 * M_PI * 31.3 * F * i / rate + 2));
    PitchShifter p;
    ASSERT_TRUE(p.configure(c.n, float(rate), c.o));
    p.set_ratio(c.ratio);
    ReferenceShifter ref(c.n, rate, c.o);
    ref.ratio = c.ratio;  // the float ratio, so both remap the same bins
    const std::vector<float> out = run(p, in);
    double worst = 0, peak = 0;
    for (size_t i = 0; i < in.size(); ++i) {
      const double r = ref.step(in[i]);
      worst = std::max(worst, std::abs(r - out[i]));
      peak = std::max(peak, std::abs(r));
    }
    // The float engine drifts from the double one mainly through its phase
    // sums, which are never wrapped: over 16384 samples (up to 64 frames) the
    // sums of the partials' bins reach ~10^3 rad, where a float step is ~6e-5
    // rad, and those roundings add up frame by frame.  That keeps the
    // difference at ~1e-4 of the peak (measured 2e-5 .. 1.9e-4); 1e-3 leaves
    // margin, while a fault in the order of operations (a wrong bin, gain,
    // wrap or hop) shows as errors of the order of the signal itself.
    EXPECT_LT(worst, 1e-3 * peak) << "n=" << c.n << " o=" << c.o << " ratio=" << c.ratio;
    EXPECT_GT(peak, 0.1);
  }
}

INSTANTIATE_TEST_SUITE_P(Paths, PitchShifterPath,
                         ::testing::Values(PitchShifter::BinPath::kSse2, PitchShifter::BinPath::kAvx2),
                         [](const ::testing::TestParamInfo<PitchShifter::BinPath>& info) {
                           return std::string(info.param == PitchShifter::BinPath::kSse2 ? "Sse2" : "Avx2");
                         });

// The AVX2 path does the SSE2 path's operations in the same order (no
// contracted multiply-adds), eight lanes instead of four: the outputs agree
// bit for bit, at the smallest frame (where it falls back to four lanes) too.
TEST(PitchShifter, PerBinPathsAgreeBitForBit) {
  if (!PitchShifter::has_avx2()) GTEST_SKIP() << "no AVX2";
  std::vector<float> in = noise(4 * 8192, 21, 0.1f);
  const std::vector<float> tone = sine(in.size(), 1234.5, 44100);
  for (size_t i = 0; i < in.size(); ++i) in[i] += tone[i];
  for (auto [n, o, ratio] : {std::tuple{8, 2, 1.5f}, {2048, 4, 1.189207f}, {4096, 16, 0.840896f}}) {
    std::vector<float> out[2];
    for (int path = 0; path < 2; ++path) {
      PitchShifter::use_bin_path(path ? PitchShifter::BinPath::kAvx2 : PitchShifter::BinPath::kSse2);
      PitchShifter p;
      ASSERT_TRUE(p.configure(n, 44100, o));
      p.set_ratio(ratio);
      out[path] = run(p, in);
    }
    PitchShifter::use_bin_path(PitchShifter::BinPath::kAuto);
    for (size_t i = 0; i < in.size(); ++i) ASSERT_EQ(out[0][i], out[1][i]) << "n=" << n << " at " << i;
  }
}

TEST(PitchShifter, UnitRatioDelaysByFrameMinusStep) {
  for (auto [n, o] : {std::pair{1024, 4}, {2048, 8}, {4096, 16}}) {
    PitchShifter p;
    ASSERT_TRUE(p.configure(n, 44100, o));
    const std::vector<float> in = noise(4 * 8192, 3);
    const std::vector<float> out = run(p, in);
    // The lag with the best normalised correlation is N - S.
    int best = -1;
    double best_corr = -1;
    for (int lag = 0; lag < 2 * n; lag += 1) {
      double xy = 0, xx = 0, yy = 0;
      for (size_t i = 8192; i + lag < out.size(); ++i) {
        xy += double(in[i]) * out[i + lag];
        xx += double(in[i]) * in[i];
        yy += double(out[i + lag]) * out[i + lag];
      }
      const double corr = xy / std::sqrt(xx * yy);
      if (corr > best_corr) best_corr = corr, best = lag;
    }
    EXPECT_EQ(best, n - n / o) << "n=" << n << " o=" << o;
    // Only the windowing gain (which ripples with the hop) separates them.
    EXPECT_GT(best_corr, 0.95) << "n=" << n << " o=" << o;
  }
}

TEST(PitchShifter, DoubleRatioMovesOneKilohertzToTwo) {
  PitchShifter p;
  ASSERT_TRUE(p.configure(2048, 44100, 4));
  p.set_ratio(2.0f);
  const std::vector<float> out = run(p, sine(4 * 8192, 1000, 44100));
  // Skip the start-up transient; scan 100 Hz .. 8 kHz for the strongest line.
  double best_hz = 0, best = 0, total = 0, near2k = 0;
  for (double hz = 100; hz <= 8000; hz += 10) {
    const double pw = power_at(out, 8192, 16384, hz, 44100);
    total += pw;
    if (std::abs(hz - 2000) <= 100) near2k += pw;
    if (pw > best) best = pw, best_hz = hz;
  }
  EXPECT_NEAR(best_hz, 2000, 30);
  EXPECT_GT(near2k / total, 0.9);
}

TEST(PitchShifter, HalfRatioLeavesUpperHalfSilent) {
  PitchShifter p;
  ASSERT_TRUE(p.configure(1024, 44100, 4));
  p.set_ratio(0.5f);
  const std::vector<float> out = run(p, noise(4 * 8192, 11));
  // Bins at or above N/4 (above 11025 Hz) take their source at or above N/2
  // and are cleared; only the synthesis window's leakage of a few bins
  // (43 Hz each) reaches past the edge.
  double low = 0, high = 0;
  for (double hz = 200; hz < 22000; hz += 50) {
    const double pw = power_at(out, 8192, 8192, hz, 44100);
    if (hz < 10500) low += pw;
    if (hz > 11600) high += pw;
  }
  EXPECT_GT(low, 0);
  EXPECT_LT(high, 2e-3 * low);
}

TEST(PitchShifter, OutputBeforeFirstFrameIsExactlyZero) {
  for (float ratio : {1.0f, 2.0f, 0.5f}) {
    PitchShifter p;
    ASSERT_TRUE(p.configure(2048, 48000, 4));
    p.set_ratio(ratio);
    const std::vector<float> out = run(p, noise(8192, 5));
    const int s = 512, lag = 2048 - 512;
    for (int i = 0; i < s; ++i) ASSERT_EQ(out[i], 0.0f) << i;
    // Up to the lag only what the one-sided resynthesis leaks (mostly the
    // frame's DC term spread over the window) can appear; the signal starts
    // at N - S.
    double before = 0, after = 0;
    for (int i = s; i < lag; ++i) before = std::max(before, double(std::abs(out[i])));
    for (int i = lag; i < lag + 2048; ++i) after = std::max(after, double(std::abs(out[i])));
    if (ratio == 1.0f) {
      EXPECT_LT(before, 0.05 * after);
    }
    EXPECT_GT(after, 0.0);
  }
}

TEST(PitchShifter, ReconfigureClearsEveryHistory) {
  PitchShifter p;
  ASSERT_TRUE(p.configure(4096, 44100, 16));
  p.set_ratio(1.5f);
  run(p, noise(3 * 8192, 9));
  ASSERT_TRUE(p.configure(4096, 44100, 8));
  EXPECT_EQ(p.ratio(), 1.5f);  // the ratio survives a configure
  for (int i = 0; i < PitchShifter::kQueueFloats; ++i) {
    ASSERT_EQ(p.input_queue()[i], 0.0f) << i;
    ASSERT_EQ(p.output_accumulator()[i], 0.0f) << i;
  }
  // Silence after a reconfigure stays silence: no trace of the old phases.
  std::vector<float> z(3 * 8192, 0.0f);
  const std::vector<float> out = run(p, z);
  for (float v : out) ASSERT_EQ(v, 0.0f);
}

TEST(PitchShifter, SilenceStaysSilence) {
  for (float ratio : {1.0f, 1.7f, 0.6f}) {
    PitchShifter p;
    ASSERT_TRUE(p.configure(1024, 44100, 8));
    p.set_ratio(ratio);
    std::vector<float> buf(2 * 8192, 0.0f);
    p.process(buf.data(), int32_t(buf.size()), buf.data());  // in place
    for (float v : buf) ASSERT_EQ(v, 0.0f);
  }
}

TEST(PitchShifter, RejectsUnsupportedConfigurations) {
  PitchShifter p;
  for (auto [n, o] : {std::pair{8192, 4}, {1000, 4}, {1024, 0}, {2, 1}, {1024, 2048}}) EXPECT_FALSE(p.configure(n, 44100, o)) << n << "/" << o;
  EXPECT_FALSE(p.configured());
}

}  // namespace
