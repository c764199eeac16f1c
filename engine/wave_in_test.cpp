// The WAVE container and the PCM decoder, driven the way the player drives
// them: probe, hand-over to "L_PCM", decode in blocks; and written back by the
// WAVE writer.
#include "engine/wave_in.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/builtins.h"
#include "engine/input_stream.h"
#include "engine/wave_writer.h"
#include "testing/fixtures.h"

namespace {

void put16(std::vector<uint8_t>& v, uint32_t x) {
  v.push_back(x & 0xFF);
  v.push_back((x >> 8) & 0xFF);
}
void put32(std::vector<uint8_t>& v, uint32_t x) {
  put16(v, x & 0xFFFF);
  put16(v, x >> 16);
}

struct Chunk {
  std::string id;
  std::vector<uint8_t> body;
  uint32_t claimed = 0;  // size word when nonzero, else the body's size
};

// A RIFF file of the given chunks, each padded to even length.
std::vector<uint8_t> riff(const std::vector<Chunk>& chunks, const char* form = "WAVE") {
  std::vector<uint8_t> f(12);
  std::memcpy(f.data(), "RIFF", 4);
  std::memcpy(f.data() + 8, form, 4);
  for (const Chunk& c : chunks) {
    f.insert(f.end(), c.id.begin(), c.id.end());
    put32(f, c.claimed ? c.claimed : static_cast<uint32_t>(c.body.size()));
    f.insert(f.end(), c.body.begin(), c.body.end());
    if (c.body.size() & 1) f.push_back(0);
  }
  const uint32_t size = static_cast<uint32_t>(f.size() - 8);
  std::memcpy(&f[4], &size, 4);
  return f;
}

// A format chunk body: 14, 16 or 18 bytes plain, 40 extensible.
std::vector<uint8_t> fmt_body(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits, size_t size = 16,
                              uint32_t mask = 0, uint32_t sub_format = 1) {
  std::vector<uint8_t> b;
  const uint32_t align = channels * bits / 8;
  put16(b, tag);
  put16(b, channels);
  put32(b, rate);
  put32(b, rate * align);
  put16(b, align);
  put16(b, bits);
  if (size >= 18) put16(b, size == 40 ? 22 : 0);
  if (size == 40) {
    put16(b, bits);
    put32(b, mask);
    put32(b, sub_format);
    const uint8_t tail[12] = {0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
    b.insert(b.end(), tail, tail + 12);
  }
  b.resize(size);
  return b;
}

// The two built-ins initialised as the manager does it.
struct Plugins {
  FunctionTable wave{}, pcm{};
  Plugins() {
    HostServices host;
    vx::host_services_build(&host, nullptr);
    EXPECT_EQ(vx::wave_entry(0, PM_INIT, reinterpret_cast<uintptr_t>(&wave), reinterpret_cast<uintptr_t>(&host)),
              PK_OUTPUT | PK_STREAM);
    EXPECT_EQ(vx::pcm_entry(0, PM_INIT, reinterpret_cast<uintptr_t>(&pcm), 0), PK_INPUT | PK_NO_FILTER | PK_FILE_SOURCE);
  }
};

struct Track {
  OpenRequest req{};
  void* instance = nullptr;
  AudioFormat format{};
  Plugins plugins;

  bool probe(const std::string& path) {
    req = OpenRequest{};
    req.source = SOURCE_FILE;
    req.path = TextRef{path.c_str(), TEXT_ANSI};
    path_ = path;
    req.path.text = path_.c_str();
    return plugins.wave.stream.st_probe(&req) != 0;
  }
  bool open(const std::string& path) {
    if (!probe(path) || !plugins.pcm.input.in_open(&instance, &req)) return false;
    return vx::pcm_entry(reinterpret_cast<uintptr_t>(instance), PM_GET_FORMAT, reinterpret_cast<uintptr_t>(&format), 0) == 1;
  }
  // Decodes to the end; counts the blocks.  Bounded, so a missing end fails instead of hanging.
  std::vector<uint8_t> decode_all(int* blocks = nullptr) {
    std::vector<uint8_t> out, block(format.max_decode_bytes);
    int n = 0;
    for (int guard = 0; guard < 100000; ++guard) {
      uint32_t result[2] = {0, 0};
      const int32_t end = plugins.pcm.input.in_decode(instance, block.data(), result);
      EXPECT_LE(result[0], format.max_decode_bytes);
      EXPECT_EQ(result[1], 0xFFFFFFFFu);
      out.insert(out.end(), block.begin(), block.begin() + result[0]);
      ++n;
      if (end) break;
    }
    if (blocks) *blocks = n;
    return out;
  }
  ~Track() {
    if (instance) {
      plugins.pcm.input.in_close(instance);
    } else if (req.handle) {
      req.table.st_close(req.handle);
    }
  }

 private:
  std::string path_;
};

std::string write_temp(const std::string& name, const std::vector<uint8_t>& bytes) {
  static const std::string dir = vxtest::temp_dir("wave_in");
  const std::string path = dir + "/" + name;
  EXPECT_TRUE(vxtest::write_file(path, bytes));
  return path;
}

// Plays the PCM through the writer as the engine does, buffer by buffer.
std::vector<uint8_t> write_through_writer(const AudioFormat& format, const std::vector<uint8_t>& pcm, const std::string& path) {
  const OutputTable out = vx::wave::writer_table();
  uint32_t block = 0;
  const TextRef target{path.c_str(), TEXT_ANSI};
  EXPECT_EQ(out.out_open(&format, &target, &block), 1);
  size_t done = 0;
  while (done < pcm.size()) {
    void* buffer = nullptr;
    EXPECT_EQ(out.out_poll(&buffer), 2);
    const size_t n = std::min<size_t>(block, pcm.size() - done);
    std::memcpy(buffer, pcm.data() + done, n);
    EXPECT_EQ(out.out_write(static_cast<uint32_t>(n), done + n == pcm.size()), 1);
    done += n;
  }
  out.out_close();
  return vxtest::read_file(path);
}

TEST(WaveIn, EveryFlavourDecodesAndWritesBackUnchanged) {
  struct Flavour {
    const char* name;
    uint16_t tag;
    int bits, channels;
    size_t fmt_size;
    uint32_t mask;  // extensible only
    bool is_float;
    bool odd_chunk_before, list_after;
    uint32_t frames;
    uint16_t expect_sample_format, expect_mask;
  } flavours[] = {
      {"u8 mono odd", 1, 8, 1, 16, 0, false, false, true, 22051, 1, 3},
      {"s16 stereo, chunks around data", 1, 16, 2, 16, 0, false, true, true, 30000, 1, 3},
      {"s16 stereo fmt 18", 1, 16, 2, 18, 0, false, false, false, 11025, 1, 3},
      {"s24 stereo", 1, 24, 2, 16, 0, false, true, false, 12345, 1, 3},
      {"s32 mono extensible", 0xFFFE, 32, 1, 40, 4, false, false, true, 5000, 1, 4},
      {"f32 stereo tag 3", 3, 32, 2, 18, 0, true, true, true, 20000, 3, 3},
      {"f32 stereo extensible", 0xFFFE, 32, 2, 40, 3, true, false, false, 20000, 3, 3},
      {"s16 5.1 extensible", 0xFFFE, 16, 6, 40, 0x3F, false, true, true, 4410, 1, 0x3F},
  };
  for (const Flavour& f : flavours) {
    SCOPED_TRACE(f.name);
    const uint32_t rate = 44100;
    const std::vector<uint8_t> pcm = vxtest::sine_pcm(rate, f.bits, f.channels, f.frames, f.is_float);
    std::vector<Chunk> chunks = {{"fmt ", fmt_body(f.tag, f.channels, rate, f.bits, f.fmt_size, f.mask, f.is_float ? 3 : 1)}};
    if (f.odd_chunk_before) chunks.push_back({"junk", {1, 2, 3}});
    chunks.push_back({"data", pcm});
    if (f.list_after) chunks.push_back({"LIST", std::vector<uint8_t>(64, 0x7F)});
    const std::string path = write_temp(std::string("in-") + std::to_string(f.bits) + "-" + std::to_string(f.channels) +
                                            "-" + std::to_string(f.fmt_size) + ".wav",
                                        riff(chunks));
    Track t;
    ASSERT_TRUE(t.open(path));
    EXPECT_STREQ(t.req.stream_type, "L_PCM");
    EXPECT_EQ(t.req.source, uint32_t{SOURCE_STREAM});
    EXPECT_EQ(t.req.rate, rate);
    EXPECT_EQ(t.req.bits, f.bits);
    EXPECT_EQ(t.req.channels, f.channels);
    EXPECT_EQ(t.req.sample_format, f.expect_sample_format);
    EXPECT_EQ(t.req.channel_mask, f.expect_mask);
    EXPECT_EQ(t.format.sample_format, f.expect_sample_format);  // always the extensible form
    EXPECT_EQ(t.format.channel_mask, f.expect_mask);
    const uint32_t align = f.bits / 8 * f.channels;
    EXPECT_EQ(t.format.frames_low, f.frames);
    // A quarter second, or the whole data when it is shorter.
    EXPECT_EQ(t.format.max_decode_bytes, std::min<size_t>(rate / 4 * align, pcm.size()));
    int blocks = 0;
    const std::vector<uint8_t> decoded = t.decode_all(&blocks);
    EXPECT_EQ(decoded, pcm);  // neither padding nor the LIST chunk is audio
    EXPECT_EQ(blocks, static_cast<int>((pcm.size() + t.format.max_decode_bytes - 1) / t.format.max_decode_bytes));

    const std::vector<uint8_t> written = write_through_writer(t.format, decoded, path + ".out.wav");
    ASSERT_GE(written.size(), 68u);
    EXPECT_EQ(std::vector<uint8_t>(written.begin() + 68, written.end()), pcm);
    Track back;
    ASSERT_TRUE(back.open(path + ".out.wav"));
    EXPECT_EQ(back.req.channel_mask, f.expect_mask);
    EXPECT_EQ(back.req.sample_format, f.expect_sample_format);
    EXPECT_EQ(back.decode_all(), pcm);
  }
}

TEST(WaveIn, FormatWordsOfAStereo16BitFile) {
  const std::vector<uint8_t> pcm = vxtest::sine_pcm(44100, 16, 2, 44100 * 3 + 100);
  const std::string path = write_temp("words.wav", riff({{"fmt ", fmt_body(1, 2, 44100, 16)}, {"data", pcm}}));
  Track t;
  ASSERT_TRUE(t.open(path));
  const AudioFormat& f = t.format;
  EXPECT_EQ(f.rate, 44100u);
  EXPECT_EQ(f.bits, 16);
  EXPECT_EQ(f.channels, 2);
  EXPECT_EQ(f.bitrate, 1411200u);
  EXPECT_EQ(f.duration, pcm.size() / 176400);
  EXPECT_EQ(f.max_decode_bytes, 44100u);  // 11025 frames x 4 bytes
  EXPECT_EQ(f.reserved5, 0u);
  EXPECT_EQ(f.frames_low, pcm.size() / 4);
  EXPECT_EQ(f.frames_high, 0u);
  EXPECT_EQ(f.vbr, 0u);
  EXPECT_EQ(f.sample_format, uint32_t{SAMPLE_EXTENSIBLE});
  EXPECT_EQ(f.channel_mask, 3u);
  for (uint32_t w : f.reserved8) EXPECT_EQ(w, 0u);

  // The container's stream answers.
  StreamQuery q{};
  q.keep = 0x1234;
  EXPECT_EQ(t.req.table.st_query(t.req.handle, SQ_LENGTH, &q), 1);
  EXPECT_EQ(q.what, uint32_t{SQ_LENGTH});
  EXPECT_EQ(q.keep, 0x1234u);
  EXPECT_EQ(q.answer.length.low, pcm.size());
  EXPECT_EQ(q.answer.length.high, 0u);
  q.answer.words[0] = q.answer.words[1] = q.answer.words[2] = 9;
  EXPECT_EQ(t.req.table.st_query(t.req.handle, SQ_DESCRIPTION, &q), 1);
  EXPECT_EQ(q.answer.words[0] + q.answer.words[1] + q.answer.words[2], 0u);
  EXPECT_EQ(t.req.table.st_query(t.req.handle, SQ_CAN_SEEK, &q), 1);
  EXPECT_EQ(q.answer.words[0], 1u);
  EXPECT_EQ(t.req.table.st_query(t.req.handle, SQ_FRAME_COUNT, &q), 0);
  EXPECT_EQ(t.req.table.st_query(nullptr, SQ_LENGTH, &q), 0);
  EXPECT_EQ(t.req.table.st_open(nullptr, nullptr), 0);
  void* unused = nullptr;
  EXPECT_EQ(t.req.table.st_open(&unused, nullptr), 1);
  EXPECT_EQ(unused, nullptr);  // the handle word is not touched

  // Information for the file information window, in both languages.
  for (int language : {1, 0}) {
    vx::pcm_entry(0, PM_SET_LANGUAGE, static_cast<uintptr_t>(language), 0);
    FileInfo info{};
    ASSERT_EQ(vx::pcm_entry(reinterpret_cast<uintptr_t>(t.instance), PM_GET_FILE_INFO, reinterpret_cast<uintptr_t>(&info), 0), 1);
    EXPECT_STREQ(static_cast<const char*>(info.format_name.text), "Linear PCM");
    EXPECT_EQ(info.rate, 44100u);
    EXPECT_EQ(info.bitrate, 1411200u);
    ASSERT_EQ(info.line_count, 1u);
    EXPECT_EQ(info.lines[0].value, pcm.size());
    EXPECT_EQ(info.lines[0].is_text, 0u);
    EXPECT_STREQ(info.lines[0].label, language ? "DataSize = %d [byte]" : "データサイズ = %d [byte]");
  }
  TextRef title{"x", 0};
  EXPECT_EQ(vx::pcm_entry(reinterpret_cast<uintptr_t>(t.instance), PM_GET_TITLE, reinterpret_cast<uintptr_t>(&title), 0), 1);
  EXPECT_STREQ(static_cast<const char*>(title.text), "");
  EXPECT_EQ(title.type, uint32_t{TEXT_ANSI});
}

TEST(WaveIn, SeekDeliversFromTheFrameAndEndsAtTheData) {
  const uint32_t frames = 44100;
  std::vector<uint8_t> pcm = vxtest::sine_pcm(44100, 16, 2, frames);
  pcm.push_back(0x11);  // a trailing partial frame
  const std::string path = write_temp("seek.wav", riff({{"fmt ", fmt_body(1, 2, 44100, 16)}, {"data", pcm}, {"LIST", {9, 9, 9, 9}}}));
  Track t;
  ASSERT_TRUE(t.open(path));
  std::vector<uint8_t> block(t.format.max_decode_bytes);
  uint32_t result[2];

  EXPECT_EQ(t.plugins.pcm.input.in_seek(t.instance, 1000, 0), 1000u);
  EXPECT_EQ(t.plugins.pcm.input.in_decode(t.instance, block.data(), result), 0);
  ASSERT_EQ(result[0], t.format.max_decode_bytes);
  EXPECT_TRUE(std::equal(block.begin(), block.begin() + result[0], pcm.begin() + 4000));

  // The last position of the seek bar: end, with the partial frame's byte.
  EXPECT_EQ(t.plugins.pcm.input.in_seek(t.instance, frames, 0), frames);
  EXPECT_EQ(t.plugins.pcm.input.in_decode(t.instance, block.data(), result), 1);
  EXPECT_EQ(result[0], 1u);
  EXPECT_EQ(block[0], 0x11);

  // Past the data, even with a high word: an empty end, never a wrapped count.
  for (uint32_t high : {0u, 1u}) {
    t.plugins.pcm.input.in_seek(t.instance, frames + 5000, high);
    EXPECT_EQ(t.plugins.pcm.input.in_decode(t.instance, block.data(), result), 1);
    EXPECT_EQ(result[0], 0u);
  }
}

TEST(WaveIn, CompressedStreamsAreNamedForTheirDecoder) {
  struct Case {
    uint16_t tag;
    const char* type;
  } cases[] = {{0x55, "mp3"}, {0x2000, "ac3"}, {0x2001, "dts"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    std::vector<uint8_t> fmt = fmt_body(c.tag, 2, 48000, 0, 18);
    fmt[12] = 1;  // block align 1
    const std::string path = write_temp(std::string("c.") + c.type + ".wav", riff({{"fmt ", fmt}, {"data", std::vector<uint8_t>(999, 0xFF)}}));
    Track t;
    ASSERT_TRUE(t.probe(path));
    EXPECT_STREQ(t.req.stream_type, c.type);
    EXPECT_EQ(t.req.sample_format, 0);
    EXPECT_EQ(t.req.channel_mask, 3);
    EXPECT_EQ(t.req.rate, 48000u);
    EXPECT_EQ(t.req.stream_index, 0);
    EXPECT_EQ(t.req.stream_count, 1);
    // The stream starts at the first data byte.
    uint8_t b[4] = {};
    EXPECT_EQ(t.req.table.st_read(t.req.handle, b, 4), 4u);
    EXPECT_EQ(b[0], 0xFF);
  }
}

TEST(WaveIn, BadInputIsRefusedCleanly) {
  const std::vector<uint8_t> pcm(400, 0x40);
  const auto fmt = fmt_body(1, 2, 44100, 16);
  std::vector<uint8_t> zero_channels = fmt;
  zero_channels[2] = 0;
  std::vector<uint8_t> truncated = riff({{"fmt ", fmt}, {"data", pcm}});
  truncated.resize(30);  // inside the format chunk
  const std::vector<uint8_t> riff_only = {'R', 'I', 'F', 'F', 4, 0, 0, 0};
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"empty", {}},
      {"riff header only", riff_only},
      {"not wave", riff({{"fmt ", fmt}, {"data", pcm}}, "AVI ")},
      {"truncated", truncated},
      {"zero channels", riff({{"fmt ", zero_channels}, {"data", pcm}})},
      {"short fmt", riff({{"fmt ", std::vector<uint8_t>(fmt.begin(), fmt.begin() + 12)}, {"data", pcm}})},
      {"no data", riff({{"fmt ", fmt}, {"LIST", pcm}})},
      {"two fmt, no data", riff({{"fmt ", fmt}, {"fmt ", fmt}})},
      {"empty data", riff({{"fmt ", fmt}, {"data", {}}})},
      {"no fmt", riff({{"data", pcm}})},
      {"huge chunk before data", riff({{"fmt ", fmt}, {"junk", {1, 2}, 0xFFFFFFF0u}, {"data", pcm}})},
      {"huge fmt", riff({{"fmt ", fmt, 0xFFFFFFFFu}, {"data", pcm}})},
      {"unknown tag", riff({{"fmt ", fmt_body(2, 2, 44100, 4)}, {"data", pcm}})},
      {"extensible, other sub-format", riff({{"fmt ", fmt_body(0xFFFE, 2, 44100, 16, 40, 3, 0x55)}, {"data", pcm}})},
      {"extensible, short fmt", riff({{"fmt ", fmt_body(0xFFFE, 2, 44100, 16, 18)}, {"data", pcm}})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Track t;
    EXPECT_FALSE(t.probe(write_temp(std::string("bad-") + c.name, c.bytes)));
    EXPECT_EQ(t.req.handle, nullptr);
  }
  Track dir, missing;
  EXPECT_FALSE(dir.probe(vxtest::temp_dir("wave_dir")));
  EXPECT_FALSE(missing.probe("/nonexistent/file.wav"));

  // Probed, but the decoder cannot work on it: the handle is closed and cleared.
  struct OpenCase {
    const char* name;
    std::vector<uint8_t> fmt;
  } open_cases[] = {
      {"rate 0", fmt_body(1, 2, 0, 16)},
      {"rate 3", fmt_body(1, 2, 3, 16)},
      {"4-bit samples", fmt_body(1, 2, 44100, 4)},
  };
  for (const OpenCase& c : open_cases) {
    SCOPED_TRACE(c.name);
    Track t;
    ASSERT_TRUE(t.probe(write_temp(std::string("open-") + c.name, riff({{"fmt ", c.fmt}, {"data", pcm}}))));
    EXPECT_EQ(t.plugins.pcm.input.in_open(&t.instance, &t.req), 0);
    EXPECT_EQ(t.req.handle, nullptr);
  }
  // A file request (not handed over by a container) is refused.
  Track direct;
  OpenRequest req{};
  req.source = SOURCE_FILE;
  req.path = TextRef{"x.wav", TEXT_ANSI};
  EXPECT_EQ(direct.plugins.pcm.input.in_open(&direct.instance, &req), 0);
}

TEST(WaveIn, DataChunkClaimingMoreThanTheFileEndsAtTheFileEnd) {
  const std::vector<uint8_t> pcm = vxtest::sine_pcm(8000, 16, 1, 3000);
  const std::string path = write_temp("short.wav", riff({{"fmt ", fmt_body(1, 1, 8000, 16)}, {"data", pcm, 0x7FFFFFF0u}}));
  Track t;
  ASSERT_TRUE(t.open(path));
  int blocks = 0;
  EXPECT_EQ(t.decode_all(&blocks), pcm);
  EXPECT_LE(blocks, 4);
}

TEST(WaveIn, RealWorldFilesMatchTheReferenceDecoder) {
  if (!vxtest::have_tool("ffmpeg")) GTEST_SKIP() << "ffmpeg not installed";
  const std::string dir = vxtest::temp_dir("wave_ffmpeg");
  struct Case {
    const char* codec;
    const char* raw;
    int channels;
  } cases[] = {{"pcm_u8", "u8", 1}, {"pcm_s16le", "s16le", 2}, {"pcm_s24le", "s24le", 2},
               {"pcm_s32le", "s32le", 3}, {"pcm_f32le", "f32le", 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.codec);
    const std::string wav = dir + "/" + c.codec + ".wav", raw = dir + "/" + c.codec + ".raw";
    // ffmpeg writes a LIST chunk before the data; three or more channels use the extensible form.
    ASSERT_EQ(vxtest::run({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "sine=f=440:r=22050:d=0.7",
                           "-ac", std::to_string(c.channels), "-c:a", c.codec, wav}), 0);
    ASSERT_EQ(vxtest::run({"ffmpeg", "-v", "error", "-y", "-i", wav, "-f", c.raw, "-c:a", c.codec, raw}), 0);
    Track t;
    ASSERT_TRUE(t.open(wav));
    EXPECT_EQ(t.format.channels, c.channels);
    EXPECT_EQ(t.decode_all(), vxtest::read_file(raw));
  }
}

}  // namespace
