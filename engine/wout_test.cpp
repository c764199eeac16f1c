// The built-in device output through ALSA.  ALSA_CONFIG_PATH points at a
// configuration written here whose "default" PCM is the `file` plug-in over a
// null slave; the file is a named pipe read by the test at a steady rate, which
// stands in for a speaker playing in real time.
#include "engine/wout.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/kernel/vxkernel.h"
#include "testing/fixtures.h"

namespace {

using namespace std::chrono_literals;

std::string g_dir;
std::string g_fifo;

void write_alsa_config(const std::string& path, const std::string& default_pcm) {
  const std::string text = "pcm.!default " + default_pcm + "\n";
  ASSERT_TRUE(vxtest::write_file(path, text.data(), text.size()));
}

// Reads the pipe at `bytes_per_ms` until the writer closes it.
class PipeSpeaker {
 public:
  explicit PipeSpeaker(size_t bytes_per_ms) : rate_(bytes_per_ms) {
    thread_ = std::thread([this] { run(); });
  }
  ~PipeSpeaker() { join(); }
  void join() {
    if (thread_.joinable()) thread_.join();
  }
  size_t received() {
    std::lock_guard<std::mutex> l(m_);
    return data_.size();
  }
  std::vector<uint8_t> data() {
    std::lock_guard<std::mutex> l(m_);
    return data_;
  }

 private:
  void run() {
    const int fd = ::open(g_fifo.c_str(), O_RDONLY);
    if (fd < 0) return;
    // A small pipe keeps little sound "in the air" beyond what ALSA holds.
    ::fcntl(fd, F_SETPIPE_SZ, 4096);
    std::vector<uint8_t> chunk(rate_);
    for (;;) {
      const ssize_t n = ::read(fd, chunk.data(), chunk.size());
      if (n <= 0) break;
      {
        std::lock_guard<std::mutex> l(m_);
        data_.insert(data_.end(), chunk.begin(), chunk.begin() + n);
      }
      std::this_thread::sleep_for(1ms);
    }
    ::close(fd);
  }
  size_t rate_;
  std::mutex m_;
  std::vector<uint8_t> data_;
  std::thread thread_;
};

class WoutTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    g_dir = vxtest::temp_dir("wout");
    g_fifo = g_dir + "/speaker.raw";
    ASSERT_EQ(::mkfifo(g_fifo.c_str(), 0600), 0);
    const std::string conf = g_dir + "/asound.conf";
    write_alsa_config(conf, "{ type file slave.pcm { type null } file \"" + g_fifo + "\" format \"raw\" }");
    ::setenv("ALSA_CONFIG_PATH", conf.c_str(), 1);
  }

  void SetUp() override {
    FunctionTable table{};
    ASSERT_EQ(vx::wout_entry(0, PM_INIT, reinterpret_cast<uintptr_t>(&table), 0), PK_OUTPUT | PK_DEVICE);
    out = table.output;
    event = vxk_event_create(1, 1);
  }
  void TearDown() override {
    out.out_close();
    vxk_event_destroy(event);
  }

  static AudioFormat format_16_stereo() {
    AudioFormat f{};
    f.rate = 44100;
    f.bits = 16;
    f.channels = 2;
    return f;
  }

  // Plays `pcm` the way the player does: poll, fill, write; false on time-out.
  bool play(const std::vector<uint8_t>& pcm, uint32_t block, std::chrono::milliseconds limit = 10s,
            const std::function<void(size_t)>& after_write = nullptr) {
    const auto until = std::chrono::steady_clock::now() + limit;
    size_t offset = 0;
    while (offset < pcm.size()) {
      if (std::chrono::steady_clock::now() > until) return false;
      void* buffer = nullptr;
      if (out.out_poll(&buffer) == POLL_NONE) {
        vxk_event_wait(event, 5);
        vxk_event_reset(event);
        continue;
      }
      const size_t n = std::min<size_t>(block, pcm.size() - offset);
      std::memcpy(buffer, pcm.data() + offset, n);
      offset += n;
      if (!out.out_write(static_cast<uint32_t>(n), offset == pcm.size())) return false;
      if (after_write) after_write(offset);
    }
    return true;
  }
  bool wait_idle(std::chrono::milliseconds limit = 10s) {
    const auto until = std::chrono::steady_clock::now() + limit;
    void* buffer = nullptr;
    while (out.out_poll(&buffer) != POLL_FREE_IDLE) {
      if (std::chrono::steady_clock::now() > until) return false;
      vxk_event_wait(event, 5);
    }
    return true;
  }

  OutputTable out{};
  vxk_event* event = nullptr;
};

