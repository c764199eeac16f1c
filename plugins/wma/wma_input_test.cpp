// inp_wma's input role over the media runtime, against ffmpeg's own decode of
// fixtures that ffmpeg makes here: WMA v1/v2 at three rates in mono and
// stereo, a WMV, ASF files with multichannel and 24-bit PCM, seeking, the
// answers of the module and damaged files.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <vector>

#include "plugins/wma/media_test_util.h"

namespace {

using namespace vxmedia::test;

const std::string kCli = std::string(VX_BIN_DIR) + "/vxcli";

class WmaInput : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!vxtest::have_tool("ffmpeg")) GTEST_SKIP() << "ffmpeg missing";
    dir = vxtest::temp_dir("wma") + "/";
  }
  // A sine (440 Hz, 3 s) encoded with `codec` (extra args follow the codec).
  std::string make(const std::string& name, const std::string& codec, int rate, int channels,
                   const std::vector<std::string>& extra = {}) {
    const std::string path = dir + name;
    std::vector<std::string> args = {"-f", "lavfi", "-i", "sine=f=440:r=" + std::to_string(rate) + ":d=3",
                                     "-ac", std::to_string(channels), "-c:a", codec};
    args.insert(args.end(), extra.begin(), extra.end());
    args.push_back(path);
    EXPECT_EQ(ffmpeg(args), 0) << name;
    return path;
  }
  std::string dir;
};

// Every file decodes through vxcli exactly as ffmpeg decodes it (the same
// decoder behind the runtime; measured difference 0, bound 1 LSB for the
// float-to-integer rounding), with equal sample counts, and vxcli info shows
// the tags and the AudioFormat words.
TEST_F(WmaInput, DecodesLikeFfmpegWithTagsAndFormatWords) {
  const std::vector<std::string> tags = {"-metadata", "title=Tïtle", "-metadata", "artist=Ärtist",
                                         "-metadata", "album=Album", "-metadata", "comment=Comment"};
  struct Case {
    std::string name, codec;
    int rate, channels;
    std::vector<std::string> extra;
    const char* oracle_format;
    unsigned sample_format, mask, bits, buffer;
  };
  std::vector<Case> cases;
  for (const char* codec : {"wmav1", "wmav2"})
    for (int rate : {22050, 44100, 48000})
      for (int ch : {1, 2})
        // 2048-frame samples: mono 4096 bytes (7 per decode), stereo 8192 (4 per decode).
        cases.push_back({std::string(codec) + "_" + std::to_string(rate) + "_" + std::to_string(ch) + ".wma", codec,
                         rate, ch, tags, "s16le", 0, 0, 16, ch == 1 ? 28672u : 32768u});
  // 5.1 and 24-bit PCM carried in ASF: the extensible words; 2048 frames of
  // 24-bit 5.1 are 36864 bytes, above 25600, so one sample per decode.
  cases.push_back({"six.asf", "pcm_s16le", 48000, 6, {"-f", "asf"}, "s16le", 1, 63, 16, 49152});
  cases.push_back({"s24.asf", "pcm_s24le", 48000, 2, {"-f", "asf"}, "s24le", 1, 3, 24, 36864});
  cases.push_back({"s24six.asf", "pcm_s24le", 44100, 6, {"-f", "asf"}, "s24le", 1, 63, 24, 36864});

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = make(c.name, c.codec, c.rate, c.channels, c.extra);
    std::string out, err;
    ASSERT_EQ(vxtest::run({kCli, "decode", path, path + ".wav"}, &out, &err), 0) << err;
    const auto ours = wave_data(vxtest::read_file(path + ".wav"));
    const auto ref = ffmpeg_pcm(path, c.oracle_format);
    ASSERT_FALSE(ref.empty());
    EXPECT_EQ(ours.size(), ref.size());
    if (c.bits == 16) {
      EXPECT_LE(max_difference(as_s16(ours), as_s16(ref)), 1);
    } else {
      EXPECT_EQ(ours, ref);  // integer PCM passes untouched
    }
    ASSERT_EQ(vxtest::run({kCli, "info", path, "--lang", "en"}, &out, &err), 0) << err;
    EXPECT_NE(out.find("sample_format: " + std::to_string(c.sample_format) + "\n"), std::string::npos) << out;
    EXPECT_NE(out.find("channel_mask: " + std::to_string(c.mask) + "\n"), std::string::npos) << out;
    EXPECT_NE(out.find("bits: " + std::to_string(c.bits) + "\n"), std::string::npos) << out;
    EXPECT_NE(out.find("channels: " + std::to_string(c.channels) + "\n"), std::string::npos) << out;
    EXPECT_NE(out.find("BufferSize = " + std::to_string(c.buffer) + "\n"), std::string::npos) << out;
    if (c.codec.rfind("wma", 0) == 0) {
      EXPECT_NE(out.find("title: Tïtle\nartist: Ärtist\nalbum: Album\ncomment: Comment\n"), std::string::npos)
          << out;
      EXPECT_NE(out.find("Format = Windows Media Audio " + std::string(c.codec == "wmav1" ? "1" : "2")),
                std::string::npos)
          << out;
      EXPECT_NE(out.find("duration: 3\n"), std::string::npos) << out;
    }
  }
}

