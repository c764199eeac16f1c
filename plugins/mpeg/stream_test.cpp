// The frame walk: first-frame parsing and the VBR headers, frame lengths,
// reading across buffer refills, damaged and cut streams, seeking and the
// silence that follows it until the Layer III reservoir refills.
#include "plugins/mpeg/stream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "plugins/mpeg/mem_stream_test_util.h"
#include "plugins/mpeg/tags.h"
#include "testing/fixtures.h"

namespace vx::mpeg {
namespace {

using Bytes = std::vector<uint8_t>;

// A frame of `len` bytes: the four header bytes, then zeros (zero side
// information and allocations decode to silence in every layer).
Bytes frame_bytes(uint8_t b1, uint8_t b2, uint8_t b3) {
  FrameHeader h;
  const uint8_t head[4] = {0xFF, b1, b2, b3};
  EXPECT_EQ(parse_header(head, &h), kOk);
  Bytes f(frame_length(h), 0);
  std::memcpy(f.data(), head, 4);
  return f;
}
Bytes repeat(const Bytes& frame, int n) {
  Bytes out;
  for (int i = 0; i < n; ++i) out.insert(out.end(), frame.begin(), frame.end());
  return out;
}
void put_be32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v >> 24); p[1] = uint8_t(v >> 16); p[2] = uint8_t(v >> 8); p[3] = uint8_t(v);
}

// MPEG-1 Layer III, 128 kbit/s, 44.1 kHz: b1 0xFB (no CRC) / 0xFA (CRC).
constexpr uint8_t kL3NoCrc = 0xFB, kL3Crc = 0xFA;

struct FirstFrame {
  int rc;
  StreamInfo info;
};
FirstFrame first_frame(const Bytes& f, int width = 16) {
  Decoder* d = decoder_create(width);
  FirstFrame r{};
  r.rc = parse_first_frame(d, f.data(), f.size(), &r.info);
  decoder_destroy(d);
  return r;
}

TEST(FrameWalk, HeaderCasesOfTheFirstFrame) {
  struct Case { const char* name; uint8_t b0, b1, b2, b3; int rc, version, layer, crc; };
  const Case cases[] = {
      {"MPEG-1 L3", 0xFF, 0xFB, 0x90, 0x00, kOk, 1, 3, 0},
      {"0xE2: MPEG 2.5 L3 with CRC", 0xFF, 0xE2, 0x90, 0x00, kOk, 3, 3, 1},
      {"MPEG-2 L2", 0xFF, 0xF5, 0x80, 0xC0, kOk, 2, 2, 0},
      {"MPEG-1 L1", 0xFF, 0xFF, 0x90, 0x00, kOk, 1, 1, 0},
      {"free format", 0xFF, 0xFB, 0x00, 0x00, kBadHeader, 0, 0, 0},
      {"bit rate 15", 0xFF, 0xFB, 0xF0, 0x00, kBadHeader, 0, 0, 0},
      {"sample rate 3", 0xFF, 0xFB, 0x9C, 0x00, kBadHeader, 0, 0, 0},
      {"layer 0", 0xFF, 0xF9, 0x90, 0x00, kBadHeader, 0, 0, 0},
      {"no sync byte", 0xFE, 0xFB, 0x90, 0x00, kNoSync, 0, 0, 0},
      {"high nibble 0xD", 0xFF, 0xDB, 0x90, 0x00, kNoSync, 0, 0, 0},
      {"L2 mono 384", 0xFF, 0xFD, 0xE0, 0xC0, kBadHeader, 0, 0, 0},
  };
  for (const auto& c : cases) {
    Bytes f(2000, 0);
    f[0] = c.b0; f[1] = c.b1; f[2] = c.b2; f[3] = c.b3;
    Decoder* d = decoder_create(16);
    StreamInfo info;
    EXPECT_EQ(parse_first_frame(d, f.data(), f.size(), &info), c.rc) << c.name;
    if (c.rc == kOk) {
      EXPECT_EQ(d->header.version, c.version) << c.name;
      EXPECT_EQ(d->header.layer, c.layer) << c.name;
      EXPECT_EQ(d->header.crc, c.crc) << c.name;
    }
    EXPECT_EQ(parse_first_frame(d, f.data(), 155, &info), kTooFewBytes) << c.name;
    decoder_destroy(d);
  }
}