TEST_F(WoutTest, Identity) {
  PluginInfo info{};
  ASSERT_TRUE(vx::wout_entry(0, PM_QUERY_INFO, reinterpret_cast<uintptr_t>(&info), 0));
  EXPECT_EQ(info.version, 0x28001112u);
  EXPECT_EQ(info.id, VX_ID('W', 'O', 'U', 'T'));
  EXPECT_EQ(info.kinds, 0x102u);
  TextRef t{};
  vx::wout_entry(0, PM_SET_LANGUAGE, 1, 0);
  ASSERT_TRUE(vx::wout_entry(0, PM_GET_SHORT_NAME, reinterpret_cast<uintptr_t>(&t), 0));
  EXPECT_STREQ(static_cast<const char*>(t.text), "WaveOut (Standard)");
  vx::wout_entry(0, PM_SET_LANGUAGE, 0, 0);
  vx::wout_entry(0, PM_GET_SHORT_NAME, reinterpret_cast<uintptr_t>(&t), 0);
  EXPECT_STREQ(static_cast<const char*>(t.text), "WaveOut (標準)");
  ASSERT_TRUE(vx::wout_entry(0, PM_GET_NAME, reinterpret_cast<uintptr_t>(&t), 0));
  EXPECT_STREQ(static_cast<const char*>(t.text), "WaveOut Device");
  EXPECT_EQ(vx::wout_entry(0, 0x7777, 0, 0), 0);
}

TEST_F(WoutTest, SamplesArriveUnchangedAndBuffersComeBack) {
  PipeSpeaker speaker(64 * 1024);
  AudioFormat f = format_16_stereo();
  uint32_t block = 0;
  ASSERT_TRUE(out.out_open(&f, nullptr, &block));
  EXPECT_EQ(block, 44100u);  // a quarter second of 16-bit stereo
  EXPECT_EQ(out.out_position(), 0u);
  uint32_t caps[2] = {7, 7};
  ASSERT_TRUE(out.out_set_event(reinterpret_cast<void**>(&event), caps));
  EXPECT_EQ(caps[0], 1u);
  EXPECT_EQ(caps[1], 0u);

  // 1.3 s: five full buffers and a partial one, so the ring wraps.
  const std::vector<uint8_t> pcm = vxtest::sine_pcm(44100, 16, 2, 57330);
  ASSERT_TRUE(play(pcm, block));
  ASSERT_TRUE(wait_idle());
  EXPECT_EQ(out.out_position(), 57330u);
  out.out_close();
  speaker.join();
  EXPECT_TRUE(speaker.data() == pcm) << speaker.received() << " bytes of " << pcm.size();
  out.out_close();  // a second close does nothing
  EXPECT_EQ(out.out_position(), 0u);
}

TEST_F(WoutTest, ExtensibleFloatFormatPlays) {
  PipeSpeaker speaker(64 * 1024);
  AudioFormat f = format_16_stereo();
  f.bits = 32;
  f.sample_format = SAMPLE_FLOAT;
  f.channel_mask = 3;
  uint32_t block = 0;
  ASSERT_TRUE(out.out_open(&f, nullptr, &block));
  EXPECT_EQ(block, 11025u * 8);
  out.out_set_event(reinterpret_cast<void**>(&event), std::array<uint32_t, 2>{}.data());
  const std::vector<uint8_t> pcm = vxtest::sine_pcm(44100, 32, 2, 20000, true);
  ASSERT_TRUE(play(pcm, block));
  ASSERT_TRUE(wait_idle());
  out.out_close();
  speaker.join();
  EXPECT_TRUE(speaker.data() == pcm);
}

