// The playlist window under the real main window (offscreen): opened at start
// by flag bit 8, closed and reopened by command 512, moved along when docked,
// a double-clicked line plays and its line shows the playing title, and the
// list commands of the main window reach it.  ALSA's "default" writes into a
// pipe read at the speed of the sound, so a track plays as long as it lasts.
#include "playlist/playlist_window_main.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "platform/kernel/vxkernel.h"
#include "platform/ui/vxui.h"
#include "platform/ui/vxui_test.h"
#include "plugin/settings.h"
#include "testing/fixtures.h"
#include "testing/pipe_speaker.h"
#include "ui/main_window.h"
#include "ui/main_window_hooks.h"

namespace vx::playlist {
namespace {

class PlaylistUnderMainTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ASSERT_TRUE(vx_ui_init());
    ASSERT_TRUE(vx::ui::register_main_window_class());
  }
  void SetUp() override {
    dir_ = vxtest::temp_dir("plmain") + "/";
    prog_ = dir_ + "prog/";
    mkdir(prog_.c_str(), 0700);
    vxk_set_program_folder(prog_.c_str());
    speaker_ = std::make_unique<vxtest::PipeSpeaker>(vxtest::route_alsa_to_pipe(dir_));
    install_playlist_window();
  }
  void TearDown() override {
    close_main();
    vx::ui::main_window_hooks() = vx::ui::MainWindowHooks{};
    vx_test_set_folder_dialog_hook(nullptr, nullptr);
    speaker_.reset();
    vxk_set_program_folder(nullptr);
  }
  void open_main() {
    vx::ui::MainWindowOptions o;
    main_ = vx::ui::create_main_window(o);
    ASSERT_NE(main_, nullptr);
    vx_show_window(main_, SW_SHOWNORMAL);
    vx_pump(0);
  }
  void close_main() {
    if (main_ && vx_is_window(main_)) vx_destroy_window(main_);
    main_ = nullptr;
    vx_pump(0);
  }
  void command(uint32_t id) {
    vx_send_message(main_, WM_COMMAND, id, 0);
    vx_pump(0);
  }
  PlaylistWindow& window() { return *main_playlist_window(); }
  std::string title() {
    char buf[64] = {};
    vx_get_window_text(window().hwnd(), buf, sizeof buf);
    return buf;
  }
  VxPoint top_left(vx_hwnd h) {
    VxRect r;
    vx_get_window_rect(h, &r);
    return {r.left, r.top};
  }
  std::string line(int i) {
    char buf[300] = {};
    vx_send_message(window().control(kIdList), LB_GETTEXT, static_cast<uintptr_t>(i), reinterpret_cast<intptr_t>(buf));
    return buf;
  }
  bool wait_playing() {
    for (int i = 0; i < 400; ++i) {
      if (engine_query(QUERY_PLAYING, nullptr) != 0) return true;
      vx_pump(5);
    }
    return false;
  }

  std::string dir_, prog_;
  std::unique_ptr<vxtest::PipeSpeaker> speaker_;
  vx_hwnd main_ = nullptr;
};

TEST_F(PlaylistUnderMainTest, OpensAtStartDocksFollowsAndKeepsItsOpenFlag) {
  open_main();  // a new installation's flags (0x104) have the playlist open
  ASSERT_NE(main_playlist_window(), nullptr);
  ASSERT_TRUE(window().is_open());
  VxRect m;
  vx_get_window_rect(main_, &m);
  EXPECT_EQ(top_left(window().hwnd()).x, m.right);
  EXPECT_EQ(top_left(window().hwnd()).y, m.top);
  EXPECT_EQ(title(), "-Playlist 01");
  // Dragging the main window by its body takes the docked playlist along.
  const VxPoint before = top_left(main_);
  vx_test_mouse(main_, WM_LBUTTONDOWN, 20, 50);
  vx_test_mouse(main_, WM_MOUSEMOVE, 60, 80);
  vx_test_mouse(main_, WM_LBUTTONUP, 60, 80);
  vx_pump(0);
  vx_get_window_rect(main_, &m);
  EXPECT_EQ(m.left, before.x + 40);
  EXPECT_EQ(top_left(window().hwnd()).x, m.right);
  EXPECT_EQ(top_left(window().hwnd()).y, m.top);

  command(vx::ui::CMD_PLAYLIST);
  EXPECT_FALSE(window().is_open());
  EXPECT_EQ(vx::ui::main_settings()->options & kFlagPlaylistOpen, 0u);
  close_main();
  settings::Store saved;
  saved.read(prog_ + "vxplay.dat");
  EXPECT_EQ(saved.player.options & kFlagPlaylistOpen, 0u);
  open_main();  // closed at exit: stays closed
  EXPECT_TRUE(main_playlist_window() == nullptr || !window().is_open());
}

