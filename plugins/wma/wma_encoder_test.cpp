// inp_wma's encoder role: every bitrate of the table through the runtime's
// wmav2 writer, checked with ffprobe and by correlating ffmpeg's decode with
// the input; the refusals with their messages; tags written by text type.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/ui/vxui.h"
#include "platform/ui/vxui_test.h"
#include "plugins/wma/media_test_util.h"

namespace {

using namespace vxmedia::test;

std::vector<std::string> g_messages;
int32_t capture(void*, vx_hwnd, const char* text, const char*, uint32_t) {
  g_messages.emplace_back(text);
  return IDOK;
}

class WmaEncoder : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!vxtest::have_tool("ffmpeg") || !vxtest::have_tool("ffprobe")) GTEST_SKIP() << "ffmpeg missing";
    dir = vxtest::temp_dir("wmaenc") + "/";
    g_messages.clear();
    vx_test_set_message_box_hook(capture, nullptr);
  }
  void TearDown() override { vx_test_set_message_box_hook(nullptr, nullptr); }

  void set_mode(const Module& m, uint16_t index, uint16_t mode) {
    alignas(SettingsBlob) uint8_t b[24] = {};
    auto* blob = reinterpret_cast<SettingsBlob*>(b);
    blob->id = VX_ID('v', 'W', 'M', 'A');
    blob->size = 24;
    std::memcpy(blob->payload, &index, 2);
    std::memcpy(blob->payload + 2, &mode, 2);
    ASSERT_EQ(m.send(nullptr, PM_SET_SETTINGS, blob), 1);
  }

  // Encodes `pcm` (interleaved) through the output table as the engine does:
  // poll for the staging buffer, fill it, write.
  bool encode(const Module& m, const AudioFormat& f, const std::vector<uint8_t>& pcm, const std::string& target) {
    const OutputTable& out = m.table.output;
    TextRef t{target.c_str(), TEXT_ANSI};
    uint32_t block = 0;
    if (!out.out_open(&f, &t, &block)) return false;
    EXPECT_EQ(block, f.rate * f.channels * f.bits / 8u);  // one second of PCM
    for (size_t at = 0; at < pcm.size();) {
      void* buffer = nullptr;
      EXPECT_EQ(out.out_poll(&buffer), 2);
      const size_t n = std::min<size_t>(block, pcm.size() - at);
      std::memcpy(buffer, pcm.data() + at, n);
      if (!out.out_write(uint32_t(n), 0)) return false;
      at += n;
    }
    EXPECT_EQ(out.out_position(), pcm.size() / (f.channels * f.bits / 8u));
    out.out_close();
    return true;
  }
  std::string dir;
};

AudioFormat format(uint32_t rate, uint16_t bits, uint16_t channels) {
  AudioFormat f{};
  f.rate = rate;
  f.bits = bits;
  f.channels = channels;
  return f;
}

// Each bitrate writes WMA v2 with that nominal bitrate; the file's own rate
// (from its size) is reported.  At 128 kbit/s the decode correlates with the
// input above 0.99 once aligned for the encoder's delay.
TEST_F(WmaEncoder, EveryBitrateOfTheTable) {
  Module m("inp_wma.vxi");
  ASSERT_NE(m.kinds, 0);
  const double seconds = 4;
  const auto pcm = vxtest::sine_pcm(44100, 16, 2, uint32_t(44100 * seconds));
  const uint32_t kbps[] = {32, 64, 96, 128, 160, 192, 320};
  for (uint16_t i = 0; i < 7; ++i) {
    SCOPED_TRACE(kbps[i]);
    set_mode(m, i, 0);
    const std::string file = dir + std::to_string(kbps[i]) + ".wma";
    ASSERT_TRUE(encode(m, format(44100, 16, 2), pcm, file));
    const std::string probe = ffprobe(file, "stream=codec_name,bit_rate,sample_rate,channels");
    EXPECT_NE(probe.find("codec_name=wmav2"), std::string::npos) << probe;
    EXPECT_NE(probe.find("bit_rate=" + std::to_string(kbps[i] * 1000) + "\n"), std::string::npos) << probe;
    EXPECT_NE(probe.find("sample_rate=44100"), std::string::npos) << probe;
    EXPECT_NE(probe.find("channels=2"), std::string::npos) << probe;
    const double actual = double(vxtest::read_file(file).size()) * 8 / seconds / 1000;
    std::printf("bitrate %3u kbit/s: file %.1f kbit/s\n", kbps[i], actual);
    RecordProperty("kbps_" + std::to_string(kbps[i]), std::to_string(actual));
    if (kbps[i] == 128) {
      const auto decoded = as_s16(ffmpeg_pcm(file));
      const auto input = as_s16(pcm);
      ASSERT_GT(decoded.size(), input.size() / 2);
      const long lag = best_lag(decoded, input, 2, 0, 4096, 4096);
      const double r = correlation(input, decoded, 2, lag, 10000, 100000);
      std::printf("128 kbit/s: correlation %.5f at a delay of %ld frames\n", r, lag);
      EXPECT_GT(r, 0.99);
    }
  }
}

