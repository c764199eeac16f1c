// out_asio.vxi as the player loads it: identity, settings blob, and the
// settings pane driven offscreen through the window layer's automation.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/ui/vxui.h"
#include "platform/ui/vxui_test.h"
#include "plugin/vx_plugin.h"
#include "platform/asio/vxasio.h"
#include "plugins/outputs/asio/sim_test_util.h"

namespace {

using vxout::testing::SimDriver;

// Loads the module for one test and resolves its single entry point. handle must stay declared
// before entry, because members are initialised in that order and entry is looked up through it.
// The destructor sends PM_EXIT before dlclose, while the code that answers the message is still
// mapped.
struct Module {
  void* handle = dlopen((std::string(VX_BIN_DIR) + "/out_asio.vxi").c_str(), RTLD_NOW | RTLD_LOCAL);
  vx_entry_fn entry = handle ? reinterpret_cast<vx_entry_fn>(dlsym(handle, VX_ENTRY_NAME)) : nullptr;
  ~Module() {
    if (entry) entry(0, PM_EXIT, 0, 0);
    if (handle) dlclose(handle);
  }
  // Passes a2 as an address and leaves the two outer arguments at 0. entry is not checked here, so
  // the library must have loaded before the first send.
  int32_t send(uint32_t msg, const void* a2 = nullptr) { return entry(0, msg, reinterpret_cast<uintptr_t>(a2), 0); }
};

// Starts from VX_SETTINGS_MAX zero bytes, so a test can tell what the module wrote from what it
// left alone, as the check of out[20] does.
std::vector<uint8_t> get_blob(Module& m) {
  std::vector<uint8_t> blob(VX_SETTINGS_MAX, 0);
  EXPECT_EQ(m.send(PM_GET_SETTINGS, blob.data()), 1);
  return blob;
}

TEST(AsioModule, IdentityNamesAndSettings) {
  SimDriver sim;
  // Declared after sim and so destroyed before it: the module gets PM_EXIT while the program
  // folder and the driver library are still in place.
  Module m;
  ASSERT_NE(m.entry, nullptr) << dlerror();
  PluginInfo info{};
  ASSERT_EQ(m.send(PM_QUERY_INFO, &info), 1);
  EXPECT_EQ(info.version, 0x28001111u);
  EXPECT_EQ(info.id, VX_ID('A', 'S', 'I', 'O'));
  EXPECT_EQ(info.kinds, 0x102u);
  FunctionTable table{};
  ASSERT_EQ(m.send(PM_INIT, &table), 0x102);
  EXPECT_NE(table.output.out_open, nullptr);
  EXPECT_NE(table.output.out_position, nullptr);
  for (auto [msg, text] : {std::pair{PM_GET_NAME, "ASIO Device"}, std::pair{PM_GET_SHORT_NAME, "ASIO"}}) {
    TextRef t{};
    ASSERT_EQ(m.send(msg, &t), 1);
    EXPECT_STREQ(static_cast<const char*>(t.text), text);
    EXPECT_EQ(t.type, uint32_t(TEXT_ANSI));
  }
  EXPECT_EQ(m.entry(0, PM_SET_LANGUAGE, 1, 0), 1);
  EXPECT_EQ(m.send(0x7777), 0);

  char title[VX_PANE_TITLE_SIZE] = {};
  SettingsPane pane{nullptr, title, 0, 0};
  ASSERT_EQ(m.send(PM_GET_SETTINGS_PANE, &pane), 1);
  EXPECT_NE(pane.proc, nullptr);
  EXPECT_STREQ(title, "ASIO Plugin");
  EXPECT_EQ(pane.width, 296u);
  EXPECT_EQ(pane.height, 256u);

  // A 40-byte payload: only the first 12 bytes are taken, and come back as received.
  alignas(SettingsBlob) uint8_t in[48];
  // The bytes run from 1 to 48, so each payload byte has its own value once id and size overwrite
  // the first eight. The module then receives device 0x0A09 and shift 0x0C0B, the latter far above
  // 10, and has to give both back unclamped.
  for (int i = 0; i < 48; ++i) in[i] = uint8_t(i + 1);
  auto* b = reinterpret_cast<SettingsBlob*>(in);
  b->id = VX_ID('A', 'S', 'I', 'O');
  b->size = 48;
  ASSERT_EQ(m.send(PM_SET_SETTINGS, b), 1);
  std::vector<uint8_t> out = get_blob(m);
  EXPECT_EQ(reinterpret_cast<SettingsBlob*>(out.data())->id, VX_ID('A', 'S', 'I', 'O'));
  // Eight header bytes plus the 12-byte payload, whatever size was sent in.
  EXPECT_EQ(reinterpret_cast<SettingsBlob*>(out.data())->size, 20u);
  EXPECT_EQ(std::memcmp(out.data() + 8, in + 8, 12), 0);
  EXPECT_EQ(out[20], 0) << "nothing beyond the payload";
  // A header-only blob changes nothing.
  b->size = 8;
  ASSERT_EQ(m.send(PM_SET_SETTINGS, b), 1);
  // The size field alone was changed, so in + 8 still holds the payload of the first call.
  EXPECT_EQ(std::memcmp(get_blob(m).data() + 8, in + 8, 12), 0);
}

TEST(AsioModule, WithoutADriverTheModuleRefuses) {
  // A list without a driver that can be loaded. PM_INIT has to answer 0 here instead of the kinds
  // 0x102.
  SimDriver sim("# nothing listed\nGone = /nonexistent/driver.so\n");
  Module m;
  FunctionTable table{};
  EXPECT_EQ(m.send(PM_INIT, &table), 0);
}

// The pane hosted as the player does: a popup whose procedure is the pane's.
class AsioPane : public ::testing::Test {
 protected:
  // Takes the place of the message box: it keeps the text, caption and type in the fixture passed
  // as ctx and answers at once, so a click that opens a box needs no user.
  static int32_t on_box(void* ctx, vx_hwnd, const char* text, const char* caption, uint32_t type) {
    auto* self = static_cast<AsioPane*>(ctx);
    self->box_text = text;
    self->box_caption = caption;
    self->box_type = type;
    return 1;
  }
  // The order matters. Qt reads QT_QPA_PLATFORM when its application starts, so it is set before
  // vx_ui_init. The simulator is configured before PM_INIT, so the module meets a driver with 8
  // outputs, 128 samples and 32-bit integers, the values the caps test reads back.
  void SetUp() override {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ASSERT_EQ(vx_ui_init(), 1);
    ASSERT_NE(sim.handle, nullptr);
    VxAsioSimConfig c = vxout::testing::sim_config(8, 128, ASIOST_INT32_LSB);
    sim.configure(&c);
    FunctionTable table{};
    ASSERT_EQ(m.send(PM_INIT, &table), 0x102);
    char title[VX_PANE_TITLE_SIZE];
    SettingsPane pane{nullptr, title, 0, 0};
    ASSERT_EQ(m.send(PM_GET_SETTINGS_PANE, &pane), 1);
    // A class of its own per test: the module is loaded afresh each time,
    // so an earlier test's procedure address may be gone.
    static int serial = 0;
    class_name = "vxtest_asio_pane" + std::to_string(++serial);
    VxClass cls{};
    cls.name = class_name.c_str();
    cls.proc = pane.proc;
    cls.background = VX_BG_BTNFACE;
    vx_register_class(&cls);
    vx_test_set_message_box_hook(&AsioPane::on_box, this);
  }
  // Runs before the members are destroyed, so the window goes while the module that holds its
  // procedure is still loaded. A window already closed by ok or cancel is skipped.
  void TearDown() override {
    vx_test_set_message_box_hook(nullptr, nullptr);
    if (window && vx_is_window(window)) vx_destroy_window(window);
    vx_pump(0);
  }
  // Can be called again once ok or cancel has closed the window before. The class stays registered
  // for the whole test, and window takes the new handle.
  void open() {
    window = vx_create_window(0, class_name.c_str(), "ASIO Plugin", WS_POPUP | WS_VISIBLE, 40, 40, 296, 256,
                              nullptr, 0, nullptr);
    ASSERT_NE(window, nullptr);
    vx_pump(0);
  }
  vx_hwnd item(uint32_t id) { return vx_get_dlg_item(window, id); }
  std::string text(uint32_t id) {
    char buf[300] = {};
    vx_get_window_text(item(id), buf, sizeof buf);
    return buf;
  }

