#include "plugins/effects/keyspeed/keyspeed.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "plugins/effects/frame/pcm.h"

namespace {

using namespace vxfx;
constexpr uint32_t B = ksch::kBlockFrames;

AudioFormat format(int bits, int channels, bool is_float = false, uint32_t bytes_per_read = 0) {
  AudioFormat f{};
  f.rate = 44100;
  f.bits = uint16_t(bits);
  f.channels = uint16_t(channels);
  f.sample_format = is_float ? SAMPLE_FLOAT : SAMPLE_PLAIN;
  f.max_decode_bytes = bytes_per_read ? bytes_per_read : 4608 * uint32_t(bits / 8) * uint32_t(channels);
  return f;
}

// Module start as the player does it, the panel's settings, then a track start.
void start(const std::string& settings) {
  FunctionTable t{};
  ASSERT_EQ(ksch::message(0, PM_INIT, reinterpret_cast<uintptr_t>(&t), 0), PK_DSP);
  ASSERT_EQ(ksch::setup(settings.c_str()), 1) << settings;
  ksch::reset();
}

// A caller's buffer as large as the contract asks: (given + 8191) x 2 frames.
std::vector<uint8_t> buffer_for(const AudioFormat& f, uint32_t given) {
  return std::vector<uint8_t>(size_t(given + B - 1) * 2 * (f.bits / 8) * f.channels);
}

std::vector<uint8_t> random_bytes(size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> v(n);
  for (auto& b : v) b = uint8_t(rng());
  return v;
}

TEST(KeySpeed, SpeedOnlyDropsOrRepeatsWholeFramesEveryLayout) {
  struct Layout {
    int bits, channels;
    bool is_float;
  } layouts[] = {{8, 1, false}, {8, 2, false}, {16, 1, false}, {16, 2, false},
                 {24, 1, false}, {24, 2, false}, {32, 1, true},  {32, 2, true}};
  struct Speed {
    int index;
    uint32_t want_frames;
  } speeds[] = {{16, 500}, {0, 2000}, {7, 1124}, {12, 666}, {8, 1000}};
  for (const Layout& l : layouts) {
    for (const Speed& sp : speeds) {
      start("mode=4,speed=" + std::to_string(sp.index));
      const AudioFormat f = format(l.bits, l.channels, l.is_float);
      const size_t fb = size_t(l.bits / 8) * l.channels;
      std::vector<uint8_t> buf = buffer_for(f, 1000);
      const std::vector<uint8_t> in = random_bytes(1000 * fb, unsigned(l.bits * 10 + l.channels));
      std::memcpy(buf.data(), in.data(), in.size());
      uint32_t frames = 1000;
      ASSERT_EQ(ksch::process(buf.data(), &frames, 0, &f), 1);
      ASSERT_EQ(frames, sp.want_frames) << l.bits << "/" << l.channels << " speed " << sp.index;
      const int32_t r = ksch::kSpeeds[sp.index].per_mille;
      for (uint32_t k = 0; k < frames; ++k) {
        const size_t src = size_t(uint64_t(k) * r / 1000);
        ASSERT_EQ(std::memcmp(buf.data() + k * fb, in.data() + src * fb, fb), 0)
            << l.bits << "/" << l.channels << " speed " << sp.index << " frame " << k;
      }
    }
  }
}

TEST(KeySpeed, KeyShiftHoldsBackUntilAWholeBlock) {
  for (auto [bits, channels] : {std::pair{16, 2}, {8, 1}, {24, 2}}) {
    start("mode=3,semitones=5");
    const AudioFormat f = format(bits, channels);
    std::vector<uint8_t> buf = buffer_for(f, 5000);
    uint32_t frames = 5000;
    ASSERT_EQ(ksch::process(buf.data(), &frames, 0, &f), 1);
    EXPECT_EQ(frames, 0u);
    frames = 5000;
    ASSERT_EQ(ksch::process(buf.data(), &frames, 0, &f), 1);
    EXPECT_EQ(frames, B);
    EXPECT_EQ(ksch::held_frames(), 1808u);
    // The last block of the track releases the frames still held.
    frames = 0;
    ASSERT_EQ(ksch::process(buf.data(), &frames, 1, &f), 1);
    EXPECT_EQ(frames, 1808u);
    EXPECT_EQ(ksch::held_frames(), 0u);
    EXPECT_FLOAT_EQ(ksch::settings().pitch_ratio.load(), float(std::pow(2.0, 5.0 / 12)));
  }
}

TEST(KeySpeed, RatiosAndCountsOfTheCombinedModes) {
  struct Case {
    const char* settings;
    float want_ratio;
    uint32_t want_frames;  // from one block of 8192
  } cases[] = {
      {"mode=2,speed=16", 0.5f, 4096},           // pitch first by the inverse, then every second frame
      {"mode=2,speed=0", 2.0f, 16384},
      {"mode=1,semitones=12,speed=8", 2.0f, B},  // no speed change at 1.000
      {"mode=1,semitones=-12,speed=16", 0.5f, 4096},
      {"mode=3,semitones=0", 1.0f, B},
  };
  for (const Case& c : cases) {
    start(c.settings);
    const AudioFormat f = format(16, 2);
    std::vector<uint8_t> buf = buffer_for(f, B);
    uint32_t frames = B;
    ASSERT_EQ(ksch::process(buf.data(), &frames, 0, &f), 1) << c.settings;
    EXPECT_EQ(frames, c.want_frames) << c.settings;
    EXPECT_FLOAT_EQ(ksch::settings().pitch_ratio.load(), c.want_ratio) << c.settings;
  }
}

TEST(KeySpeed, PassesUntouchedWhenOffOrUnsupported) {
  struct Case {
    const char* settings;
    AudioFormat f;
  } cases[] = {
      {"mode=3", format(16, 3)},         {"mode=4,speed=16", format(32, 2, false)},
      {"mode=1", format(12, 2)},         {"mode=0", format(16, 2)},
      {"", format(16, 2)},
  };
  for (const Case& c : cases) {
    start(c.settings);
    std::vector<uint8_t> buf = random_bytes(4096 * 8, 3);
    const std::vector<uint8_t> copy = buf;
    for (int call = 0; call < 2; ++call) {  // and again, without a new examination
      uint32_t frames = 1000;
      EXPECT_EQ(ksch::process(buf.data(), &frames, 0, &c.f), 0) << c.settings;
      EXPECT_EQ(frames, 1000u);
      EXPECT_EQ(buf, copy) << c.settings;
    }
  }
}

// The key shift of the module equals the pitch shifter run directly over the
// whole stream, whatever the sizes of the calls: held frames are fed in order,
// blocks go out back to back, and the end of the track is padded with silence.
TEST(KeySpeed, BlockStageFeedsTheShiftersInOrderPerChannel) {
  start("mode=3,semitones=-5,quality=0");
  const AudioFormat f = format(32, 2, true, 12000 * 8);
  const uint32_t total = 3 * B + 1234;
  std::vector<float> in(2 * total);
  std::mt19937 rng(5);
  std::uniform_real_distribution<float> u(-0.5f, 0.5f);
  for (uint32_t i = 0; i < total; ++i) {
    in[2 * i] = u(rng);                                                   // left: noise
    in[2 * i + 1] = 0.4f * std::sin(2.0f * 3.14159f * 440.0f * i / 44100);  // right: a tone
  }
  std::vector<float> out;
  const uint32_t chunks[] = {3000, 7000, 100, 12000, 0, 2000};
  uint32_t at = 0;
  for (size_t c = 0; at < total; ++c) {
    const uint32_t n = std::min(total - at, chunks[c % 6]);
    std::vector<float> buf(2 * size_t(n + B - 1) * 2);
    std::memcpy(buf.data(), in.data() + 2 * at, size_t(n) * 8);
    at += n;
    uint32_t frames = n;
    ASSERT_EQ(ksch::process(buf.data(), &frames, at == total, &f), 1);
    out.insert(out.end(), buf.begin(), buf.begin() + 2 * frames);
  }
  ASSERT_EQ(out.size(), in.size());  // every frame comes back, the held ones at the end

  for (int c = 0; c < 2; ++c) {
    PitchShifter p;
    ASSERT_TRUE(p.configure(1024, 44100, 4));
    p.set_ratio(float(std::pow(2.0, -5.0 / 12)));
    std::vector<float> mono(4 * B, 0.0f);  // padded to whole blocks with silence
    for (uint32_t i = 0; i < total; ++i) mono[i] = in[2 * i + c];
    for (uint32_t b = 0; b < 4; ++b) p.process(mono.data() + b * B, B, mono.data() + b * B);
    for (uint32_t i = 0; i < total; ++i) ASSERT_EQ(out[2 * i + c], mono[i]) << "channel " << c << " frame " << i;
  }
}

TEST(KeySpeed, EightBitStereoKeepsChannelsApart) {
  for (int silent : {0, 1}) {
    start("mode=3,semitones=3");
    const AudioFormat f = format(8, 2);
    std::vector<uint8_t> buf = buffer_for(f, 2 * B);
    for (uint32_t i = 0; i < 2 * B; ++i) {
      buf[2 * i + silent] = 128;
      buf[2 * i + 1 - silent] = uint8_t(128 + std::lround(100 * std::sin(2 * M_PI * 300 * i / 44100.0)));
    }
    uint32_t frames = 2 * B;
    ASSERT_EQ(ksch::process(buf.data(), &frames, 0, &f), 1);
    ASSERT_EQ(frames, 2 * B);
    int loud = 0;
    for (uint32_t i = 0; i < frames; ++i) {
      ASSERT_EQ(buf[2 * i + silent], 128) << "silent channel " << silent << " frame " << i;
      loud += std::abs(int(buf[2 * i + 1 - silent]) - 128) > 20;
    }
    EXPECT_GT(loud, 1000);
  }
}

TEST(KeySpeed, ResetKeepsShifterHistoryAndQualityChangeClearsIt) {
  start("mode=3,semitones=2");
  const AudioFormat f = format(16, 1);
  std::vector<uint8_t> buf = buffer_for(f, B + 100);
  for (uint32_t i = 0; i < B + 100; ++i) pcm::store_s16(buf.data() + 2 * i, int32_t(20000 * std::sin(i * 0.05)));
  uint32_t frames = B + 100;  // one block through the shifters, 100 frames held
  ASSERT_EQ(ksch::process(buf.data(), &frames, 0, &f), 1);
  ASSERT_EQ(ksch::held_frames(), 100u);
  ksch::reset();
  EXPECT_EQ(ksch::held_frames(), 0u);  // held frames dropped
  // Silence after the reset: the tail of the earlier material leads.
  auto run_silence = [&] {
    std::vector<uint8_t> z = buffer_for(f, B);
    uint32_t n = B;
    EXPECT_EQ(ksch::process(z.data(), &n, 0, &f), 1);
    EXPECT_EQ(n, B);
    int nonzero = 0;
    for (uint32_t i = 0; i < n; ++i) nonzero += pcm::load_s16(z.data() + 2 * i) != 0;
    return nonzero;
  };
  EXPECT_GT(run_silence(), 100);
  // A quality change reconfigures both shifters at the next call: no trace left.
  ksch::quality_selected(4);
  EXPECT_EQ(run_silence(), 0);
  EXPECT_EQ(ksch::shifter(0).frame_size(), 4096);
  EXPECT_EQ(ksch::shifter(0).overlap(), 16);
}

TEST(KeySpeed, CallsLargerThanTheBytesPerReadAreStillSafe) {
  start("mode=1,semitones=1,speed=0");
  const AudioFormat f = format(24, 2, false, 6);  // claims one frame per read
  const uint32_t given = 20000;
  std::vector<uint8_t> buf = buffer_for(f, given);
  uint32_t frames = given;
  ASSERT_EQ(ksch::process(buf.data(), &frames, 0, &f), 1);
  EXPECT_EQ(frames, 2 * 2 * B);  // two blocks, then twice as many frames at 0.500
  EXPECT_EQ(ksch::held_frames(), given - 2 * B);
}

TEST(KeySpeed, ResetWaitsForARunningProcessCall) {
  start("mode=1,semitones=7,speed=3,quality=0");
  const AudioFormat f = format(16, 2);
  std::atomic<bool> stop{false};
  std::atomic<int> calls{0};
  std::thread player([&] {
    std::vector<uint8_t> buf = buffer_for(f, 4608);
    while (!stop.load()) {
      uint32_t frames = 4608;
      EXPECT_EQ(ksch::process(buf.data(), &frames, 0, &f), 1);
      // Whole shifted blocks at speed 0.615, or nothing while frames are held.
      EXPECT_TRUE(frames == 0 || frames == uint32_t(uint64_t(B) * 1000 / 615)) << frames;
      ++calls;
    }
  });
  // Resets between and during processing calls; the scratch buffers they free
  // must never be in use (AddressSanitizer builds catch a use after free).
  for (int resets = 0; resets < 300 || calls.load() < 300; ++resets) {
    ksch::reset();
    std::this_thread::yield();
  }
  stop = true;
  player.join();
}

TEST(KeySpeed, PanelUpDownsStayInRangeAndFormatTheirTexts) {
  ksch::panel_created(nullptr);
  EXPECT_EQ(ksch::settings().frame_size.load(), 2048);
  EXPECT_EQ(ksch::settings().reconfigure.load(), 1);
  char text[16];
  struct Semi {
    int32_t position, delta, want_position;
    const char* want_text;
  } semis[] = {{12, 5, 17, "+5 "}, {12, -3, 9, "-3 "}, {12, 0, 12, "+0 "}, {0, -1, 0, "-12 "}, {24, 1, 24, "+12 "}};
  for (const Semi& s : semis) {
    ksch::settings().changed.store(0);
    EXPECT_EQ(ksch::semitone_updown(s.position, s.delta, text, sizeof text), s.want_position);
    EXPECT_STREQ(text, s.want_text);
    EXPECT_EQ(ksch::settings().semitones.load(), s.want_position - 12);
    EXPECT_EQ(ksch::settings().changed.load(), 1);
  }
  struct Speed {
    int32_t mode, position, delta, want_position;
    const char* want_text;
    int32_t want_changed;
  } speeds[] = {{4, 16, 1, 16, "2.000", 0}, {4, 0, -1, 0, "0.500", 0}, {2, 8, 1, 9, "1.125", 1}, {1, 8, -1, 7, "0.889", 0}};
  for (const Speed& s : speeds) {
    ksch::mode_selected(s.mode);
    ksch::settings().changed.store(0);
    EXPECT_EQ(ksch::speed_updown(s.position, s.delta, text, sizeof text), s.want_position);
    EXPECT_STREQ(text, s.want_text);
    EXPECT_EQ(ksch::settings().changed.load(), s.want_changed);  // only Speed + Adjust re-derives the ratio
  }
  const ksch::ModeRow& speed_adjust = ksch::mode_selected(2);
  EXPECT_FALSE(speed_adjust.semitone_edit);
  EXPECT_TRUE(speed_adjust.quality_combo && speed_adjust.speed_edit);
  EXPECT_EQ(ksch::setup("mode=5"), 0);
  EXPECT_EQ(ksch::setup("semitones=13"), 0);
  EXPECT_EQ(ksch::setup("speed=17"), 0);
  EXPECT_EQ(ksch::setup("quality=5"), 0);
}

}  // namespace

