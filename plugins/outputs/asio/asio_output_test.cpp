// The driver output on the simulated driver: sizes, channel shift, the two
// host buffers and the buffer switch, stepped by hand.
#include "plugins/outputs/asio/asio_output.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/asio/vxasio.h"
#include "plugins/outputs/asio/converters.h"
#include "plugins/outputs/asio/sim_test_util.h"

namespace {

using namespace vxout::asio;
using vxout::testing::audio_format;
using vxout::testing::sim_config;

class AsioOutput : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(sim.handle, nullptr) << dlerror();
    configure(sim_config(2, 512, ASIOST_INT16_LSB));
  }
  void TearDown() override {
    out_close();
    exit_drivers();
    EXPECT_EQ(sim.counter(4), 0) << "every driver object released";
  }
  void configure(const VxAsioSimConfig& c) {
    exit_drivers();
    sim.configure(&c);
    ASSERT_EQ(init_drivers(), 1);
  }
  // Writes `pcm` through poll/write, stepping the driver whenever both host
  // buffers are held, then steps until everything has been played.
  void play(const std::vector<uint8_t>& pcm, uint32_t block) {
    size_t done = 0;
    int guard = 0;
    while (done < pcm.size() && guard++ < 100000) {
      void* buffer = nullptr;
      if (out_poll(&buffer) == POLL_NONE) {
        ASSERT_EQ(sim.tick(), 1);
        continue;
      }
      const size_t n = std::min<size_t>(block, pcm.size() - done);
      std::memcpy(buffer, pcm.data() + done, n);
      ASSERT_EQ(out_write(uint32_t(n), done + n == pcm.size()), 1);
      done += n;
    }
    void* buffer;
    while (out_poll(&buffer) != POLL_FREE_IDLE && guard++ < 100000) ASSERT_EQ(sim.tick(), 1);
  }

  vxout::testing::SimDriver sim;
};

TEST_F(AsioOutput, SizesOfTheHostBuffers) {
  // 44100 Hz 16-bit stereo, P = 512: D = 2048, n = 21, block = 43008.
  AudioFormat f = audio_format(44100, 16, 2);
  uint32_t block = 1;
  ASSERT_EQ(out_open(&f, nullptr, &block), 1);
  EXPECT_EQ(block, 43008u);
  EXPECT_EQ(open_state().driver_bytes, 2048);
  EXPECT_EQ(open_state().blocks, 21);
  EXPECT_EQ(sim.rate(), 44100.0);
  out_close();

  // Three channels, an unaccepted rate, or a second open: block 0.
  struct Case {
    AudioFormat format;
    const char* why;
  };
  const Case refused[] = {{audio_format(44100, 16, 3), "three channels"},
                          {audio_format(96000, 16, 2), "rate refused by the driver"},
                          {audio_format(44100, 4, 2), "less than a byte per sample"}};
  for (const Case& c : refused) {
    SCOPED_TRACE(c.why);
    block = 1;
    EXPECT_EQ(out_open(&c.format, nullptr, &block), 0);
    EXPECT_EQ(block, 0u);
    EXPECT_EQ(sim.counter(4), 0) << "a failed open releases the driver";
  }
  ASSERT_EQ(out_open(&f, nullptr, &block), 1);
  EXPECT_EQ(out_open(&f, nullptr, &block), 0);
  EXPECT_EQ(block, 0u);
}

TEST_F(AsioOutput, ChannelShiftIsKeptInsideTheOutputs) {
  configure(sim_config(8, 256, ASIOST_INT16_LSB));
  struct Case {
    uint16_t setting;
    int32_t used;
  };
  for (const Case c : {Case{10, 6}, Case{3, 3}, Case{0, 0}, Case{6, 6}}) {
    SCOPED_TRACE(c.setting);
    settings().shift = c.setting;
    AudioFormat f = audio_format(48000, 16, 2);
    uint32_t block;
    ASSERT_EQ(out_open(&f, nullptr, &block), 1);
    EXPECT_EQ(open_state().shift, c.used);
    EXPECT_EQ(sim.channel(0), c.used);
    EXPECT_EQ(sim.channel(1), c.used + 1);
    out_close();
  }
  EXPECT_EQ(settings().shift, 6) << "the setting itself is left as chosen";
  settings().shift = 0;
}

