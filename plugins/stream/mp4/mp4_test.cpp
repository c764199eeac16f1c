#include "plugins/stream/mp4/mp4.h"

#include <gtest/gtest.h>

#include "plugins/stream/testing/stream_test_util.h"
#include "testing/fixtures.h"

namespace vx::stream::mp4 {
namespace {

using namespace vx::stream::test;
using Bytes = std::vector<uint8_t>;

void put32(Bytes& b, uint32_t v) { b.insert(b.end(), {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)}); }
Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}
Bytes box(const char* type, const Bytes& payload) {
  Bytes b;
  put32(b, static_cast<uint32_t>(payload.size() + 8));
  b.insert(b.end(), type, type + 4);
  b.insert(b.end(), payload.begin(), payload.end());
  return b;
}
Bytes full(std::initializer_list<uint32_t> words) {  // version/flags then 32-bit words
  Bytes b(4, 0);
  for (uint32_t w : words) put32(b, w);
  return b;
}

// An "esds" with object type `object` and decoder specific information `dsi`.
Bytes esds(uint8_t object, const Bytes& dsi) {
  Bytes dec{4, uint8_t(13 + 2 + dsi.size()), object, 0x15, 0, 0, 0};
  put32(dec, 128000);
  put32(dec, 128000);
  dec.insert(dec.end(), {5, uint8_t(dsi.size())});
  dec.insert(dec.end(), dsi.begin(), dsi.end());
  Bytes es{3, uint8_t(3 + dec.size() + 3), 0, 1, 0};
  es.insert(es.end(), dec.begin(), dec.end());
  es.insert(es.end(), {6, 1, 2});
  return box("esds", cat({Bytes(4, 0), es}));
}
// A sample entry "mp4a": 28-byte body (2 channels, 16 bits, 44100 Hz), `extra`, then `tail`.
Bytes mp4a(const Bytes& tail, const Bytes& extra = {}) {
  Bytes body(28, 0);
  body[7] = 1;
  body[17] = 2;
  body[19] = 16;
  body[24] = 44100 >> 8;
  body[25] = 44100 & 0xFF;
  return box("mp4a", cat({body, extra, tail}));
}
Bytes stsd(const Bytes& entry) { return box("stsd", cat({full({1}), entry})); }
Bytes trak(const Bytes& stbl_children) {
  return box("trak", box("mdia", box("minf", box("stbl", stbl_children))));
}

