// Test helper: loads an effect module from the program folder and resolves
// its exports, the way the player's plug-in manager does.
#pragma once
#include <dlfcn.h>

#include <gtest/gtest.h>

#include <cstdint>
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

// What every effect module answers the same way: its identity, the effect
// table, its names in both languages (the module is left in English), no
// settings blob, and 0 for an unknown message.  Fills `table` from PM_INIT.
struct Identity {
  uint32_t id;
  const char* name;            // PM_GET_NAME
  const char* short_japanese;  // PM_GET_SHORT_NAME before and after PM_SET_LANGUAGE 1
  const char* short_english;
};

inline void expect_identity(const LoadedModule& m, const Identity& who, FunctionTable* table) {
  ASSERT_NE(m.handle, nullptr) << dlerror();
  ASSERT_NE(m.entry, nullptr);
  ASSERT_NE(m.setup, nullptr);

  PluginInfo info{};
  ASSERT_EQ(m.entry(0, PM_QUERY_INFO, reinterpret_cast<uintptr_t>(&info), 0), 1);
  EXPECT_EQ(info.version, 0x28001111u);
  EXPECT_EQ(info.id, who.id);
  EXPECT_EQ(info.kinds, uint32_t(PK_DSP));

  *table = FunctionTable{};
  ASSERT_EQ(m.entry(0, PM_INIT, reinterpret_cast<uintptr_t>(table), 0), PK_DSP);
  ASSERT_NE(table->dsp.dsp_process, nullptr);
  ASSERT_NE(table->dsp.dsp_reset, nullptr);
  EXPECT_NE(table->dsp.dsp_pane_proc, nullptr);  // the effect pane window hosts it
  EXPECT_NE(table->dsp.dsp_entry, nullptr);

  TextRef t{};
  ASSERT_EQ(m.entry(0, PM_GET_NAME, reinterpret_cast<uintptr_t>(&t), 0), 1);
  EXPECT_STREQ(static_cast<const char*>(t.text), who.name);
  EXPECT_EQ(t.type, uint32_t(TEXT_ANSI));
  ASSERT_EQ(m.entry(0, PM_GET_SHORT_NAME, reinterpret_cast<uintptr_t>(&t), 0), 1);
  EXPECT_STREQ(static_cast<const char*>(t.text), who.short_japanese);
  ASSERT_EQ(m.entry(0, PM_SET_LANGUAGE, 1, 0), 1);
  ASSERT_EQ(m.entry(0, PM_GET_SHORT_NAME, reinterpret_cast<uintptr_t>(&t), 0), 1);
  EXPECT_STREQ(static_cast<const char*>(t.text), who.short_english);
  EXPECT_EQ(m.entry(0, PM_GET_SETTINGS, 0, 0), 0);
  EXPECT_EQ(m.entry(0, 0x7777, 0, 0), 0);
}

}  // namespace vxfx::testing
