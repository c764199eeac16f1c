// inp_codec against ffmpeg's own decode of fixtures made here: FLAC bit-exact
// against its source WAVE, the float codecs (Vorbis, Opus, AAC, AC-3, DTS)
// equal to ffmpeg's float decode of the same stream, the elementary streams
// of the stream plug-ins, seeking to the middle, tags, the down-mix setting
// and damaged packets.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "plugins/codec/memory_stream_test_util.h"
#include "plugins/wma/media_test_util.h"

namespace {

using namespace vxmedia::test;

const std::string kCli = std::string(VX_BIN_DIR) + "/vxcli";

std::vector<float> as_f32(const std::vector<uint8_t>& b) {
  std::vector<float> s(b.size() / 4);
  std::memcpy(s.data(), b.data(), s.size() * 4);
  return s;
}

float max_difference(const std::vector<float>& a, const std::vector<float>& b) {
  float worst = 0;
  for (size_t i = 0; i < std::min(a.size(), b.size()); ++i) worst = std::max(worst, std::fabs(a[i] - b[i]));
  return worst;
}

class Codec : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!vxtest::have_tool("ffmpeg")) return;
    dir = vxtest::temp_dir("codec") + "/";
    // Sources: a two-tone stereo sweep at 44.1 kHz (16 and 24 bits) and a 5.1 one at 48 kHz.
    const std::string two = "aevalsrc=0.5*sin(2*PI*(220+200*t)*t)|0.4*sin(2*PI*(330+150*t)*t):s=44100:d=4";
    ffmpeg({"-f", "lavfi", "-i", two, "-c:a", "pcm_s16le", dir + "s16.wav"});
    ffmpeg({"-f", "lavfi", "-i", two, "-c:a", "pcm_s24le", dir + "s24.wav"});
    ffmpeg({"-f", "lavfi", "-i",
            "aevalsrc=0.3*sin(2*PI*200*t)|0.3*sin(2*PI*300*t)|0.3*sin(2*PI*400*t)|0.1*sin(2*PI*50*t)|0.3*sin(2*"
            "PI*500*t)|0.3*sin(2*PI*600*t):s=48000:d=4:c=5.1(side)",
            dir + "six.wav"});
  }
  void SetUp() override {
    if (!vxtest::have_tool("ffmpeg")) GTEST_SKIP() << "ffmpeg missing";
  }
  static std::string dir;
};
std::string Codec::dir;

struct Case {
  const char* name;                 // file made from `source` with `args`
  const char* source;
  std::vector<std::string> args;
  const char* stream;               // the stream type through a stream plug-in, "" for a file by extension
  const char* oracle;               // what ffmpeg decodes for the reference (empty: the file itself)
  unsigned channels, bits, sample_format, mask;
  float bound;                      // largest float difference allowed
};

std::vector<Case> cases() {
  const std::vector<std::string> tags = {"-metadata", "title=Tïtle", "-metadata", "artist=Ärtist", "-metadata",
                                         "album=Album", "-metadata", "comment=Note"};
  auto with = [&](std::vector<std::string> a, bool t) {
    if (t) a.insert(a.end(), tags.begin(), tags.end());
    return a;
  };
  return {
      {"a.flac", "s16.wav", with({"-c:a", "flac"}, true), "", "", 2, 16, 0, 0, 0},
      {"b.flac", "s24.wav", with({"-c:a", "flac"}, true), "", "", 2, 24, 1, 3, 0},
      // A FLAC with a cover picture: the picture is passed over.
      {"pic.flac", "s16.wav",
       with({"-f", "lavfi", "-i", "color=c=red:s=16x16:d=1", "-map", "0:a", "-map", "1:v", "-frames:v", "1", "-c:v",
             "png", "-disposition:v", "attached_pic", "-c:a", "flac"},
            true),
       "", "", 2, 16, 0, 0, 0},
      {"a.ogg", "s16.wav", with({"-c:a", "libvorbis"}, true), "", "", 2, 32, 3, 3, 0},
      {"a.opus", "s16.wav", with({"-c:a", "libopus"}, true), "", "", 2, 32, 3, 3, 0},
      // AAC from MP4 and FLV reaches the decoder as the ADTS the frame builds,
      // without the container's edit list: the oracle decodes that stream.
      {"a.m4a", "s16.wav", {"-c:a", "aac", "-b:a", "128k"}, "aac", "adts", 2, 32, 3, 3, 0},
      {"a.flv", "s16.wav", {"-c:a", "aac", "-b:a", "96k"}, "aac", "adts", 2, 32, 3, 3, 0},
      {"a.aac", "s16.wav", {"-c:a", "aac", "-f", "adts"}, "", "", 2, 32, 3, 3, 0},
      {"six.ac3", "six.wav", {"-c:a", "ac3"}, "", "", 6, 32, 3, 0x60F, 0},
      {"six.mpg", "six.wav", {"-c:a", "ac3", "-f", "vob"}, "ac3", "", 6, 32, 3, 0x60F, 0},
      {"ac3.avi", "s16.wav", {"-c:a", "ac3"}, "ac3", "", 2, 32, 3, 3, 0},
      {"dts.avi", "s16.wav", {"-c:a", "dca", "-strict", "-2"}, "dts", "", 2, 32, 3, 3, 0},
      {"a.dts", "s16.wav", {"-c:a", "dca", "-strict", "-2"}, "", "", 2, 32, 3, 3, 0},
  };
}