// The end of a track at every quality: a tone that runs to the input's last
// frame comes out whole.  The shifters' lag (N - S frames) delays the output,
// so the track comes out longer by exactly the lag: the last call with data
// releases the held frames, the following call with no frames (the player
// makes it after the decoder's end) hands out the flushed lag, and the call
// after that has nothing more.
TEST(KeySpeed, ToneRunningToTheLastFrameComesOutWholeAtEveryQuality) {
  for (int q = 0; q < ksch::kQualityCount; ++q) {
    start("mode=3,semitones=3,quality=" + std::to_string(q));
    const AudioFormat f = format(16, 2);
    const uint32_t total = 2 * 44100 + 777, decode = 4608;
    std::vector<int16_t> out;
    auto take = [&](std::vector<uint8_t>& buf, uint32_t frames) {
      const auto* s = reinterpret_cast<const int16_t*>(buf.data());
      out.insert(out.end(), s, s + 2 * size_t(frames));
    };
    for (uint32_t at = 0; at < total;) {
      const uint32_t n = std::min(decode, total - at);
      std::vector<uint8_t> buf = buffer_for(f, n);
      for (uint32_t i = 0; i < n; ++i) {
        const int32_t v = int32_t(std::lround(16000 * std::sin(2 * M_PI * 330.0 * (at + i) / 44100)));
        pcm::store_s16(buf.data() + 4 * i, v);
        pcm::store_s16(buf.data() + 4 * i + 2, v);
      }
      at += n;
      uint32_t frames = n;
      ASSERT_EQ(ksch::process(buf.data(), &frames, at == total, &f), 1);
      take(buf, frames);
    }
    const uint32_t lag = uint32_t(ksch::kQualities[q].frame_size - ksch::kQualities[q].frame_size / ksch::kQualities[q].overlap);
    const uint32_t hop = uint32_t(ksch::kQualities[q].frame_size / ksch::kQualities[q].overlap);
    for (int call = 0; call < 2; ++call) {
      std::vector<uint8_t> buf = buffer_for(f, 0);
      uint32_t frames = 0;
      ASSERT_EQ(ksch::process(buf.data(), &frames, 1, &f), 1);
      EXPECT_EQ(frames, call == 0 ? lag : 0u) << "quality " << q << " call " << call;
      take(buf, frames);
    }
    ASSERT_EQ(out.size() / 2, size_t(total) + lag) << "quality " << q;
    // Frames of tone: from the first to the last sample of clear level.
    size_t first = out.size(), last = 0;
    for (size_t i = 0; i < out.size() / 2; ++i)
      if (std::abs(out[2 * i]) > 8000) {
        first = std::min(first, i);
        last = i;
      }
    ASSERT_LT(first, last);
    // Nothing lost: at least the input's frames of tone, within one hop.  The
    // analysis window smears the onset and the end outwards, by less than a
    // quarter of the frame size at half level.
    const int64_t tone = int64_t(last - first + 1);
    const int64_t n = ksch::kQualities[q].frame_size;
    EXPECT_GE(tone, int64_t(total) - int64_t(hop)) << "quality " << q << ": " << tone << " of " << total;
    EXPECT_LE(tone, int64_t(total) + n / 4) << "quality " << q << ": " << tone << " of " << total;
  }
}
