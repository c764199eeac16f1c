// The stereo mixer and the soft volume: their arithmetic on every width, the
// format checks, resets, and the entries' answers.
#include "engine/builtin_effects.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/builtins.h"

namespace {

using namespace vx::effects;

struct Dsp {
  FunctionTable table{};
  explicit Dsp(vx_entry_fn entry) { EXPECT_EQ(entry(0, PM_INIT, reinterpret_cast<uintptr_t>(&table), 0), PK_DSP); }
  int32_t process(void* pcm, uint32_t frames, const AudioFormat& f) {
    uint32_t n = frames;
    const int32_t r = table.dsp.dsp_process(pcm, &n, 0, &f);
    EXPECT_EQ(n, frames);  // neither effect changes the frame count
    return r;
  }
  void reset() { table.dsp.dsp_reset(); }
};

AudioFormat format_of(uint16_t bits, uint16_t channels, uint32_t sample_format = SAMPLE_EXTENSIBLE) {
  AudioFormat f{};
  f.rate = 44100;
  f.bits = bits;
  f.channels = channels;
  f.sample_format = sample_format;
  return f;
}

TEST(StereoMixer, ModesOn16BitStereo) {
  struct Case {
    int mode;
    int16_t l, r, out_l, out_r;
  } cases[] = {
      {MIX_MUTE_LEFT, 100, -200, 0, -200},  {MIX_MUTE_RIGHT, 100, -200, 100, 0},
      {MIX_SWAP, 100, -200, -200, 100},     {MIX_MONO, 3, -4, 0, 0},
      {MIX_MONO, -3, -4, -3, -3},           {MIX_MONO, -32768, -32768, -32768, -32768},
      {MIX_MONO, 32767, 32767, 32767, 32767}, {MIX_MONO, 32767, -32768, 0, 0},
  };
  Dsp mixer(vx::mixer_entry);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    mixer_set_mode(c.mode);
    std::vector<int16_t> pcm = {c.l, c.r, c.l, c.r, c.l, c.r};
    EXPECT_EQ(mixer.process(pcm.data(), 3, format_of(16, 2)), 1);
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(pcm[2 * i], c.out_l);
      EXPECT_EQ(pcm[2 * i + 1], c.out_r);
    }
  }
  mixer_set_mode(MIX_NONE);
  std::vector<int16_t> pcm = {1, 2};
  EXPECT_EQ(mixer.process(pcm.data(), 1, format_of(16, 2)), 0);
  EXPECT_EQ(pcm, (std::vector<int16_t>{1, 2}));
}

TEST(StereoMixer, OtherFormatsPassThroughUntilTheNextReset) {
  Dsp mixer(vx::mixer_entry);
  mixer_set_mode(MIX_MUTE_LEFT);
  for (const AudioFormat& f : {format_of(16, 1), format_of(24, 2), format_of(32, 2, SAMPLE_FLOAT)}) {
    mixer.reset();
    std::vector<uint8_t> pcm(48, 0x5A);
    EXPECT_EQ(mixer.process(pcm.data(), 4, f), 0);
    // The check sticks: a 16-bit stereo block is passed through as well.
    EXPECT_EQ(mixer.process(pcm.data(), 4, format_of(16, 2)), 0);
    EXPECT_EQ(pcm, std::vector<uint8_t>(48, 0x5A));
  }
  mixer.reset();
  std::vector<int16_t> pcm = {5, 6};
  EXPECT_EQ(mixer.process(pcm.data(), 1, format_of(16, 2)), 1);
  EXPECT_EQ(pcm[0], 0);
  // PM_INIT returns the mode to "none".
  Dsp again(vx::mixer_entry);
  EXPECT_EQ(mixer_mode(), MIX_NONE);
}

// One sample of any width, as little-endian bytes.
std::vector<uint8_t> sample_bytes(int bits, bool is_float, double v) {
  std::vector<uint8_t> b(bits / 8);
  if (is_float) {
    const float f = static_cast<float>(v);
    std::memcpy(b.data(), &f, 4);
  } else if (bits == 8) {
    b[0] = static_cast<uint8_t>(static_cast<int>(v) + 128);
  } else {
    const int64_t s = static_cast<int64_t>(v);
    for (size_t i = 0; i < b.size(); ++i) b[i] = static_cast<uint8_t>(static_cast<uint64_t>(s) >> (8 * i));
  }
  return b;
}

