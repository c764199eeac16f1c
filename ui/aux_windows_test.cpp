// The about, settings and file information windows over a stand-in owner on
// the real window layer (offscreen), with the real plug-in manager and engine.
#include "engine/builtins.h"
#include "ui/aux_windows.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/ui/ui_test_util.h"
#include "platform/ui/vxui_test.h"
#include "ui/aux_test_util.h"

using namespace vxtest;
using namespace vx::ui;

namespace {

// Its address goes to engine_startup(), so it lives at namespace level and outlasts every test.
// The without_info flag is shared state: the file information test sets it and TearDown() clears
// it again.
HeldOutputCatalog g_catalog;

// The engine and the plug-ins start once for the whole suite, while each test gets its own owner
// window. The helpers check the window layer's state around each step, so a test that leaves a
// window open or the engine playing relies on TearDown() to put things right.
class AuxTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ui_up();
    register_rec();
    ASSERT_EQ(register_aux_classes(), 1);
    // This has to come before plugins_load(), because the plug-in setting test later searches the
    // loaded records for inp_mpeg.
    program_folder_with({"inp_mpeg.vxi"});
    vx::LoadOptions load(vx::engine_plugin_services());
    load.language = 1;
    vx::plugins_load(load);
    ASSERT_TRUE(vx::engine_startup(&g_catalog, nullptr));
  }
  static void TearDownTestSuite() {
    vx::engine_shutdown();
    vx::plugins_unload(nullptr);
    vxk_set_program_folder(nullptr);
  }
  void SetUp() override {
    // The owner's corner is at (100, 100) and the expected positions are offsets from it, so an
    // auxiliary window at offset (40, 30) stands at (140, 130) on the desktop.
    owner = vx_create_window(0, "Rec", "-PLAYER!", WS_POPUP | WS_VISIBLE, 100, 100, 160, 96, nullptr, 0, nullptr);
    ASSERT_NE(owner, nullptr);
  }
  void TearDown() override {
    vx::engine_stop();
    g_catalog.without_info = false;
    // A test that stops at a failed assertion can leave its window open. It is destroyed before
    // the owner, and the next test then starts with none open.
    if (aux_window()) vx_destroy_window(aux_window());
    vx_destroy_window(owner);
    // The hook's context points to a vector local to one test, so the hook must not stay installed
    // for later ones.
    vx_test_set_message_box_hook(nullptr, nullptr);
    vx_pump(0);
  }
  static std::string text_of(vx_hwnd h) {
    char buf[2048] = {};
    vx_get_window_text(h, buf, sizeof buf);
    return buf;
  }
  // Where the window stands relative to its owner, and its client size.
  static VxRect placement(vx_hwnd w, vx_hwnd relative_to) {
    VxRect r{}, o{};
    vx_get_window_rect(w, &r);
    vx_get_window_rect(relative_to, &o);
    // The last two members carry width and height, not edges. A window at (140, 130) measuring 296
    // by 164 over an owner at (100, 100) gives {40, 30, 296, 164}.
    return VxRect{r.left - o.left, r.top - o.top, r.right - r.left, r.bottom - r.top};
  }
  // Checks the one-at-a-time rule from both sides: the owner is disabled, and requests for each
  // kind of window return null. The final check on aux_window() proves that the refused requests
  // did not replace or close the open window.
  void expect_modal(vx_hwnd w, int kind) {
    EXPECT_EQ(aux_window(), w);
    EXPECT_EQ(aux_kind(), kind);
    EXPECT_FALSE(vx_is_window_enabled(owner));
    // Every further request is refused while it stays open.
    EXPECT_EQ(open_aux_window(owner, AUX_ABOUT, 1), nullptr);
    EXPECT_EQ(open_aux_window(owner, AUX_FILE_INFO, 1), nullptr);
    EXPECT_EQ(open_settings_window(owner, 100, 100, "x", vx_def_window_proc), nullptr);
    EXPECT_EQ(aux_window(), w);
  }
  void expect_closed() {
    EXPECT_EQ(aux_window(), nullptr);
    EXPECT_EQ(aux_kind(), AUX_NONE);
    EXPECT_TRUE(vx_is_window_enabled(owner));
  }
  std::string play_held_wave() {
    const std::string path = std::string(vxk_program_folder()) + "tone.wav";
    // The file stays in the program folder, so a second call plays the existing one. Its 44100 Hz
    // and two channels are the figures that the file information test expects to read back.
    if (!vxk_path_exists(path.c_str())) {
      EXPECT_FALSE(write_sine_wave(path, WaveSpec{44100, 16, 2, false, false, 0}, 1.0).empty());
    }
    EXPECT_NE(vx::engine_start(path.c_str(), nullptr), 0) << vx::engine_last_error();
    return path;
  }
  vx_hwnd owner = nullptr;
};