TEST_F(AsioOutput, SamplesReachBothChannelsConvertedAndTheLastSliceIsPadded) {
  struct Case {
    const char* name;
    uint16_t bits, channels;
    uint32_t sample_format;
    int32_t type;
  };
  const Case cases[] = {{"16 stereo to Int16", 16, 2, 0, ASIOST_INT16_LSB},
                        {"mono 16 to both channels", 16, 1, 0, ASIOST_INT32_LSB},
                        {"24 stereo to Float32", 24, 2, 1, ASIOST_FLOAT32_LSB},
                        {"float stereo to Int24", 32, 2, 3, ASIOST_INT24_LSB},
                        {"8 mono to Int16", 8, 1, 0, ASIOST_INT16_LSB}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    configure(sim_config(2, 64, c.type));
    AudioFormat f = audio_format(22050, c.bits, c.channels, c.sample_format);
    uint32_t block;
    ASSERT_EQ(out_open(&f, nullptr, &block), 1);
    uint32_t caps[2];
    vxk_event* e = vxk_event_create(1, 0);
    void* ev = e;
    ASSERT_EQ(out_set_event(&ev, caps), 1);
    EXPECT_EQ(caps[0], 1u);
    // Two and a bit host buffers, ending in a slice shorter than D.
    const uint32_t frame = c.bits / 8 * c.channels;
    const uint32_t frames = (2 * block + 3 * uint32_t(open_state().driver_bytes) / 2 + 5 * frame) / frame;
    const std::vector<uint8_t> pcm = vxtest::sine_pcm(22050, c.bits, c.channels, frames, c.sample_format == 3);
    play(pcm, block);
    EXPECT_EQ(out_position(), frames);
    out_close();
    vxk_event_destroy(e);

    const ConverterChoice cv = choose_converter(c.type, c.bits, c.sample_format == 3);
    for (int ch = 0; ch < 2; ++ch) {
      SCOPED_TRACE(ch);
      const std::vector<uint8_t> got = sim.captured(ch);
      ASSERT_GE(got.size(), size_t(frames) * cv.bytes);
      ASSERT_EQ(got.size() % (64 * size_t(cv.bytes)), 0u) << "whole driver buffers";
      std::vector<uint8_t> want(got.size(), 0);  // silence after the last frame
      const size_t source = c.channels == 1 ? 0 : size_t(ch);
      for (uint32_t i = 0; i < frames; ++i)
        cv.convert(&want[size_t(i) * cv.bytes], &pcm[size_t(i) * frame + source * (c.bits / 8)]);
      EXPECT_TRUE(got == want);
    }
    if (c.channels == 1) EXPECT_TRUE(sim.captured(0) == sim.captured(1));
  }
}

TEST_F(AsioOutput, BothBuffersHeldThenTheSwitchFreesOne) {
  AudioFormat f = audio_format(44100, 16, 2);
  uint32_t block;
  ASSERT_EQ(out_open(&f, nullptr, &block), 1);
  vxk_event* e = vxk_event_create(1, 0);
  void* ev = e;
  uint32_t caps[2];
  ASSERT_EQ(out_set_event(&ev, caps), 1);
  void* first = nullptr;
  void* second = nullptr;
  void* third = nullptr;
  EXPECT_EQ(out_poll(&first), POLL_FREE_IDLE);
  ASSERT_EQ(out_write(block, 0), 1);
  EXPECT_EQ(out_poll(&second), POLL_FREE);
  EXPECT_NE(first, second);
  ASSERT_EQ(out_write(block, 0), 1);
  EXPECT_EQ(out_poll(&third), POLL_NONE);
  // Draining the first host buffer takes n switches; the move to the second
  // signals the event and frees the first.
  for (int i = 0; i < open_state().blocks; ++i) ASSERT_EQ(sim.tick(), 1);
  EXPECT_EQ(out_poll(&third), POLL_NONE);
  EXPECT_EQ(vxk_event_wait(e, 0), 0);
  ASSERT_EQ(sim.tick(), 1);
  EXPECT_EQ(vxk_event_wait(e, 0), 1);
  EXPECT_EQ(out_poll(&third), POLL_FREE);
  EXPECT_EQ(third, first);
  EXPECT_EQ(out_position(), uint64_t(open_state().blocks + 1) * 512);
  // Pause stops the driver: no switch runs until it resumes.
  out_pause(1);
  EXPECT_EQ(sim.tick(), 0);
  out_pause(0);
  EXPECT_EQ(sim.tick(), 1);
  out_close();
  vxk_event_destroy(e);
}