TEST(SoftVolume, ArithmeticOnEveryWidth) {
  struct Case {
    int bits;
    bool is_float;
    int position;  // volume = position x 5 %
    double in, out;
    uint32_t clips;
  } cases[] = {
      {16, false, 40, 20000, 32767, 1},     {16, false, 40, -20000, -32768, 1},
      {16, false, 0, 12345, 0, 0},          {16, false, 30, -3, -4, 0},  // toward zero
      {16, false, 30, 3, 4, 0},             {16, false, 1, 19, 0, 0},
      {8, false, 40, 72, 127, 1},           {8, false, 40, -101, -128, 1},
      {8, false, 10, -128, -64, 0},         {8, false, 30, -3, -4, 0},
      {24, false, 40, 8388607, 8388607, 1}, {24, false, 40, -8388608, -8388608, 1},
      {24, false, 10, -8388608, -4194304, 0}, {24, false, 30, -3, -4, 0},
      {24, false, 30, 1000000, 1500000, 0},
      {32, false, 40, 2147483647, 2147483647, 1}, {32, false, 30, -2147483648.0, -2147483648.0, 1},
      {32, false, 1, 1000000, 50000, 0},    {32, false, 30, -3, -4, 0},
      {32, true, 30, 0.8, 1.0, 1},          {32, true, 30, -0.8, -1.0, 1},
      {32, true, 10, 0.5, 0.25, 0},         {32, true, 0, 0.5, 0.0, 0},
      // Exactly full scale after the gain is the limit itself, not beyond it.
      {32, true, 40, 0.5, 1.0, 0},          {32, true, 40, -0.5, -1.0, 0},
  };
  Dsp volume(vx::volume_entry);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.bits << (c.is_float ? "f " : " ") << c.position * 5 << "% " << c.in);
    volume.reset();
    volume_set_position(c.position);
    // Two channels, two frames: the same sample everywhere.
    std::vector<uint8_t> pcm;
    for (int i = 0; i < 4; ++i) {
      const auto b = sample_bytes(c.bits, c.is_float, c.in);
      pcm.insert(pcm.end(), b.begin(), b.end());
    }
    const AudioFormat f = format_of(static_cast<uint16_t>(c.bits), 2, c.is_float ? SAMPLE_FLOAT : SAMPLE_EXTENSIBLE);
    EXPECT_EQ(volume.process(pcm.data(), 2, f), 1);
    std::vector<uint8_t> expected;
    for (int i = 0; i < 4; ++i) {
      const auto b = sample_bytes(c.bits, c.is_float, c.out);
      expected.insert(expected.end(), b.begin(), b.end());
    }
    EXPECT_EQ(pcm, expected);
    EXPECT_EQ(volume_clip_count(), c.clips * 4);
  }
}

TEST(SoftVolume, UnityUnsupportedWidthsResetAndPosition) {
  Dsp volume(vx::volume_entry);
  EXPECT_EQ(volume_percent(), 100);  // PM_INIT resets
  std::vector<int16_t> pcm = {30000, -30000};
  EXPECT_EQ(volume.process(pcm.data(), 1, format_of(16, 2)), 1);
  EXPECT_EQ(pcm, (std::vector<int16_t>{30000, -30000}));
  EXPECT_EQ(volume_clip_count(), 0u);

  // A width without an operation leaves the effect inactive until the next reset,
  // even for a block of a supported width.
  volume.reset();
  volume_set_position(40);
  std::vector<uint8_t> odd(10, 0x7F);
  EXPECT_EQ(volume.process(odd.data(), 1, format_of(20, 4)), 0);
  EXPECT_EQ(volume.process(pcm.data(), 1, format_of(16, 2)), 0);
  EXPECT_EQ(pcm, (std::vector<int16_t>{30000, -30000}));
  volume.reset();
  EXPECT_EQ(volume.process(pcm.data(), 1, format_of(16, 2)), 1);
  EXPECT_EQ(pcm, (std::vector<int16_t>{32767, -32768}));
  EXPECT_EQ(volume_clip_count(), 2u);

  static std::vector<uint32_t> reported;
  reported.clear();
  volume_set_clip_listener([](uint32_t n) { reported.push_back(n); });
  pcm = {30000, 1};
  volume.process(pcm.data(), 1, format_of(16, 2));
  pcm = {1, 1};
  volume.process(pcm.data(), 1, format_of(16, 2));  // no clip: not reported
  volume_reset();
  volume_set_clip_listener(nullptr);
  EXPECT_EQ(reported, (std::vector<uint32_t>{3, 0}));
  EXPECT_EQ(volume_position(), kVolumeResetPosition);
  EXPECT_EQ(volume_percent(), 100);
  EXPECT_EQ(volume_clip_count(), 0u);

  for (auto [asked, position] : {std::pair{-5, 0}, std::pair{41, 40}, std::pair{7, 7}}) {
    volume_set_position(asked);
    EXPECT_EQ(volume_position(), position);
    EXPECT_EQ(volume_percent(), position * 5);
  }
  volume_reset();
}