std::string make(const std::string& dir, const Case& c) {
  std::vector<std::string> args = {"-i", dir + c.source};
  args.insert(args.end(), c.args.begin(), c.args.end());
  args.push_back(dir + c.name);
  EXPECT_EQ(ffmpeg(args), 0) << c.name;
  return dir + c.name;
}

// The reference decode: ffmpeg's float (or, for FLAC, integer) decode of the
// same stream; FLAC is compared with its source WAVE itself.
std::vector<uint8_t> reference(const std::string& dir, const Case& c, const std::string& path) {
  if (c.bits != 32) return wave_data(vxtest::read_file(dir + c.source));
  std::string input = path;
  if (!std::string(c.oracle).empty()) {
    input = path + ".adts.aac";
    EXPECT_EQ(ffmpeg({"-i", path, "-c:a", "copy", "-f", "adts", input}), 0);
  }
  return ffmpeg_pcm(input, "f32le");
}

TEST_F(Codec, DecodesLikeTheReference) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    const std::string path = make(dir, c);
    std::string out, err;
    ASSERT_EQ(vxtest::run({kCli, "decode", path, path + ".wav"}, &out, &err), 0) << err;
    const auto ours = wave_data(vxtest::read_file(path + ".wav"));
    const auto ref = reference(dir, c, path);
    ASSERT_FALSE(ref.empty());
    EXPECT_EQ(ours.size(), ref.size());  // sample counts equal
    if (c.bits == 32) {
      const float worst = max_difference(as_f32(ours), as_f32(ref));
      EXPECT_LE(worst, c.bound);
      RecordProperty(std::string("max_difference_") + c.name, std::to_string(worst));
    } else {
      EXPECT_TRUE(ours == ref) << "not bit-exact";
    }
    ASSERT_EQ(vxtest::run({kCli, "info", path, "--lang", "en"}, &out, &err), 0) << err;
    EXPECT_NE(out.find("plugin: inp_codec.vxi"), std::string::npos) << out;
    EXPECT_NE(out.find(std::string("stream: ") + c.stream + "\n"), std::string::npos) << out;
    EXPECT_NE(out.find("channels: " + std::to_string(c.channels) + "\n"), std::string::npos) << out;
    EXPECT_NE(out.find("bits: " + std::to_string(c.bits) + "\n"), std::string::npos) << out;
    EXPECT_NE(out.find("sample_format: " + std::to_string(c.sample_format) + "\n"), std::string::npos) << out;
    EXPECT_NE(out.find("channel_mask: " + std::to_string(c.mask) + "\n"), std::string::npos) << out;
    EXPECT_NE(out.find("duration: 4\n"), std::string::npos) << out;
    if (std::find(c.args.begin(), c.args.end(), "-metadata") != c.args.end()) {
      EXPECT_NE(out.find("title: Tïtle\nartist: Ärtist\nalbum: Album\ncomment: Note\n"), std::string::npos) << out;
    }
  }
}

