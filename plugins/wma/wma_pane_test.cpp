// The encoder's settings pane, offscreen through the window layer's
// automation: the combos start at the settings, the bitrate combo follows
// the mode, ok stores both and cancel nothing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/ui/vxui.h"
#include "platform/ui/vxui_test.h"
#include "plugins/wma/media_test_util.h"

namespace {

using namespace vxmedia::test;

enum : uint32_t { kOk = 0x4000, kCancel = 0x4001, kMode = 0x4010, kBitrate = 0x4012 };

// Copied as raw bytes to and from the start of the settings payload, so the field order and the
// total of 4 bytes matter.
struct Payload { uint16_t index, mode; };

// Reads the module's current settings back through its message entry; the buffer has the maximum
// size because the module fills it.
Payload settings(const Module& m) {
  alignas(SettingsBlob) uint8_t b[VX_SETTINGS_MAX] = {};
  auto* blob = reinterpret_cast<SettingsBlob*>(b);
  EXPECT_EQ(m.send(nullptr, PM_GET_SETTINGS, blob), 1);
  EXPECT_EQ(blob->size, 24u);
  Payload p;
  std::memcpy(&p, blob->payload, 4);
  return p;
}

// Stores settings directly, bypassing the pane. A failed ASSERT here leaves only this helper, and
// the calling test goes on.
void set(const Module& m, Payload p) {
  alignas(SettingsBlob) uint8_t b[24] = {};
  auto* blob = reinterpret_cast<SettingsBlob*>(b);
  blob->id = VX_ID('v', 'W', 'M', 'A');
  blob->size = 24;
  std::memcpy(blob->payload, &p, 4);
  ASSERT_EQ(m.send(nullptr, PM_SET_SETTINGS, blob), 1);
}

// Walks the pane through two windows: the first changes both combos and confirms with ok, the
// second changes the mode and cancels. Each time the settings are read back from the module, not
// from the controls.
TEST(WmaPane, CombosFollowTheModeAndOkStores) {
  Module m("inp_wma.vxi");
  ASSERT_NE(m.kinds, 0);
  char title[VX_PANE_TITLE_SIZE] = {};
  SettingsPane pane{nullptr, title, 0, 0};
  ASSERT_EQ(m.send(nullptr, PM_GET_SETTINGS_PANE, &pane), 1);
  EXPECT_STREQ(title, "WMA Plugin");
  EXPECT_EQ(pane.width, 296u);
  EXPECT_EQ(pane.height, 256u);
  EXPECT_EQ(settings(m).index, 3);  // 128 kbit/s after PM_INIT
  EXPECT_EQ(settings(m).mode, 0);

  // Qt reads this variable when its application starts, so it must be set before the window layer
  // is initialised.
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  ASSERT_EQ(vx_ui_init(), 1);
  VxClass c{};
  c.name = "WmaPaneTest";
  c.proc = pane.proc;
  c.background = VX_BG_BTNFACE;
  vx_register_class(&c);
  auto open = [] {
    vx_hwnd w = vx_create_window(0, "WmaPaneTest", "WMA Plugin", WS_POPUP | WS_VISIBLE, 0, 0, 296, 256, nullptr, 0,
                                 nullptr);
    vx_pump(0);
    return w;
  };
  // The buffer starts zeroed, so a failed request gives an empty string and the comparison fails
  // cleanly.
  auto text = [](vx_hwnd w, uint32_t id, int index) {
    char buf[64] = {};
    vx_send_dlg_item_message(w, id, CB_GETLBTEXT, uintptr_t(index), reinterpret_cast<intptr_t>(buf));
    return std::string(buf);
  };

  set(m, Payload{5, 1});
  vx_hwnd w = open();
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(vx_send_dlg_item_message(w, kMode, CB_GETCOUNT, 0, 0), 2);
  EXPECT_EQ(text(w, kMode, 1), "Lossless");
  EXPECT_EQ(vx_send_dlg_item_message(w, kBitrate, CB_GETCOUNT, 0, 0), 7);
  // Two-digit rates carry a leading space, which makes them as long as "320 kbps".
  EXPECT_EQ(text(w, kBitrate, 0), " 32 kbps");
  EXPECT_EQ(text(w, kBitrate, 6), "320 kbps");
  // Mode 1 and index 5 both differ from the 0 and 3 seen after PM_INIT, so these selections must
  // come from the settings stored just before the window opened.
  EXPECT_EQ(vx_send_dlg_item_message(w, kMode, CB_GETCURSEL, 0, 0), 1);
  EXPECT_EQ(vx_send_dlg_item_message(w, kBitrate, CB_GETCURSEL, 0, 0), 5);
  EXPECT_FALSE(vx_is_window_enabled(vx_get_dlg_item(w, kBitrate)));  // lossless: no bitrate
  if (const char* png = std::getenv("VX_WMA_PANE_PNG")) vx_test_grab_png(w, png);

  ASSERT_EQ(vx_test_select(vx_get_dlg_item(w, kMode), 0), 1);
  EXPECT_TRUE(vx_is_window_enabled(vx_get_dlg_item(w, kBitrate)));
  ASSERT_EQ(vx_test_select(vx_get_dlg_item(w, kBitrate), 6), 1);
  ASSERT_EQ(vx_test_click(vx_get_dlg_item(w, kOk)), 1);
  vx_pump(0);
  EXPECT_FALSE(vx_is_window(w));
  EXPECT_EQ(settings(m).index, 6);
  EXPECT_EQ(settings(m).mode, 0);

  // The new window starts from the stored index 6 and mode 0. Choosing lossless disables the
  // bitrate combo at once, yet mode 0 must still be read back after cancel.
  w = open();
  ASSERT_EQ(vx_test_select(vx_get_dlg_item(w, kMode), 1), 1);
  EXPECT_FALSE(vx_is_window_enabled(vx_get_dlg_item(w, kBitrate)));
  ASSERT_EQ(vx_test_click(vx_get_dlg_item(w, kCancel)), 1);
  vx_pump(0);
  EXPECT_FALSE(vx_is_window(w));
  EXPECT_EQ(settings(m).mode, 0);  // cancel keeps the settings
}

}  // namespace
