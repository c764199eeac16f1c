#include "plugins/stream/flv/flv.h"

#include <gtest/gtest.h>

#include "plugins/stream/frame/stream_plugin.h"
#include "plugins/stream/testing/stream_test_util.h"
#include "testing/fixtures.h"

namespace vx::stream::flv {
namespace {

using namespace vx::stream::test;
using Bytes = std::vector<uint8_t>;

struct Tag {
  uint8_t type;
  Bytes data;
};

// A small FLV file: the 13-byte header with the given flags, then the tags.
Bytes flv_file(const std::vector<Tag>& tags, uint8_t flags = 5, uint8_t version = 1) {
  Bytes f{'F', 'L', 'V', version, flags, 0, 0, 0, 9, 0, 0, 0, 0};
  for (const Tag& t : tags) {
    const uint32_t n = static_cast<uint32_t>(t.data.size());
    f.insert(f.end(), {t.type, uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n), 0, 0, 0, 0, 0, 0, 0});
    f.insert(f.end(), t.data.begin(), t.data.end());
    const uint32_t prev = n + 11;
    f.insert(f.end(), {uint8_t(prev >> 24), uint8_t(prev >> 16), uint8_t(prev >> 8), uint8_t(prev)});
  }
  return f;
}

std::unique_ptr<Probed> probe_bytes(const Bytes& file, const std::string& name) {
  const std::string path = dir() + "/" + name + ".flv";
  EXPECT_TRUE(vxtest::write_file(path, file));
  return probe_file(probe, path);
}

Bytes seq(uint8_t first, size_t n) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(first + i);
  return b;
}

TEST(FlvHeader, BrokenHeadersAndUnsupportedFormatsAreRefused) {
  const Tag mp3{8, {0x2F, 1, 2, 3}};
  Bytes wrong_size = flv_file({mp3});
  wrong_size[8] = 10;
  Bytes prev_nonzero = flv_file({mp3});
  prev_nonzero[12] = 1;
  Bytes signature = flv_file({mp3});
  signature[0] = 'G';
  Bytes huge_script = flv_file({{18, Bytes(20)}});
  huge_script[14] = 0x7F;  // the script tag claims more data than the file holds
  const struct {
    const char* name;
    Bytes file;
  } cases[] = {
      {"video_only_flags", flv_file({mp3}, 1)},
      {"version_2", flv_file({mp3}, 5, 2)},
      {"signature", signature},
      {"header_size", wrong_size},
      {"first_prev_size", prev_nonzero},
      {"speex", flv_file({{8, {0xB6, 1, 2}}})},
      {"nellymoser", flv_file({{8, {0x6E, 1, 2}}})},
      {"unknown_tag_first", flv_file({{7, {1, 2, 3}}, mp3})},
      {"no_audio_tag", flv_file({{9, {1, 2, 3}}})},
      {"skip_beyond_file", huge_script},
      {"aac_raw_first", flv_file({{8, {0xAF, 1, 0x21, 0x10}}})},
      {"truncated", Bytes{'F', 'L', 'V', 1, 5, 0, 0, 0, 9}},
  };
  for (const auto& c : cases) {
    auto p = probe_bytes(c.file, c.name);
    EXPECT_EQ(p->result, 0) << c.name;
    EXPECT_EQ(p->request.handle, nullptr) << c.name;
  }
}