// The audio of a WMV (video stream first) and of an ASF with a video stream.
TEST_F(WmaInput, VideoFilesPlayTheirAudio) {
  for (const char* name : {"v.wmv", "v.asf"}) {
    SCOPED_TRACE(name);
    const std::string path = dir + name;
    ASSERT_EQ(ffmpeg({"-f", "lavfi", "-i", "testsrc=d=2:s=160x120:r=10", "-f", "lavfi", "-i",
                      "sine=f=330:r=44100:d=2", "-map", "0:v", "-map", "1:a", "-c:v", "wmv2", "-c:a", "wmav2",
                      "-metadata", "title=Clip", path}),
              0);
    std::string out, err;
    ASSERT_EQ(vxtest::run({kCli, "decode", path, path + ".wav"}, &out, &err), 0) << err;
    const auto ours = wave_data(vxtest::read_file(path + ".wav"));
    const auto ref = ffmpeg_pcm(path, "s16le", {"-map", "0:a"});
    EXPECT_EQ(ours.size(), ref.size());
    EXPECT_LE(max_difference(as_s16(ours), as_s16(ref)), 1);
    ASSERT_EQ(vxtest::run({kCli, "info", path}, &out, &err), 0) << err;
    EXPECT_NE(out.find("title: Clip\n"), std::string::npos) << out;
  }
}

TEST_F(WmaInput, SeekHalfwayLandsWithinOneBlock) {
  const std::string path = make("seek.wma", "wmav2", 44100, 2, {"-b:a", "128k"});
  // A sweep, so that every position of the signal looks different.
  ASSERT_EQ(ffmpeg({"-f", "lavfi", "-i", "aevalsrc=sin(2*PI*(200+300*t)*t)|cos(2*PI*(250+200*t)*t):s=44100:d=4",
                    "-c:a", "wmav2", "-b:a", "128k", path}),
            0);
  const auto ref = as_s16(ffmpeg_pcm(path));
  Module m("inp_wma.vxi");
  ASSERT_NE(m.kinds, 0);
  OpenRequest req = file_request(path);
  Opened o(m, &req);
  ASSERT_NE(o.instance, nullptr);
  const uint64_t frames = uint64_t(o.format.frames_high) << 32 | o.format.frames_low;
  ASSERT_GT(frames, 150000u);
  for (const uint64_t target : {frames / 2, frames / 3, uint64_t(1000)}) {
    SCOPED_TRACE(target);
    EXPECT_EQ(m.table.input.in_seek(o.instance, uint32_t(target), 0), target);  // the frame asked for
    uint32_t result[2] = {};
    std::vector<uint8_t> block(o.format.max_decode_bytes);
    m.table.input.in_decode(o.instance, block.data(), result);
    ASSERT_GT(result[0], 8192u);
    block.resize(result[0]);
    // Where the decoded block sits in the whole decode: within one 2048-frame block.
    const long lag = best_lag(ref, as_s16(block), 2, long(target), 4096, 2048);
    EXPECT_LE(std::abs(lag), 2048) << "landed at " << long(target) + lag;
  }
}

