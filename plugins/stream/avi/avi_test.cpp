#include "plugins/stream/avi/avi.h"

#include <gtest/gtest.h>

#include "plugins/stream/testing/stream_test_util.h"
#include "testing/fixtures.h"

namespace vx::stream::avi {
namespace {

using namespace vx::stream::test;
using Bytes = std::vector<uint8_t>;

void put32(Bytes& b, uint32_t v) { b.insert(b.end(), {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}); }
void put16(Bytes& b, uint32_t v) { b.insert(b.end(), {uint8_t(v), uint8_t(v >> 8)}); }
Bytes chunk(const char* id, const Bytes& payload, bool pad = true) {
  Bytes b(id, id + 4);
  put32(b, static_cast<uint32_t>(payload.size()));
  b.insert(b.end(), payload.begin(), payload.end());
  if (pad && (payload.size() & 1)) b.push_back(0);
  return b;
}
Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}
Bytes list(const char* type, std::initializer_list<Bytes> children) {
  return chunk("LIST", cat({Bytes(type, type + 4), cat(children)}));
}
Bytes strh(const char* type) { return chunk("strh", cat({Bytes(type, type + 4), Bytes(60, 0)})); }
Bytes wave_format(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits, const Bytes& extra = {},
                  size_t cut = 0) {
  Bytes b;
  put16(b, tag);
  put16(b, channels);
  put32(b, rate);
  put32(b, rate * channels * bits / 8);
  put16(b, channels * bits / 8);
  put16(b, bits);
  put16(b, static_cast<uint32_t>(extra.size()));
  b.insert(b.end(), extra.begin(), extra.end());
  if (cut) b.resize(cut);
  return chunk("strf", b);
}
Bytes riff(const Bytes& content) {
  Bytes b{'R', 'I', 'F', 'F'};
  put32(b, static_cast<uint32_t>(content.size() + 4));
  b.insert(b.end(), {'A', 'V', 'I', ' '});
  return cat({b, content});
}
Bytes seq(uint8_t first, size_t n) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(first + i);
  return b;
}
// Video stream 0 and an audio stream 1 with the given format.
Bytes headers(const Bytes& audio_strf) {
  return list("hdrl", {chunk("avih", Bytes(56, 0)), list("strl", {strh("vids"), chunk("strf", Bytes(40, 0))}),
                       list("strl", {strh("auds"), audio_strf})});
}

std::vector<std::string> g_messages;
void capture(const char* text, const char* caption) { g_messages.push_back(std::string(caption) + "|" + text); }

std::unique_ptr<Probed> probe_bytes(const Bytes& file, const std::string& name) {
  const std::string path = dir() + "/" + name + ".avi";
  EXPECT_TRUE(vxtest::write_file(path, file));
  return probe_file(probe, path);
}

class AviTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_messages.clear();
    set_message_box(capture);
  }
  void TearDown() override { set_message_box(nullptr); }
};

TEST_F(AviTest, AudioOfStreamOneWithOddChunks) {
  const Bytes file = riff(cat({headers(wave_format(0x55, 2, 44100, 0)),
                               list("movi", {chunk("00dc", seq(0, 9)), chunk("01wb", seq(10, 5)),
                                             list("rec ", {chunk("01wb", seq(20, 3)), chunk("00dc", seq(0, 4))}),
                                             chunk("01wb", Bytes{}), chunk("01wb", seq(30, 2))}),
                               chunk("idx1", Bytes(16, 0))}));
  auto p = probe_bytes(file, "odd");
  ASSERT_EQ(p->result, 1);
  EXPECT_EQ(p->type(), "mp3");
  EXPECT_EQ(p->request.rate, 44100u);
  EXPECT_EQ(p->request.channels, 2);
  EXPECT_EQ(p->request.sample_format, 0);
  EXPECT_EQ(read_all(p->request, 4), cat({seq(10, 5), seq(20, 3), seq(30, 2)}));
  StreamQuery q{};
  ASSERT_TRUE(p->request.table.st_query(p->request.handle, SQ_FRAME_COUNT, &q));
  EXPECT_EQ(q.answer.words[0], 3u);
  EXPECT_TRUE(g_messages.empty());
}

