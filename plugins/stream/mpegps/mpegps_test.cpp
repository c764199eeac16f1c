#include "plugins/stream/mpegps/mpegps.h"

#include <gtest/gtest.h>

#include "plugins/stream/testing/stream_test_util.h"
#include "testing/fixtures.h"

namespace vx::stream::mpegps {
namespace {

using namespace vx::stream::test;
using Bytes = std::vector<uint8_t>;

Bytes mpeg2_pack(uint8_t stuffing = 0) {
  Bytes p{0, 0, 1, 0xBA, 0x44, 0, 4, 0, 4, 1, 1, 0x89, 0xC3, uint8_t(0xF8 | stuffing)};
  p.insert(p.end(), stuffing, 0xFF);
  return p;
}
Bytes mpeg1_pack() { return {0, 0, 1, 0xBA, 0x21, 0, 1, 0, 1, 0x80, 0, 1}; }
// A PES packet with an MPEG-2 header (no PTS) around `payload`.
Bytes pes(uint8_t id, const Bytes& payload) {
  const uint32_t n = static_cast<uint32_t>(payload.size() + 3);
  Bytes p{0, 0, 1, id, uint8_t(n >> 8), uint8_t(n), 0x81, 0x00, 0x00};
  p.insert(p.end(), payload.begin(), payload.end());
  return p;
}
Bytes sub(std::initializer_list<uint8_t> header, const Bytes& data) {
  Bytes b(header);
  b.insert(b.end(), data.begin(), data.end());
  return b;
}
Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}
Bytes fill(uint8_t v, size_t n) { return Bytes(n, v); }

std::unique_ptr<Probed> probe_bytes(const Bytes& file, const std::string& name) {
  const std::string path = dir() + "/" + name + ".mpg";
  EXPECT_TRUE(vxtest::write_file(path, file));
  return probe_file(probe, path);
}

TEST(PesHeader, Lengths) {
  const struct {
    Bytes bytes;
    uint32_t length;
  } cases[] = {
      {{0x0F}, 1},                                            // MPEG-1, nothing
      {{0xFF, 0xFF, 0x0F}, 3},                                // stuffing
      {{0x21, 1, 1, 1, 1}, 5},                                // PTS
      {{0x31, 1, 1, 1, 1, 0x11, 1, 1, 1, 1}, 10},             // PTS and DTS
      {{0xFF, 0x40, 0x00, 0x21}, 8},                          // stuffing, buffer size, PTS
      {{0x81, 0x80, 0x05}, 8},                                // MPEG-2 with 5 header data bytes
      {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 0},  // all stuffing
  };
  for (const auto& c : cases) {
    Bytes b = c.bytes;
    b.resize(12, 0);
    EXPECT_EQ(pes_header_length(b.data(), 12), c.length);
  }
}

TEST(MpegPsProbe, FirstStreamDecides) {
  const Bytes ac3 = pes(0xBD, sub({0x80, 1, 0, 1}, fill(0xAC, 30)));
  const Bytes lpcm = pes(0xBD, sub({0xA0, 1, 0, 4, 0, 0x01, 0x80}, {0x12, 0x34, 0x56, 0x78}));
  const Bytes mpa = pes(0xC0, fill(0x33, 20));
  const struct {
    const char* name;
    Bytes file;
    const char* type;  // nullptr: refused
    Bytes stream;
  } cases[] = {
      {"ac3_then_lpcm", cat({mpeg2_pack(), ac3, lpcm, ac3}), "ac3", fill(0xAC, 60)},
      {"lpcm16_swapped", cat({mpeg2_pack(), lpcm, ac3}), "L_PCM", {0x34, 0x12, 0x78, 0x56}},
      {"mpeg_audio_first", cat({mpeg1_pack(), pes(0xE0, fill(1, 50)), mpa, ac3, mpa}), "mp3", fill(0x33, 40)},
      {"subtitles_skipped", cat({mpeg2_pack(), pes(0xBD, sub({0x20}, fill(9, 9))), mpa}), "mp3", fill(0x33, 20)},
      {"pack_stuffing", cat({mpeg2_pack(), mpa, mpeg2_pack(3), mpa}), "mp3", fill(0x33, 40)},
      {"broken_start_code", cat({mpeg2_pack(), mpa, Bytes{0, 0, 2, 0xC0, 0, 0}, mpa}), "mp3", fill(0x33, 20)},
      {"end_code_skipped", cat({mpeg2_pack(), mpa, Bytes{0, 0, 1, 0xB9, 0, 0}, mpa}), "mp3", fill(0x33, 40)},
      {"padding_and_system", cat({mpeg2_pack(), pes(0xBB, fill(0, 6)), pes(0xBE, fill(0xFF, 40)), mpa}), "mp3",
       fill(0x33, 20)},
      {"dts_first", cat({mpeg2_pack(), pes(0xBD, sub({0x88, 1, 0, 1}, fill(1, 10))), ac3}), nullptr, {}},
      {"lpcm20", cat({mpeg2_pack(), pes(0xBD, sub({0xA0, 1, 0, 4, 0, 0x41, 0x80}, fill(1, 10)))}), nullptr, {}},
      {"lpcm_bad_rate", cat({mpeg2_pack(), pes(0xBD, sub({0xA0, 1, 0, 4, 0, 0x21, 0x80}, fill(1, 10)))}), nullptr, {}},
      {"no_audio", cat({mpeg2_pack(), pes(0xE0, fill(1, 50))}), nullptr, {}},
      {"not_a_pack", cat({Bytes{0, 0, 1, 0xBA, 0x04}, mpa}), nullptr, {}},
      {"not_ps", cat({mpa, mpa}), nullptr, {}},
  };
  for (const auto& c : cases) {
    auto p = probe_bytes(c.file, c.name);
    if (!c.type) {
      EXPECT_EQ(p->result, 0) << c.name;
      EXPECT_EQ(p->request.handle, nullptr) << c.name;
      continue;
    }
    ASSERT_EQ(p->result, 1) << c.name;
    EXPECT_EQ(p->type(), c.type) << c.name;
    EXPECT_EQ(read_all(p->request, 3), c.stream) << c.name;
  }
}

TEST(MpegPsProbe, LpcmFormatFields) {
  // Byte 5: 24 bits (2 << 6), 96 kHz (1 << 4), 6 channels (5).
  auto p = probe_bytes(cat({mpeg2_pack(), pes(0xBD, sub({0xA1, 1, 0, 4, 0, 0x95, 0x80}, fill(0, 36)))}), "lpcm24");
  ASSERT_EQ(p->result, 1);
  EXPECT_EQ(p->type(), "L_PCM");
  EXPECT_EQ(p->request.bits, 24);
  EXPECT_EQ(p->request.rate, 96000u);
  EXPECT_EQ(p->request.channels, 6);
  EXPECT_EQ(p->request.sample_format, 1);
}

TEST(MpegPsProbe, SixteenStreamsAndTruncatedPackets) {
  Bytes f = mpeg2_pack();
  for (uint8_t id = 0xC0; id < 0xD2; ++id) f = cat({f, pes(id, fill(id, 8))});
  f = cat({f, pes(0xC0, fill(0xC0, 100))});
  f.resize(f.size() - 50);  // the last packet runs past the end of the file
  auto p = probe_bytes(f, "many");
  ASSERT_EQ(p->result, 1);
  Bytes expected = cat({fill(0xC0, 8), fill(0xC0, 50)});
  EXPECT_EQ(read_all(p->request), expected);
}

class MpegPsFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!have_ffmpeg()) GTEST_SKIP() << "ffmpeg missing";
  }
};

