// Window Scale on the real player, offscreen on a desktop that scales by 2
// (QT_SCALE_FACTOR=2, set before the application starts): the menu's choice,
// the main window drawn in whole blocks, clicks at skin coordinates, the docked
// playlist window, and the choice kept in the settings file across a restart.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/kernel/vxkernel.h"
#include "platform/ui/vxui.h"
#include "platform/ui/vxui_test.h"
#include "playlist/playlist_window.h"
#include "playlist/playlist_window_main.h"
#include "plugin/settings.h"
#include "testing/fixtures.h"
#include "testing/pipe_speaker.h"
#include "ui/aux_hookup.h"
#include "ui/commands.h"
#include "ui/main_window.h"
#include "ui/main_window_hooks.h"
#include "ui/menus.h"

namespace {
using namespace vx;
using namespace vx::ui;

const bool kDesktopAt2 = setenv("QT_SCALE_FACTOR", "2", 1) == 0;

}  // namespace

#if defined(__SANITIZE_ADDRESS__)
#define WINDOW_SCALE_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define WINDOW_SCALE_TEST_ASAN 1
#endif
#endif
#ifdef WINDOW_SCALE_TEST_ASAN
// With the desktop scaled, the leak checker's scan of the threads' dynamic TLS
// at exit crashes inside the checker itself (the whole player, plug-ins and
// Qt's helper threads loaded).  This test's leaks are checked without the TLS
// scan; what glib keeps only in TLS then reads as leaked, so it is suppressed.
extern "C" const char* __lsan_default_options() { return "use_tls=0"; }
extern "C" const char* __lsan_default_suppressions() { return "leak:libglib-2.0.so\n"; }
#endif

namespace {

constexpr int kMainW = 160, kMainH = 96;

class WindowScaleTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(kDesktopAt2);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ASSERT_TRUE(vx_ui_init());
    ASSERT_TRUE(register_main_window_class());
  }
  void SetUp() override {
    dir_ = vxtest::temp_dir("scale") + "/";
    prog_ = dir_ + "prog/";
    mkdir(prog_.c_str(), 0700);
    vxk_set_program_folder(prog_.c_str());
    speaker_ = std::make_unique<vxtest::PipeSpeaker>(vxtest::route_alsa_to_pipe(dir_));
  }
  void TearDown() override {
    close_main();
    main_window_hooks() = MainWindowHooks{};
    speaker_.reset();
    vxk_set_program_folder(nullptr);
  }
  void open_main() {
    install_aux_windows();
    playlist::install_playlist_window();
    install_menus();
    main_ = create_main_window(MainWindowOptions{});
    ASSERT_NE(main_, nullptr);
    vx_show_window(main_, SW_SHOWNORMAL);
    vx_set_window_pos(main_, nullptr, 100, 80, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    vx_pump(0);
  }
  void close_main() {
    if (main_ && vx_is_window(main_)) vx_destroy_window(main_);
    main_ = nullptr;
    vx_pump(0);
    main_window_hooks() = MainWindowHooks{};  // installed again by the next opening
  }
  // The user's choice of `id` from the context menu.
  void choose(uint32_t id) {
    vx_test_pick_menu(id);
    vx_send_message(main_, WM_RBUTTONDOWN, 0, VX_MAKELONG(40, 30));
    vx_send_message(main_, WM_RBUTTONUP, 0, VX_MAKELONG(40, 30));
    vx_pump(0);
  }
  // The check mark as the next opening of the menu shows it.
  bool checked(uint32_t id) {
    set_menu_checks();
    return (vx_get_menu_state(context_menu(), id, MF_BYCOMMAND) & MF_CHECKED) != 0;
  }
  // A window's grab is n times its client size and every n x n block one colour.
  void expect_in_blocks(vx_hwnd hwnd, int n) {
    VxRect client;
    ASSERT_TRUE(vx_get_client_rect(hwnd, &client));
    const int cw = client.right, ch = client.bottom;
    std::vector<uint32_t> img(static_cast<size_t>(cw * ch * n * n));
    int32_t w = 0, h = 0;
    ASSERT_GT(vx_test_grab_rgb(hwnd, img.data(), static_cast<int32_t>(img.size()), &w, &h), 0);
    ASSERT_EQ(w, cw * n);
    ASSERT_EQ(h, ch * n);
    int bad = 0, colours = 0;
    uint32_t last = 0xFFFFFFFF;
    for (int by = 0; by < ch; ++by)
      for (int bx = 0; bx < cw; ++bx) {
        const uint32_t c = img[(by * n) * w + bx * n];
        colours += c != last;
        last = c;
        for (int y = 0; y < n; ++y)
          for (int x = 0; x < n; ++x) bad += img[(by * n + y) * w + bx * n + x] != c;
      }
    EXPECT_EQ(bad, 0) << "pixels unlike the rest of their block";
    EXPECT_GT(colours, 100) << "the skin, not an empty window";
  }
  void expect_main_in_blocks(int n) {
    VxRect client;
    ASSERT_TRUE(vx_get_client_rect(main_, &client));
    EXPECT_EQ(client.right, kMainW) << "client coordinates stay the skin's";
    EXPECT_EQ(client.bottom, kMainH);
    expect_in_blocks(main_, n);
  }
  playlist::PlaylistWindow* playlist() { return playlist::main_playlist_window(); }

  std::string dir_, prog_;
  vx_hwnd main_ = nullptr;
  std::unique_ptr<vxtest::PipeSpeaker> speaker_;
};