TEST(FrameWalk, FrameLengthsAndStreamInfo) {
  Decoder* d = decoder_create(24);
  Bytes f(2000, 0);
  f[0] = 0xFF; f[1] = kL3NoCrc; f[2] = 0x92; f[3] = 0x00;  // padding set
  StreamInfo info;
  ASSERT_EQ(parse_first_frame(d, f.data(), f.size(), &info), kOk);
  EXPECT_EQ(info.sample_rate, 44100u);
  EXPECT_EQ(info.bitrate, 128000u);
  EXPECT_EQ(info.channels, 2);
  EXPECT_EQ(info.bits_per_sample, 24);
  EXPECT_EQ(info.out_bytes_per_frame, 1152u * 2 * 3);
  EXPECT_EQ(info.largest_frame, 320000u * 144 / 44100 + 1);
  EXPECT_EQ(info.vbr, 0);
  std::vector<uint8_t> out(info.out_bytes_per_frame);
  FrameRecord rec;
  ASSERT_EQ(parse_frame(d, f.data(), f.size(), out.data(), &rec), kOk);
  EXPECT_EQ(rec.length, 418u);
  f[2] = 0x90;
  ASSERT_EQ(parse_frame(d, f.data(), f.size(), out.data(), &rec), kOk);
  EXPECT_EQ(rec.length, 417u);
  EXPECT_EQ(rec.out_bytes, info.out_bytes_per_frame);
  EXPECT_EQ(parse_frame(d, f.data(), 416, out.data(), &rec), kFrameTooLong);
  EXPECT_EQ(parse_frame(d, f.data(), 4, out.data(), &rec), kTooFewBytes);
  // A later frame of another layer or frame size is refused.
  f[1] = 0xFD;  // Layer II
  EXPECT_EQ(parse_frame(d, f.data(), f.size(), out.data(), &rec), kBadHeader);
  f[1] = 0xF3;  // MPEG-2 Layer III: 576 samples
  EXPECT_EQ(parse_frame(d, f.data(), f.size(), out.data(), &rec), kBadHeader);
  // The same frames after a first frame parsed at another width: records of
  // the new output size, as of the new first frame.
  f[1] = kL3NoCrc;
  ASSERT_EQ(parse_frame(d, f.data(), f.size(), out.data(), &rec), kOk);
  ASSERT_TRUE(decoder_set_sample_width(d, 16));
  Bytes first = f;
  first[2] = 0x50;  // 64 kbit/s
  ASSERT_EQ(parse_first_frame(d, first.data(), first.size(), &info), kOk);
  ASSERT_EQ(parse_frame(d, f.data(), f.size(), out.data(), &rec), kOk);
  EXPECT_EQ(rec.out_bytes, 1152u * 2 * 2);
  EXPECT_EQ(rec.length, 417u);
  EXPECT_EQ(rec.bitrate, 128000u);
  decoder_destroy(d);
  // Layer I frames alternating in their padding (a slot of 4 bytes).
  d = decoder_create(16);
  Bytes l1(2000, 0);
  l1[0] = 0xFF; l1[1] = 0xFF; l1[2] = 0xC0; l1[3] = 0x00;  // 384 kbit/s, 44.1 kHz: 416 bytes
  ASSERT_EQ(parse_first_frame(d, l1.data(), l1.size(), &info), kOk);
  std::vector<uint8_t> out1(info.out_bytes_per_frame);
  for (int i = 0; i < 4; ++i) {
    l1[2] = i % 2 ? 0xC2 : 0xC0;
    ASSERT_EQ(parse_frame(d, l1.data(), l1.size(), out1.data(), &rec), kOk);
    EXPECT_EQ(rec.length, i % 2 ? 420u : 416u) << i;
  }
  decoder_destroy(d);
}

