// The WAVE writer: the header it lays out, the protocol answers, and what it
// does when the file cannot take the data.
#include "engine/wave_writer.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <utility>
#include <string>
#include <vector>

#include "engine/builtins.h"
#include "testing/fixtures.h"

namespace {

uint16_t get16(const std::vector<uint8_t>& b, size_t at) { return static_cast<uint16_t>(b[at] | (b[at + 1] << 8)); }
uint32_t get32(const std::vector<uint8_t>& b, size_t at) { return get16(b, at) | (uint32_t{get16(b, at + 2)} << 16); }

AudioFormat format_of(uint32_t rate, uint16_t bits, uint16_t channels, uint32_t sample_format, uint32_t mask = 0) {
  AudioFormat f{};
  f.rate = rate;
  f.bits = bits;
  f.channels = channels;
  f.sample_format = sample_format;
  f.channel_mask = mask;
  return f;
}

// Writes `bytes` of a counting pattern through the writer in calls of at
// most the block size; returns the file.
std::vector<uint8_t> write_file_through(const AudioFormat& f, size_t bytes, const std::string& path, uint32_t* block_out = nullptr) {
  const OutputTable out = vx::wave::writer_table();
  const TextRef target{path.c_str(), TEXT_ANSI};
  uint32_t block = 0;
  EXPECT_EQ(out.out_open(&f, &target, &block), 1);
  if (block_out) *block_out = block;
  EXPECT_EQ(out.out_position(), 0u);
  size_t done = 0;
  while (done < bytes) {
    void* buffer = nullptr;
    EXPECT_EQ(out.out_poll(&buffer), 2);
    const size_t n = std::min<size_t>(block, bytes - done);
    for (size_t i = 0; i < n; ++i) static_cast<uint8_t*>(buffer)[i] = static_cast<uint8_t>(done + i);
    EXPECT_EQ(out.out_write(static_cast<uint32_t>(n), done + n == bytes), 1);
    done += n;
  }
  const uint32_t align = f.channels * f.bits / 8;
  EXPECT_EQ(out.out_position(), bytes / align);
  out.out_close();
  out.out_close();  // a second close does nothing
  return vxtest::read_file(path);
}

// A decoder that says its largest call in whole frames gets blocks of whole
// calls, about one second; any other keeps one second.
TEST(WaveWriter, BlocksHoldWholeDecoderCalls) {
  const std::string path = vxtest::temp_dir("writer") + "/calls.wav";
  const OutputTable out = vx::wave::writer_table();
  const TextRef target{path.c_str(), TEXT_ANSI};
  struct {
    uint32_t rate, max_decode, block;
  } cases[] = {
      {11025, 18432, 36864},    // 44100 bytes a second: two calls
      {44100, 36864, 184320},   // 176400: five
      {8000, 36864, 36864},     // 32000: at least one call
      {11025, 18433, 44100},    // not whole frames
      {11025, 0, 44100},        // no largest call
  };
  for (const auto& c : cases) {
    AudioFormat f = format_of(c.rate, 16, 2, SAMPLE_PLAIN);
    f.max_decode_bytes = c.max_decode;
    uint32_t block = 0;
    ASSERT_EQ(out.out_open(&f, &target, &block), 1);
    EXPECT_EQ(block, c.block) << c.rate << " " << c.max_decode;
    out.out_close();
  }
}

TEST(WaveWriter, HeaderLayouts) {
  const std::string dir = vxtest::temp_dir("writer");
  struct Case {
    const char* name;
    AudioFormat format;
    size_t bytes;
    uint32_t fmt_size;
    uint16_t tag;
    uint32_t sub_format;  // extensible only
  } cases[] = {
      {"plain s16 stereo", format_of(44100, 16, 2, SAMPLE_PLAIN), 1000, 18, 1, 0},
      {"plain u8 mono, odd", format_of(8000, 8, 1, SAMPLE_PLAIN), 8001, 18, 1, 0},
      {"extensible s24 5.1", format_of(48000, 24, 6, SAMPLE_EXTENSIBLE, 0x3F), 18 * 1000, 40, 0xFFFE, 1},
      {"float stereo", format_of(44100, 32, 2, SAMPLE_FLOAT, 3), 8 * 44100 + 80, 40, 0xFFFE, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    uint32_t block = 0;
    const std::vector<uint8_t> file = write_file_through(c.format, c.bytes, dir + "/" + c.name + ".wav", &block);
    const uint32_t align = c.format.channels * c.format.bits / 8;
    EXPECT_EQ(block, align * c.format.rate);  // one second
    const size_t data_at = 28 + c.fmt_size;
    ASSERT_EQ(file.size(), data_at + c.bytes);  // no pad byte after the data
    EXPECT_EQ(std::string(file.begin(), file.begin() + 4), "RIFF");
    EXPECT_EQ(get32(file, 4), c.bytes + c.fmt_size + 20);
    EXPECT_EQ(std::string(file.begin() + 8, file.begin() + 16), "WAVEfmt ");
    EXPECT_EQ(get32(file, 16), c.fmt_size);
    EXPECT_EQ(get16(file, 20), c.tag);
    EXPECT_EQ(get16(file, 22), c.format.channels);
    EXPECT_EQ(get32(file, 24), c.format.rate);
    EXPECT_EQ(get32(file, 28), align * c.format.rate);
    EXPECT_EQ(get16(file, 32), align);
    EXPECT_EQ(get16(file, 34), c.format.bits);
    EXPECT_EQ(get16(file, 36), c.fmt_size == 40 ? 22 : 0);
    if (c.fmt_size == 40) {
      EXPECT_EQ(get16(file, 38), c.format.bits);
      EXPECT_EQ(get32(file, 40), c.format.channel_mask);
      const uint8_t guid[16] = {static_cast<uint8_t>(c.sub_format), 0, 0, 0, 0x00, 0x00, 0x10, 0x00,
                                0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
      EXPECT_EQ(std::memcmp(&file[44], guid, 16), 0);
    }
    EXPECT_EQ(std::string(file.begin() + 20 + c.fmt_size, file.begin() + 24 + c.fmt_size), "data");
    EXPECT_EQ(get32(file, 24 + c.fmt_size), c.bytes);
    for (size_t i = 0; i < c.bytes; i += 997) ASSERT_EQ(file[data_at + i], static_cast<uint8_t>(i));
    EXPECT_EQ(vx::wave::header_bytes(c.format), data_at);
  }
}

TEST(WaveWriter, ProtocolAnswersAndRefusedTargets) {
  const OutputTable out = vx::wave::writer_table();
  uint32_t caps[2] = {7, 7};
  EXPECT_EQ(out.out_set_event(nullptr, caps), 1);
  EXPECT_EQ(caps[0], 0u);
  EXPECT_EQ(caps[1], 0u);

  const AudioFormat f = format_of(44100, 16, 2, SAMPLE_PLAIN);
  const std::string dir = vxtest::temp_dir("writer_refused");
  uint32_t block = 123;
  const TextRef null_text{nullptr, TEXT_ANSI}, folder{dir.c_str(), TEXT_ANSI};
  const std::string missing = dir + "/no/such/folder.wav";
  const TextRef missing_ref{missing.c_str(), TEXT_ANSI};
  for (const TextRef* target : {&null_text, &folder, &missing_ref}) EXPECT_EQ(out.out_open(&f, target, &block), 0);
  const std::string ok = dir + "/ok.wav";
  const TextRef ok_ref{ok.c_str(), TEXT_ANSI};
  const AudioFormat silly = format_of(0, 16, 2, SAMPLE_PLAIN);
  EXPECT_EQ(out.out_open(&silly, &ok_ref, &block), 0);  // nothing per second to write
  EXPECT_EQ(block, 123u);

  // Nothing open: no buffer, writes refused, close harmless.
  void* buffer = &block;
  EXPECT_EQ(out.out_poll(&buffer), 0);
  EXPECT_EQ(buffer, nullptr);
  EXPECT_EQ(out.out_write(4, 0), 0);
  out.out_close();
  out.out_pause(1);
}

// Runs one conversion into `path` whose file may grow to `limit` bytes only,
// as on a full disk; returns the results of two writes of 3000 bytes.
std::pair<int32_t, int32_t> convert_with_size_limit(const std::string& path, rlim_t limit) {
  const AudioFormat f = format_of(8000, 16, 1, SAMPLE_PLAIN);
  const OutputTable out = vx::wave::writer_table();
  const TextRef target{path.c_str(), TEXT_ANSI};
  uint32_t block = 0;
  EXPECT_EQ(out.out_open(&f, &target, &block), 1);
  struct sigaction ignore {}, old {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGXFSZ, &ignore, &old);
  rlimit saved{};
  getrlimit(RLIMIT_FSIZE, &saved);
  rlimit limited = saved;
  limited.rlim_cur = limit;
  EXPECT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
  std::pair<int32_t, int32_t> results;
  void* buffer = nullptr;
  out.out_poll(&buffer);
  std::memset(buffer, 0x22, 3000);
  results.first = out.out_write(3000, 0);
  out.out_poll(&buffer);
  results.second = out.out_write(3000, 1);
  out.out_close();
  setrlimit(RLIMIT_FSIZE, &saved);
  sigaction(SIGXFSZ, &old, nullptr);
  return results;
}

TEST(WaveWriter, FailedWritesNeverReplaceTheTarget) {
  const std::string dir = vxtest::temp_dir("writer_full");
  const std::string fresh = dir + "/fresh.wav", existing = dir + "/existing.wav";
  ASSERT_TRUE(vxtest::write_file(existing, "old contents", 12));
  for (const std::string& path : {fresh, existing}) {
    const auto [first, second] = convert_with_size_limit(path, 4096);
    EXPECT_EQ(first, 1) << path;
    EXPECT_EQ(second, 0) << "the write past the limit fails: " << path;
    EXPECT_EQ(vx::wave::last_close(), vx::wave::CloseResult::kWriteFailed);
  }
  EXPECT_FALSE(std::filesystem::exists(fresh)) << "no truncated file is left";
  const std::vector<uint8_t> kept = vxtest::read_file(existing);
  EXPECT_EQ(std::string(kept.begin(), kept.end()), "old contents");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 1) << "no temporary file is left";

  // Within the limit the target is replaced by the finished file.
  convert_with_size_limit(existing, 1 << 20);
  EXPECT_EQ(vx::wave::last_close(), vx::wave::CloseResult::kCommitted);
  const std::vector<uint8_t> file = vxtest::read_file(existing);
  ASSERT_EQ(file.size(), 46u + 6000);
  EXPECT_EQ(get32(file, 42), 6000u);
  EXPECT_EQ(get32(file, 4), 6000u + 38);
}

TEST(WaveWriter, TargetsThatCannotBeWrittenOrDescribed) {
  const OutputTable out = vx::wave::writer_table();
  const std::string dir = vxtest::temp_dir("writer_targets");
  const std::string ok = dir + "/ok.wav";
  const TextRef ok_ref{ok.c_str(), TEXT_ANSI};
  uint32_t block = 0;
  // Formats whose block align or byte rate the header's 16- and 32-bit fields
  // cannot hold; a block align of 65,536 used to be written as 0.
  for (const AudioFormat& f : {format_of(8000, 32, 16384, SAMPLE_EXTENSIBLE), format_of(0x7FFFFFFF, 32, 2, SAMPLE_FLOAT)})
    EXPECT_EQ(out.out_open(&f, &ok_ref, &block), 0) << f.channels << " x " << f.rate;
  // A huge but describable rate gets a bounded buffer, not one second of it.
  const AudioFormat fast = format_of(0x3FFFFFFF, 8, 1, SAMPLE_PLAIN);
  ASSERT_EQ(out.out_open(&fast, &ok_ref, &block), 1);
  EXPECT_LE(block, 4u << 20);
  out.out_close();
  EXPECT_EQ(vx::wave::last_close(), vx::wave::CloseResult::kEmpty);
  EXPECT_FALSE(std::filesystem::exists(ok)) << "nothing written: no file";

  const AudioFormat f = format_of(44100, 16, 2, SAMPLE_PLAIN);
  const std::string regular = dir + "/regular";
  ASSERT_TRUE(vxtest::write_file(regular, "x", 1));
  const std::string under_file = regular + "/o.wav";
  const std::string too_long = dir + "/" + std::string(9000, 'n');
  for (const std::string& path : {under_file, too_long, std::string("/dev/null"), dir}) {
    const TextRef ref{path.c_str(), TEXT_ANSI};
    EXPECT_EQ(out.out_open(&f, &ref, &block), 0) << path.substr(0, 80);
  }
  EXPECT_TRUE(std::filesystem::is_character_file("/dev/null")) << "a device is never replaced";

  // A discarded conversion leaves the old file.
  ASSERT_TRUE(vxtest::write_file(ok, "old", 3));
  ASSERT_EQ(out.out_open(&f, &ok_ref, &block), 1);
  void* buffer = nullptr;
  out.out_poll(&buffer);
  std::memset(buffer, 1, 400);
  EXPECT_EQ(out.out_write(400, 0), 1);
  vx::wave::discard_on_close();
  out.out_close();
  EXPECT_EQ(vx::wave::last_close(), vx::wave::CloseResult::kDiscarded);
  EXPECT_EQ(vxtest::read_file(ok).size(), 3u);
}

TEST(WaveWriter, EntryAnswers) {
  PluginInfo info{};
  ASSERT_EQ(vx::wave_entry(0, PM_QUERY_INFO, reinterpret_cast<uintptr_t>(&info), 0), 1);
  EXPECT_EQ(info.version, 0x28001112u);
  EXPECT_EQ(info.id, VX_ID('W', 'A', 'V', 'E'));
  EXPECT_EQ(info.kinds, 0x1023u);
  struct Case {
    uint32_t msg;
    int language;
    const char* text;
  } cases[] = {
      {PM_GET_EXTENSIONS, 1, "wav"},        {PM_GET_NAME, 1, "RIFF Wave"},
      {PM_GET_OUTPUT_EXT, 1, "wav"},        {PM_GET_SHORT_NAME, 1, "WAVE Convert"},
      {PM_GET_SHORT_NAME, 0, "WAVEファイルに変換"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(vx::wave_entry(0, PM_SET_LANGUAGE, static_cast<uintptr_t>(c.language), 0), 1);
    TextRef ref{nullptr, 0};
    EXPECT_EQ(vx::wave_entry(0, c.msg, reinterpret_cast<uintptr_t>(&ref), 0), 1);
    EXPECT_STREQ(static_cast<const char*>(ref.text), c.text);
    EXPECT_EQ(ref.type, uint32_t{TEXT_ANSI});
  }
  EXPECT_EQ(vx::wave_entry(0, PM_IS_FILE_OUTPUT, 0, 0), 1);
  EXPECT_EQ(vx::wave_entry(0, PM_EXIT, 0, 0), 1);
  for (uint32_t unknown : {0u, uint32_t{PM_GET_FORMAT}, uint32_t{PM_WANTS_TAGS}, uint32_t{PM_GET_SETTINGS}, 0xFFFFu}) {
    EXPECT_EQ(vx::wave_entry(0, unknown, 0, 0), 0);
  }
}

}  // namespace
