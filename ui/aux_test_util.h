// Test set-up shared by the auxiliary window tests: a program folder with
// chosen plug-in modules of the build, and the engine over the real plug-in
// manager with one extra output that never takes a buffer, so a track stays
// playing (and its instance open) until it is stopped.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "engine/builtins.h"
#include "engine/engine.h"
#include "platform/kernel/vxkernel.h"
#include "plugin/manager.h"
#include "testing/fixtures.h"

namespace vxtest {

// A fresh program folder holding links to the named modules of the build
// ("dsp_keyspeed.vxi" ...); made the program folder.
inline std::string program_folder_with(const std::vector<std::string>& modules) {
  const std::string folder = temp_dir("aux") + "/";
  for (const std::string& m : modules)
    EXPECT_EQ(::symlink((std::string(VX_BIN_DIR) + "/" + m).c_str(), (folder + m).c_str()), 0) << m;
  vxk_set_program_folder(folder.c_str());
  return folder;
}

namespace held {
inline int32_t entry(uintptr_t, uint32_t, uintptr_t, uintptr_t) { return 0; }
inline int32_t open(const AudioFormat*, const TextRef*, uint32_t* block) {
  *block = 4096;
  return 1;
}
inline int32_t set_event(void**, uint32_t caps[2]) {
  caps[0] = caps[1] = 0;  // polled
  return 1;
}
inline void close() {}
inline void pause(int32_t) {}
inline int32_t poll(void**) { return POLL_NONE; }  // never a free buffer
inline int32_t write(uint32_t, int32_t) { return 1; }
inline uint64_t position() { return 0; }
}  // namespace held

// An input that does not answer PM_GET_FILE_INFO, forwarding the rest.
inline vx_entry_fn& real_input_entry() {
  static vx_entry_fn e = nullptr;
  return e;
}
inline int32_t no_info_entry(uintptr_t a0, uint32_t msg, uintptr_t a2, uintptr_t a3) {
  if (msg == PM_GET_FILE_INFO) return 0;
  return real_input_entry() ? real_input_entry()(a0, msg, a2, a3) : 0;
}

class HeldOutputCatalog final : public vx::PluginCatalog {
 public:
  // While set, the decoders handed out give no file information.
  bool without_info = false;

  static constexpr int kHeld = 1000;
  HeldOutputCatalog() {
    rec_.entry = held::entry;
    rec_.info.kinds = PK_OUTPUT | PK_DEVICE;
    rec_.output = {held::entry, held::open, held::set_event, held::close, held::pause, held::poll, held::write,
                   held::position};
  }
  int find_plugin_for(const char* name, uint32_t* flags) override { return vx::find_plugin_for(name, flags); }
  const vx::PluginRecord* record(int index) override {
    if (index == kHeld) return &rec_;
    const vx::PluginRecord* r = vx::plugin_record(index);
    if (!without_info || !r || !(r->info.kinds & PK_INPUT)) return r;
    copy_ = *r;
    real_input_entry() = r->input.in_entry;
    copy_.input.in_entry = no_info_entry;
    return &copy_;
  }
  int current_output() override { return kHeld; }
  int effect_record(int position) override { return vx::effect_record(position); }
  void set_current_input(int index) override { vx::set_current_input(index); }

 private:
  vx::PluginRecord rec_{};
  vx::PluginRecord copy_{};
};

}  // namespace vxtest