TEST(FrameWalk, VbrHeaders) {
  struct Case { const char* name; uint8_t b1, b3; size_t at; const char* tag; bool vbr; bool count; };
  const Case cases[] = {
      {"Xing stereo", kL3NoCrc, 0x00, 36, "Xing", true, true},
      {"Info stereo", kL3NoCrc, 0x00, 36, "Info", false, true},
      {"Xing mono", kL3NoCrc, 0xC0, 21, "Xing", true, true},
      {"Xing after CRC", kL3Crc, 0x00, 38, "Xing", true, true},
      {"Xing without count", kL3NoCrc, 0x00, 36, "Xing", true, false},
      {"VBRI", kL3NoCrc, 0x00, 36, "VBRI", true, true},
      {"MPEG-2 Xing", 0xF3, 0x00, 21, "Xing", true, true},
      {"MPEG-2 mono Xing", 0xF3, 0xC0, 13, "Xing", true, true},
      {"misplaced", kL3NoCrc, 0x00, 37, "Xing", false, false},
  };
  for (const auto& c : cases) {
    Bytes f(1000, 0);
    f[0] = 0xFF; f[1] = c.b1; f[2] = 0x90; f[3] = c.b3;
    std::memcpy(&f[c.at], c.tag, 4);
    if (std::string(c.tag) == "VBRI") {
      put_be32(&f[c.at + 10], 123456);  // byte count, not used
      put_be32(&f[c.at + 14], 777);
    } else {
      put_be32(&f[c.at + 4], c.count ? 0x0F : 0x0E);
      put_be32(&f[c.at + 8], 777);
    }
    FirstFrame r = first_frame(f);
    ASSERT_EQ(r.rc, kOk) << c.name;
    EXPECT_EQ(r.info.vbr, c.vbr ? 1 : 0) << c.name;
    EXPECT_EQ(r.info.header_flags & kHasFrameCount, c.count ? kHasFrameCount : 0u) << c.name;
    EXPECT_EQ(r.info.frame_count, c.count ? 777u : 0u) << c.name;
  }
}

TEST(FrameWalk, Durations) {
  StreamInfo info{};
  info.sample_rate = 44100;
  info.bitrate = 128000;
  info.channels = 2;
  info.bits_per_sample = 16;
  info.out_bytes_per_frame = 1152 * 4;
  // CBR: rounded seconds, truncated frames.
  Duration d = stream_duration(info, 1000000);
  EXPECT_EQ(d.seconds, (8000000u + 64000) / 128000);
  EXPECT_EQ(d.frames, 8000000ull * 44100 / 128000);
  // VBR with a frame count.
  info.vbr = 1;
  info.header_flags = kHasFrameCount;
  info.frame_count = 1000;
  d = stream_duration(info, 1);
  EXPECT_EQ(d.frames, 1152000u);
  EXPECT_EQ(d.seconds, 1152000u / 44100);
  // A VBR header without a count falls back to the CBR estimate.
  info.header_flags = 0;
  EXPECT_EQ(stream_duration(info, 1000000).frames, 8000000ull * 44100 / 128000);
}

// ---- reading through a stream table ---------------------------------------

struct Walk {
  Bytes bytes;
  MemStream mem;
  FrameWalk w;
  int rc = -1;
  Walk(Bytes b, uint64_t start, uint64_t length, int width) : bytes(std::move(b)) {
    mem = mem_stream(bytes);
    rc = walk_open(&w, mem_stream_table(), &mem, start, length, width);
  }
  Walk(Bytes b, int width = 16) : Walk(b, 0, b.size(), width) {}
  ~Walk() {
    if (rc == kOk) walk_close(&w);
  }
  // Reads to the end; returns all PCM; `calls` counts in_decode rounds.
  Bytes read_all(int* calls = nullptr, int limit = 100000) {
    Bytes pcm, block(size_t(kFramesPerRead) * w.info.out_bytes_per_frame);
    uint32_t result[2];
    int n = 0;
    for (; n < limit; ++n) {
      const int end = walk_read(&w, block.data(), result);
      pcm.insert(pcm.end(), block.begin(), block.begin() + result[0]);
      if (end) break;
    }
    if (calls) *calls = n + 1;
    return pcm;
  }
};