TEST(BuiltinEffects, EntryAnswers) {
  struct Case {
    vx_entry_fn entry;
    uint32_t id;
    const char* name;
    const char* short_ja;
    const char* short_en;
  } cases[] = {
      {vx::mixer_entry, VX_ID('m', 'i', 'x', 'e'), "DSP Mixer", "ステレオミキサー", "Stereo Mixer"},
      {vx::volume_entry, VX_ID('v', 'o', 'l', 'u'), "DSP Soft Volume", "ソフトヴォリューム", "Soft Volume"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PluginInfo info{};
    ASSERT_EQ(c.entry(0, PM_QUERY_INFO, reinterpret_cast<uintptr_t>(&info), 0), 1);
    EXPECT_EQ(info.version, 0x28001112u);
    EXPECT_EQ(info.id, c.id);
    EXPECT_EQ(info.kinds, uint32_t{PK_DSP});
    FunctionTable t{};
    EXPECT_EQ(c.entry(0, PM_INIT, reinterpret_cast<uintptr_t>(&t), 0), PK_DSP);
    EXPECT_EQ(t.dsp.dsp_entry, c.entry);
    TextRef ref{};
    EXPECT_EQ(c.entry(0, PM_GET_NAME, reinterpret_cast<uintptr_t>(&ref), 0), 1);
    EXPECT_STREQ(static_cast<const char*>(ref.text), c.name);
    for (int language : {0, 1}) {
      EXPECT_EQ(c.entry(0, PM_SET_LANGUAGE, static_cast<uintptr_t>(language), 0), 1);
      EXPECT_EQ(c.entry(0, PM_GET_SHORT_NAME, reinterpret_cast<uintptr_t>(&ref), 0), 1);
      EXPECT_STREQ(static_cast<const char*>(ref.text), language ? c.short_en : c.short_ja);
    }
    EXPECT_EQ(c.entry(0, PM_EXIT, 0, 0), 1);
    EXPECT_EQ(c.entry(0, PM_GET_EXTENSIONS, reinterpret_cast<uintptr_t>(&ref), 0), 0);
    EXPECT_EQ(c.entry(0, PM_GET_SETTINGS, 0, 0), 0);  // no settings of their own
  }
  EXPECT_STREQ(mixer_mode_text(MIX_MONO, 1), "Mix mono");
  EXPECT_STREQ(mixer_mode_text(MIX_SWAP, 0), "左右反転");
}

intptr_t fake_mixer_pane(vx_hwnd, uint32_t, uintptr_t, intptr_t) { return 0; }
intptr_t fake_volume_pane(vx_hwnd, uint32_t, uintptr_t, intptr_t) { return 0; }

// The panes live with the window system; the entries hand out whatever the
// player registered, and nothing before.
TEST(BuiltinEffects, PanesAreHandedOutOnceRegistered) {
  static std::vector<int> languages;
  languages.clear();
  const auto pane_of = [](vx_entry_fn entry) {
    FunctionTable t{};
    EXPECT_EQ(entry(0, PM_INIT, reinterpret_cast<uintptr_t>(&t), 0), PK_DSP);
    return t.dsp.dsp_pane_proc;
  };
  EXPECT_EQ(pane_of(vx::mixer_entry), nullptr);
  EXPECT_EQ(pane_of(vx::volume_entry), nullptr);
  EXPECT_EQ(vx::mixer_entry(0, PM_SET_LANGUAGE, 1, 0), 1);  // no listener yet

  builtin_set_pane_procs(fake_mixer_pane, fake_volume_pane, [](int language) { languages.push_back(language); });
  EXPECT_EQ(pane_of(vx::mixer_entry), &fake_mixer_pane);
  EXPECT_EQ(pane_of(vx::volume_entry), &fake_volume_pane);
  vx::mixer_entry(0, PM_SET_LANGUAGE, 0, 0);
  EXPECT_EQ(mixer_language(), 0);
  vx::mixer_entry(0, PM_SET_LANGUAGE, 1, 0);
  vx::volume_entry(0, PM_SET_LANGUAGE, 0, 0);  // the volume pane has no language texts
  EXPECT_EQ(languages, (std::vector<int>{0, 1}));
  EXPECT_EQ(mixer_language(), 1);
  // Settings windows are not offered: the panes belong to the effect pane window.
  SettingsPane pane{};
  EXPECT_EQ(vx::mixer_entry(0, PM_GET_SETTINGS_PANE, reinterpret_cast<uintptr_t>(&pane), 0), 0);
  EXPECT_EQ(vx::volume_entry(0, PM_GET_SETTINGS_PANE, reinterpret_cast<uintptr_t>(&pane), 0), 0);

  builtin_set_pane_procs(nullptr, nullptr);
  EXPECT_EQ(pane_of(vx::mixer_entry), nullptr);
  vx::mixer_entry(0, PM_SET_LANGUAGE, 0, 0);
  EXPECT_EQ(languages.size(), 2u);
}

}  // namespace