// A file: ftyp, an mdat holding the bytes 0..255 repeated, then moov around
// the tracks.  Chunk offsets are relative to the mdat payload (adjusted here).
struct Built {
  Bytes file;
  uint32_t mdat_payload;
};
Built build(const std::vector<Bytes>& traks, size_t mdat_size = 4096) {
  Built b;
  b.file = box("ftyp", Bytes{'i', 's', 'o', 'm', 0, 0, 2, 0});
  Bytes data(mdat_size);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i);
  b.mdat_payload = static_cast<uint32_t>(b.file.size() + 8);
  b.file = cat({b.file, box("mdat", data)});
  Bytes moov;
  for (const Bytes& t : traks) moov = cat({moov, t});
  b.file = cat({b.file, box("moov", moov)});
  return b;
}
Bytes stco(std::initializer_list<uint32_t> offsets, uint32_t base) {
  Bytes b = full({static_cast<uint32_t>(offsets.size())});
  for (uint32_t o : offsets) put32(b, base + o);
  return box("stco", b);
}
Bytes co64(std::initializer_list<uint32_t> offsets, uint32_t base) {
  Bytes b = full({static_cast<uint32_t>(offsets.size())});
  for (uint32_t o : offsets) {
    put32(b, 0);
    put32(b, base + o);
  }
  return box("co64", b);
}
Bytes stsc(std::initializer_list<std::array<uint32_t, 3>> entries) {
  Bytes b = full({static_cast<uint32_t>(entries.size())});
  for (auto& e : entries)
    for (uint32_t w : e) put32(b, w);
  return box("stsc", b);
}
Bytes stsz(uint32_t constant, uint32_t count, std::initializer_list<uint32_t> sizes = {}) {
  Bytes b = full({constant, count});
  for (uint32_t s : sizes) put32(b, s);
  return box("stsz", b);
}
Bytes range(uint32_t from, uint32_t n) {
  Bytes b(n);
  for (uint32_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(from + i);
  return b;
}

std::unique_ptr<Probed> probe_bytes(const Bytes& file, const std::string& name) {
  const std::string path = dir() + "/" + name + ".mp4";
  EXPECT_TRUE(vxtest::write_file(path, file));
  return probe_file(probe, path);
}

const Bytes kMp3Entry = mp4a(esds(0x6B, {}));
const Bytes kAacEntry = mp4a(esds(0x40, {0x12, 0x10}));

TEST(Mp4Probe, AacGivesAdtsHeadersStartingFff15080) {
  const Built b = build({trak(cat({stsd(kAacEntry), stsc({{1, 1, 1}}), stsz(0, 2, {10, 20}), stco({100, 300}, 0)}))});
  Bytes file = b.file;
  auto p = probe_bytes(file, "aac");
  ASSERT_EQ(p->result, 1);
  EXPECT_EQ(p->type(), "aac");
  EXPECT_EQ(p->request.rate, 44100u);
  EXPECT_EQ(p->request.channels, 2);
  EXPECT_EQ(p->request.bits, 16);
  EXPECT_EQ(p->request.sample_format, 0);
  const Bytes got = read_all(p->request);
  ASSERT_EQ(got.size(), 44u);
  EXPECT_EQ((Bytes(got.begin(), got.begin() + 4)), (Bytes{0xFF, 0xF1, 0x50, 0x80}));
  EXPECT_EQ((Bytes(got.begin() + 7, got.begin() + 17)), (Bytes(file.begin() + 100, file.begin() + 110)));
}

// Chunk offsets here are plain file offsets into the mdat bytes.
TEST(Mp4Probe, SampleTablesBecomeTheStream) {
  const Built base = build({});
  const uint32_t m = base.mdat_payload;
  const struct {
    const char* name;
    Bytes tables;
    Bytes expected;  // in mdat byte values (offset - m)
  } cases[] = {
      {"one_per_chunk", cat({stsc({{1, 1, 1}}), stsz(0, 2, {3, 2}), stco({10, 50}, m)}), cat({range(10, 3), range(50, 2)})},
      {"co64_like_stco", cat({stsc({{1, 1, 1}}), stsz(0, 2, {3, 2}), co64({10, 50}, m)}), cat({range(10, 3), range(50, 2)})},
      {"three_per_chunk", cat({stsc({{1, 3, 1}}), stsz(0, 6, {1, 2, 3, 1, 1, 1}), stco({10, 50}, m)}),
       cat({range(10, 6), range(50, 3)})},
      {"two_stsc_runs", cat({stsc({{1, 2, 1}, {3, 1, 1}}), stsz(0, 5, {1, 1, 1, 1, 4}), stco({10, 20, 30}, m)}),
       cat({range(10, 2), range(20, 2), range(30, 4)})},
      {"stsc_asks_too_much", cat({stsc({{1, 4, 1}}), stsz(0, 5, {1, 1, 1, 1, 2}), stco({10, 50}, m)}),
       cat({range(10, 4), range(50, 2)})},
      {"constant_size_per_sample", cat({stsc({{1, 3, 1}}), stsz(4, 6), stco({10, 50}, m)}),
       cat({range(10, 12), range(50, 12)})},
      {"constant_size_one_per_chunk", cat({stsc({{1, 1, 1}}), stsz(4, 2), stco({10, 50}, m)}),
       cat({range(10, 4), range(50, 4)})},
      {"stsc_beyond_chunks", cat({stsc({{1, 1, 1}, {5, 1, 1}}), stsz(0, 3, {1, 1, 1}), stco({10, 50}, m)}), {}},
      {"sample_past_end_of_file", cat({stsc({{1, 1, 1}}), stsz(0, 2, {3, 100000}), stco({10, 4090}, m)}),
       cat({range(10, 3)})},
  };
  for (const auto& c : cases) {
    const Built b = build({trak(cat({stsd(kMp3Entry), c.tables}))});
    auto p = probe_bytes(b.file, c.name);
    ASSERT_EQ(p->result, 1) << c.name;
    EXPECT_EQ(p->type(), "mp3");
    Bytes got = read_all(p->request, 5);
    if (std::string(c.name) == "sample_past_end_of_file") {
      // The second sample starts inside the mdat and is cut at the end of the file.
      ASSERT_GE(got.size(), 3u);
      got.resize(3);
    }
    EXPECT_EQ(got, c.expected) << c.name;
  }
}

// A header claiming 2^32 - 1 samples of one byte, all in one chunk: the table
// must follow the file's one chunk, not grow an entry per byte of file.
TEST(Mp4Probe, ConstantSizeSamplesAreNotExpandedPerSample) {
  const Built base = build({});
  const uint32_t m = base.mdat_payload;
  const Bytes tables = cat({stsc({{1, 0xFFFFFFFFu, 1}}), stsz(1, 0xFFFFFFFFu), stco({0, 100}, m)});
  const Built b = build({trak(cat({stsd(kMp3Entry), tables}))});
  auto p = probe_bytes(b.file, "claims_every_byte");
  ASSERT_EQ(p->result, 1);
  StreamQuery q{};
  ASSERT_TRUE(p->request.table.st_query(p->request.handle, SQ_FRAME_COUNT, &q));
  EXPECT_LE(q.answer.words[0], 2u) << "one entry per chunk";
  // The stream is the file from the chunk on (the claimed samples run to its end).
  EXPECT_EQ(read_all(p->request).size(), b.file.size() - m);
}

TEST(Mp4Probe, RefusedFiles) {
  const Bytes tables = cat({stsc({{1, 1, 1}}), stsz(0, 1, {8}), stco({10}, 40)});
  Bytes zero_size = build({trak(cat({stsd(kMp3Entry), tables}))}).file;
  zero_size[3] = 0;  // the ftyp box's size becomes 0
  Bytes nested;  // moov boxes nested far deeper than any real file
  nested = box("trak", Bytes{});
  for (int i = 0; i < 40; ++i) nested = box("moov", nested);
  const struct {
    const char* name;
    Bytes file;
  } cases[] = {
      {"zero_size_box", zero_size},
      {"no_audio", build({box("trak", box("mdia", box("minf", box("stbl", stsd(box("mp4v", Bytes(78, 0)))))))}).file},
      {"alac", build({trak(cat({stsd(box("alac", Bytes(28, 0))), tables}))}).file},
      {"amr", build({trak(cat({stsd(box("samr", Bytes(28, 0))), tables}))}).file},
      {"unknown_object", build({trak(cat({stsd(mp4a(esds(0xA5, {}))), tables}))}).file},
      {"aac_without_config", build({trak(cat({stsd(mp4a(esds(0x40, {0x12}))), tables}))}).file},
      {"aac_extra_fields", build({trak(cat({stsd(mp4a(esds(0x40, {0x12, 0x10}), Bytes(16, 0))), tables}))}).file},
      {"deep_nesting", nested},
      {"tiny", Bytes{0, 0, 0, 8}},
  };
  for (const auto& c : cases) {
    auto p = probe_bytes(c.file, c.name);
    EXPECT_EQ(p->result, 0) << c.name;
    EXPECT_EQ(p->request.handle, nullptr) << c.name;
  }
}

TEST(Mp4Probe, LargeSizeBoxAndLastAudioTrackWins) {
  const Built base = build({});
  const uint32_t m = base.mdat_payload;
  Bytes large_ftyp{0, 0, 0, 1, 'f', 'r', 'e', 'e', 0, 0, 0, 0, 0, 0, 0, 20, 1, 2, 3, 4};
  const Bytes first = trak(cat({stsd(kAacEntry), stsc({{1, 1, 1}}), stsz(0, 1, {4}), stco({0}, m + 20)}));
  const Bytes video = trak(stsd(box("mp4v", Bytes(78, 0))));
  const Bytes second = trak(cat({stsd(kMp3Entry), stsc({{1, 1, 1}}), stsz(0, 1, {4}), stco({30}, m + 20)}));
  Built b = build({first, video, second});
  b.file = cat({large_ftyp, b.file});
  auto p = probe_bytes(b.file, "large_box");
  ASSERT_EQ(p->result, 1);
  EXPECT_EQ(p->type(), "mp3");
  EXPECT_EQ(read_all(p->request), range(30, 4));
}

class Mp4Files : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!have_ffmpeg()) GTEST_SKIP() << "ffmpeg missing";
  }
};

