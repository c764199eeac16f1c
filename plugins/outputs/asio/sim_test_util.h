// Test helper: a private program folder whose driver list names the
// simulated driver, and the simulated driver's controls (dlopened from the
// same file, so the test and the output share one driver state).
#pragma once
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/asio/sim_driver.h"
#include "platform/kernel/vxkernel.h"
#include "plugin/vx_plugin.h"
#include "testing/fixtures.h"

namespace vxout::testing {

// The function pointers stay null when the library cannot be loaded, so a test checks handle
// before it uses them. They point into the library and end with the destructor's dlclose.
struct SimDriver {
  void* handle = nullptr;
  vxasio_sim_configure_fn configure = nullptr;
  vxasio_sim_tick_fn tick = nullptr;
  vxasio_sim_captured_fn captured_fn = nullptr;
  vxasio_sim_channel_fn channel = nullptr;
  vxasio_sim_message_fn message = nullptr;
  vxasio_sim_counters_fn counters_fn = nullptr;
  vxasio_sim_rate_fn rate = nullptr;
  std::string folder;

  // `drivers` lines go into the folder's list ("" for an empty list).
  explicit SimDriver(const std::string& list = "Simulated = " + std::string(VX_BIN_DIR) + "/vxasio_sim.so\n") {
    // The folder and its list are set up before the library is loaded, so they are in place even
    // if dlopen fails. A module under test has to be initialised after this constructor to find
    // the list.
    folder = vxtest::temp_dir("asio") + "/";
    vxtest::write_file(folder + "vxasio.drivers", list.data(), list.size());
    vxk_set_program_folder(folder.c_str());
    handle = dlopen((std::string(VX_BIN_DIR) + "/vxasio_sim.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) return;
    configure = reinterpret_cast<vxasio_sim_configure_fn>(dlsym(handle, "vxasio_sim_configure"));
    tick = reinterpret_cast<vxasio_sim_tick_fn>(dlsym(handle, "vxasio_sim_tick"));
    captured_fn = reinterpret_cast<vxasio_sim_captured_fn>(dlsym(handle, "vxasio_sim_captured"));
    channel = reinterpret_cast<vxasio_sim_channel_fn>(dlsym(handle, "vxasio_sim_channel"));
    message = reinterpret_cast<vxasio_sim_message_fn>(dlsym(handle, "vxasio_sim_message"));
    counters_fn = reinterpret_cast<vxasio_sim_counters_fn>(dlsym(handle, "vxasio_sim_counters"));
    rate = reinterpret_cast<vxasio_sim_rate_fn>(dlsym(handle, "vxasio_sim_rate"));
  }
  ~SimDriver() {
    vxk_set_program_folder(nullptr);
    if (handle) dlclose(handle);
  }
  // A copy would close the same handle twice and reset the program folder under the other object.
  SimDriver(const SimDriver&) = delete;
  SimDriver& operator=(const SimDriver&) = delete;

  // Asks twice: the null call gives the length and the second fills a buffer of that length. The
  // simulator should not be ticking in between, or the two answers may not match.
  std::vector<uint8_t> captured(int n) const {
    std::vector<uint8_t> out(captured_fn(n, nullptr, 0));
    captured_fn(n, out.data(), out.size());
    return out;
  }
  // The array has five slots and i is not checked, so it must be 0 to 4.
  int32_t counter(int i) const {
    int32_t c[5];
    counters_fn(c);
    return c[i];
  }
};

// Fields not set here stay zero. rate_count must agree with the number of rates filled in.
inline VxAsioSimConfig sim_config(int32_t outputs, int32_t preferred, int32_t type) {
  VxAsioSimConfig c{};
  c.inputs = 2;
  c.outputs = outputs;
  c.preferred_size = preferred;
  c.sample_type = type;
  c.output_ready = 1;
  c.rate_count = 3;
  c.rates[0] = 44100;
  c.rates[1] = 48000;
  c.rates[2] = 22050;
  return c;
}

inline AudioFormat audio_format(uint32_t rate, uint16_t bits, uint16_t channels, uint32_t sample_format = 0) {
  AudioFormat f{};
  f.rate = rate;
  f.bits = bits;
  f.channels = channels;
  f.sample_format = sample_format;
  return f;
}

}  // namespace vxout::testing