// Opens `path` as the player would: through its stream plug-in when it has
// one, else by extension.
struct Chain {
  std::unique_ptr<Module> splitter;
  OpenRequest request{};
  Chain(const std::string& path, const std::string& stream) {
    request = file_request(path);
    if (stream.empty()) return;
    const std::string ext = path.substr(path.rfind('.') + 1);
    const std::string module = ext == "m4a" ? "spl_mp4.vxi" : ext == "mpg" ? "spl_mpegps.vxi" : "spl_" + ext + ".vxi";
    splitter = std::make_unique<Module>(module);
    EXPECT_EQ(splitter->table.stream.st_probe(&request), 1);
    EXPECT_EQ(std::string(request.stream_type), stream);
  }
};

// A seek to the middle lands within one codec frame of the frame asked for.
TEST_F(Codec, SeekToTheMiddleLandsWithinOneFrame) {
  struct Seek { const char* name; long frame; };
  const Seek seeks[] = {{"a.flac", 4608}, {"a.ogg", 2048}, {"a.opus", 960}, {"a.m4a", 1024},
                        {"six.mpg", 1536}, {"ac3.avi", 1536}, {"dts.avi", 512}};
  Module m("inp_codec.vxi");
  ASSERT_NE(m.kinds, 0);
  for (const Seek& s : seeks) {
    SCOPED_TRACE(s.name);
    Case c;
    for (const Case& k : cases())
      if (std::string(k.name) == s.name) c = k;
    const std::string path = make(dir, c);
    // Our own full decode is the timeline the seek is measured on.
    std::vector<uint8_t> whole;
    {
      Chain chain(path, c.stream);
      Opened o(m, &chain.request);
      ASSERT_NE(o.instance, nullptr);
      whole = o.decode();
    }
    Chain chain(path, c.stream);
    Opened o(m, &chain.request);
    ASSERT_NE(o.instance, nullptr);
    const uint64_t frames = uint64_t(o.format.frames_high) << 32 | o.format.frames_low;
    const uint64_t target = frames / 2;
    const uint64_t reached = m.table.input.in_seek(o.instance, uint32_t(target), 0);
    EXPECT_LE(std::abs(long(reached) - long(target)), s.frame);
    const auto after = o.decode(6);
    // Compare as 16-bit-like integers on the first channel (float scaled).
    auto to_int = [&](const std::vector<uint8_t>& b) {
      std::vector<int16_t> v;
      if (o.format.bits == 32) {
        for (float f : as_f32(b)) v.push_back(int16_t(std::lrint(std::clamp(f, -1.0f, 1.0f) * 32767)));
      } else if (o.format.bits == 16) {
        v = as_s16(b);
      } else {
        for (size_t i = 0; i + 2 < b.size(); i += 3) v.push_back(int16_t(b[i + 1] | b[i + 2] << 8));
      }
      return v;
    };
    // Compared from two codec frames on: the first frames after a seek lack
    // their overlap with the frame before.
    const long skip = 2 * s.frame;
    auto tail = to_int(after);
    ASSERT_GT(tail.size(), size_t((skip + 1024) * o.format.channels));
    tail.erase(tail.begin(), tail.begin() + skip * o.format.channels);
    const long lag = best_lag(to_int(whole), tail, o.format.channels, long(reached) + skip, 3 * s.frame, 1024);
    EXPECT_LE(std::abs(long(reached) + lag - long(target)), s.frame) << "landed at " << long(reached) + lag;
  }
}

TEST_F(Codec, DownmixSettingFoldsToStereo) {
  Case six;
  for (const Case& k : cases())
    if (std::string(k.name) == "six.ac3") six = k;
  const std::string path = make(dir, six);
  Module m("inp_codec.vxi");
  for (uint16_t downmix : {0, 1}) {
    SCOPED_TRACE(downmix);
    alignas(SettingsBlob) uint8_t b[24] = {};
    auto* blob = reinterpret_cast<SettingsBlob*>(b);
    blob->id = VX_ID('c', 'o', 'd', 'c');
    blob->size = 24;
    std::memcpy(blob->payload, &downmix, 2);
    ASSERT_EQ(m.send(nullptr, PM_SET_SETTINGS, blob), 1);
    OpenRequest req = file_request(path);
    Opened o(m, &req);
    ASSERT_NE(o.instance, nullptr);
    EXPECT_EQ(o.format.channels, downmix ? 2u : 6u);
    EXPECT_EQ(o.format.channel_mask, downmix ? 3u : 0x60Fu);
    const auto pcm = o.decode();
    EXPECT_EQ(pcm.size() / (4u * o.format.channels), uint64_t(o.format.frames_low));
  }
}

