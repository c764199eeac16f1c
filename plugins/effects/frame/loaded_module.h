// Test helper: loads an effect module from the program folder and resolves
// its exports, the way the player's plug-in manager does.
#pragma once
#include <dlfcn.h>

#include <string>

#include "plugin/vx_plugin.h"
#include "plugins/effects/frame/effect_hook.h"

namespace vxfx::testing {

struct LoadedModule {
  void* handle = nullptr;
  vx_entry_fn entry = nullptr;
  vx_effect_setup_fn setup = nullptr;

  explicit LoadedModule(const std::string& file) {
    handle = dlopen((std::string(VX_BIN_DIR) + "/" + file).c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) return;
    entry = reinterpret_cast<vx_entry_fn>(dlsym(handle, VX_ENTRY_NAME));
    setup = reinterpret_cast<vx_effect_setup_fn>(dlsym(handle, VX_EFFECT_SETUP_NAME));
  }
  ~LoadedModule() {
    if (handle) dlclose(handle);
  }
  LoadedModule(const LoadedModule&) = delete;
  LoadedModule& operator=(const LoadedModule&) = delete;
};

}  // namespace vxfx::testing