TEST_F(MpegPsFiles, MpegAudioIsTheElementaryStream) {
  const struct {
    const char* name;
    const char* muxer;
    const char* codec;
    const char* video;
  } cases[] = {{"mpeg1.mpg", "mpeg", "mp2", "mpeg1video"}, {"mpeg2.mpg", "vob", "libmp3lame", "mpeg2video"}};
  for (const auto& c : cases) {
    const std::string path = dir() + "/" + c.name;
    ASSERT_TRUE(ffmpeg({"-f", "lavfi", "-i", "testsrc=size=64x48:rate=25:duration=1.5", "-i", sine_wav(48000, 2, 1.5),
                        "-map", "0:v", "-map", "1:a", "-c:v", c.video, "-c:a", c.codec, "-f", c.muxer, path}));
    auto p = probe_file(probe, path);
    ASSERT_EQ(p->result, 1) << c.name;
    EXPECT_EQ(p->type(), "mp3");
    const Bytes expected = ffmpeg_packets(path);
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(read_all(p->request, 4000), expected) << c.name;
  }
}

TEST_F(MpegPsFiles, DvdStreamWithAc3AndLpcm) {
  const std::string path = dir() + "/dvd.vob";
  const std::string wav = sine_wav(48000, 2, 1.5);
  ASSERT_TRUE(ffmpeg({"-i", wav, "-i", wav, "-map", "0:a", "-map", "1:a", "-c:a:0", "ac3", "-c:a:1", "pcm_dvd", "-f",
                      "vob", path}));
  auto p = probe_file(probe, path);
  ASSERT_EQ(p->result, 1);
  EXPECT_EQ(p->type(), "ac3");
  EXPECT_EQ(read_all(p->request), ffmpeg_packets(path, 0));
}