TEST_F(AuxTest, AboutWindowInBothLanguagesThenClose) {
  const struct { int language; const char* title; const char* close; } cases[] = {
      {1, "About", "Close"}, {0, "ソフト情報", "閉じる"}};
  // Both passes use the same owner, so the second one also proves that closing the first window
  // lets a new one open.
  for (const auto& c : cases) {
    vx_hwnd about = open_aux_window(owner, AUX_ABOUT, c.language);
    ASSERT_NE(about, nullptr);
    EXPECT_EQ(text_of(about), c.title);
    const VxRect p = placement(about, owner);
    EXPECT_EQ(p.left, 40);
    EXPECT_EQ(p.top, 30);
    EXPECT_EQ(p.right, 296);
    EXPECT_EQ(p.bottom, 164);  // a 19-pixel caption adds nothing
    expect_modal(about, AUX_ABOUT);

    vx_hwnd close = vx_get_dlg_item(about, kAboutCloseId);
    ASSERT_NE(close, nullptr);
    EXPECT_EQ(text_of(close), c.close);
    const VxRect b = placement(close, about);
    EXPECT_EQ(b.left, 116);
    EXPECT_EQ(b.top, 104);
    EXPECT_EQ(text_of(vx_get_dlg_item(about, kAboutAddressId)), kAboutAddress);

    // The three painted lines are dark text at their rows; the address is blue.
    std::vector<uint32_t> px(296 * 164);
    int w = 0, h = 0;
    // The grab returns the number of pixels written, so equality with 296 * 164 confirms the
    // client size before w is used as the row length below.
    ASSERT_EQ(vx_test_grab_rgb(about, px.data(), static_cast<int>(px.size()), &w, &h), 296 * 164);
    // Counts pixels in a rectangle whose right and bottom edges are left out. The packed
    // comparison is decided mostly by the red byte, so pure blue (0x0000FF) would count as dark
    // too; the rectangles checked below therefore end above row 80, where the address rows begin.
    auto dark_in = [&](int x0, int y0, int x1, int y1) {
      int n = 0;
      for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) n += (px[y * w + x] & 0xFFFFFF) < 0x404040;
      return n;
    };
    EXPECT_GT(dark_in(20, 4, 200, 20), 20) << "program title";
    EXPECT_GT(dark_in(140, 24, 290, 40), 20) << "release line";
    EXPECT_GT(dark_in(20, 48, 290, 64), 20) << "rights notice";
    EXPECT_EQ(dark_in(0, 66, 296, 78), 0) << "nothing between the notice and the address";
    int blue = 0;
    for (int y = 80; y < 100; ++y)
      for (int x = 4; x < 284; ++x) {
        const uint32_t c = px[y * w + x];
        // Blue is the low byte. White has 255 there as well, so the limits on red and green are
        // what keep the background out of the count.
        blue += (c & 0xFF) > 160 && (c >> 16 & 0xFF) < 96 && (c >> 8 & 0xFF) < 96;
      }
    EXPECT_GT(blue, 20);

    vx_test_click(close);
    EXPECT_FALSE(vx_is_window(about));
    expect_closed();
  }
}

// The address goes to the desktop's opener as one argument, without a shell:
// a stand-in "xdg-open" first on PATH writes down what it received.
TEST_F(AuxTest, ClickingTheAddressStartsTheOpenerWithTheAddress) {
  const std::string bin = temp_dir("opener");
  const std::string record = bin + "/args.txt";
  {
    std::ofstream s(bin + "/xdg-open");
    // The script writes to a temporary name and renames it when done, so the polling loop below
    // cannot find a half-written record. The first line is the argument count, and each argument
    // follows on its own line.
    s << "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > " << record << ".tmp && mv " << record << ".tmp " << record
      << "\n";
  }
  ASSERT_EQ(::chmod((bin + "/xdg-open").c_str(), 0755), 0);
  const std::string saved_path = std::getenv("PATH") ? std::getenv("PATH") : "";
  ::setenv("PATH", (bin + ":" + saved_path).c_str(), 1);

  vx_hwnd about = open_aux_window(owner, AUX_ABOUT, 1);
  ASSERT_NE(about, nullptr);
  ASSERT_EQ(vx_test_click(vx_get_dlg_item(about, kAboutAddressId)), 1);
  // The opener is a separate process, so the test keeps pumping messages until its record appears.
  // After 20 seconds it gives up; the record then reads as empty and the comparison below fails.
  const uint64_t deadline = vxk_ticks_ms() + 20000;
  while (!vxk_path_exists(record.c_str()) && vxk_ticks_ms() < deadline) vx_pump(10);
  ::setenv("PATH", saved_path.c_str(), 1);
  std::ifstream in(record);
  std::stringstream got;
  got << in.rdbuf();
  // The leading "1" shows that the address arrived whole as a single argument.
  EXPECT_EQ(got.str(), std::string("1\n") + kAboutAddress + "\n");
  EXPECT_EQ(aux_window(), about) << "the window stays open";
}