TEST_F(WmaInput, ModuleAnswers) {
  const std::string path =
      make("tags.wma", "wmav2", 44100, 2, {"-metadata", "title=T1", "-metadata", "artist=A1", "-metadata", "album=B1"});
  Module m("inp_wma.vxi");
  PluginInfo info{};
  ASSERT_EQ(m.send(nullptr, PM_QUERY_INFO, &info), 1);
  EXPECT_EQ(info.version, 0x28001112u);
  EXPECT_EQ(info.id, VX_ID('v', 'W', 'M', 'A'));
  EXPECT_EQ(info.kinds, 0x1003u);
  EXPECT_EQ(m.kinds, 0x1003);
  TextRef t{};
  ASSERT_EQ(m.send(nullptr, PM_GET_EXTENSIONS, &t), 1);
  EXPECT_STREQ(static_cast<const char*>(t.text), "wma:wmv:asf");
  ASSERT_EQ(m.send(nullptr, PM_GET_NAME, &t), 1);
  EXPECT_STREQ(static_cast<const char*>(t.text), "WMA Wrapper");

  OpenRequest req = file_request(path);
  Opened o(m, &req);
  ASSERT_NE(o.instance, nullptr);
  EXPECT_EQ(o.format.reserved8[0], 1u);
  EXPECT_EQ(o.format.rate, 44100u);
  // The artist is not offered for the title display, though the tags carry it.
  ASSERT_EQ(m.send(o.instance, PM_GET_ARTIST, &t), 1);
  EXPECT_STREQ(static_cast<const char*>(t.text), "");
  ASSERT_EQ(m.send(o.instance, PM_GET_TITLE, &t), 1);
  EXPECT_STREQ(static_cast<const char*>(t.text), "T1");
  alignas(TagRequest) uint8_t bytes[VX_TAG_REQUEST_ZERO_BYTES] = {};
  auto* tags = reinterpret_cast<TagRequest*>(bytes);
  tags->mask = TAG_ARTIST | TAG_ALBUM;
  ASSERT_EQ(m.send(o.instance, PM_GET_TAGS, nullptr, tags), 1);
  EXPECT_STREQ(tags->artist.text, "A1");
  EXPECT_STREQ(tags->album.text, "B1");
  EXPECT_STREQ(tags->title.text, "");  // not asked for
  FileInfo fi{};
  ASSERT_EQ(m.send(o.instance, PM_GET_FILE_INFO, &fi), 1);
  ASSERT_EQ(fi.line_count, 4u);
  EXPECT_STREQ(fi.lines[0].label, "BufferSize = %d");
  EXPECT_EQ(fi.lines[0].value, o.format.max_decode_bytes);
  EXPECT_STREQ(reinterpret_cast<const char*>(fi.lines[1].value), "A1");

  std::memset(bytes, 0, sizeof bytes);
  tags->mask = 3;
  ASSERT_EQ(m.send(nullptr, PM_READ_FILE_TAGS, path.c_str(), tags), 1);
  EXPECT_STREQ(tags->title.text, "T1");
  EXPECT_STREQ(tags->artist.text, "A1");
  EXPECT_EQ(m.send(nullptr, PM_READ_FILE_TAGS, (dir + "absent.wma").c_str(), tags), 0);
  EXPECT_EQ(m.send(nullptr, PM_READ_FILE_TAGS, nullptr, tags), 0);

  // A stream plug-in's elementary stream is refused; a null instance ends at once.
  OpenRequest stream = file_request(path);
  stream.source = SOURCE_STREAM;
  static int closed = 0;
  stream.table.st_close = [](void*) { ++closed; };
  stream.handle = &closed;
  void* inst = reinterpret_cast<void*>(1);
  EXPECT_EQ(m.table.input.in_open(&inst, &stream), 0);
  EXPECT_EQ(inst, nullptr);
  EXPECT_EQ(closed, 1);  // the refused stream is ended, not leaked
  EXPECT_EQ(stream.handle, nullptr);
  uint32_t result[2] = {};
  EXPECT_EQ(m.table.input.in_decode(nullptr, bytes, result), 1);
  m.table.input.in_close(nullptr);
}

// Truncated and damaged files are refused or play to an end, never crash or hang.
TEST_F(WmaInput, DamagedFilesAreRefusedOrEnd) {
  const std::string path = make("good.wma", "wmav2", 44100, 2);
  const auto good = vxtest::read_file(path);
  ASSERT_GT(good.size(), 20000u);
  Module m("inp_wma.vxi");
  struct Damage { const char* name; size_t keep; size_t flip_from, flip_step; };
  const Damage damages[] = {{"header only", 200, 0, 0},        {"half header", 3000, 0, 0},
                            {"cut mid data", good.size() / 2, 0, 0}, {"cut one byte", good.size() - 1, 0, 0},
                            {"flipped data", good.size(), 6000, 97},  {"flipped header", good.size(), 30, 7},
                            {"zeroed data", good.size(), 5000, 1}};
  for (const Damage& d : damages) {
    SCOPED_TRACE(d.name);
    std::vector<uint8_t> bad(good.begin(), good.begin() + long(d.keep));
    if (d.flip_step)
      for (size_t i = d.flip_from; i < bad.size() && i < d.flip_from + 40000; i += d.flip_step)
        bad[i] = d.flip_step == 1 ? 0 : uint8_t(bad[i] ^ 0x5A);
    const std::string file = dir + "bad.wma";
    ASSERT_TRUE(vxtest::write_file(file, bad));
    OpenRequest req = file_request(file);
    Opened o(m, &req);
    if (!o.instance) continue;  // refused
    size_t calls = 0;
    const auto pcm = o.decode(2000, &calls);
    EXPECT_LT(calls, 2000u) << "no end reached";
    EXPECT_LE(pcm.size(), 4u * 44100 * 4);
  }
}

}  // namespace