TEST(FlvTags, ScriptAndVideoBeforeAudioAreSkippedAndRateBitsMap) {
  // Format 3 (PCM LE), rate bits 0 (5512 Hz), 16 bits, mono.
  auto p = probe_bytes(flv_file({{18, seq(0, 30)}, {9, seq(0, 9)}, {9, seq(0, 4)}, {8, {0x32, 10, 11, 12}},
                                 {9, seq(0, 5)}, {8, {0x32, 13}}, {8, {0x32}}, {8, {0x32, 14, 15}}}),
                       "pcm_after_script");
  ASSERT_EQ(p->result, 1);
  EXPECT_EQ(p->type(), "L_PCM");
  EXPECT_EQ(p->request.rate, 5512u);
  EXPECT_EQ(p->request.bits, 16);
  EXPECT_EQ(p->request.channels, 1);
  EXPECT_EQ(p->request.sample_format, 1);
  EXPECT_EQ(p->request.source, uint32_t{SOURCE_STREAM});
  EXPECT_EQ(read_all(p->request, 3), (Bytes{10, 11, 12, 13, 14, 15}));

  const struct {
    uint8_t byte;
    uint32_t rate, bits, channels;
    const char* type;
  } formats[] = {{0x2D, 44100, 8, 2, "mp3"}, {0xE6, 11025, 16, 1, "mp3"}, {0x0F, 44100, 16, 2, "L_PCM"},
                 {0x38, 22050, 8, 1, "L_PCM"}};
  for (const auto& f : formats) {
    auto q = probe_bytes(flv_file({{8, {f.byte, 1, 2}}}), "format");
    ASSERT_EQ(q->result, 1) << int(f.byte);
    EXPECT_EQ(q->type(), f.type);
    EXPECT_EQ(q->request.rate, f.rate);
    EXPECT_EQ(q->request.bits, f.bits);
    EXPECT_EQ(q->request.channels, f.channels);
  }
}

TEST(FlvTags, AacConfigAddsNoChunkAndRawTagsGetAdtsHeaders) {
  const Bytes raw1 = [] { Bytes b{0xAF, 1}; auto s = seq(40, 20); b.insert(b.end(), s.begin(), s.end()); return b; }();
  const Bytes raw2 = [] { Bytes b{0xAF, 1}; auto s = seq(90, 5); b.insert(b.end(), s.begin(), s.end()); return b; }();
  auto p = probe_bytes(flv_file({{8, {0xAF, 0, 0x12, 0x10}}, {9, seq(0, 3)}, {8, raw1}, {8, raw2}}), "aac");
  ASSERT_EQ(p->result, 1);
  EXPECT_EQ(p->type(), "aac");
  EXPECT_EQ(p->request.sample_format, 0);
  EXPECT_EQ(stream_length(p->request), 20u + 7 + 5 + 7);
  StreamQuery q{};
  ASSERT_TRUE(p->request.table.st_query(p->request.handle, SQ_FRAME_COUNT, &q));
  EXPECT_EQ(q.answer.words[0], 2u);

  const Bytes got = read_all(p->request, 5);
  ASSERT_EQ(got.size(), 39u);
  EXPECT_EQ((Bytes(got.begin(), got.begin() + 4)), (Bytes{0xFF, 0xF1, 0x50, 0x80}));
  // A tag of data size n carries n - 2 payload bytes; its header says n + 5.
  EXPECT_EQ((got[3] & 3u) << 11 | uint32_t{got[4]} << 3 | got[5] >> 5, 22u + 5);
  EXPECT_EQ((Bytes(got.begin() + 7, got.begin() + 27)), seq(40, 20));
  EXPECT_EQ((Bytes(got.begin() + 34, got.end())), seq(90, 5));
}

TEST(FlvTags, DamageAfterTheFirstAudioTagOnlyShortensTheTable) {
  Bytes f = flv_file({{8, {0x2F, 1, 2, 3}}, {8, {0x2F, 4, 5}}, {5, {9, 9}}, {8, {0x2F, 6}}});
  auto p = probe_bytes(f, "damaged");
  ASSERT_EQ(p->result, 1);
  EXPECT_EQ(read_all(p->request), (Bytes{1, 2, 3, 4, 5}));

  // The last tag claims more data than the file holds: its payload is cut at the end.
  Bytes cut = flv_file({{8, {0x2F, 1, 2, 3}}, {8, {0x2F, 4, 5, 6, 7}}});
  cut.erase(cut.end() - 6, cut.end());
  auto c = probe_bytes(cut, "cut");
  ASSERT_EQ(c->result, 1);
  EXPECT_EQ(read_all(c->request), (Bytes{1, 2, 3, 4, 5}));
  EXPECT_EQ(stream_length(c->request), 5u);
}

