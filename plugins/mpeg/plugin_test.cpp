// The inp_mpeg module through its entry point and input table, as the player
// drives it: identity, settings, opening files and elementary streams, the
// format and information answers, tags, decoding and seeking.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "platform/kernel/vxkernel.h"
#include "plugin/vx_plugin.h"
#include "plugins/mpeg/mem_stream_test_util.h"
#include "testing/fixtures.h"

namespace {

using Bytes = std::vector<uint8_t>;
using vx::mpeg::MemStream;

// A file stream over the kernel layer, standing in for the player's.
int32_t f_open(void** io, const TextRef* path) {
  // The path is read as a char string, so a reference of text kind 2 is refused. *io is written
  // only once the file is open; on any failure it keeps its old value and the answer is 0.
  if (!io || !path || VX_TEXT_KIND(path->type) == 2) return 0;
  vxk_file* f = vxk_file_open_read(static_cast<const char*>(path->text));
  if (!f) return 0;
  *io = f;
  return 1;
}
void f_close(void* h) { vxk_file_close(static_cast<vxk_file*>(h)); }
int32_t f_seek(void* h, uint32_t lo, uint32_t hi, uint32_t) {
  // The two 32-bit halves become one 64-bit offset; hi is widened before the shift because
  // shifting a 32-bit value by 32 is undefined. The unnamed fourth argument is ignored.
  return h ? vxk_file_seek(static_cast<vxk_file*>(h), (uint64_t(hi) << 32) | lo) : 0;
}
// A null handle reads as 0 bytes, the same answer as at the end of a file.
uint32_t f_read(void* h, void* b, uint32_t n) { return h ? vxk_file_read(static_cast<vxk_file*>(h), b, n) : 0; }
int32_t f_query(void* h, uint32_t what, StreamQuery* q) {
  // Only the length question is answered; for anything else q stays unwritten. The files used here
  // are far below 4 GiB, so the size fits the low word.
  if (!h || what != SQ_LENGTH) return 0;
  q->what = what;
  q->answer.length.low = uint32_t(vxk_file_size(static_cast<vxk_file*>(h)));
  q->answer.length.high = 0;
  return 1;
}

// Owns the loaded module for one test. The constructor loads it, finds its entry point and has
// PM_INIT fill `table`; the other methods go through `entry` and `table`, so they may be used only
// when both `mod` and `entry` are set, which the fixture's SetUp checks.
struct Module {
  vxk_module* mod = nullptr;
  vx_entry_fn entry = nullptr;
  FunctionTable table{};
  int32_t init_result = 0;

  Module() {
    mod = vxk_module_load(VX_BIN_DIR "/inp_mpeg.vxi");
    if (!mod) return;
    entry = reinterpret_cast<vx_entry_fn>(vxk_module_symbol(mod, VX_ENTRY_NAME));
    // This record is a local that is gone when the constructor returns, while files are opened
    // much later: whatever is needed from it afterwards has to be copied during PM_INIT.
    HostServices host{};
    host.magic = VX_HOST_MAGIC;
    host.file_stream.st_open = f_open;
    host.file_stream.st_close = f_close;
    host.file_stream.st_seek = f_seek;
    host.file_stream.st_read = f_read;
    host.file_stream.st_query = f_query;
    init_result = entry(0, PM_INIT, reinterpret_cast<uintptr_t>(&table), reinterpret_cast<uintptr_t>(&host));
  }
  ~Module() {
    // PM_EXIT must come before the module is freed, as the code behind `entry` is unmapped with
    // it.
    if (entry) entry(0, PM_EXIT, 0, 0);
    vxk_module_free(mod);
  }
  // The entry takes the instance first; here it comes last and defaults to null, so that messages
  // to the module as a whole can leave it out.
  int32_t msg(uint32_t m, const void* a2 = nullptr, const void* a3 = nullptr, void* instance = nullptr) {
    return entry(reinterpret_cast<uintptr_t>(instance), m, reinterpret_cast<uintptr_t>(a2),
                 reinterpret_cast<uintptr_t>(a3));
  }
  // Sends a whole settings blob: 24 bytes are 8 of header and 16 of payload. The format goes into
  // the first two payload bytes and the other 14 are sent as zeros, so earlier values there are
  // replaced too. Tests call it before opening the file that is to use the format.
  void set_format(int16_t decode_format) {
    alignas(8) uint8_t buf[24] = {};
    auto* blob = reinterpret_cast<SettingsBlob*>(buf);
    blob->id = VX_ID('m', 'p', 'a', '0');
    blob->size = 24;
    std::memcpy(blob->payload, &decode_format, 2);
    msg(PM_SET_SETTINGS, blob);
  }
  // Opens a file (source 1); null on failure.
  void* open(const std::string& path) {
    OpenRequest req{};
    req.source = SOURCE_FILE;
    req.path = TextRef{path.c_str(), TEXT_ANSI};
    void* inst = nullptr;
    // The return value decides, not the pointer: an instance written by an open that answers 0 is
    // not handed on.
    return table.input.in_open(&inst, &req) ? inst : nullptr;
  }
  AudioFormat format(void* inst) {
    AudioFormat f;
    // The record is filled with 0xEE first, so a field the module fails to write shows up as
    // nonzero in the tests that expect 0.
    std::memset(&f, 0xEE, sizeof f);
    EXPECT_EQ(msg(PM_GET_FORMAT, &f, nullptr, inst), 1);
    return f;
  }
  // Decodes to the end; counts in_decode calls.
  Bytes decode_all(void* inst, int* calls = nullptr) {
    AudioFormat f = format(inst);
    // The block has exactly the size the format record promises for one in_decode call; a larger
    // result[0] is caught by the check in the loop.
    Bytes pcm, block(f.max_decode_bytes);
    uint32_t result[2];
    int n = 0;
    // The limit turns a decoder that never reports its end into a failed comparison instead of a
    // hanging test.
    while (n < 100000) {
      ++n;
      const int end = table.input.in_decode(inst, block.data(), result);
      EXPECT_LE(result[0], f.max_decode_bytes);
      // The output is appended before `end` is looked at, because the call that reports the end
      // can still deliver frames.
      pcm.insert(pcm.end(), block.begin(), block.begin() + result[0]);
      if (end) break;
    }
    if (calls) *calls = n;
    return pcm;
  }
};

// gtest builds a new fixture for each test, so every test loads and initialises the module itself
// and starts from the settings PM_INIT leaves. `m` is constructed before SetUp runs.
class Plugin : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp keeps the test body from running, so the tests may use `m` without
    // checking it again.
    ASSERT_NE(m.mod, nullptr) << "inp_mpeg.vxi not built";
    ASSERT_NE(m.entry, nullptr);
    dir_ = vxtest::temp_dir("inp_mpeg");
  }
  std::string path(const std::string& name) { return dir_ + "/" + name; }
  // A lame-encoded 44.1 kHz stereo sine of `seconds`.
  Bytes mp3(const std::vector<std::string>& args, double seconds = 2) {
    // An empty result means that lame is not installed or that encoding failed; callers test for
    // it and skip.
    if (!vxtest::have_tool("lame")) return {};
    vxtest::WaveSpec spec;
    const std::string wav = vxtest::write_sine_wave(path("src.wav"), spec, seconds);
    // The same two file names are reused by each call. That is harmless, as the encoded bytes are
    // returned in memory and callers write them under a name of their own.
    const std::string out = path("enc.mp3");
    if (vxtest::lame_encode(wav, out, args).empty()) return {};
    return vxtest::read_file(out);
  }
  std::string write(const std::string& name, const Bytes& b) {
    EXPECT_TRUE(vxtest::write_file(path(name), b));
    return path(name);
  }
  Module m;
  std::string dir_;
};