// The submenu in both languages, radio items, and the check on the choice.
TEST_F(WindowScaleTest, WindowScaleSubmenuInBothLanguages) {
  open_main();
  struct Language { uint32_t command; const char* title; std::vector<std::string> items; } languages[] = {
      {1793, "Window Scale", {"1x", "2x", "3x", "Follow the Desktop"}},
      {1792, "ウインドウの拡大", {"1倍", "2倍", "3倍", "デスクトップに合わせる"}},
  };
  const uint32_t ids[] = {CMD_SCALE_FIRST + 1, CMD_SCALE_FIRST + 2, CMD_SCALE_FIRST + 3, CMD_SCALE_FIRST};
  for (const Language& l : languages) {
    SCOPED_TRACE(l.title);
    vx_send_message(main_, WM_COMMAND, l.command, 0);
    vx_menu window = vx_get_sub_menu(context_menu(), 9);
    ASSERT_NE(window, nullptr);
    const int last = vx_get_menu_item_count(window) - 1;
    ASSERT_EQ(last, 2) << "after Always OnTop and Transparent Window";
    char text[64] = {};
    vx_get_menu_string(window, static_cast<uint32_t>(last), text, sizeof text, MF_BYPOSITION);
    EXPECT_STREQ(text, l.title);
    vx_menu scale = vx_get_sub_menu(window, last);
    ASSERT_EQ(vx_get_menu_item_count(scale), 4);
    for (int i = 0; i < 4; ++i) {
      vx_get_menu_string(scale, static_cast<uint32_t>(i), text, sizeof text, MF_BYPOSITION);
      EXPECT_EQ(text, l.items[i]);
      EXPECT_EQ(vx_get_menu_item_id(scale, i), ids[i]);
      EXPECT_TRUE(vx_get_menu_state(scale, static_cast<uint32_t>(i), MF_BYPOSITION) & MFT_RADIOCHECK);
    }
  }
  EXPECT_EQ(command_owner(CMD_SCALE_FIRST), OWNER_COMMANDS);
  EXPECT_EQ(command_owner(CMD_SCALE_LAST), OWNER_COMMANDS);
  EXPECT_EQ(command_owner(CMD_SCALE_LAST + 1), OWNER_NONE);
}

// A settings file from before (the first record only) starts following the
// desktop; the menu's 3x resizes the open windows at once, the docked
// playlist window stays docked, and the choice comes back after a restart.
TEST_F(WindowScaleTest, ChoiceResizesAtOnceAndIsKeptAcrossARestart) {
  settings::PlayerSettings old;
  old.options |= settings::OPT_PLAYLIST_OPEN;
  old.x = 100;
  old.y = 80;
  std::vector<uint8_t> v1 = settings::Store::encode_player(old);
  ASSERT_TRUE(vxtest::write_file(prog_ + "vxplay.dat", v1));
  open_main();
  EXPECT_EQ(vx_get_window_scale(), VX_SCALE_FOLLOW_DESKTOP);
  EXPECT_EQ(vx_window_scale_factor(), 2);
  vx_pump(0);
  expect_main_in_blocks(2);
  ASSERT_TRUE(playlist() && playlist()->is_open());
  expect_in_blocks(playlist()->hwnd(), 2);
  choose(CMD_SCALE_FIRST + 3);
  EXPECT_EQ(vx_window_scale_factor(), 3);
  EXPECT_TRUE(checked(CMD_SCALE_FIRST + 3));
  EXPECT_FALSE(checked(CMD_SCALE_FIRST));
  expect_main_in_blocks(3);
  ASSERT_TRUE(playlist() && playlist()->is_open());
  expect_in_blocks(playlist()->hwnd(), 3);  // its skinned title bar and its controls alike
  VxRect m, p;
  ASSERT_TRUE(vx_get_window_rect(main_, &m));
  ASSERT_TRUE(vx_get_window_rect(playlist()->hwnd(), &p));
  EXPECT_EQ(p.left, m.right) << "docked at the main window's right edge";
  EXPECT_EQ(p.top, m.top);
  close_main();

  settings::Store saved;
  saved.read(prog_ + "vxplay.dat");
  EXPECT_EQ(saved.player2.window_scale, 3u);
  ASSERT_TRUE(vx_set_window_scale(VX_SCALE_FOLLOW_DESKTOP));  // as a new process starts
  open_main();
  EXPECT_EQ(vx_get_window_scale(), 3);
  vx_pump(0);
  expect_main_in_blocks(3);
}

// The playlist button (86-102, 46-55 of the skin) clicked at skin coordinates
// opens and closes the playlist window at every scale.
TEST_F(WindowScaleTest, ClickAtSkinCoordinatesHitsTheSameButtonAtEveryScale) {
  open_main();
  for (uint32_t choice : {1u, 2u, 3u, 0u}) {
    SCOPED_TRACE(choice);
    choose(CMD_SCALE_FIRST + choice);
    for (VxPoint at : {VxPoint{86, 46}, VxPoint{101, 54}}) {
      const bool was_open = playlist() && playlist()->is_open();
      ASSERT_TRUE(vx_test_mouse(main_, WM_LBUTTONDOWN, at.x, at.y));
      ASSERT_TRUE(vx_test_mouse(main_, WM_LBUTTONUP, at.x, at.y));
      vx_pump(0);
      EXPECT_NE(playlist() && playlist()->is_open(), was_open) << at.x << "," << at.y;
    }
    // Just outside the button: nothing.
    const bool was_open = playlist() && playlist()->is_open();
    ASSERT_TRUE(vx_test_mouse(main_, WM_LBUTTONDOWN, 85, 50));
    ASSERT_TRUE(vx_test_mouse(main_, WM_LBUTTONUP, 85, 50));
    vx_pump(0);
    EXPECT_EQ(playlist() && playlist()->is_open(), was_open);
  }
}

}  // namespace