// Files made by ffmpeg, compared with what ffmpeg itself finds in them.
class FlvFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!have_ffmpeg()) GTEST_SKIP() << "ffmpeg missing";
  }
  std::string make(const std::string& name, const std::vector<std::string>& codec, bool video) {
    const std::string out = dir() + "/" + name + ".flv";
    std::vector<std::string> args{"-i", sine_wav(44100, 2, 1.5)};
    if (video) args.insert(args.end(), {"-f", "lavfi", "-i", "testsrc=size=64x48:rate=10:duration=1.5"});
    args.insert(args.end(), codec.begin(), codec.end());
    if (video) args.insert(args.end(), {"-c:v", "flv", "-map", "1:v", "-map", "0:a"});
    args.push_back(out);
    EXPECT_TRUE(ffmpeg(args));
    return out;
  }
};

TEST_F(FlvFiles, Mp3IsTheElementaryStream) {
  for (bool video : {false, true}) {
    const std::string path = make(video ? "mp3_video" : "mp3", {"-c:a", "libmp3lame", "-b:a", "128k"}, video);
    auto p = probe_file(probe, path);
    ASSERT_EQ(p->result, 1);
    EXPECT_EQ(p->type(), "mp3");
    EXPECT_EQ(p->request.rate, 44100u);
    EXPECT_EQ(p->request.channels, 2);
    const Bytes expected = ffmpeg_packets(path);
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(read_all(p->request, 1000), expected);
  }
}

TEST_F(FlvFiles, PcmEqualsTheSourceSamples) {
  for (bool video : {false, true}) {
    const std::string path = make(video ? "pcm_video" : "pcm", {"-c:a", "pcm_s16le"}, video);
    auto p = probe_file(probe, path);
    ASSERT_EQ(p->result, 1);
    EXPECT_EQ(p->type(), "L_PCM");
    EXPECT_EQ(p->request.bits, 16);
    EXPECT_EQ(read_all(p->request, 4093), vxtest::sine_pcm(44100, 16, 2, 66150));
  }
}

TEST_F(FlvFiles, AacDecodesLikeTheOriginal) {
  for (bool video : {false, true}) {
    const std::string path = make(video ? "aac_video" : "aac", {"-c:a", "aac", "-b:a", "128k"}, video);
    auto p = probe_file(probe, path);
    ASSERT_EQ(p->result, 1);
    EXPECT_EQ(p->type(), "aac");
    const std::string adts = path + ".ours.aac";
    ASSERT_TRUE(vxtest::write_file(adts, read_all(p->request, 777)));
    EXPECT_TRUE(same_pcm_after_priming(ffmpeg_decode(adts, "aac"), ffmpeg_decode(path), 2));
  }
}

TEST(FlvModule, Identity) {
  PluginInfo info{};
  ASSERT_EQ(message(0, PM_QUERY_INFO, reinterpret_cast<uintptr_t>(&info), 0), 1);
  EXPECT_EQ(info.id, VX_ID('s', 'F', 'L', 'V'));
  EXPECT_EQ(info.kinds, 0x20u);
  TextRef t{};
  message(0, PM_GET_EXTENSIONS, reinterpret_cast<uintptr_t>(&t), 0);
  EXPECT_STREQ(static_cast<const char*>(t.text), "flv");
  message(0, PM_GET_NAME, reinterpret_cast<uintptr_t>(&t), 0);
  EXPECT_STREQ(static_cast<const char*>(t.text), "FLV Stream");
}

}  // namespace
}  // namespace vx::stream::flv
