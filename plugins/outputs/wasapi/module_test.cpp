// out_wasapi.vxi as the player loads it: identity, settings and the pane,
// on the simulated endpoint.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/endpoint/sim_endpoint.h"
#include "platform/ui/vxui.h"
#include "platform/ui/vxui_test.h"
#include "plugin/vx_plugin.h"

namespace {

struct Box {
  std::string text, caption;
  // Starts non-null, so the later check for a null owner also shows that the hook was called.
  vx_hwnd owner = reinterpret_cast<vx_hwnd>(1);
};

// Keeps what the box would have shown and answers at once, so the click on the check button
// returns without a user.
int32_t on_box(void* ctx, vx_hwnd owner, const char* text, const char* caption, uint32_t) {
  auto* b = static_cast<Box*>(ctx);
  b->text = text;
  b->caption = caption;
  b->owner = owner;
  return 1;
}

TEST(WasapiModule, IdentitySettingsAndPane) {
  VxEpSimConfig c{};
  c.device_count = 3;
  c.names[0] = "First";
  c.names[1] = "Second";
  c.names[2] = "Third";
  // The default is the last device and not 0. Position 2 in the settings and in the pane then
  // shows that the module looked it up, since a failed lookup would leave 0.
  c.default_device = 2;
  c.format_count = 1;
  c.formats[0] = VxEpSimFormat{48000, 16, 2, 0};
  // Installed before PM_INIT, which reads the device list and takes a reference to the default
  // device.
  vxep_sim_install(&c);
  void* handle = dlopen((std::string(VX_BIN_DIR) + "/out_wasapi.vxi").c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(handle, nullptr) << dlerror();
  auto entry = reinterpret_cast<vx_entry_fn>(dlsym(handle, VX_ENTRY_NAME));
  auto send = [&](uint32_t msg, const void* a2 = nullptr) { return entry(0, msg, reinterpret_cast<uintptr_t>(a2), 0); };

  PluginInfo info{};
  ASSERT_EQ(send(PM_QUERY_INFO, &info), 1);
  EXPECT_EQ(info.version, 0x28001111u);
  EXPECT_EQ(info.id, VX_ID('W', 'A', 'S', '1'));
  EXPECT_EQ(info.kinds, 0x102u);
  FunctionTable table{};
  ASSERT_EQ(send(PM_INIT, &table), 0x102);
  TextRef t{};
  ASSERT_EQ(send(PM_GET_NAME, &t), 1);
  EXPECT_STREQ(static_cast<const char*>(t.text), "WASAPI Device");
  ASSERT_EQ(send(PM_GET_SHORT_NAME, &t), 1);
  EXPECT_STREQ(static_cast<const char*>(t.text), "WASAPI");
  std::vector<uint8_t> blob(VX_SETTINGS_MAX);
  // Clears the buffer before each request, so bytes of an earlier answer cannot satisfy a check.
  // The pointer it returns refers to blob itself, and the next call overwrites what it shows.
  auto get = [&] {
    std::fill(blob.begin(), blob.end(), 0);
    EXPECT_EQ(send(PM_GET_SETTINGS, blob.data()), 1);
    return reinterpret_cast<SettingsBlob*>(blob.data());
  };
  EXPECT_EQ(get()->id, VX_ID('W', 'A', 'S', '1'));
  EXPECT_EQ(get()->size, 20u);
  EXPECT_EQ(blob[8], 2) << "the default device's position";

  char title[VX_PANE_TITLE_SIZE] = {};
  SettingsPane pane{nullptr, title, 0, 0};
  ASSERT_EQ(send(PM_GET_SETTINGS_PANE, &pane), 1);
  EXPECT_STREQ(title, "WASAPI Plugin");
  EXPECT_EQ(pane.width, 296u);
  EXPECT_EQ(pane.height, 256u);

  // Must precede vx_ui_init, because Qt picks its platform when the application starts.
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  ASSERT_EQ(vx_ui_init(), 1);
  VxClass cls{};
  cls.name = "vxtest_wasapi_pane";
  cls.proc = pane.proc;
  cls.background = VX_BG_BTNFACE;
  vx_register_class(&cls);
  Box box;
  vx_test_set_message_box_hook(on_box, &box);
  vx_hwnd w = vx_create_window(0, "vxtest_wasapi_pane", title, WS_POPUP | WS_VISIBLE, 0, 0, 296, 256, nullptr, 0, nullptr);
  ASSERT_NE(w, nullptr);
  vx_pump(0);
  char text[64] = {};
  vx_get_window_text(vx_get_dlg_item(w, 0x4012), text, sizeof text);
  EXPECT_STREQ(text, "EXCLUSIVE - EVENT");
  vx_get_window_text(vx_get_dlg_item(w, 0x4011), text, sizeof text);
  EXPECT_STREQ(text, "Mode");
  EXPECT_EQ(vx_send_dlg_item_message(w, 0x4020, CB_GETCOUNT, 0, 0), 3);
  EXPECT_EQ(vx_send_dlg_item_message(w, 0x4020, CB_GETCURSEL, 0, 0), 2);
  vx_test_click(vx_get_dlg_item(w, 0x4021));
  vx_pump(0);
  EXPECT_EQ(box.caption, "format check");
  EXPECT_EQ(box.owner, nullptr);
  // The simulated endpoint offers one format, 48000 Hz with 16 bits and two channels, so this row
  // has to say yes. No stream is open at this point, which is the condition for the module to
  // query the device at all.
  EXPECT_NE(box.text.find("frq[48000], bits[16], type[int], ch[2], support-yes\n"), std::string::npos) << box.text;
  ASSERT_EQ(vx_test_select(vx_get_dlg_item(w, 0x4020), 0), 1);
  vx_test_click(vx_get_dlg_item(w, 0x4001));
  vx_pump(0);
  EXPECT_FALSE(vx_is_window(w));
  get();
  // The stored position was 2 until ok was clicked, so 0 shows that the new selection was saved.
  EXPECT_EQ(blob[8] | blob[9] << 8, 0);
  EXPECT_EQ(blob[10] | blob[11] << 8, 0);
  vx_test_set_message_box_hook(nullptr, nullptr);

  EXPECT_EQ(send(0x7777), 0);
  // PM_EXIT comes first, while the library is mapped and the simulated endpoint still exists,
  // because the module releases its device reference there. The simulator is removed last for the
  // same reason.
  EXPECT_EQ(send(PM_EXIT), 1);
  dlclose(handle);
  vxep_sim_remove();
}

}  // namespace