TEST_F(AviTest, FormatsAndRefusals) {
  const Bytes movi = list("movi", {chunk("01wb", seq(1, 8))});
  const struct {
    const char* name;
    Bytes file;
    const char* type;  // nullptr: refused
    uint32_t bits;
    const char* message;
  } cases[] = {
      {"pcm", riff(cat({headers(wave_format(1, 2, 22050, 16)), movi})), "L_PCM", 16, nullptr},
      {"pcm_14_byte_strf", riff(cat({headers(wave_format(1, 2, 8000, 16, {}, 14)), movi})), "L_PCM", 16, nullptr},
      {"mp2", riff(cat({headers(wave_format(0x50, 1, 32000, 0)), movi})), "mp3", 0, nullptr},
      {"aac", riff(cat({headers(wave_format(0xFF, 2, 44100, 16, {0x12, 0x10})), movi})), "aac", 16, nullptr},
      {"ac3", riff(cat({headers(wave_format(0x2000, 6, 48000, 0)), movi})), "ac3", 0, nullptr},
      {"dts", riff(cat({headers(wave_format(0x2001, 6, 48000, 0)), movi})), "dts", 0, nullptr},
      {"aac_no_config", riff(cat({headers(wave_format(0xFF, 2, 44100, 16, {0x12})), movi})), nullptr, 0, nullptr},
      {"adpcm", riff(cat({headers(wave_format(2, 2, 44100, 4)), movi})), nullptr, 0,
       "error|ACM Codec ID [0x0002] は対応していません。"},
      {"extensible", riff(cat({headers(wave_format(0xFFFE, 2, 44100, 16)), movi})), nullptr, 0,
       "error|ACM Codec ID [0xfffe] は対応していません。"},
      {"strf_too_small", riff(cat({headers(wave_format(1, 2, 44100, 16, {}, 12)), movi})), nullptr, 0, nullptr},
      {"no_audio", riff(cat({list("hdrl", {list("strl", {strh("vids"), chunk("strf", Bytes(40, 0))})}), movi})),
       nullptr, 0, nullptr},
      {"not_avi", [] { Bytes b = riff(Bytes{}); b[8] = 'W'; return b; }(), nullptr, 0, nullptr},
  };
  for (const auto& c : cases) {
    g_messages.clear();
    auto p = probe_bytes(c.file, c.name);
    if (c.message) {
      ASSERT_EQ(g_messages.size(), 1u) << c.name;
      EXPECT_EQ(g_messages[0], c.message);
    } else {
      EXPECT_TRUE(g_messages.empty()) << c.name;
    }
    if (!c.type) {
      EXPECT_EQ(p->result, 0) << c.name;
      continue;
    }
    ASSERT_EQ(p->result, 1) << c.name;
    EXPECT_EQ(p->type(), c.type) << c.name;
    EXPECT_EQ(p->request.bits, c.bits) << c.name;
    EXPECT_EQ(stream_length(p->request), std::string(c.type) == "aac" ? 15u : 8u) << c.name;
  }
}

TEST_F(AviTest, OpenDmlPlaysOnlyTheFirstRiffPart) {
  Bytes first = riff(cat({headers(wave_format(1, 1, 8000, 8)), list("movi", {chunk("01wb", seq(1, 4))})}));
  Bytes avix{'R', 'I', 'F', 'F'};
  const Bytes body = cat({Bytes{'A', 'V', 'I', 'X'}, list("movi", {chunk("01wb", seq(50, 4))})});
  put32(avix, static_cast<uint32_t>(body.size()));
  auto p = probe_bytes(cat({first, avix, body}), "opendml");
  ASSERT_EQ(p->result, 1);
  EXPECT_EQ(read_all(p->request), seq(1, 4));
}

TEST_F(AviTest, LastAudioStreamDecides) {
  const Bytes file = riff(cat({list("hdrl", {list("strl", {strh("auds"), wave_format(0x55, 2, 44100, 0)}),
                                             list("strl", {strh("vids"), chunk("strf", Bytes(40, 0))}),
                                             list("strl", {strh("auds"), wave_format(1, 1, 11025, 8)})}),
                               list("movi", {chunk("00wb", seq(1, 3)), chunk("02wb", seq(9, 3))})}));
  auto p = probe_bytes(file, "two_audio");
  ASSERT_EQ(p->result, 1);
  EXPECT_EQ(p->type(), "L_PCM");
  EXPECT_EQ(read_all(p->request), seq(9, 3));
}