TEST(FrameWalk, ReadsAcrossRefillsUntilTheAudioEnd) {
  // 400 Layer I frames of 416 bytes: more than one read buffer, with a tail
  // that is not audio.
  const Bytes frame = frame_bytes(0xFF, 0xC0, 0x00);  // 384 kbit/s, 44.1 kHz
  Bytes file = repeat(frame, 400);
  const uint64_t audio = file.size();
  file.insert(file.end(), 500, 'J');
  Walk walk(file, 0, audio, 16);
  ASSERT_EQ(walk.rc, kOk);
  int calls = 0;
  Bytes pcm = walk.read_all(&calls);
  EXPECT_EQ(pcm.size(), 400u * 384 * 4);
  EXPECT_EQ(calls, 50);
  EXPECT_EQ(walk.w.position, walk.w.audio_start);  // rewound at the end
}

TEST(FrameWalk, DamagedAndCutStreamsEndCleanly) {
  const Bytes frame = frame_bytes(kL3NoCrc, 0x90, 0x00);
  // A damaged header in the middle: the frames before it play, then the end.
  Bytes file = repeat(frame, 20);
  file[417 * 12 + 1] = 0x00;
  {
    Walk walk(file);
    ASSERT_EQ(walk.rc, kOk);
    EXPECT_EQ(walk.read_all().size(), 12u * 1152 * 4);
  }
  // Cut in the middle of the last frame: it still counts, its missing bytes
  // read as zeros, and the stream ends there.
  file = repeat(frame, 10);
  // (erase rather than resize: GCC 12 with sanitizers warns falsely about resize's fill)
  file.erase(file.end() - 200, file.end());
  {
    Walk walk(file);
    ASSERT_EQ(walk.rc, kOk);
    EXPECT_EQ(walk.read_all().size(), 10u * 1152 * 4);
  }
  // Junk before the first frame, or too little audio: no open.
  Bytes junk{0x00};
  junk.insert(junk.end(), file.begin(), file.end());
  EXPECT_EQ(Walk(junk).rc, kNoSync);
  EXPECT_EQ(Walk(Bytes(frame.begin(), frame.begin() + 100)).rc, kTooFewBytes);
  // Random bytes after a valid first frame end without a fault.
  std::mt19937 rng(5);
  Bytes noise = frame;
  for (int i = 0; i < (1 << 20); ++i) noise.push_back(uint8_t(rng()));
  Walk walk(noise);
  ASSERT_EQ(walk.rc, kOk);
  walk.read_all(nullptr, 1000);
}

// Frames decode straight into the caller's block: each into its own place,
// and a refused frame (here a damaged header after three frames) leaves the
// rest of the block as it was.
TEST(FrameWalk, FramesFillTheBlockInOrderAndNothingBehindThem) {
  const Bytes frame = frame_bytes(kL3NoCrc, 0x90, 0x00);
  Bytes file = repeat(frame, 6);
  file[frame.size() * 3 + 1] = 0x00;
  Walk walk(file);
  ASSERT_EQ(walk.rc, kOk);
  const size_t frame_out = walk.w.info.out_bytes_per_frame;
  Bytes block(kFramesPerRead * frame_out, 0xA5);
  uint32_t result[2];
  EXPECT_EQ(walk_read(&walk.w, block.data(), result), 1);
  ASSERT_EQ(result[0], 3 * frame_out);
  // Zero side information decodes to silence (the first frames without their
  // reservoir data too).
  EXPECT_TRUE(std::all_of(block.begin(), block.begin() + result[0], [](uint8_t b) { return b == 0; }));
  EXPECT_TRUE(std::all_of(block.begin() + result[0], block.end(), [](uint8_t b) { return b == 0xA5; }));
}