TEST_F(AsioOutput, WritesAfterAnUnderrunPlayInTheirOrder) {
  // P = 2048, 16-bit stereo at 22050 Hz: D = 8192, n = 2 (host buffers of 16384 bytes).
  configure(sim_config(2, 2048, ASIOST_INT16_LSB));
  AudioFormat f = audio_format(22050, 16, 2);
  uint32_t block;
  ASSERT_EQ(out_open(&f, nullptr, &block), 1);
  ASSERT_EQ(block, 16384u);
  vxk_event* e = vxk_event_create(1, 0);
  void* ev = e;
  uint32_t caps[2];
  ASSERT_EQ(out_set_event(&ev, caps), 1);
  auto write_block = [&](uint8_t mark) {
    void* buffer = nullptr;
    ASSERT_NE(out_poll(&buffer), POLL_NONE);
    std::memset(buffer, mark, block);
    ASSERT_EQ(out_write(block, 0), 1);
  };
  write_block(1);
  for (int i = 0; i < 4; ++i) ASSERT_EQ(sim.tick(), 1);  // plays block 1, then runs dry
  // Two blocks written during the underrun, before the next switch.
  write_block(2);
  write_block(3);
  for (int i = 0; i < 6; ++i) ASSERT_EQ(sim.tick(), 1);
  out_close();
  vxk_event_destroy(e);
  const std::vector<uint8_t> got = sim.captured(0);
  std::vector<uint8_t> marks;
  for (size_t i = 0; i < got.size(); i += 2)
    if (marks.empty() || marks.back() != got[i]) marks.push_back(got[i]);
  EXPECT_EQ(marks, (std::vector<uint8_t>{1, 0, 2, 3, 0})) << "silence only where nothing was written";
}

TEST_F(AsioOutput, ADriverAskingForAResetEndsTheStream) {
  AudioFormat f = audio_format(44100, 16, 2);
  uint32_t block;
  ASSERT_EQ(out_open(&f, nullptr, &block), 1);
  vxk_event* e = vxk_event_create(1, 0);
  void* ev = e;
  uint32_t caps[2];
  ASSERT_EQ(out_set_event(&ev, caps), 1);
  void* buffer;
  ASSERT_NE(out_poll(&buffer), POLL_NONE);
  ASSERT_EQ(out_write(block, 0), 1);
  ASSERT_NE(out_poll(&buffer), POLL_NONE);
  ASSERT_EQ(out_write(block, 0), 1);
  ASSERT_EQ(out_poll(&buffer), POLL_NONE);
  // The answers of the message callback, then the reset request of a dying driver.
  EXPECT_EQ(sim.message(ASIO_SELECTOR_SUPPORTED, ASIO_RESET_REQUEST), 1);
  EXPECT_EQ(sim.message(ASIO_SELECTOR_SUPPORTED, ASIO_BUFFER_SIZE_CHANGE), 0);
  EXPECT_EQ(sim.message(ASIO_ENGINE_VERSION, 0), 2);
  EXPECT_EQ(sim.message(ASIO_SUPPORTS_TIME_CODE, 0), 0);
  EXPECT_FALSE(open_state().lost);
  EXPECT_EQ(sim.message(ASIO_RESET_REQUEST, 0), 1);
  EXPECT_EQ(vxk_event_wait(e, 0), 1) << "the waiting player is woken";
  EXPECT_EQ(out_poll(&buffer), POLL_FREE_IDLE);
  EXPECT_NE(buffer, nullptr);
  EXPECT_EQ(out_write(block, 0), 0) << "the next write fails, so the track ends";
  out_close();
  // A new open plays again.
  ASSERT_EQ(out_open(&f, nullptr, &block), 1);
  EXPECT_EQ(out_poll(&buffer), POLL_FREE_IDLE);
  EXPECT_EQ(out_write(block, 0), 1);
  vxk_event_destroy(e);
}

TEST_F(AsioOutput, CapabilityReport) {
  VxAsioSimConfig c = sim_config(8, 256, ASIOST_INT24_LSB);
  c.output_ready = 0;
  configure(c);
  EXPECT_EQ(capability_report(0),
            "PCM-Type : ASIOSTInt24LSB\n22050Hz\n44100Hz\n48000Hz\n"
            "input ch = 2\noutput ch = 8\nbuffer sample = 256\nASIOOutputReady() : 0");
  AudioFormat f = audio_format(44100, 16, 2);
  uint32_t block;
  ASSERT_EQ(out_open(&f, nullptr, &block), 1);
  EXPECT_EQ(capability_report(0), "\nPlease stop playing music.\n");
  EXPECT_EQ(open_state().driver_bytes, 1024) << "the open stream is untouched";
}

}  // namespace
