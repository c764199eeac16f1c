// The exclusive-mode output on the simulated endpoint: stream sizes, the
// prime step, the feeder's counters, the retry on a misaligned buffer, and
// the format check.
#include "plugins/outputs/wasapi/wasapi_output.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "platform/endpoint/sim_endpoint.h"

namespace {

using namespace vxout::wasapi;

VxEpSimConfig config(std::initializer_list<VxEpSimFormat> formats, uint32_t alignment = 0) {
  VxEpSimConfig c{};
  c.device_count = 2;
  c.names[0] = "Speakers";
  c.names[1] = nullptr;  // no friendly name
  c.default_device = 1;
  for (const VxEpSimFormat& f : formats) c.formats[c.format_count++] = f;
  c.alignment_frames = alignment;
  return c;
}

AudioFormat format(uint32_t rate, uint16_t bits, uint16_t channels, uint32_t sample_format = 0) {
  AudioFormat f{};
  f.rate = rate;
  f.bits = bits;
  f.channels = channels;
  f.sample_format = sample_format;
  return f;
}

VxEpSimState sim_state() {
  VxEpSimState s;
  vxep_sim_state(&s);
  return s;
}

std::vector<uint8_t> rendered() {
  std::vector<uint8_t> out(vxep_sim_rendered(nullptr, 0));
  vxep_sim_rendered(out.data(), out.size());
  return out;
}

class WasapiOutput : public ::testing::Test {
 protected:
  void install(const VxEpSimConfig& c) {
    vxep_sim_install(&c);
    init_module();
  }
  void SetUp() override { install(config({{44100, 16, 2, 0}})); }
  void TearDown() override {
    out_close();
    exit_module();
    EXPECT_EQ(sim_state().clients, 0) << "every audio client released";
    vxep_sim_remove();
    vxk_event_destroy(event);
  }
  // Opens 44.1 kHz 16-bit stereo and starts it.
  uint32_t open_and_start() {
    AudioFormat f = format(44100, 16, 2);
    uint32_t block = 0;
    EXPECT_EQ(out_open(&f, nullptr, &block), 1);
    uint32_t caps[2];
    void* ev = event;
    EXPECT_EQ(out_set_event(&ev, caps), 1);
    EXPECT_EQ(caps[0], 1u);
    return block;
  }
  vxk_event* event = vxk_event_create(0, 0);
};

TEST_F(WasapiOutput, DeviceListAndTheDefaultEndpoint) {
  const std::vector<DeviceEntry> list = device_list();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].name, "Speakers");
  EXPECT_EQ(list[1].name, "Unknown");
  EXPECT_NE(list[0].id, list[1].id);
  EXPECT_EQ(settings().device, 1) << "the default device's position";
  EXPECT_EQ(stream_state().open_position, 1);
}

TEST_F(WasapiOutput, SizesPrimeAndTheFirstPoll) {
  // 200 ms at 44.1 kHz: 8820 frames; A = 35280; 5 buffers a second, made even, minus one.
  const uint32_t block = open_and_start();
  EXPECT_EQ(block, 35280u);
  EXPECT_EQ(stream_state().buffer_bytes, 35280u);
  EXPECT_EQ(stream_state().most_in_flight, 3u);
  EXPECT_EQ(sim_state().last_duration, 2000000);
  EXPECT_EQ(sim_state().last_periodicity, 2000000);
  EXPECT_EQ(sim_state().started, 1);
  EXPECT_EQ(sim_state().event_set, 1);
  EXPECT_EQ(stream_state().prime, 1);
  EXPECT_EQ(rendered(), std::vector<uint8_t>(35280, 0)) << "one silent device buffer primes the device";
  void* buffer = nullptr;
  EXPECT_EQ(out_poll(&buffer), POLL_FREE_IDLE) << "nothing written: not busy, drained";
  EXPECT_NE(buffer, nullptr);
}