// ---- real streams ----------------------------------------------------------

class FrameWalkFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!vxtest::have_tool("lame") || !vxtest::have_tool("ffmpeg")) GTEST_SKIP() << "lame/ffmpeg missing";
    dir_ = vxtest::temp_dir("walk");
  }
  Bytes mp3(const std::vector<std::string>& args, double seconds = 4) {
    vxtest::WaveSpec spec;
    const std::string wav = vxtest::write_sine_wave(dir_ + "/s.wav", spec, seconds);
    const std::string out = dir_ + "/s.mp3";
    EXPECT_FALSE(vxtest::lame_encode(wav, out, args).empty());
    return vxtest::read_file(out);
  }
  std::string dir_;
};

TEST_F(FrameWalkFiles, SeekLandsOnFrameBoundaries) {
  Bytes f = mp3({"-b", "128", "--cbr", "-t"});
  Walk walk(f);
  ASSERT_EQ(walk.rc, kOk);
  FrameHeader h;
  ASSERT_EQ(parse_header(f.data(), &h), kOk);
  const uint32_t first_len = frame_length(h);
  EXPECT_EQ(walk_seek(&walk.w, 0), 1152u);
  EXPECT_EQ(walk.w.position, first_len);  // the next read decodes the second frame
  EXPECT_EQ(walk_seek(&walk.w, 1152), 1152u);
  EXPECT_EQ(walk_seek(&walk.w, 1153), 2304u);
  // Past the end: the walk stops at the audio end, having passed every frame.
  uint64_t frames = 0;
  for (size_t pos = 0; pos + 4 <= f.size() && parse_header(&f[pos], &h) == kOk; pos += frame_length(h)) ++frames;
  EXPECT_EQ(walk_seek(&walk.w, 100000000), frames * 1152);
  EXPECT_EQ(walk.w.position, f.size());
  EXPECT_TRUE(walk.read_all().empty());
}

TEST_F(FrameWalkFiles, ReadingAfterASeekDecodesTheRestOfTheStream) {
  // A stream that fits the read buffer whole and one that needs refills.
  for (double seconds : {2.0, 12.0}) {
    SCOPED_TRACE(seconds);
    Bytes f = mp3({"-b", "128", "--cbr", "-t"}, seconds);
    Walk whole(f), seeked(f);
    ASSERT_EQ(whole.rc, kOk);
    ASSERT_EQ(seeked.rc, kOk);
    const Bytes ref = whole.read_all();
    const size_t frame = whole.w.info.out_bytes_per_frame;
    const uint64_t target = 40 * 1152;
    ASSERT_EQ(walk_seek(&seeked.w, target), target);
    const Bytes rest = seeked.read_all();
    ASSERT_EQ(rest.size(), ref.size() - 40 * frame);
    // A few frames in, the reservoir, overlap and synthesis state have caught
    // up: from there on the output is that of the whole stream.
    const size_t settled = 8 * frame;
    EXPECT_TRUE(std::equal(rest.begin() + settled, rest.end(), ref.begin() + 40 * frame + settled));
  }
}