TEST_F(PlaylistUnderMainTest, ListChangedWhileClosedIsShownAtReopening) {
  open_main();
  command(vx::ui::CMD_PLAYLIST);  // close
  command(vx::ui::CMD_LIST_RIGHT);
  command(vx::ui::CMD_LIST_RIGHT);
  command(vx::ui::CMD_LIST_LEFT);
  command(vx::ui::CMD_PLAYLIST);  // reopen
  ASSERT_TRUE(window().is_open());
  EXPECT_EQ(title(), "-Playlist 02");
  EXPECT_EQ(vx_send_message(window().control(kIdSelector), CB_GETCURSEL, 0, 0), 1);
  // A language switch relabels and moves the row at once.
  vx::ui::set_main_language(1);
  char label[16] = {};
  vx_get_window_text(window().control(kIdTag), label, sizeof label);
  EXPECT_STREQ(label, "Tag");
  VxRect tag, win;
  vx_get_window_rect(window().control(kIdTag), &tag);
  vx_get_window_rect(window().hwnd(), &win);
  EXPECT_EQ(tag.left - win.left, 188);
}

TEST_F(PlaylistUnderMainTest, SettingsFontGoesToTheListAndTheSelector) {
  settings::Store store;
  std::snprintf(store.player.font, sizeof store.player.font, "%s", "IPAGothic");
  ASSERT_TRUE(store.write({}, prog_ + "vxplay.dat"));
  open_main();
  ASSERT_TRUE(window().is_open());
  for (uint16_t id : {kIdList, kIdSelector}) {
    auto font = reinterpret_cast<vx_font>(vx_send_message(window().control(id), WM_GETFONT, 0, 0));
    ASSERT_NE(font, nullptr) << id;
    EXPECT_NE(font, vx_system_font()) << id;
  }
}

TEST_F(PlaylistUnderMainTest, DoubleClickPlaysAndTheLineShowsThePlayingTitle) {
  open_main();
  const std::string a = vxtest::write_sine_wave(dir_ + "a.wav", {}, 5.0);
  const std::string b = vxtest::write_sine_wave(dir_ + "b.wav", {}, 5.0);
  const char* files[] = {a.c_str(), b.c_str()};
  ASSERT_EQ(vx_test_drop_files(window().hwnd(), files, 2, 20, 40), 1);
  EXPECT_EQ(engine_query(QUERY_PLAYING, nullptr), 0);  // a drop on the list does not play
  ASSERT_EQ(vx_send_message(window().control(kIdList), LB_GETCOUNT, 0, 0), 2);
  ASSERT_EQ(vx_test_select(window().control(kIdList), 0), 1);
  ASSERT_EQ(vx_test_double_click_item(window().control(kIdList), 1), 1);
  ASSERT_TRUE(wait_playing());
  Model& model = *vx::ui::main_playlist_model();
  EXPECT_EQ(model.playing().cursor->path, b);
  EXPECT_EQ(line(1), model.playing().cursor->title);  // the list text of the playing title
  EXPECT_EQ(vx_send_message(window().control(kIdList), LB_GETCURSEL, 0, 0), 1);
  // The Up and Down keys' commands move the selection.
  command(22280);
  EXPECT_EQ(vx_send_message(window().control(kIdList), LB_GETCURSEL, 0, 0), 0);
  command(22281);
  command(22281);
  EXPECT_EQ(vx_send_message(window().control(kIdList), LB_GETCURSEL, 0, 0), 1);
}

int32_t choose(void* ctx, const char*, const char*, char* path, int32_t size) {
  snprintf(path, static_cast<size_t>(size), "%s", static_cast<std::string*>(ctx)->c_str());
  return 1;
}

TEST_F(PlaylistUnderMainTest, FolderSearchCommandFillsTheDisplayedList) {
  open_main();
  const std::string music = dir_ + "music";
  mkdir(music.c_str(), 0700);
  vxtest::write_sine_wave(music + "/x.wav", {}, 0.1);
  vx_test_set_folder_dialog_hook(choose, const_cast<std::string*>(&music));
  command(513);
  EXPECT_EQ(line(0), "x.wav");
  EXPECT_EQ(vx::ui::main_settings()->folder, music);
  EXPECT_EQ(engine_query(QUERY_PLAYING, nullptr), 0);
}

}  // namespace
}  // namespace vx::playlist