// Builds an ID3v2.3 tag with a title and an artist frame. Album is left out on purpose of the
// parameters, so an album found in a file must come from its ID3v1 tag.
Bytes id3v2_title(const std::string& title, const std::string& artist) {
  auto frame = [](const char* id, const std::string& text) {
    Bytes f(id, id + 4);
    // The frame size is a plain big-endian number that counts the encoding byte but not the
    // 10-byte frame header: "Sine Title" has 10 characters and gives 11.
    const uint32_t size = uint32_t(text.size() + 1);
    for (int s = 24; s >= 0; s -= 8) f.push_back(uint8_t(size >> s));
    // Two bytes of frame flags, then the text encoding.
    f.push_back(0);
    f.push_back(0);
    f.push_back(0);  // ANSI
    f.insert(f.end(), text.begin(), text.end());
    return f;
  };
  Bytes frames = frame("TIT2", title);
  Bytes a = frame("TPE1", artist);
  frames.insert(frames.end(), a.begin(), a.end());
  Bytes t{'I', 'D', '3', 3, 0, 0};
  const uint32_t size = uint32_t(frames.size());
  // The tag size leaves out the tag's own 10-byte header and holds 7 bits per byte, so that no
  // size byte can look like a sync. A size of 200 is written as 0, 0, 1, 72.
  for (int s = 21; s >= 0; s -= 7) t.push_back(uint8_t((size >> s) & 0x7F));
  t.insert(t.end(), frames.begin(), frames.end());
  return t;
}
Bytes id3v1(const std::string& title, const std::string& album) {
  // Zero fill ends the strings. Title and album have 30 bytes each, at 3 and 63; nothing here cuts
  // a longer text, so callers must pass short ones.
  Bytes t(128, 0);
  std::memcpy(t.data(), "TAG", 3);
  std::memcpy(&t[3], title.data(), title.size());
  std::memcpy(&t[63], album.data(), album.size());
  return t;
}
void append(Bytes& a, const Bytes& b) { a.insert(a.end(), b.begin(), b.end()); }