TEST_F(FrameWalkFiles, SilenceAfterASeekUntilTheReservoirRefills) {
  Bytes f = mp3({"-b", "64", "--cbr", "-t", "--resample", "44.1"}, 3);
  // Find a frame, past the first second, whose main data begins in earlier frames.
  size_t pos = 0;
  uint32_t index = 0, target = 0;
  while (pos + 6 < f.size()) {
    FrameHeader h;
    ASSERT_EQ(parse_header(&f[pos], &h), kOk);
    const uint32_t main_data_begin = (uint32_t(f[pos + 4]) << 1) | (f[pos + 5] >> 7);
    if (index > 40 && main_data_begin > 0) {
      target = index * 1152;
      break;
    }
    pos += frame_length(h);
    ++index;
  }
  ASSERT_GT(target, 0u);
  Walk walk(f);
  ASSERT_EQ(walk.rc, kOk);
  // The walk stops at the first frame boundary at or after the target.
  ASSERT_EQ(walk_seek(&walk.w, target), target);
  ASSERT_EQ(walk.w.position, pos);
  Bytes block(size_t(kFramesPerRead) * walk.w.info.out_bytes_per_frame);
  uint32_t result[2];
  walk_read(&walk.w, block.data(), result);
  ASSERT_EQ(result[0], block.size());
  const size_t frame = walk.w.info.out_bytes_per_frame;
  bool first_silent = true, later_sound = false;
  for (size_t i = 0; i < frame; ++i) first_silent &= block[i] == 0;
  for (size_t i = 4 * frame; i < block.size(); ++i) later_sound |= block[i] != 0;
  EXPECT_TRUE(first_silent);
  EXPECT_TRUE(later_sound);
  EXPECT_EQ(result[1], 64000u);
}

TEST_F(FrameWalkFiles, Mp2ThroughTheWalkMatchesMpg123) {
  // Long enough for several read-buffer refills.
  const std::string path = dir_ + "/long.mp2";
  ASSERT_EQ(0, vxtest::run({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                            "sine=frequency=440:duration=16,volume=0.7", "-ac", "2", "-ar", "48000", "-c:a",
                            "mp2", "-b:a", "256k", path}));
  Bytes f = vxtest::read_file(path);
  ASSERT_GT(f.size(), 3u * kReadBufferBytes);
  Walk walk(f, 32);
  ASSERT_EQ(walk.rc, kOk);
  Bytes ours = walk.read_all();
  std::string ref;
  ASSERT_EQ(0, vxtest::run({"mpg123", "-q", "-e", "f32", "-s", path}, &ref));
  ASSERT_EQ(ours.size(), ref.size());
  double max = 0;
  for (size_t i = 0; i < ours.size(); i += 4) {
    float a, b;
    std::memcpy(&a, &ours[i], 4);
    std::memcpy(&b, &ref[i], 4);
    max = std::max(max, std::fabs(double(a) * 32767.0 / 32768.0 - b));
  }
  EXPECT_LE(max, std::ldexp(1.0, -14));
}

// Every stream of the conformance corpus, the damaged and cut ones included,
// either is refused at open or plays to a clean end in whole frames.
TEST(FrameWalkCorpus, EveryVectorOpensOrIsRefusedAndEndsCleanly) {
  const std::string dir = std::string(VX_VECTORS_DIR) + "/mpeg";
  ASSERT_TRUE(std::filesystem::exists(dir)) << "conformance vectors missing: " << dir;
  int opened = 0, refused = 0;
  for (const std::string sub : {"", "/fuzz"})
    for (const auto& e : std::filesystem::directory_iterator(dir + sub)) {
      const auto ext = e.path().extension();
      if (!e.is_regular_file() || (ext != ".bit" && ext != ".mp3")) continue;
      Bytes bytes = vxtest::read_file(e.path().string());
      MemStream mem = mem_stream(bytes);
      Tags tags;
      const uint32_t len = read_tags(mem_stream_table(), &mem, &tags);
      const uint64_t around = tags.audio_start() + tags.trailing_bytes();
      Walk walk(bytes, tags.audio_start(), len > around ? len - around : 0, 16);
      if (walk.rc != kOk) {
        ++refused;
        continue;
      }
      ++opened;
      int calls = 0;
      const Bytes pcm = walk.read_all(&calls);
      EXPECT_EQ(pcm.size() % walk.w.info.out_bytes_per_frame, 0u) << e.path();
      EXPECT_LT(calls, 100000) << e.path();
    }
  EXPECT_GT(opened, 50);
  EXPECT_GT(refused, 0);  // the free-format streams at least
}

}  // namespace
}  // namespace vx::mpeg