  // Three drivers, one with a name too long for the list.
  SimDriver sim{"Simulated = " + std::string(VX_BIN_DIR) + "/vxasio_sim.so\n" + "Second = " + VX_BIN_DIR +
                "/vxasio_sim.so\n" + std::string(300, 'x') + " = " + VX_BIN_DIR + "/vxasio_sim.so\n"};
  Module m;
  vx_hwnd window = nullptr;
  std::string class_name;
  std::string box_text, box_caption;
  // Differs from MB_OK, so the caps test fails if the hook was not called.
  uint32_t box_type = 99;
};

TEST_F(AsioPane, ControlsAndTheDriverList) {
  open();
  struct Control {
    uint32_t id;
    const char* text;
  };
  for (const Control c : {Control{0x4010, "Device"}, Control{0x4001, "ok"}, Control{0x4002, "cancel"},
                          Control{0x4003, "caps"}, Control{0x4004, "setup"}, Control{0x1001, "Channel Shift"},
                          Control{0x4101, "0"}}) {
    SCOPED_TRACE(c.id);
    ASSERT_NE(item(c.id), nullptr);
    EXPECT_EQ(text(c.id), c.text);
  }
  ASSERT_NE(item(0x4102), nullptr);
  EXPECT_EQ(vx_send_dlg_item_message(window, 0x4020, CB_GETCOUNT, 0, 0), 3);
  EXPECT_EQ(vx_send_dlg_item_message(window, 0x4020, CB_GETCURSEL, 0, 0), 0);
  char name[300] = {};
  vx_send_dlg_item_message(window, 0x4020, CB_GETLBTEXT, 2, reinterpret_cast<intptr_t>(name));
  // The 300-character name comes back as 252 characters and three dots, 255 in all.
  EXPECT_EQ(std::string(name), std::string(252, 'x') + "...");
  // VX_PANE_PNG_DIR set: a picture of the pane to look at.
  if (const char* dir = std::getenv("VX_PANE_PNG_DIR")) {
    vx_pump(10);
    EXPECT_EQ(vx_test_grab_png(window, (std::string(dir) + "/asio_pane.png").c_str()), 1);
  }
}

TEST_F(AsioPane, OkStoresDriverAndShiftCancelKeepsThem) {
  open();
  ASSERT_EQ(vx_test_select(item(0x4020), 1), 1);
  for (int i = 0; i < 12; ++i) vx_test_updown(item(0x4102), 1);  // past the top: stays at 10
  vx_pump(0);
  EXPECT_EQ(text(0x4101), "10");
  vx_test_click(item(0x4002));  // cancel
  vx_pump(0);
  EXPECT_FALSE(vx_is_window(window));
  std::vector<uint8_t> blob = get_blob(m);
  // Bytes 8 and 9 are the device position, low byte first, and bytes 10 and 11 the channel shift.
  // Both are still 0, so cancel dropped the chosen driver 1 and shift 10.
  EXPECT_EQ(blob[8] | blob[9] << 8, 0);
  EXPECT_EQ(blob[10] | blob[11] << 8, 0);

  open();
  ASSERT_EQ(vx_test_select(item(0x4020), 1), 1);
  vx_test_updown(item(0x4102), 1);
  vx_test_updown(item(0x4102), 1);
  vx_test_click(item(0x4001));  // ok
  vx_pump(0);
  EXPECT_FALSE(vx_is_window(window));
  blob = get_blob(m);
  EXPECT_EQ(blob[8] | blob[9] << 8, 1);
  EXPECT_EQ(blob[10] | blob[11] << 8, 2);
  // Reopened, the pane shows what was stored.
  open();
  EXPECT_EQ(vx_send_dlg_item_message(window, 0x4020, CB_GETCURSEL, 0, 0), 1);
  EXPECT_EQ(text(0x4101), "2");
}

TEST_F(AsioPane, CapsAndSetupButtons) {
  open();
  vx_test_click(item(0x4003));
  vx_pump(0);
  EXPECT_EQ(box_caption, "caps");
  EXPECT_EQ(box_type, uint32_t(MB_OK));
  // rfind from position 0 can match just at the start, which makes this a prefix test. The rates
  // are expected in ascending order although sim_config lists them as 44100, 48000, 22050.
  EXPECT_EQ(box_text.rfind("PCM-Type : ASIOSTInt32LSB\n22050Hz\n44100Hz\n48000Hz\n", 0), 0u) << box_text;
  EXPECT_NE(box_text.find("output ch = 8\nbuffer sample = 128\nASIOOutputReady() : 1"), std::string::npos);
  vx_test_click(item(0x4004));
  vx_pump(0);
  EXPECT_EQ(sim.counter(2), 1) << "the driver's own control panel";
}

}  // namespace