TEST_F(Plugin, IdentityNamesAndSettings) {
  PluginInfo info{};
  EXPECT_EQ(m.msg(PM_QUERY_INFO, &info), 1);
  EXPECT_EQ(info.version, 0x28001112u);
  EXPECT_EQ(info.id, 0x3061706Du);
  EXPECT_EQ(info.kinds, 0x1001u);
  EXPECT_EQ(m.init_result, 0x1001);
  EXPECT_EQ(m.table.input.in_entry, m.entry);
  EXPECT_NE(m.table.input.in_open, nullptr);
  TextRef t{};
  EXPECT_EQ(m.msg(PM_GET_EXTENSIONS, &t), 1);
  EXPECT_STREQ(static_cast<const char*>(t.text), "mp3:mp2:mp1:mpa:rmp");
  EXPECT_EQ(t.type, uint32_t(TEXT_ANSI));
  EXPECT_EQ(m.msg(PM_GET_NAME, &t), 1);
  EXPECT_STREQ(static_cast<const char*>(t.text), "MPEG1/2-Audio");
  // An unknown message is answered with 0.
  EXPECT_EQ(m.msg(0x7777), 0);
  // Closing a null instance must be harmless.
  m.table.input.in_close(nullptr);

  // Settings: 16 payload bytes round trip; size 8 copies nothing; a larger
  // blob copies no more than 16 bytes; PM_INIT resets the decode format.
  alignas(8) uint8_t in[64];
  auto* blob = reinterpret_cast<SettingsBlob*>(in);
  blob->id = info.id;
  // 40 bytes are 8 of header and 32 of payload, twice what the module stores. The payload starts
  // with 2, 0, which is decode format 2 in little-endian order, and goes on with index + 10, so
  // byte 2 is 12.
  blob->size = 40;
  for (int i = 0; i < 32; ++i) blob->payload[i] = uint8_t(i == 0 ? 2 : i + 10);
  blob->payload[1] = 0;
  EXPECT_EQ(m.msg(PM_SET_SETTINGS, blob), 1);
  alignas(8) uint8_t out[4096] = {};
  auto* got = reinterpret_cast<SettingsBlob*>(out);
  EXPECT_EQ(m.msg(PM_GET_SETTINGS, got), 1);
  EXPECT_EQ(got->id, info.id);
  EXPECT_EQ(got->size, 24u);
  EXPECT_EQ(0, std::memcmp(got->payload, blob->payload, 16));
  // Byte 16 was sent as 26; since `out` started as zeros, a 0 here shows that it was not given
  // back.
  EXPECT_EQ(got->payload[16], 0);
  // Size 8 is the header alone, so the changed payload byte must be ignored and the stored 2 must
  // survive.
  blob->size = 8;
  blob->payload[0] = 1;
  m.msg(PM_SET_SETTINGS, blob);
  m.msg(PM_GET_SETTINGS, got);
  EXPECT_EQ(got->payload[0], 2);
  FunctionTable ft{};
  HostServices host{};
  // Initialises again with blank records. This comes last in the test, as no file is opened after
  // it.
  m.msg(PM_INIT, &ft, &host);
  m.msg(PM_GET_SETTINGS, got);
  EXPECT_EQ(got->payload[0], 0);
  EXPECT_EQ(got->payload[2], 12);  // the bytes it never reads stay
}