TEST_F(WoutTest, PauseHoldsTheDeviceAndStopMidwayIsPrompt) {
  // A speaker at about four times real time.
  PipeSpeaker speaker(704);  // about four times real time
  AudioFormat f = format_16_stereo();
  uint32_t block = 0;
  ASSERT_TRUE(out.out_open(&f, nullptr, &block));
  uint32_t caps[2];
  out.out_set_event(reinterpret_cast<void**>(&event), caps);
  const std::vector<uint8_t> pcm = vxtest::sine_pcm(44100, 16, 2, 44100 * 4);
  // Fill the ring, let it start, then pause.
  ASSERT_TRUE(play(std::vector<uint8_t>(pcm.begin(), pcm.begin() + 4 * block), block));
  std::this_thread::sleep_for(20ms);
  out.out_pause(1);
  // What ALSA had already taken still plays out; then the speaker falls silent.
  // Silent means no byte across three looks in a row: one quiet look can be a
  // speaker thread that a loaded machine did not run.
  size_t at_pause = speaker.received();
  for (int quiet = 0, i = 0; quiet < 3 && i < 100; ++i) {
    std::this_thread::sleep_for(100ms);
    const size_t now = speaker.received();
    quiet = now == at_pause ? quiet + 1 : 0;
    at_pause = now;
  }
  const uint64_t position_at_pause = out.out_position();
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(speaker.received(), at_pause);
  EXPECT_EQ(out.out_position(), position_at_pause);
  EXPECT_LT(at_pause, 4u * block);
  out.out_pause(0);
  const auto resumed = std::chrono::steady_clock::now() + 10s;
  while (speaker.received() == at_pause && std::chrono::steady_clock::now() < resumed) std::this_thread::sleep_for(1ms);
  EXPECT_GT(speaker.received(), at_pause);

  const auto t0 = std::chrono::steady_clock::now();
  out.out_close();
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 500ms);
  speaker.join();
}

TEST_F(WoutTest, CloseWhilePausedReturns) {
  PipeSpeaker speaker(176);  // about real time
  AudioFormat f = format_16_stereo();
  uint32_t block = 0;
  ASSERT_TRUE(out.out_open(&f, nullptr, &block));
  uint32_t caps[2];
  out.out_set_event(reinterpret_cast<void**>(&event), caps);
  const std::vector<uint8_t> pcm = vxtest::sine_pcm(44100, 16, 2, 44100);
  ASSERT_TRUE(play(pcm, block));
  out.out_pause(1);
  vxk_event_reset(event);
  const auto t0 = std::chrono::steady_clock::now();
  out.out_close();
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 5s);  // a paused ring never drains: a wait would hang
  EXPECT_EQ(vxk_event_wait(event, 0), 1);  // close wakes a waiting player
  void* buffer = nullptr;
  EXPECT_EQ(out.out_poll(&buffer), POLL_NONE);  // closed: nothing to fill
  EXPECT_EQ(out.out_write(4, 0), 0);
  speaker.join();
}

TEST_F(WoutTest, OpenFailsCleanlyWithoutDevice) {
  const std::string conf = g_dir + "/nodevice.conf";
  write_alsa_config(conf, "{ type hw card 97 }");
  const std::string saved = std::getenv("ALSA_CONFIG_PATH");
  ::setenv("ALSA_CONFIG_PATH", conf.c_str(), 1);
  AudioFormat f = format_16_stereo();
  uint32_t block = 0;
  EXPECT_EQ(out.out_open(&f, nullptr, &block), 0);
  ::setenv("ALSA_CONFIG_PATH", saved.c_str(), 1);
  EXPECT_EQ(out.out_position(), 0u);
  out.out_close();
}

TEST_F(WoutTest, UnsupportedWidthIsRefused) {
  AudioFormat f = format_16_stereo();
  f.bits = 12;
  uint32_t block = 0;
  EXPECT_EQ(out.out_open(&f, nullptr, &block), 0);
}

}  // namespace