TEST_F(WasapiOutput, QueueFeedsWhileFewerThanMAreInFlight) {
  const uint32_t block = open_and_start();
  void* buffer;
  // Four whole blocks and a 1000-byte last block.
  std::vector<uint8_t> stream;
  int steps = 0;
  for (int b = 0; b < 5; ++b) {
    while (out_poll(&buffer) == POLL_NONE && steps++ < 1000) vxep_sim_step(4410);
    const uint32_t n = b < 4 ? block : 1000;
    for (uint32_t i = 0; i < n; ++i) static_cast<uint8_t*>(buffer)[i] = uint8_t(b * 31 + i * 7 + 1);
    stream.insert(stream.end(), static_cast<uint8_t*>(buffer), static_cast<uint8_t*>(buffer) + n);
    ASSERT_EQ(out_write(n, b == 4), 1);
    if (b == 1) {
      // The prime, one block handed and one queued make M in flight: busy,
      // and the feeder hands over the queued one (room M - prime - 1).
      EXPECT_EQ(out_poll(&buffer), POLL_NONE);
      EXPECT_EQ(stream_state().handed, 2 * 35280u);
    }
  }
  EXPECT_EQ(stream_state().queued, 4 * 35280u + 1000) << "Q grows by the bytes written";
  // Play the prime and one block: room for more.
  int guard = 0;
  while (out_poll(&buffer) != POLL_FREE_IDLE && guard++ < 1000) vxep_sim_step(4410);
  EXPECT_EQ(stream_state().handed, 5 * 35280u) << "S grows by whole device buffers";
  EXPECT_EQ(stream_state().prime, 0);
  std::vector<uint8_t> want(35280, 0);  // the prime
  want.insert(want.end(), stream.begin(), stream.end());
  want.resize(6 * 35280, 0);  // the last block padded with zeros
  EXPECT_TRUE(rendered() == want);
  // Drained once the last written byte has played (the prime not counted).
  EXPECT_GE(out_position(), (35280u + 4 * 35280u + 1000) / 4);
  EXPECT_LE(out_position(), 6 * 8820u);
}

TEST_F(WasapiOutput, MisalignedBufferIsRetriedWithTheDevicesSize) {
  install(config({{44100, 16, 2, 0}}, 128));  // 8820 frames become 8832
  const uint32_t block = open_and_start();
  EXPECT_EQ(sim_state().initialize_calls, 2);
  EXPECT_EQ(sim_state().last_duration, 2002721) << "8832 x 10^7 / 44100, to the nearest 100 ns";
  EXPECT_EQ(sim_state().last_periodicity, 2002721);
  EXPECT_EQ(block, 8832u * 4);
}

TEST_F(WasapiOutput, FormatsTheDeviceRefuses) {
  struct Case {
    AudioFormat f;
    const char* why;
  };
  install(config({{44100, 16, 2, 0}, {48000, 32, 2, 1}}));
  for (const Case& c : {Case{format(44100, 16, 1), "mono not accepted"}, Case{format(48000, 32, 2), "int 32 not float"},
                        Case{format(22050, 16, 2), "rate"}}) {
    SCOPED_TRACE(c.why);
    uint32_t block = 1;
    EXPECT_EQ(out_open(&c.f, nullptr, &block), 0);
    EXPECT_EQ(block, 0u);
  }
  // Mono is offered with channel mask 3; a device that takes mono plays it.
  install(config({{44100, 16, 1, 0}}));
  AudioFormat mono = format(44100, 16, 1);
  uint32_t block = 0;
  EXPECT_EQ(out_open(&mono, nullptr, &block), 1);
  EXPECT_EQ(sim_state().channel_mask, 3u);
  EXPECT_EQ(block, 8820u * 2);
  AudioFormat flt = format(48000, 32, 2, 3);
  out_close();
  install(config({{48000, 32, 2, 1}}));
  EXPECT_EQ(out_open(&flt, nullptr, &block), 1);
}

TEST_F(WasapiOutput, AVanishedDeviceEndsTheStream) {
  const uint32_t block = open_and_start();
  void* buffer;
  ASSERT_NE(out_poll(&buffer), POLL_NONE);
  ASSERT_EQ(out_write(block, 0), 1);
  vxep_sim_fail_next(AUDCLNT_E_DEVICE_INVALIDATED);
  EXPECT_EQ(out_poll(&buffer), POLL_FREE_IDLE);
  EXPECT_TRUE(stream_state().lost);
  EXPECT_EQ(out_write(block, 0), 0) << "the player's next write fails and the track ends";
}

TEST_F(WasapiOutput, FormatCheckReport) {
  install(config({{44100, 16, 2, 0}, {48000, 32, 2, 1}}));
  const std::string report = format_check();
  EXPECT_EQ(report.rfind("frq[22050], bits[16], type[int], ch[1], support-no\n", 0), 0u);
  EXPECT_NE(report.find("frq[44100], bits[16], type[int], ch[2], support-yes\n"), std::string::npos);
  EXPECT_NE(report.find("frq[48000], bits[32], type[float], ch[2], support-yes\n"), std::string::npos);
  EXPECT_NE(report.find("frq[48000], bits[32], type[int], ch[2], support-no\n"), std::string::npos);
  EXPECT_EQ(std::count(report.begin(), report.end(), '\n'), 16);
  // While a stream runs the rows keep their earlier answers.
  open_and_start();
  EXPECT_EQ(format_check(), report);
}

}  // namespace