TEST_F(Plugin, CbrFileFormatInformationAndTags) {
  Bytes audio = mp3({"-b", "128", "--cbr", "-t"});
  if (audio.empty()) GTEST_SKIP() << "lame missing";
  Bytes file = id3v2_title("Sine Title", "Sine Artist");
  append(file, audio);
  // The ID3v1 title differs from the ID3v2 one, so the title checks below show which tag wins,
  // while the album exists in this tag only.
  append(file, id3v1("v1 title", "The Album"));
  const std::string p = write("cbr.mp3", file);
  void* inst = m.open(p);
  ASSERT_NE(inst, nullptr);

  AudioFormat f = m.format(inst);
  EXPECT_EQ(f.rate, 44100u);
  EXPECT_EQ(f.bits, 16);
  EXPECT_EQ(f.channels, 2);
  EXPECT_EQ(f.bitrate, 128000u);
  const uint64_t len = audio.size();
  // The duration is rounded to the nearest second, the frame count is cut off, as in
  // stream_duration. 24,000 bytes would be 1.5 s, reported as 2, and 66,150 sample frames. `len`
  // is the audio alone: counting the tags would make both too large.
  EXPECT_EQ(f.duration, uint32_t((len * 8 + 64000) / 128000));
  const uint64_t frames = len * 8 * 44100 / 128000;
  EXPECT_EQ(f.frames_low, uint32_t(frames));
  EXPECT_EQ(f.frames_high, 0u);
  // Room for 8 frames of 1152 samples in two 16-bit channels, 36,864 bytes.
  EXPECT_EQ(f.max_decode_bytes, 8u * 1152 * 4);
  EXPECT_EQ(f.vbr, 0u);
  EXPECT_EQ(f.sample_format, 0u);
  EXPECT_EQ(f.channel_mask, 0u);
  EXPECT_EQ(f.reserved5, 0u);
  EXPECT_EQ(f.reserved8[0], 0u);

  TextRef t{};
  EXPECT_EQ(m.msg(PM_GET_TITLE, &t, nullptr, inst), 1);
  EXPECT_STREQ(static_cast<const char*>(t.text), "Sine Title");
  EXPECT_EQ(m.msg(PM_GET_ARTIST, &t, nullptr, inst), 1);
  EXPECT_STREQ(static_cast<const char*>(t.text), "Sine Artist");

  // The language changes the labels only; the values and the format name must be the same in both
  // passes. The number itself travels in the pointer argument.
  for (int lang : {0, 1}) {
    m.msg(PM_SET_LANGUAGE, reinterpret_cast<const void*>(uintptr_t(lang)));
    FileInfo fi{};
    EXPECT_EQ(m.msg(PM_GET_FILE_INFO, &fi, nullptr, inst), 1);
    EXPECT_STREQ(static_cast<const char*>(fi.format_name.text), "MPEG-1 Audio Layer 3");
    EXPECT_EQ(fi.rate, 44100u);
    EXPECT_EQ(fi.bits, 16u);
    EXPECT_EQ(fi.channels, 2u);
    EXPECT_EQ(fi.bitrate, 128000u);
    ASSERT_EQ(fi.line_count, 4u);
    EXPECT_STREQ(fi.lines[0].label, lang ? "Artist = %s" : "アーティスト = %s");
    EXPECT_STREQ(fi.lines[1].label, lang ? "Title = %s" : "タイトル = %s");
    EXPECT_STREQ(fi.lines[2].label, lang ? "Album = %s" : "アルバム = %s");
    EXPECT_STREQ(fi.lines[3].label, "VBR = %d");
    // `value` holds a pointer to the text when is_text is 1 and the number itself when it is 0, as
    // in the VBR line.
    EXPECT_STREQ(reinterpret_cast<const char*>(fi.lines[2].value), "The Album");
    EXPECT_EQ(fi.lines[0].is_text, 1u);
    EXPECT_EQ(fi.lines[3].is_text, 0u);
    EXPECT_EQ(fi.lines[3].value, 0u);
    EXPECT_EQ(fi.lines[1].label_type, uint32_t(TEXT_ANSI));
  }

  TagRequest req{};
  req.mask = 0xFF;
  EXPECT_EQ(m.msg(PM_GET_TAGS, nullptr, &req, inst), 1);
  EXPECT_STREQ(req.title.text, "Sine Title");
  EXPECT_STREQ(req.album.text, "The Album");

  // Every frame is decoded, the first one (carrying the Info header) too.
  int calls = 0;
  Bytes pcm = m.decode_all(inst, &calls);
  size_t count = 0;  // 417-byte frames, 418 with the padding bit
  // Steps from header to header. A frame has 144 * 128000 / 44100 = 417.96 bytes, so the encoder
  // pads some of them; the padding flag is bit 1 of the third header byte.
  for (size_t pos = 0; pos + 4 <= audio.size(); ++count) pos += 417 + ((audio[pos + 2] >> 1) & 1);
  EXPECT_EQ(pcm.size(), count * 1152 * 4);
  // The count divided by 8 and rounded up: 78 frames take 10 calls, the last with 6 frames. 80
  // frames also take 10, because the end is reported together with the last frame and not by an
  // extra empty call.
  EXPECT_EQ(calls, int((count + 7) / 8));

  // A seek and a second pass.
  EXPECT_EQ(m.table.input.in_seek(inst, 1153, 0), 2304u);
  // Seeking moves by whole frames until the target is reached: sample 1153 is one past the first
  // frame, so two frames are skipped and the answer is 2 * 1152 = 2304. The second pass must then
  // deliver all frames but those two.
  EXPECT_EQ(m.decode_all(inst).size(), (count - 2) * 1152 * 4);
  m.table.input.in_close(inst);
}