TEST_F(MpegPsFiles, DvdLpcmEqualsTheSourceSamples) {
  const std::string wav = sine_wav(48000, 2, 1.5);
  const Bytes source = vxtest::sine_pcm(48000, 16, 2, 72000);
  {
    const std::string path = dir() + "/lpcm16.vob";
    ASSERT_TRUE(ffmpeg({"-i", wav, "-c:a", "pcm_dvd", "-f", "vob", path}));
    auto p = probe_file(probe, path);
    ASSERT_EQ(p->result, 1);
    EXPECT_EQ(p->type(), "L_PCM");
    EXPECT_EQ(p->request.bits, 16);
    EXPECT_EQ(p->request.rate, 48000u);
    EXPECT_EQ(p->request.channels, 2);
    EXPECT_EQ(read_all(p->request, 1001), source);  // odd reads keep the byte pairs
  }
}

TEST_F(MpegPsFiles, DvdLpcm24DecodesLikeFfmpeg) {
  // A full 24-bit signal, so that the low bytes carry data too.
  const std::string path = dir() + "/lpcm24.vob";
  ASSERT_TRUE(ffmpeg({"-f", "lavfi", "-i", "aevalsrc=0.5*sin(2*PI*440*t)|0.3*sin(2*PI*661*t):s=48000:d=1.5",
                      "-sample_fmt", "s32", "-c:a", "pcm_dvd", "-f", "vob", path}));
  auto p = probe_file(probe, path);
  ASSERT_EQ(p->result, 1);
  EXPECT_EQ(p->request.bits, 24);
  EXPECT_EQ(p->request.channels, 2);
  const Bytes got = read_all(p->request, 1001);
  const std::string decoded = path + ".s24";
  ASSERT_TRUE(ffmpeg({"-i", path, "-f", "s24le", "-acodec", "pcm_s24le", decoded}));
  const Bytes expected = vxtest::read_file(decoded);
  ASSERT_GT(expected.size(), 400000u);
  size_t low_nonzero = 0;
  for (size_t i = 0; i < expected.size(); i += 3) low_nonzero += expected[i] != 0;
  EXPECT_GT(low_nonzero, expected.size() / 6);
  EXPECT_EQ(got, expected);
}

}  // namespace
}  // namespace vx::stream::mpegps
