// vxcli with the exclusive-mode output on a machine without hardware PCMs:
// the player's message and exit code 4, at once.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "platform/endpoint/vxendpoint.h"
#include "testing/fixtures.h"

namespace {

namespace fs = std::filesystem;

// A failure on the way leaves the count at 0, so the test then runs instead of being skipped.
uint32_t hardware_pcms() {
  vxep::DeviceEnumerator* e = nullptr;
  vxep::DeviceCollection* c = nullptr;
  uint32_t count = 0;
  if (!EP_FAILED(vxep_create_enumerator(&e)) && !EP_FAILED(e->enum_audio_endpoints(EP_RENDER, 1, &c))) {
    c->get_count(&count);
    c->release();
  }
  if (e) e->release();
  return count;
}

TEST(WasapiCli, WithoutHardwareTheOutputCannotReceiveData) {
  if (hardware_pcms() > 0) GTEST_SKIP() << "this machine has ALSA hardware PCMs";
  const std::string folder = vxtest::temp_dir("wascli") + "/";
  // The new folder holds the player, three libraries and a single output module, the one asked for
  // below as WAS1.
  for (const char* f : {"vxcli", "libvxkernel.so", "libvxwaveout.so", "libvxendpoint.so", "out_wasapi.vxi"})
    fs::copy_file(std::string(VX_BIN_DIR) + "/" + f, folder + f);
  const std::string in = vxtest::write_sine_wave(folder + "in.wav", vxtest::WaveSpec{}, 0.5);
  std::string err;
  const auto start = std::chrono::steady_clock::now();
  const int status = vxtest::run({folder + "vxcli", "play", in, "--output", "WAS1", "--lang", "en"}, nullptr, &err);
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(status, 4) << err;
  EXPECT_NE(err.find("Output Plugin Cannot Receive Data."), std::string::npos) << err;
  // The limit covers the whole run, including the start of the process. A player that waited for a
  // device to play the half second of sound, or for one that does not exist, would risk exceeding
  // it.
  EXPECT_LT(took, std::chrono::milliseconds(1000));
}

}  // namespace