class AviFiles : public AviTest {
 protected:
  void SetUp() override {
    AviTest::SetUp();
    if (!have_ffmpeg()) GTEST_SKIP() << "ffmpeg missing";
  }
  std::string make(const std::string& name, const std::vector<std::string>& audio, uint32_t rate = 44100,
                   int channels = 2) {
    const std::string path = dir() + "/" + name + ".avi";
    std::vector<std::string> args{"-f", "lavfi", "-i", "testsrc=size=64x48:rate=25:duration=1.5", "-i",
                                  sine_wav(rate, channels, 1.5), "-map", "0:v", "-map", "1:a", "-c:v", "mpeg4"};
    args.insert(args.end(), audio.begin(), audio.end());
    args.push_back(path);
    EXPECT_TRUE(ffmpeg(args));
    return path;
  }
};

TEST_F(AviFiles, PcmEqualsTheSourceSamples) {
  const struct {
    uint32_t rate;
    int channels;
  } cases[] = {{44100, 2}, {11025, 1}};
  for (const auto& c : cases) {
    const std::string path = make("pcm_" + std::to_string(c.rate), {"-c:a", "pcm_s16le"}, c.rate, c.channels);
    auto p = probe_file(probe, path);
    ASSERT_EQ(p->result, 1);
    EXPECT_EQ(p->type(), "L_PCM");
    EXPECT_EQ(p->request.rate, c.rate);
    EXPECT_EQ(p->request.channels, c.channels);
    EXPECT_EQ(read_all(p->request, 999), vxtest::sine_pcm(c.rate, 16, c.channels, c.rate * 3 / 2));
  }
}

// 11025 Hz mono 8-bit against 25 video frames/s: audio chunks of odd sizes.
TEST_F(AviFiles, OddSizedU8Chunks) {
  const std::string path = make("u8", {"-c:a", "pcm_u8", "-ar", "11025", "-ac", "1"});
  auto p = probe_file(probe, path);
  ASSERT_EQ(p->result, 1);
  EXPECT_EQ(p->request.bits, 8);
  const Bytes expected = ffmpeg_packets(path);
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(read_all(p->request), expected);
}

TEST_F(AviFiles, Mp3AndAc3AreTheElementaryStreams) {
  for (const char* codec : {"libmp3lame", "ac3"}) {
    const std::string path = make(codec, {"-c:a", codec, "-b:a", "128k"});
    auto p = probe_file(probe, path);
    ASSERT_EQ(p->result, 1) << codec;
    EXPECT_EQ(p->type(), std::string(codec) == "ac3" ? "ac3" : "mp3");
    const Bytes expected = ffmpeg_packets(path);
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(read_all(p->request, 4096), expected) << codec;
  }
}

TEST_F(AviFiles, AacDecodesLikeTheOriginal) {
  const std::string path = make("aac", {"-c:a", "aac", "-b:a", "128k"});
  auto p = probe_file(probe, path);
  ASSERT_EQ(p->result, 1);
  EXPECT_EQ(p->type(), "aac");
  const std::string adts = path + ".ours.aac";
  ASSERT_TRUE(vxtest::write_file(adts, read_all(p->request, 333)));
  EXPECT_TRUE(same_pcm_after_priming(ffmpeg_decode(adts, "aac"), ffmpeg_decode(path), 2));
}

TEST_F(AviFiles, AdpcmShowsTheMessage) {
  const std::string path = make("adpcm", {"-c:a", "adpcm_ms"});
  auto p = probe_file(probe, path);
  EXPECT_EQ(p->result, 0);
  ASSERT_EQ(g_messages.size(), 1u);
  EXPECT_EQ(g_messages[0], "error|ACM Codec ID [0x0002] は対応していません。");
}

}  // namespace
}  // namespace vx::stream::avi
