#include "plugins/effects/vocoder/vocoder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <random>
#include <vector>

#include "plugins/effects/frame/pcm.h"

namespace {

using namespace vxfx;

AudioFormat format(int bits, int channels, uint32_t sample_format = SAMPLE_PLAIN) {
  AudioFormat f{};
  f.rate = 44100;
  f.bits = uint16_t(bits);
  f.channels = uint16_t(channels);
  f.sample_format = sample_format;
  return f;
}

// Carrier and modulator values that every width represents exactly: multiples
// of 1/128 in -1 .. 127/128.  Then every width feeds the filters the same floats.
struct Signal {
  std::vector<int32_t> carrier, modulator;  // in 1/128 steps
};

Signal make_signal(size_t frames, double carrier_hz, double modulator_hz, double amp, unsigned seed) {
  Signal s;
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> jitter(-3, 3);
  for (size_t i = 0; i < frames; ++i) {
    auto q = [&](double v) { return pcm::clamp<int32_t>(int32_t(std::lround(v * 128)) + jitter(rng), -128, 127); };
    s.carrier.push_back(carrier_hz > 0 ? q(amp * std::sin(2 * M_PI * carrier_hz * i / 44100.0)) : 0);
    s.modulator.push_back(modulator_hz > 0 ? q(amp * std::sin(2 * M_PI * modulator_hz * i / 44100.0)) : 0);
  }
  return s;
}

enum class Kind { u8, s16, s24, s32, f32 };
const Kind kAll[] = {Kind::u8, Kind::s16, Kind::s24, Kind::s32, Kind::f32};
int bytes_of(Kind k) { return k == Kind::u8 ? 1 : k == Kind::s16 ? 2 : k == Kind::s24 ? 3 : 4; }
AudioFormat format_of(Kind k) {
  switch (k) {
    case Kind::u8: return format(8, 2);
    case Kind::s16: return format(16, 2);
    case Kind::s24: return format(24, 2);
    case Kind::s32: return format(32, 2);
    default: return format(32, 2, SAMPLE_FLOAT);
  }
}

std::vector<uint8_t> encode(Kind k, const Signal& s) {
  const int b = bytes_of(k);
  std::vector<uint8_t> out(s.carrier.size() * 2 * b);
  for (size_t i = 0; i < s.carrier.size(); ++i)
    for (int c = 0; c < 2; ++c) {
      const int32_t v = c ? s.modulator[i] : s.carrier[i];
      uint8_t* p = out.data() + (2 * i + c) * b;
      switch (k) {
        case Kind::u8: pcm::store_u8(p, v); break;
        case Kind::s16: pcm::store_s16(p, v * 256); break;
        case Kind::s24: pcm::store_s24(p, int32_t(uint32_t(v) << 24)); break;
        case Kind::s32: pcm::store_s32(p, int32_t(uint32_t(v) << 24)); break;
        case Kind::f32: pcm::store_f32(p, float(v) / 128.0f); break;
      }
    }
  return out;
}

// Sample c of frame i as a fraction of full scale (double, exact).
double decode(Kind k, const std::vector<uint8_t>& b, size_t i, int c) {
  const uint8_t* p = b.data() + (2 * i + c) * bytes_of(k);
  switch (k) {
    case Kind::u8: return pcm::load_u8(p) / 128.0;
    case Kind::s16: return pcm::load_s16(p) / 32768.0;
    case Kind::s24: return pcm::load_s24(p) / 2147483648.0;
    case Kind::s32: return pcm::load_s32(p) / 2147483648.0;
    default: return pcm::load_f32(p);
  }
}

void start(int32_t volume) {
  FunctionTable t{};
  ASSERT_EQ(voco::message(0, PM_INIT, reinterpret_cast<uintptr_t>(&t), 0), PK_DSP);
  ASSERT_EQ(voco::setup(("volume=" + std::to_string(volume)).c_str()), 1);
  voco::reset();  // as the player does when a track starts
}

std::vector<uint8_t> run(Kind k, const Signal& s, int32_t volume) {
  start(volume);
  std::vector<uint8_t> b = encode(k, s);
  const AudioFormat f = format_of(k);
  // In blocks of 1000 frames: the filter state carries across calls.
  for (size_t at = 0; at < s.carrier.size(); at += 1000) {
    uint32_t frames = uint32_t(std::min<size_t>(1000, s.carrier.size() - at));
    EXPECT_EQ(voco::process(b.data() + at * 2 * bytes_of(k), &frames, 0, &f), 1);
    EXPECT_EQ(frames, std::min<size_t>(1000, s.carrier.size() - at));
  }
  return b;
}

TEST(Vocoder, SilentModulatorOrCarrierOrVolumeZeroGivesSilenceEveryWidth) {
  const Signal both = make_signal(4000, 440, 1300, 0.8, 1);
  const Signal no_mod = make_signal(4000, 440, 0, 0.8, 2);
  const Signal no_car = make_signal(4000, 0, 1300, 0.8, 3);
  for (Kind k : kAll) {
    struct Case {
      const Signal* s;
      int32_t volume;
    } cases[] = {{&no_mod, 100}, {&no_car, 200}, {&both, 0}};
    for (const Case& c : cases) {
      const Signal& s = *c.s;  // a channel without a frequency is exactly zero
      const std::vector<uint8_t> out = run(k, s, c.volume);
      for (size_t i = 0; i < s.carrier.size(); ++i) {
        ASSERT_EQ(decode(k, out, i, 0), 0.0) << int(k) << " frame " << i;
        ASSERT_EQ(decode(k, out, i, 1), 0.0) << int(k) << " frame " << i;
      }
    }
  }
}

TEST(Vocoder, EveryWidthGivesTheSameFractionOfFullScale) {
  // Loud enough that volume 200 drives the output into the limits.
  const Signal s = make_signal(6000, 700, 700, 0.95, 4);
  for (int32_t volume : {100, 200}) {
    const std::vector<uint8_t> ref = run(Kind::f32, s, volume);  // out x v x 0.5, limited to +-1
    bool limited = false, sounded = false;
    for (Kind k : {Kind::u8, Kind::s16, Kind::s24, Kind::s32}) {
      const std::vector<uint8_t> out = run(k, s, volume);
      // Integer widths keep trunc(out x v x full/2) limited to the range: that is
      // the float result times full scale, truncated and limited.  24 bits take
      // the volume in double precision, which may move the last bit.
      const double full = k == Kind::u8 ? 128 : k == Kind::s16 ? 32768 : 2147483648.0;
      const double lsb = k == Kind::s24 ? 256 : 1;
      for (size_t i = 0; i < s.carrier.size(); ++i) {
        const double fr = decode(Kind::f32, ref, i, 0);
        const double want = std::clamp(std::trunc(fr * full), -full, full - 1);
        const double got_l = decode(k, out, i, 0) * full, got_r = decode(k, out, i, 1) * full;
        ASSERT_NEAR(got_l, k == Kind::s24 ? std::floor(want / 256) * 256 : want, lsb) << int(k) << " vol " << volume << " frame " << i;
        ASSERT_EQ(got_l, got_r);
        limited |= std::abs(fr) == 1.0;
        sounded |= std::abs(fr) > 0.05;
      }
    }
    EXPECT_TRUE(sounded);
    if (volume == 200) {
      EXPECT_TRUE(limited);  // the limiting was exercised, not wrapped
    }
  }
}

TEST(Vocoder, DoubleVolumeDoublesTheOutput) {
  const Signal s = make_signal(3000, 500, 900, 0.1, 5);
  const std::vector<uint8_t> v100 = run(Kind::f32, s, 100);
  const std::vector<uint8_t> v200 = run(Kind::f32, s, 200);
  double peak = 0;
  for (size_t i = 0; i < s.carrier.size(); ++i) {
    EXPECT_FLOAT_EQ(float(decode(Kind::f32, v200, i, 0)), float(2 * decode(Kind::f32, v100, i, 0)));
    peak = std::max(peak, std::abs(decode(Kind::f32, v200, i, 0)));
  }
  EXPECT_LT(peak, 1.0);  // below the limit, so the comparison is fair
}

double power_at(const std::vector<double>& x, double hz) {
  std::complex<double> s = 0;
  for (size_t i = 0; i < x.size(); ++i) {
    const double w = 0.5 - 0.5 * std::cos(2 * M_PI * double(i) / double(x.size()));
    s += w * x[i] * std::polar(1.0, -2 * M_PI * hz * double(i) / 44100.0);
  }
  return std::norm(s);
}

TEST(Vocoder, ModulatorInOneBandPassesTheCarrierInThatBand) {
  // Centre of band i of a state-variable filter with f = 2 sin(pi fc / fs).
  for (int band : {2, 5, 8}) {
    const float table_a[] = {0.029834f, 0.042838f, 0.061871f, 0.092789f, 0.13912f,
                             0.203403f, 0.297251f, 0.42514f,  0.608986f, 0.895253f};
    const double fc = 44100 / M_PI * std::asin(table_a[band] / 2);
    // White-noise carrier, a steady sine modulator at the band's centre.
    std::mt19937 rng(band);
    std::uniform_real_distribution<float> u(-0.5f, 0.5f);
    std::vector<float> pcm(2 * 16384);
    for (size_t i = 0; i < 16384; ++i) {
      pcm[2 * i] = u(rng);
      pcm[2 * i + 1] = float(0.5 * std::sin(2 * M_PI * fc * i / 44100.0));
    }
    start(100);
    const AudioFormat f = format(32, 2, SAMPLE_FLOAT);
    uint32_t frames = 16384;
    ASSERT_EQ(voco::process(pcm.data(), &frames, 0, &f), 1);
    std::vector<double> out(8192);
    for (size_t i = 0; i < out.size(); ++i) out[i] = pcm[2 * (8192 + i)];  // after the envelopes settle
    const double at = power_at(out, fc);
    EXPECT_GT(at, 20 * power_at(out, fc / 4)) << "band " << band;
    EXPECT_GT(at, 20 * power_at(out, std::min(fc * 4, 20000.0))) << "band " << band;
  }
}

TEST(Vocoder, ResetClearsTheFilters) {
  const Signal loud = make_signal(2000, 300, 300, 0.9, 6);
  run(Kind::s16, loud, 100);
  // Without a reset the carrier sections ring on; after one, a silent carrier
  // gives silence from the first frame.
  voco::reset();
  for (float v : voco::filter_state().band) ASSERT_EQ(v, 0.0f);
  for (float v : voco::filter_state().envelope) ASSERT_EQ(v, 0.0f);
  EXPECT_EQ(voco::filter_state().coefficient[0], 0.029834f);
  EXPECT_EQ(voco::filter_state().coefficient[39], 1.066177f);
  int16_t pcm[2] = {0, 20000};
  uint32_t frames = 1;
  const AudioFormat f = format(16, 2);
  ASSERT_EQ(voco::process(pcm, &frames, 0, &f), 1);
  EXPECT_EQ(pcm[0], 0);
  EXPECT_EQ(pcm[1], 0);
}

TEST(Vocoder, PassesOrRefusesByFormatAndPanel) {
  start(100);
  int16_t pcm[4] = {1000, 2000, 3000, 4000};
  const int16_t copy[4] = {1000, 2000, 3000, 4000};
  uint32_t frames = 2;
  const AudioFormat mono = format(16, 1);
  EXPECT_EQ(voco::process(pcm, &frames, 0, &mono), 0);
  voco::reset();
  const AudioFormat odd = format(20, 2);
  EXPECT_EQ(voco::process(pcm, &frames, 0, &odd), 0);
  EXPECT_EQ(std::memcmp(pcm, copy, sizeof pcm), 0);
  // A panel created while a stream runs leaves it untouched (but processed).
  voco::reset();
  const AudioFormat st = format(16, 2);
  ASSERT_EQ(voco::process(pcm, &frames, 0, &st), 1);
  std::memcpy(pcm, copy, sizeof pcm);
  voco::panel_created(nullptr);
  EXPECT_EQ(voco::process(pcm, &frames, 0, &st), 1);
  EXPECT_EQ(std::memcmp(pcm, copy, sizeof pcm), 0);
}

TEST(Vocoder, VolumeScrolling) {
  voco::panel_created(nullptr);
  char text[16];
  voco::volume_text(text, sizeof text, false);
  EXPECT_STREQ(text, "50%");
  struct Step {
    int32_t code, thumb, want_pos;
  } steps[] = {{voco::kThumbPosition, 2, 2}, {voco::kPageLeft, 0, 0},  {voco::kLineLeft, 0, 0},
               {voco::kPageRight, 0, 3},     {voco::kLineRight, 0, 4}, {voco::kThumbTrack, 39, 39},
               {voco::kPageRight, 0, 40},    {8 /* end scroll */, 0, -1}};
  int32_t pos = 10;
  for (const Step& s : steps) {
    EXPECT_EQ(voco::volume_scrolled(s.code, s.thumb), s.want_pos) << s.code;
    if (s.want_pos >= 0) pos = s.want_pos;
    EXPECT_EQ(voco::settings().volume.load(), pos * 5);
  }
  voco::volume_scrolled(voco::kThumbPosition, 2);
  voco::volume_scrolled(voco::kPageLeft, 0);
  voco::volume_text(text, sizeof text, true);
  EXPECT_STREQ(text, "0%  ");
  EXPECT_EQ(voco::setup("volume=33"), 0);  // not a step of 5
  EXPECT_EQ(voco::setup("volume=205"), 0);
}

}  // namespace