TEST_F(Mp4Files, AacDecodesLikeTheOriginal) {
  const std::string path = dir() + "/aac.m4a";
  ASSERT_TRUE(ffmpeg({"-i", sine_wav(44100, 2, 1.5), "-c:a", "aac", "-b:a", "128k", path}));
  auto p = probe_file(probe, path);
  ASSERT_EQ(p->result, 1);
  EXPECT_EQ(p->type(), "aac");
  const std::string adts = path + ".ours.aac";
  ASSERT_TRUE(vxtest::write_file(adts, read_all(p->request, 1001)));
  EXPECT_TRUE(same_pcm_after_priming(ffmpeg_decode(adts, "aac"), ffmpeg_decode(path), 2));
}

TEST_F(Mp4Files, Mp3AndAc3AreTheElementaryStreams) {
  const struct {
    const char* file;
    const char* codec;
    const char* type;
  } cases[] = {{"mp3.mp4", "libmp3lame", "mp3"}, {"ac3.mp4", "ac3", "ac3"}};  // AC-3 has a constant sample size
  for (const auto& c : cases) {
    const std::string path = dir() + "/" + c.file;
    ASSERT_TRUE(ffmpeg({"-i", sine_wav(48000, 2, 1.5), "-c:a", c.codec, "-b:a", "128k", path}));
    auto p = probe_file(probe, path);
    ASSERT_EQ(p->result, 1) << c.file;
    EXPECT_EQ(p->type(), c.type);
    const Bytes expected = ffmpeg_packets(path);
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(read_all(p->request, 4096), expected) << c.file;
  }
}

TEST_F(Mp4Files, VideoAndTwoAudioTracksStreamTheSecondAudio) {
  const std::string path = dir() + "/two_audio.mp4";
  ASSERT_TRUE(ffmpeg({"-f", "lavfi", "-i", "testsrc=size=64x48:rate=10:duration=1", "-i", sine_wav(44100, 2, 1),
                      "-i", sine_wav(22050, 1, 1), "-map", "0:v", "-map", "1:a", "-map", "2:a", "-c:v", "mpeg4",
                      "-c:a", "libmp3lame", path}));
  auto p = probe_file(probe, path);
  ASSERT_EQ(p->result, 1);
  EXPECT_EQ(p->type(), "mp3");
  const Bytes second = ffmpeg_packets(path, 1);
  ASSERT_FALSE(second.empty());
  ASSERT_NE(ffmpeg_packets(path, 0), second);
  EXPECT_EQ(read_all(p->request), second);
}

}  // namespace
}  // namespace vx::stream::mp4