// The module has a settings pane, so it carries the window system layer's front;
// opening and decoding a file must still map nothing of the layer, neither its
// libraries nor Qt (checked in a freshly started child).
TEST_F(Plugin, DecodingMapsNoWindowSystem) {
  const std::string p = write("light.mp3", mp3({"-b", "128"}, 0.2));
  // The settings pane test loads libvxui and keeps it for the life of the process. A plainly
  // forked child could inherit that mapping; the threadsafe style starts the test program anew.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        void* inst = m.open(p);
        int ok = inst && m.decode_all(inst).size() > 4 * 1152 * 4;
        if (inst) m.table.input.in_close(inst);
        std::ifstream maps("/proc/self/maps");
        for (std::string line; std::getline(maps, line);)
          if (line.find("libQt6") != std::string::npos || line.find("libvxui") != std::string::npos) ok = 0;
        exit(ok ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

TEST_F(Plugin, XingVbrFileUsesTheFrameCount) {
  Bytes audio = mp3({"-V", "4", "--resample", "44.1"});
  if (audio.empty()) GTEST_SKIP() << "lame missing";
  void* inst = m.open(write("vbr.mp3", audio));
  ASSERT_NE(inst, nullptr);
  // The Xing header's frame count, as lame wrote it.
  uint32_t count = 0;
  // The count is a big-endian word 8 bytes behind the tag, after the tag itself and a flags word.
  // The search stays within the first 200 bytes, near the start of the first frame.
  for (size_t i = 0; i + 12 < 200; ++i)
    if (std::memcmp(&audio[i], "Xing", 4) == 0)
      count = uint32_t(audio[i + 8]) << 24 | audio[i + 9] << 16 | audio[i + 10] << 8 | audio[i + 11];
  // With a count of 0 the comparisons below would prove nothing.
  ASSERT_GT(count, 0u);
  AudioFormat f = m.format(inst);
  EXPECT_EQ(f.vbr, 1u);
  EXPECT_EQ(f.frames_low, count * 1152);
  // With a frame count the seconds are cut off, not rounded as for a constant bit rate: 100 frames
  // are 115,200 samples or 2.6 s, and give 2.
  EXPECT_EQ(f.duration, count * 1152 / 44100);
  m.table.input.in_close(inst);
}

TEST_F(Plugin, DecodeFormatsAndTheirFormatWords) {
  Bytes audio = mp3({"-b", "96", "--cbr"}, 1);
  if (audio.empty()) GTEST_SKIP() << "lame missing";
  const std::string p = write("fmt.mp3", audio);
  struct Case { int16_t format; uint16_t bits; uint32_t sample_format, mask; };
  // Format 7 is no known format and must behave as 0, giving 16-bit output.
  const Case cases[] = {{0, 16, 0, 0}, {1, 24, 1, 3}, {2, 32, 3, 3}, {7, 16, 0, 0}};
  for (const auto& c : cases) {
    m.set_format(c.format);
    void* inst = m.open(p);
    ASSERT_NE(inst, nullptr);
    AudioFormat f = m.format(inst);
    EXPECT_EQ(f.bits, c.bits);
    EXPECT_EQ(f.sample_format, c.sample_format);
    EXPECT_EQ(f.channel_mask, c.mask);
    // 8 * 1152 * 2 is 18,432 samples, so the three widths need 36,864, 55,296 and 73,728 bytes.
    EXPECT_EQ(f.max_decode_bytes, 8u * 1152 * 2 * (c.bits / 8));
    Bytes block(f.max_decode_bytes);
    uint32_t result[2];
    // One second holds about 38 frames, so the first call fills all 8 places and does not report
    // the end.
    EXPECT_EQ(m.table.input.in_decode(inst, block.data(), result), 0);
    EXPECT_EQ(result[0], f.max_decode_bytes);
    // The second result word is the bit rate of the last frame decoded in the call.
    EXPECT_EQ(result[1], 96000u);
    m.table.input.in_close(inst);
  }
  m.set_format(0);
}

TEST_F(Plugin, WrappersLeadingBlockAndLyrics) {
  Bytes audio = mp3({"-b", "128", "--cbr", "-t"}, 1);
  if (audio.empty()) GTEST_SKIP() << "lame missing";
  auto le32 = [](Bytes& b, uint32_t v) { for (int s = 0; s < 32; s += 8) b.push_back(uint8_t(v >> s)); };
  // Wraps the audio in a WAVE file whose format tag is the only filled field of its fmt chunk. The
  // RIFF size stays 0, so opening cannot depend on it.
  auto riff = [&](uint16_t format_tag) {
    Bytes f{'R', 'I', 'F', 'F'};
    le32(f, 0);
    for (char c : std::string("WAVEfmt ")) f.push_back(uint8_t(c));
    le32(f, 30);
    Bytes fmt(30, 0);
    fmt[0] = uint8_t(format_tag);
    fmt[1] = uint8_t(format_tag >> 8);
    append(f, fmt);
    for (char c : std::string("data")) f.push_back(uint8_t(c));
    le32(f, uint32_t(audio.size()));
    append(f, audio);
    // A chunk behind the data must not count as audio: its 12 bytes would add 33 to the frame
    // count checked below.
    for (char c : std::string("LIST")) f.push_back(uint8_t(c));
    le32(f, 4);
    le32(f, 0);
    return f;
  };
  void* inst = m.open(write("riff.wav", riff(0x55)));
  ASSERT_NE(inst, nullptr);
  EXPECT_EQ(m.format(inst).frames_low, uint32_t(uint64_t(audio.size()) * 8 * 44100 / 128000));
  m.table.input.in_close(inst);
  // The audio inside is the same valid stream; the format tag alone must make the open fail.
  EXPECT_EQ(m.open(write("pcm.wav", riff(0x01))), nullptr);

  Bytes rmp{'R', 'I', 'F', 'F'};
  le32(rmp, 0);
  for (char c : std::string("RMP3data")) rmp.push_back(uint8_t(c));
  le32(rmp, uint32_t(audio.size()));
  append(rmp, audio);
  inst = m.open(write("x.rmp", rmp));
  ASSERT_NE(inst, nullptr);
  m.table.input.in_close(inst);

  // A leading block, an ID3v2 tag, then audio, a Lyrics3 v2 block and ID3v1.
  Bytes file(128, 0);
  file[5] = 1;
  append(file, id3v2_title("Lead", "X"));
  append(file, audio);
  const std::string lyrics = "LYRICSBEGININD0000210";
  const std::string size = std::to_string(lyrics.size());
  Bytes ly(lyrics.begin(), lyrics.end());
  // The six digits give the length of the block from LYRICSBEGIN on, without themselves and the
  // end mark: 21 characters here, so the tail is "000021LYRICS200".
  const std::string tail = std::string(6 - size.size(), '0') + size + "LYRICS200";
  ly.insert(ly.end(), tail.begin(), tail.end());
  append(file, ly);
  append(file, id3v1("T", "A"));
  inst = m.open(write("lead.mp3", file));
  ASSERT_NE(inst, nullptr);
  // The count must come from the audio alone, with the leading block, both tags and the lyrics
  // taken off.
  EXPECT_EQ(m.format(inst).frames_low, uint32_t(uint64_t(audio.size()) * 8 * 44100 / 128000));
  TextRef t{};
  m.msg(PM_GET_TITLE, &t, nullptr, inst);
  EXPECT_STREQ(static_cast<const char*>(t.text), "Lead");
  m.table.input.in_close(inst);
}

TEST_F(Plugin, ReadFileTags) {
  Bytes audio = mp3({"-b", "128", "--cbr", "-t"}, 0.5);
  if (audio.empty()) GTEST_SKIP() << "lame missing";
  TagRequest req{};
  req.mask = 3;
  EXPECT_EQ(m.msg(PM_READ_FILE_TAGS, write("plain.mp3", audio).c_str(), &req), 0);
  EXPECT_EQ(m.msg(PM_READ_FILE_TAGS, path("missing.mp3").c_str(), &req), 0);
  Bytes tagged = audio;
  append(tagged, id3v1("Only v1", "Alb"));
  // Cleared so that the zero checks on the album show that the call left it alone.
  std::memset(&req, 0, sizeof req);
  req.mask = 3;
  // The path is a bare char pointer into a temporary string, which lives until the end of this
  // statement and so outlasts the call.
  EXPECT_EQ(m.msg(PM_READ_FILE_TAGS, write("v1.mp3", tagged).c_str(), &req), 1);
  EXPECT_STREQ(req.title.text, "Only v1");
  EXPECT_EQ(req.title.type, uint32_t(TEXT_ANSI));
  EXPECT_EQ(req.album.text[0], 0);  // not asked for
  EXPECT_EQ(req.album.type, 0u);
}

TEST_F(Plugin, ElementaryStreamFromAStreamPlugin) {
  Bytes audio = mp3({"-b", "128", "--cbr"}, 0.5);
  if (audio.empty()) GTEST_SKIP() << "lame missing";
  MemStream mem = vx::mpeg::mem_stream(audio);
  OpenRequest req{};
  req.source = SOURCE_STREAM;
  req.table = vx::mpeg::mem_stream_table();
  req.handle = &mem;
  void* inst = nullptr;
  ASSERT_EQ(m.table.input.in_open(&inst, &req), 1);
  EXPECT_FALSE(m.decode_all(inst).empty());
  m.table.input.in_close(inst);
  // After a successful open the instance owns the stream handle and closes it exactly once, in
  // in_close.
  EXPECT_EQ(mem.closes, 1);

  // A failed open closes the handle it was given and clears the request's.
  Bytes junk(4000, 0x11);
  MemStream bad = vx::mpeg::mem_stream(junk);
  // Ownership passes even when the open fails, so the caller must not close the handle itself; the
  // cleared request field keeps it from doing so by mistake. The junk bytes are all 0x11 and hold
  // no sync.
  req.handle = &bad;
  inst = nullptr;
  EXPECT_EQ(m.table.input.in_open(&inst, &req), 0);
  EXPECT_EQ(inst, nullptr);
  EXPECT_EQ(req.handle, nullptr);
  EXPECT_EQ(bad.closes, 1);
}

TEST_F(Plugin, JunkRandomAndCutFiles) {
  // A fixed seed gives the same noise in each run, so a failure can be repeated.
  std::mt19937 rng(11);
  Bytes noise(1 << 20);
  for (auto& b : noise) b = uint8_t(rng());
  noise[0] = 0x12;
  EXPECT_EQ(m.open(write("noise.mp3", noise)), nullptr);
  EXPECT_EQ(m.open(write("empty.mp3", {})), nullptr);
  EXPECT_EQ(m.open(path("does-not-exist.mp3")), nullptr);
  // Free format does not open.
  Bytes free_format(4000, 0);
  // The upper four bits of the third byte are the bit rate index; 0 means free format, whose frame
  // length cannot be worked out from the header.
  free_format[0] = 0xFF; free_format[1] = 0xFB; free_format[2] = 0x00;
  EXPECT_EQ(m.open(write("free.mp3", free_format)), nullptr);

  Bytes audio = mp3({"-b", "128", "--cbr"}, 1);
  if (audio.empty()) GTEST_SKIP() << "lame missing";
  audio.resize(audio.size() / 2 + 101);  // cut inside a frame
  void* inst = m.open(write("cut.mp3", audio));
  ASSERT_NE(inst, nullptr);
  // Running out of data inside a frame must end the decoding normally, with the frames before the
  // cut delivered.
  EXPECT_FALSE(m.decode_all(inst).empty());
  m.table.input.in_close(inst);
}

TEST_F(Plugin, Mp2AndMp1PlayEndToEnd) {
  if (!vxtest::have_tool("ffmpeg")) GTEST_SKIP() << "ffmpeg missing";
  const std::string p = path("t.mp2");
  ASSERT_EQ(0, vxtest::run({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "sine=frequency=500:duration=1",
                            "-ac", "2", "-ar", "48000", "-c:a", "mp2", "-b:a", "192k", p}));
  void* inst = m.open(p);
  ASSERT_NE(inst, nullptr);
  FileInfo fi{};
  m.msg(PM_GET_FILE_INFO, &fi, nullptr, inst);
  EXPECT_STREQ(static_cast<const char*>(fi.format_name.text), "MPEG-1 Audio Layer 2");
  const Bytes f = vxtest::read_file(p);
  // At 192 kbit/s and 48 kHz a Layer II frame has 144 * 192000 / 48000 = 576 bytes and never needs
  // padding, so the file size gives the frame count directly.
  EXPECT_EQ(m.decode_all(inst).size(), f.size() / 576 * 1152 * 4);
  m.table.input.in_close(inst);
  // The Layer I conformance stream.
  const std::string l1 = std::string(VX_VECTORS_DIR) + "/mpeg/l1-fl1.bit";
  // A plain return and not a skip: the Layer II half has already been checked and its result
  // should stand.
  if (!vxk_path_exists(l1.c_str())) return;
  inst = m.open(l1);
  ASSERT_NE(inst, nullptr);
  m.msg(PM_GET_FILE_INFO, &fi, nullptr, inst);
  EXPECT_STREQ(static_cast<const char*>(fi.format_name.text), "MPEG-1 Audio Layer 1");
  EXPECT_FALSE(m.decode_all(inst).empty());
  m.table.input.in_close(inst);
}

// Through the player's command-line front end, when it has been built.
TEST_F(Plugin, PlayerInfoAndDecode) {
  const std::string vxcli = VX_BIN_DIR "/vxcli";
  if (!vxk_path_exists(vxcli.c_str())) GTEST_SKIP() << "vxcli not built";
  Bytes audio = mp3({"-b", "128", "--cbr", "-t"}, 1);
  if (audio.empty()) GTEST_SKIP() << "lame missing";
  Bytes file = id3v2_title("Cli Title", "Cli Artist");
  append(file, audio);
  const std::string p = write("cli.mp3", file);
  std::string out;
  ASSERT_EQ(vxtest::run({vxcli, "info", p, "--lang", "en"}, &out), 0);
  EXPECT_NE(out.find("MPEG-1 Audio Layer 3"), std::string::npos) << out;
  EXPECT_NE(out.find("Cli Title"), std::string::npos) << out;
  EXPECT_NE(out.find("Cli Artist"), std::string::npos) << out;
  const std::string wav = path("cli.wav");
  ASSERT_EQ(vxtest::run({vxcli, "decode", p, wav}), 0);
  size_t frames = 0;
  // The walk runs over `audio`, not `file`, since it must start on a frame header and not on the
  // tag.
  for (size_t pos = 0; pos + 4 <= audio.size(); ++frames) pos += 417 + ((audio[pos + 2] >> 1) & 1);
  const Bytes w = vxtest::read_file(wav);
  EXPECT_GE(w.size(), frames * 1152 * 4);
  EXPECT_LE(w.size(), frames * 1152 * 4 + 128);  // the WAVE header
}

// The settings pane, when the module was built with the window system layer:
// the layer is loaded at run time so this test links nothing of it.
TEST_F(Plugin, SettingsPaneStoresTheCheckedFormat) {
  char title[VX_PANE_TITLE_SIZE] = {};
  // The caller supplies the title buffer and the module writes into it; the size fields start at 0
  // so that the values checked below can only come from the answer.
  SettingsPane pane{nullptr, title, 0, 0};
  if (!m.msg(PM_GET_SETTINGS_PANE, &pane)) GTEST_SKIP() << "built without the window system layer";
  EXPECT_STREQ(title, "MP3 Plugin");
  EXPECT_EQ(pane.width, 296u);
  EXPECT_EQ(pane.height, 256u);
  ASSERT_NE(pane.proc, nullptr);

  // The layer stays loaded for the rest of the process: Qt cannot be unloaded.
  static vxk_module* const ui = vxk_module_load(VX_BIN_DIR "/libvxui.so");
  ASSERT_NE(ui, nullptr);
  auto sym = [](const char* name) { return vxk_module_symbol(ui, name); };
  auto ui_init = reinterpret_cast<int32_t (*)()>(sym("vx_ui_init"));
  auto register_class = reinterpret_cast<int32_t (*)(const void*)>(sym("vx_register_class"));
  auto create = reinterpret_cast<vx_hwnd (*)(uint32_t, const char*, const char*, uint32_t, int32_t, int32_t, int32_t,
                                              int32_t, vx_hwnd, uintptr_t, void*)>(sym("vx_create_window"));
  auto item = reinterpret_cast<vx_hwnd (*)(vx_hwnd, uint32_t)>(sym("vx_get_dlg_item"));
  auto send = reinterpret_cast<intptr_t (*)(vx_hwnd, uint32_t, uintptr_t, intptr_t)>(sym("vx_send_message"));
  auto is_window = reinterpret_cast<int32_t (*)(vx_hwnd)>(sym("vx_is_window"));
  auto get_text = reinterpret_cast<int32_t (*)(vx_hwnd, char*, int32_t)>(sym("vx_get_window_text"));
  ASSERT_TRUE(ui_init && register_class && create && item && send && is_window && get_text);
  // Must be set before vx_ui_init, as Qt picks its platform when it starts; "offscreen" lets the
  // test run without a display.
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  ASSERT_EQ(ui_init(), 1);
  // Passed as an untyped pointer, so the compiler cannot check it: order and types of the fields
  // must be kept in step with the layer.
  struct Class {  // the layout of the layer's class record
    const char* name;
    vx_wndproc proc;
    uint32_t style, background;
    void *cursor, *icon, *small_icon;
  } cls{"MpaPaneTest", pane.proc, 0, 0, nullptr, nullptr, nullptr};
  register_class(&cls);
  constexpr uint32_t kBmGetCheck = 0xF0, kBmClick = 0xF5;

  // Opens the pane, clicks the radio button `pick` (-1: none) and then
  // `button` (0x4000 ok, 0x4001 cancel); returns the stored decode format.
  auto run_pane = [&](int pick, uint32_t button, int* checked_at_start) {
    vx_hwnd w = create(0, "MpaPaneTest", "MP3 Plugin", 0, 0, 0, 296, 256, nullptr, 0, nullptr);
    EXPECT_NE(w, nullptr);
    char text[32] = {};
    get_text(item(w, 0x4022), text, sizeof text);
    EXPECT_STREQ(text, "float32");
    *checked_at_start = -1;
    // The radio buttons have consecutive ids, 0x4020 to 0x4022, in the order of decode formats 0
    // to 2, so the index found is the format itself.
    for (int i = 0; i < 3; ++i)
      if (send(item(w, 0x4020 + uint32_t(i)), kBmGetCheck, 0, 0) == 1) *checked_at_start = i;
    if (pick >= 0) send(item(w, 0x4020 + uint32_t(pick)), kBmClick, 0, 0);
    send(item(w, button), kBmClick, 0, 0);
    EXPECT_FALSE(is_window(w));  // ok and cancel both close the pane
    alignas(8) uint8_t out[4096] = {};
    m.msg(PM_GET_SETTINGS, out);
    return int(reinterpret_cast<SettingsBlob*>(out)->payload[0]);
  };
  int at_start = 0;
  // The calls build on each other: the pane opens on format 0 and stores 2, the next one opens on
  // 2 and cancels a change to 1, and the last one stores 1. Reordering them changes the expected
  // values.
  EXPECT_EQ(run_pane(2, 0x4000, &at_start), 2);  // float32, ok
  EXPECT_EQ(at_start, 0);
  EXPECT_EQ(run_pane(1, 0x4001, &at_start), 2);  // int24, cancel: unchanged
  EXPECT_EQ(at_start, 2);
  EXPECT_EQ(run_pane(1, 0x4000, &at_start), 1);
  m.set_format(0);
}

}  // namespace

namespace {

// The three output widths of one file agree: int16 and int24 are the float
// output's samples (x / 32767) truncated toward zero and limited.  Float32
// carries 24 bits of mantissa, so x recovered from it is exact to about half
// an int24 step; the bounds below allow for that and nothing more.
TEST_F(Plugin, IntegerOutputsAreTheFloatOutputTruncated) {
  Bytes audio = mp3({"-b", "192", "--cbr"}, 1);
  if (audio.empty()) GTEST_SKIP() << "lame missing";
  const std::string p = write("widths.mp3", audio);
  Bytes pcm[3];
  for (int16_t fmt = 0; fmt < 3; ++fmt) {
    // The format is set before each open, so the three passes decode the same file in 16, 24 and
    // 32 bits.
    m.set_format(fmt);
    void* inst = m.open(p);
    ASSERT_NE(inst, nullptr);
    pcm[fmt] = m.decode_all(inst);
    m.table.input.in_close(inst);
  }
  m.set_format(0);
  const size_t samples = pcm[2].size() / 4;
  ASSERT_GT(samples, 40000u);
  ASSERT_EQ(pcm[0].size(), samples * 2);
  ASSERT_EQ(pcm[1].size(), samples * 3);
  size_t nonzero = 0;
  for (size_t i = 0; i < samples; ++i) {
    float f;
    std::memcpy(&f, &pcm[2][4 * i], 4);
    const double x = double(f) * 32767.0;
    int16_t s16;
    std::memcpy(&s16, &pcm[0][2 * i], 2);
    // The three little-endian bytes go into the top of a 32-bit word and the shift back by 8
    // brings the sign down: FF FF FF becomes FFFFFF00 and then -1.
    const int32_t s24 = int32_t(uint32_t(pcm[1][3 * i]) << 8 | uint32_t(pcm[1][3 * i + 1]) << 16 |
                                uint32_t(pcm[1][3 * i + 2]) << 24) >> 8;
    // The two checks together pin the direction and the size of the error. For x = -2.7 only -2
    // passes: -3 is larger in magnitude, and -1 is more than one step away.
    ASSERT_LE(std::abs(double(s16)), std::abs(x) + 1e-3) << "toward zero at " << i;
    ASSERT_LT(std::abs(double(s16) - x), 1.0 + 1e-3) << i;
    ASSERT_LE(std::abs(double(s24)), std::abs(x * 256.0) + 0.75) << "toward zero at " << i;
    // One full step for the truncation plus the 0.75 allowed for the float's limited precision.
    ASSERT_LT(std::abs(double(s24) - x * 256.0), 1.75) << i;
    nonzero += s16 != 0;
  }
  // Silence in all three outputs would pass every comparison above, so more than half of the
  // samples must be nonzero.
  EXPECT_GT(nonzero, samples / 2);
}

}  // namespace