TEST_F(AuxTest, FileInformationWindowShowsTheEnginesTextOrWhyNot) {
  // Opens the window, reads its text and destroys it again. Without the destroy, the next call
  // would be refused, since only one auxiliary window may be open.
  auto open_text = [&](int language) {
    vx_hwnd info = open_aux_window(owner, AUX_FILE_INFO, language);
    EXPECT_NE(info, nullptr);
    std::string t = text_of(vx_get_dlg_item(info, kFileInfoEditId));
    vx_destroy_window(info);
    expect_closed();
    return t;
  };
  // Stopped.
  EXPECT_EQ(open_text(1), "No Playing.");
  EXPECT_EQ(open_text(0), "再生していません。");

  // Playing: the decoder's text, in the window's language.
  play_held_wave();
  vx_hwnd info = open_aux_window(owner, AUX_FILE_INFO, 1);
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(text_of(info), "Playing File Info");
  const VxRect p = placement(info, owner);
  EXPECT_EQ(p.left, 40);
  EXPECT_EQ(p.top, 30);
  EXPECT_EQ(p.right, 384);
  EXPECT_EQ(p.bottom, 202);
  expect_modal(info, AUX_FILE_INFO);
  vx_hwnd edit = vx_get_dlg_item(info, kFileInfoEditId);
  ASSERT_NE(edit, nullptr);
  EXPECT_TRUE(vx_get_window_long(edit, GWL_STYLE) & ES_READONLY);
  const VxRect e = placement(edit, info);
  EXPECT_EQ(e.left, 6);
  EXPECT_EQ(e.top, 8);
  EXPECT_EQ(e.right, 366);
  EXPECT_EQ(e.bottom, 162);
  const std::string english = text_of(edit);
  // rfind() with start position 0 can match only at the beginning, so a result of 0 means that the
  // text starts with these lines.
  EXPECT_EQ(english.rfind("Format = Linear PCM\r\nSamplingRate = 44100 [Hz]\r\n", 0), 0u) << english;
  EXPECT_NE(english.find("Channels = 2 [ch]\r\n"), std::string::npos) << english;
  vx_destroy_window(info);
  EXPECT_EQ(open_text(0).rfind("フォーマット = Linear PCM", 0), 0u);

  // Playing, but the input gives no information.
  vx::engine_stop();
  // Set between stopping and restarting, so that the input opened by the next start is the one
  // without information.
  g_catalog.without_info = true;
  play_held_wave();
  EXPECT_EQ(open_text(1), "No Information.");
  EXPECT_EQ(open_text(0), "情報がありません。");
}

// Takes the place of the real message box: it stores "caption: text" in the vector passed as
// context and answers OK at once, so no test waits for a user.
int32_t record_box(void* ctx, vx_hwnd owner, const char* text, const char* caption, uint32_t) {
  static_cast<std::vector<std::string>*>(ctx)->push_back(std::string(caption) + ": " + text);
  return IDOK;
}

TEST_F(AuxTest, PluginSettingOpensThePanesWindowOrTellsThereIsNone) {
  // The -1 start values make the assertions below fail when a plug-in is not found. The search
  // keeps the first record named "internal" and the last whose name contains inp_mpeg.
  int mpeg = -1, builtin = -1;
  for (int i = 0; i < vx::plugin_count(); ++i) {
    const std::string name = vx::plugin_record(i)->name;
    if (name.find("inp_mpeg") != std::string::npos) mpeg = i;
    if (name == "internal" && builtin < 0) builtin = i;
  }
  ASSERT_GE(mpeg, 0);
  ASSERT_GE(builtin, 0);
  std::vector<std::string> boxes;
  vx_test_set_message_box_hook(record_box, &boxes);

  vx_hwnd pane = open_plugin_settings(owner, mpeg, 1);
  ASSERT_NE(pane, nullptr);
  EXPECT_TRUE(boxes.empty());
  EXPECT_EQ(text_of(pane), "MP3 Plugin");
  const VxRect p = placement(pane, owner);
  EXPECT_EQ(p.left, 40);
  EXPECT_EQ(p.top, 30);
  EXPECT_EQ(p.right, 296);
  EXPECT_EQ(p.bottom, 256);
  expect_modal(pane, AUX_SETTINGS);
  // The plug-in's own controls, made in its creation message, close it.
  vx_hwnd cancel = vx_get_dlg_item(pane, 0x4001);
  ASSERT_NE(cancel, nullptr);
  vx_test_click(cancel);
  EXPECT_FALSE(vx_is_window(pane));
  expect_closed();

  // A built-in plug-in has no pane: the message, each time, and no window.
  for (int attempt = 0; attempt < 2; ++attempt) EXPECT_EQ(open_plugin_settings(owner, builtin, 1), nullptr);
  EXPECT_EQ(open_plugin_settings(owner, builtin, 0), nullptr);
  // Comparing the whole vector checks the number and order of the boxes as well: two English ones
  // from the loop, then the Japanese one.
  EXPECT_EQ(boxes, (std::vector<std::string>{"Setting: No Soupport Plugin.", "Setting: No Soupport Plugin.",
                                             "設定: このプラグインはサポートしていません。"}));
  expect_closed();
}

}  // namespace