// Elementary streams with a damaged stretch, as a stream plug-in hands them
// over: the damaged packets are skipped and decoding goes on to the end.
TEST_F(Codec, DamagedPacketsAreSkipped) {
  Module m("inp_codec.vxi");
  for (const char* type : {"ac3", "aac", "dts"}) {
    SCOPED_TRACE(type);
    const std::string es = dir + "es." + type;
    const std::vector<std::string> codec = std::string(type) == "ac3"   ? std::vector<std::string>{"-c:a", "ac3"}
                                           : std::string(type) == "aac" ? std::vector<std::string>{"-c:a", "aac", "-f", "adts"}
                                                                        : std::vector<std::string>{"-c:a", "dca", "-strict", "-2", "-f", "dts"};
    std::vector<std::string> args = {"-i", dir + "s16.wav"};
    args.insert(args.end(), codec.begin(), codec.end());
    args.push_back(es);
    ASSERT_EQ(ffmpeg(args), 0);
    auto bytes = vxtest::read_file(es);
    size_t good = 0;
    {
      MemoryStream ms{bytes.data(), bytes.size(), 0, {}, false};
      OpenRequest req = ms.request(type);
      Opened o(m, &req);
      ASSERT_NE(o.instance, nullptr);
      good = o.decode().size();
      ASSERT_GT(good, 0u);
    }
    for (size_t i = bytes.size() / 3; i < bytes.size() / 3 + 3000; ++i) bytes[i] = uint8_t(i * 37);
    MemoryStream ms{bytes.data(), bytes.size(), 0, {}, false};
    OpenRequest req = ms.request(type);
    Opened o(m, &req);
    ASSERT_NE(o.instance, nullptr);
    size_t calls = 0;
    const auto pcm = o.decode(10000, &calls);
    EXPECT_LT(calls, 10000u);
    EXPECT_GT(pcm.size(), good * 8 / 10);  // only the damaged frames are lost
    EXPECT_LE(pcm.size(), good + 4 * 4096 * 8);
  }
}

TEST_F(Codec, ModuleAnswers) {
  Module m("inp_codec.vxi");
  PluginInfo info{};
  ASSERT_EQ(m.send(nullptr, PM_QUERY_INFO, &info), 1);
  EXPECT_EQ(info.id, VX_ID('c', 'o', 'd', 'c'));
  EXPECT_EQ(info.kinds, uint32_t(PK_INPUT | PK_FILE_SOURCE));
  TextRef t{};
  ASSERT_EQ(m.send(nullptr, PM_GET_EXTENSIONS, &t), 1);
  EXPECT_STREQ(static_cast<const char*>(t.text), "aac:ac3:dts:flac:ogg:oga:opus");
  Case flac = cases()[0];
  const std::string path = make(dir, flac);
  alignas(TagRequest) uint8_t bytes[VX_TAG_REQUEST_ZERO_BYTES] = {};
  auto* tags = reinterpret_cast<TagRequest*>(bytes);
  tags->mask = 3;
  ASSERT_EQ(m.send(nullptr, PM_READ_FILE_TAGS, path.c_str(), tags), 1);
  EXPECT_STREQ(tags->title.text, "Tïtle");
  EXPECT_EQ(tags->title.type, uint32_t(TEXT_UTF8));
  EXPECT_STREQ(tags->album.text, "");  // not asked for
  EXPECT_EQ(m.send(nullptr, PM_READ_FILE_TAGS, (dir + "s16.wav.none").c_str(), tags), 0);
  const std::string absent = dir + "missing.flac";
  OpenRequest missing = file_request(absent);
  void* inst = reinterpret_cast<void*>(1);
  EXPECT_EQ(m.table.input.in_open(&inst, &missing), 0);
  EXPECT_EQ(inst, nullptr);
  uint32_t result[2];
  EXPECT_EQ(m.table.input.in_decode(nullptr, bytes, result), 1);
}

}  // namespace