TEST_F(WmaEncoder, VxcliDecodeWritesWma) {
  const std::string wav = vxtest::write_sine_wave(dir + "in.wav", vxtest::WaveSpec{44100, 16, 2}, 2.0);
  std::string err;
  ASSERT_EQ(vxtest::run({std::string(VX_BIN_DIR) + "/vxcli", "decode", wav, dir + "out.wma", "--output", "vWMA"},
                        nullptr, &err),
            0)
      << err;
  const std::string probe = ffprobe(dir + "out.wma", "stream=codec_name,bit_rate");
  EXPECT_NE(probe.find("codec_name=wmav2\nbit_rate=128000"), std::string::npos) << probe;
}

// What the encoder refuses and what it says.
TEST_F(WmaEncoder, Refusals) {
  Module m("inp_wma.vxi");
  const OutputTable& out = m.table.output;
  const std::string file = dir + "r.wma";
  TextRef t{file.c_str(), TEXT_ANSI};
  uint32_t block = 0;
  struct Case { const char* name; uint16_t mode; AudioFormat f; const char* message; };
  const Case cases[] = {
      {"24-bit input", 0, format(44100, 24, 2), "not support WAVE format or BitRate.\n"},
      {"5.1 input", 0, format(48000, 16, 6), "not support WAVE format or BitRate.\n"},
      {"96 kHz input", 0, format(96000, 16, 2), "not support WAVE format or BitRate.\n"},
      {"lossless mode", 1, format(44100, 16, 2), "CreateWmaFormat() error."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_messages.clear();
    set_mode(m, 3, c.mode);
    EXPECT_EQ(out.out_open(&c.f, &t, &block), 0);
    ASSERT_EQ(g_messages.size(), 1u);
    EXPECT_EQ(g_messages[0], c.message);
  }
  // A target that is not ANSI fails without a message; zero bytes write nothing.
  g_messages.clear();
  set_mode(m, 3, 0);
  const AudioFormat f = format(44100, 16, 2);
  TextRef utf16{u"x.wma", TEXT_UTF16};
  EXPECT_EQ(out.out_open(&f, &utf16, &block), 0);
  EXPECT_TRUE(g_messages.empty());
  ASSERT_EQ(out.out_open(&f, &t, &block), 1);
  EXPECT_EQ(out.out_write(0, 0), 1);
  EXPECT_EQ(out.out_position(), 0u);
  uint32_t caps[2] = {9, 9};
  EXPECT_EQ(out.out_set_event(nullptr, caps), 1);
  EXPECT_EQ(caps[0] + caps[1], 0u);
  out.out_close();
}

// Tags arrive in any text type and are written intact; an empty artist
// writes no "Author".  Read back with ffprobe and with the module's reader.
TEST_F(WmaEncoder, TagsWrittenByTextType) {
  Module m("inp_wma.vxi");
  set_mode(m, 3, 0);
  alignas(TagRequest) uint8_t bytes[VX_TAG_REQUEST_ZERO_BYTES] = {};
  auto* tags = reinterpret_cast<TagRequest*>(bytes);
  std::snprintf(tags->title.text, sizeof tags->title.text, "%s", "Grüße 日本");
  tags->title.type = TEXT_UTF8;
  const char16_t album[] = u"アルバム";
  std::memcpy(tags->album.text, album, sizeof album);
  tags->album.type = TEXT_UTF16;
  std::snprintf(tags->comment.text, sizeof tags->comment.text, "%s", "plain");
  tags->comment.type = TEXT_ANSI;
  tags->artist.type = TEXT_ANSI;  // empty
  ASSERT_EQ(m.send(nullptr, PM_WANTS_TAGS), 1);
  ASSERT_EQ(m.send(nullptr, PM_SET_TAGS, nullptr, tags), 1);
  const std::string file = dir + "tags.wma";
  ASSERT_TRUE(encode(m, format(44100, 16, 2), vxtest::sine_pcm(44100, 16, 2, 44100), file));
  const std::string probe = ffprobe(file, "format_tags");
  EXPECT_NE(probe.find("TAG:title=Grüße 日本"), std::string::npos) << probe;
  EXPECT_NE(probe.find("TAG:album=アルバム"), std::string::npos) << probe;
  EXPECT_NE(probe.find("TAG:comment=plain"), std::string::npos) << probe;
  EXPECT_EQ(probe.find("artist"), std::string::npos) << probe;

  std::memset(bytes, 0, sizeof bytes);
  tags->mask = 0xFF;
  ASSERT_EQ(m.send(nullptr, PM_READ_FILE_TAGS, file.c_str(), tags), 1);
  EXPECT_STREQ(tags->title.text, "Grüße 日本");
  EXPECT_STREQ(tags->album.text, "アルバム");
  EXPECT_STREQ(tags->artist.text, "");

  // The tags were used once: the next file has none.
  const std::string next = dir + "next.wma";
  ASSERT_TRUE(encode(m, format(44100, 16, 2), vxtest::sine_pcm(44100, 16, 2, 44100), next));
  EXPECT_EQ(ffprobe(next, "format_tags").find("title"), std::string::npos);
}

}  // namespace
