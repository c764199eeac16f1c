// The down-mix setting's pane, offscreen through the window layer's
// automation: the box starts at the setting, ok stores it, cancel does not.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/ui/vxui.h"
#include "platform/ui/vxui_test.h"
#include "plugins/wma/media_test_util.h"

namespace {

using namespace vxmedia::test;

enum : uint32_t { kOk = 0x4000, kCancel = 0x4001, kDownmix = 0x4010 };

// Asks the module for its settings instead of looking at the window, so it shows what was really
// stored. The expected 24 bytes are the 8-byte header plus the 16-byte payload, whose first two
// bytes hold the value.
uint16_t downmix(const Module& m) {
  alignas(SettingsBlob) uint8_t b[VX_SETTINGS_MAX] = {};
  auto* blob = reinterpret_cast<SettingsBlob*>(b);
  EXPECT_EQ(m.send(nullptr, PM_GET_SETTINGS, blob), 1);
  EXPECT_EQ(blob->size, 24u);
  uint16_t d;
  std::memcpy(&d, blob->payload, 2);
  return d;
}

TEST(CodecPane, DownmixBoxStoresOnOk) {
  Module m("inp_codec.vxi");
  ASSERT_NE(m.kinds, 0);
  char title[VX_PANE_TITLE_SIZE] = {};
  SettingsPane pane{nullptr, title, 0, 0};
  ASSERT_EQ(m.send(nullptr, PM_GET_SETTINGS_PANE, &pane), 1);
  EXPECT_STREQ(title, "Codec Plugin");
  EXPECT_EQ(downmix(m), 0);  // every channel kept by default

  // Qt reads this variable when it starts, so it must be set before vx_ui_init for the test to run
  // without a display.
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  ASSERT_EQ(vx_ui_init(), 1);
  VxClass c{};
  c.name = "CodecPaneTest";
  c.proc = pane.proc;
  c.background = VX_BG_BTNFACE;
  vx_register_class(&c);
  auto open = [] {
    vx_hwnd w = vx_create_window(0, "CodecPaneTest", "Codec Plugin", WS_POPUP | WS_VISIBLE, 0, 0, 296, 256, nullptr,
                                 0, nullptr);
    vx_pump(0);
    return w;
  };
  // Cancel has to come first: it leaves the setting at 0, so the OK round also opens with the box
  // unchecked. In the other order the stored 1 would break the check at the start of the second
  // round.
  for (const uint32_t button : {kCancel, kOk}) {
    SCOPED_TRACE(button);
    vx_hwnd w = open();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(vx_send_dlg_item_message(w, kDownmix, BM_GETCHECK, 0, 0), BST_UNCHECKED);
    ASSERT_EQ(vx_test_click(vx_get_dlg_item(w, kDownmix)), 1);
    ASSERT_EQ(vx_test_click(vx_get_dlg_item(w, button)), 1);
    vx_pump(0);
    EXPECT_FALSE(vx_is_window(w));
    EXPECT_EQ(downmix(m), button == kOk ? 1 : 0);
  }
  vx_hwnd w = open();  // the stored setting shows next time
  EXPECT_EQ(vx_send_dlg_item_message(w, kDownmix, BM_GETCHECK, 0, 0), BST_CHECKED);
  vx_destroy_window(w);
}

}  // namespace
