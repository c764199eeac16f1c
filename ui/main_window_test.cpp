// The main window driven offscreen as a user would, through the window
// layer's automation (mouse messages at pixel positions, drops, double
// clicks).  The program folder is a fresh folder per test with only the
// built-in plug-ins; ALSA's "default" is a file PCM writing into a pipe that
// a thread here reads at the speed of 16-bit stereo at 44.1 kHz, so a track
// plays for as long as it lasts.
#include "ui/main_window.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "engine/engine.h"
#include "engine/play_control.h"
#include "platform/kernel/vxkernel.h"
#include "platform/ui/vxui.h"
#include "platform/ui/vxui_test.h"
#include "playlist/model.h"
#include "plugin/manager.h"
#include "plugin/settings.h"
#include "shell/handover.h"
#include "testing/fixtures.h"
#include "testing/pipe_speaker.h"
#include "ui/display.h"
#include "ui/main_window_hooks.h"

namespace {
using namespace vx;
using namespace vx::ui;

struct Boxes {
  std::vector<std::string> seen;
  static int32_t hook(void* ctx, vx_hwnd, const char* text, const char* caption, uint32_t type) {
    static_cast<Boxes*>(ctx)->seen.push_back(std::string(text) + "|" + (caption ? caption : ""));
    return (type & 0xF) == MB_YESNO ? IDYES : IDOK;
  }
};

int g_playlist_toggles = 0;

class MainWindowTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ASSERT_TRUE(vx_ui_init());
    ASSERT_TRUE(register_main_window_class());
    shell::handover_create();
  }
  void SetUp() override {
    dir_ = vxtest::temp_dir("mainwin") + "/";
    prog_ = dir_ + "prog/";
    mkdir(prog_.c_str(), 0700);
    vxk_set_program_folder(prog_.c_str());
    speaker_ = std::make_unique<vxtest::PipeSpeaker>(vxtest::route_alsa_to_pipe(dir_));
    vx_test_set_message_box_hook(Boxes::hook, &boxes_);
    g_playlist_toggles = 0;
    main_window_hooks().toggle_playlist = [](vx_hwnd) { ++g_playlist_toggles; };
  }
  void TearDown() override {
    close_main();
    main_window_hooks() = MainWindowHooks{};
    vx_test_set_message_box_hook(nullptr, nullptr);
    vx_test_set_screen_size(0, 0);
    speaker_.reset();
    vxk_set_program_folder(nullptr);
  }

  void open_main(bool file_given = false) {
    MainWindowOptions o;
    o.file_given = file_given;
    o.handover_read = shell::handover_read;
    o.probe_layered = [] { return shell::probe_window_effects().layered; };
    o.release_effects = shell::release_window_effects;
    hwnd_ = create_main_window(o);
    ASSERT_NE(hwnd_, nullptr);
    vx_show_window(hwnd_, SW_SHOWNORMAL);
    vx_pump(0);
  }
  void close_main() {
    if (hwnd_ && vx_is_window(hwnd_)) vx_destroy_window(hwnd_);
    hwnd_ = nullptr;
    vx_pump(0);
  }
  settings::PlayerSettings saved() {
    settings::Store s;
    s.read(prog_ + "vxplay.dat");
    return s.player;
  }
  void write_settings(const settings::PlayerSettings& p) {
    settings::Store s;
    s.player = p;
    ASSERT_TRUE(s.write({}, prog_ + "vxplay.dat"));
  }
  std::string wave(const std::string& name, double seconds) {
    return vxtest::write_sine_wave(dir_ + name, {}, seconds);
  }
  void mouse(uint32_t msg, int x, int y) {
    ASSERT_TRUE(vx_test_mouse(hwnd_, msg, x, y));
    vx_pump(0);
  }
  // press at one point, move through the others, release at the last
  void gesture(std::vector<VxPoint> points) {
    mouse(WM_LBUTTONDOWN, points.front().x, points.front().y);
    for (size_t i = 1; i < points.size(); ++i) mouse(WM_MOUSEMOVE, points[i].x, points[i].y);
    mouse(WM_LBUTTONUP, points.back().x, points.back().y);
  }
  // Waits (bounded) until the engine reports `playing`.
  bool wait_playing(bool playing) {
    for (int i = 0; i < 400; ++i) {
      if ((engine_query(QUERY_PLAYING, nullptr) != 0) == playing) return true;
      vx_pump(5);
    }
    return false;
  }
  playlist::Model& model() { return *main_playlist_model(); }
  std::string cursor_path() {
    auto& pl = model().playing();
    return pl.cursor ? pl.cursor->path : "";
  }

  std::string dir_, prog_;
  std::unique_ptr<vxtest::PipeSpeaker> speaker_;
  Boxes boxes_;
  vx_hwnd hwnd_ = nullptr;
};

TEST(MainWindowHitTest, AreasInTheirOrder) {
  struct Case { int x, y; bool seek; int button; };
  const Case cases[] = {
      {108, 46, false, 4}, {127, 65, false, 4}, {128, 46, false, -1},  // right edge exclusive
      {132, 50, false, 5}, {86, 46, false, 7}, {86, 57, false, 8}, {90, 56, false, -1},
      {60, 69, false, 1}, {84, 80, false, 2}, {108, 80, false, 3}, {151, 88, false, 6},
      {30, 63, true, 9}, {30, 63, false, -1},  // the seek bar counts only while active
      {9, 69, false, 0}, {24, 84, false, 0}, {25, 85, false, -1}, {40, 20, false, -1},
  };
  for (const Case& c : cases) EXPECT_EQ(hit_test(c.x, c.y, c.seek), c.button) << c.x << "," << c.y;
}

TEST(MainWindowDocking, LimitsOfTheDockingAreas) {
  const VxRect main{100, 200, 260, 296};
  struct Case { DockSide side; int x, y; bool near; };
  const Case cases[] = {
      {DOCK_RIGHT, 260, 200, true},  {DOCK_RIGHT, 291, 200, true},  {DOCK_RIGHT, 292, 200, false},
      {DOCK_RIGHT, 229, 200, true},  {DOCK_RIGHT, 228, 200, false}, {DOCK_RIGHT, 260, 176, true},
      {DOCK_RIGHT, 260, 175, false}, {DOCK_RIGHT, 260, 320, true},  {DOCK_RIGHT, 260, 321, false},
      {DOCK_BELOW, 100, 296, true},  {DOCK_BELOW, 131, 319, true},  {DOCK_BELOW, 132, 296, false},
      {DOCK_BELOW, 69, 296, true},   {DOCK_BELOW, 68, 296, false},  {DOCK_BELOW, 100, 320, false}, {DOCK_BELOW, 100, 272, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(dock_near(c.side, main, c.x, c.y), c.near) << c.side << " " << c.x << "," << c.y;
  EXPECT_EQ(dock_point(DOCK_RIGHT, main).x, 260);
  EXPECT_EQ(dock_point(DOCK_RIGHT, main).y, 200);
  EXPECT_EQ(dock_point(DOCK_BELOW, main).x, 100);
  EXPECT_EQ(dock_point(DOCK_BELOW, main).y, 296);
}

TEST_F(MainWindowTest, FirstStartWithoutSettingsGivesTheDefaults) {
  open_main();
  ASSERT_NE(main_settings(), nullptr);
  EXPECT_EQ(main_language(), 0);  // Japanese
  EXPECT_TRUE(main_settings()->options & settings::OPT_LIST_TITLES);
  EXPECT_TRUE(main_settings()->options & settings::OPT_PLAYLIST_OPEN);
  EXPECT_EQ(g_playlist_toggles, 1);  // the playlist window opens
  EXPECT_EQ(main_play_control()->repeat(), REPEAT_LIST);
  EXPECT_EQ(model().list_count(), 5);
  char title[32] = {};
  vx_get_window_text(hwnd_, title, sizeof title);
  EXPECT_STREQ(title, "-PLAYER!");
  VxRect r;
  vx_get_client_rect(hwnd_, &r);
  EXPECT_EQ(r.right, 160);
  EXPECT_EQ(r.bottom, 96);
}

TEST_F(MainWindowTest, ButtonsActOnTheButtonUnderTheReleaseOnly) {
  const std::string a = wave("a.wav", 5.0);
  open_main();
  model().append_item(model().playing_index(), a, nullptr, false);
  mouse(WM_LBUTTONDOWN, 70, 79);
  mouse(WM_LBUTTONUP, 70, 79);  // play
  ASSERT_TRUE(wait_playing(true));
  EXPECT_EQ(model().playing().cursor->title, "a.wav");

  // Off every button: nothing runs, neither play nor power.
  gesture({{118, 79}, {118, 60}, {40, 30}});
  gesture({{15, 75}, {40, 30}});
  EXPECT_TRUE(vx_is_window(hwnd_));
  EXPECT_TRUE(engine_query(QUERY_PLAYING, nullptr));
  EXPECT_FALSE(vx_get_capture());

  // Pressed on play, slid onto stop, released there: stops.
  gesture({{70, 79}, {90, 79}, {118, 79}});
  EXPECT_TRUE(wait_playing(false));
  EXPECT_FALSE(main_play_control()->timer_running());
}

TEST_F(MainWindowTest, KnobDragSeeksToThePointerPosition) {
  const std::string a = wave("long.wav", 20.0);
  open_main();
  model().append_item(model().playing_index(), a, nullptr, false);
  vx_send_message(hwnd_, WM_COMMAND, CMD_PLAY, 0);
  ASSERT_TRUE(wait_playing(true));
  ASSERT_TRUE(main_play_control()->seek_enabled());
  gesture({{30, 64}, {40, 64}, {46, 64}});
  EXPECT_EQ(main_display()->seek_state(), 0);
  EXPECT_EQ(main_display()->knob(), 25);
  // The playback thread goes on from there: half way through, the knob stays near 25.
  vx_pump(300);
  EXPECT_GE(main_display()->knob(), 24);
  EXPECT_LE(main_display()->knob(), 27);
}

TEST_F(MainWindowTest, DoubleClickMinimisesOnlyAboveY26) {
  open_main();
  mouse(WM_LBUTTONDBLCLK, 80, 30);
  EXPECT_FALSE(vx_is_iconic(hwnd_));
  mouse(WM_LBUTTONDBLCLK, 80, 10);
  EXPECT_TRUE(vx_is_iconic(hwnd_));
}

TEST_F(MainWindowTest, DroppingFilesPlaysTheFirst) {
  // Every track lasts seconds: a slow build (ThreadSanitizer) must not see the
  // first one end and the cursor move on before the checks.
  const std::string a = wave("d1.wav", 5.0), b = wave("d2.wav", 5.0), c = wave("d3.wav", 5.0);
  open_main();
  const char* paths[] = {a.c_str(), b.c_str(), c.c_str()};
  ASSERT_TRUE(vx_test_drop_files(hwnd_, paths, 3, 50, 50));
  vx_pump(0);
  ASSERT_TRUE(wait_playing(true));
  EXPECT_EQ(model().playing().count, 3);
  EXPECT_EQ(cursor_path(), a);
  EXPECT_TRUE(boxes_.seen.empty());

  // A dropped list file replaces the displayed list; its first entry plays.
  const std::string list = dir_ + "two.m3u", text = c + "\r\n" + b + "\r\n";
  vxtest::write_file(list, text.data(), text.size());
  const char* one[] = {list.c_str()};
  ASSERT_TRUE(vx_test_drop_files(hwnd_, one, 1, 50, 50));
  vx_pump(0);
  EXPECT_EQ(model().displayed().count, 2);
  EXPECT_EQ(cursor_path(), c);
  ASSERT_NE(model().playing().playing, nullptr);
  EXPECT_EQ(model().playing().playing->path, c);  // the item handed to the engine
}

TEST_F(MainWindowTest, BadDropsNeitherCrashNorHang) {
  // 1,000 files at once, after a folder and a file no plug-in can read.
  mkdir((dir_ + "folder.wav").c_str(), 0700);
  vxtest::write_file(dir_ + "junk.wav", "not a wave", 10);
  const std::string one = wave("one.wav", 0.05);
  std::vector<std::string> names = {dir_ + "folder.wav", dir_ + "junk.wav", std::string(300, 'x') + ".wav"};
  for (int i = 0; i < 1000; ++i) {
    names.push_back(dir_ + "f" + std::to_string(i) + ".wav");
    ASSERT_EQ(link(one.c_str(), names.back().c_str()), 0);
  }
  std::vector<const char*> paths;
  for (auto& n : names) paths.push_back(n.c_str());
  open_main();
  ASSERT_TRUE(vx_test_drop_files(hwnd_, paths.data(), static_cast<int32_t>(paths.size()), 50, 50));
  vx_pump(0);
  EXPECT_GE(model().playing().count, 1000);
  EXPECT_TRUE(vx_is_window(hwnd_));
}

TEST_F(MainWindowTest, SavedPositionIsPulledOntoTheScreenAndNegativeSavedAsZero) {
  vx_test_set_screen_size(1920, 1080);
  settings::PlayerSettings p;
  p.x = 5000;
  p.y = 3000;
  write_settings(p);
  open_main();
  VxRect r;
  vx_get_window_rect(hwnd_, &r);
  EXPECT_EQ(r.left, 1760);
  EXPECT_EQ(r.top, 984);
  vx_set_window_pos(hwnd_, nullptr, -50, 20, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  close_main();
  EXPECT_EQ(saved().x, 0);
  EXPECT_EQ(saved().y, 20);
}

TEST_F(MainWindowTest, ExitSavesTheRecordFieldsAndTheLists) {
  const std::string a = wave("s1.wav", 0.1), b = wave("s2.wav", 0.1);
  open_main();
  playlist::Model& m = model();
  m.set_playing(2);
  m.append_item(2, a, nullptr, false);
  m.append_item(2, b, nullptr, false);
  m.advance();  // cursor on item 1
  set_main_language(1);
  main_play_control()->set_repeat(REPEAT_ALL);
  uint32_t wave_writer = 0;
  select_output(&wave_writer);
  set_main_effect_index(2);
  close_main();

  settings::PlayerSettings s = saved();
  EXPECT_EQ(s.output_id, VX_ID('W', 'A', 'V', 'E'));
  EXPECT_EQ(s.repeat, 3u);
  EXPECT_EQ(s.playing_list, 2u);
  EXPECT_EQ(s.cursor, 1u);
  EXPECT_EQ(s.language, 1u);
  EXPECT_EQ(s.effect_selected, 2u);
  EXPECT_EQ(s.effect_count, 2u);  // the mixer and the soft volume
  // The raw record: id, size 92 + folder, packed word with the language in bits 0-3.
  std::vector<uint8_t> file = vxtest::read_file(prog_ + "vxplay.dat");
  std::string bytes(file.begin(), file.end());
  size_t at = bytes.find("vxp1");
  ASSERT_NE(at, std::string::npos);
  auto u32 = [&](size_t off) {
    return uint32_t{file[at + off]} | uint32_t{file[at + off + 1]} << 8 | uint32_t{file[at + off + 2]} << 16 |
           uint32_t{file[at + off + 3]} << 24;
  };
  EXPECT_EQ(u32(4), 92u);
  EXPECT_EQ(u32(16), 1u | 2u << 16 | 2u << 20);

  // The next start takes them up again.
  open_main();
  EXPECT_EQ(main_language(), 1);
  EXPECT_EQ(main_play_control()->repeat(), REPEAT_ALL);
  EXPECT_EQ(model().playing_index(), 2);
  EXPECT_EQ(cursor_path(), b);
  EXPECT_EQ(main_effect_index(), 2);
}

TEST_F(MainWindowTest, DamagedSettingsAndListStoreStartWithDefaults) {
  // A player record whose size word runs past the end, and a list store of junk.
  std::vector<uint8_t> dat = {'v', 'x', 'p', '1', 0xFF, 0xFF, 0, 0, 1, 2, 3};
  vxtest::write_file(prog_ + "vxplay.dat", dat);
  vxtest::write_file(prog_ + "vxplay.vxl", "garbage that is no list store", 29);
  open_main();
  EXPECT_EQ(main_play_control()->repeat(), REPEAT_LIST);
  EXPECT_EQ(model().list_count(), 5);
  close_main();
  // A store that is a folder cannot be read or replaced; the player still starts.
  unlink((prog_ + "vxplay.vxl").c_str());
  mkdir((prog_ + "vxplay.vxl").c_str(), 0700);
  open_main();
  EXPECT_EQ(model().list_count(), 5);
}

TEST_F(MainWindowTest, DraggingTheWindowMovesDockedWindowsAlong) {
  VxClass cls{};
  cls.name = "stand-in";
  cls.proc = vx_def_window_proc;
  vx_register_class(&cls);
  open_main();
  vx_set_window_pos(hwnd_, nullptr, 100, 100, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  vx_hwnd list = vx_create_window(0, "stand-in", "list", WS_POPUP | WS_VISIBLE, 0, 0, 100, 50, nullptr, 0, nullptr);
  vx_hwnd pane = vx_create_window(0, "stand-in", "pane", WS_POPUP | WS_VISIBLE, 0, 0, 100, 50, nullptr, 0, nullptr);
  register_docked_window(list, DOCK_RIGHT, nullptr, nullptr);
  register_docked_window(pane, DOCK_BELOW, nullptr, nullptr);
  // Windows with docking state of their own listen instead.
  static int s_moves;
  static std::vector<bool> s_transparency;
  s_moves = 0;
  s_transparency.clear();
  add_main_moved_listener([] { ++s_moves; });
  add_transparency_listener([](bool on) { s_transparency.push_back(on); });
  VxRect r;
  vx_get_window_rect(list, &r);
  EXPECT_EQ(r.left, 260);  // a window that opens starts docked
  EXPECT_EQ(r.top, 100);

  // Pressed outside every button, the window follows the pointer: the pointer
  // moves 10, 5 on the screen twice, and the window keeps it at the same
  // client point, so both moves report client (50, 35).
  gesture({{40, 30}, {50, 35}, {50, 35}});
  vx_get_window_rect(hwnd_, &r);
  EXPECT_EQ(r.left, 120);
  EXPECT_EQ(r.top, 110);
  vx_get_window_rect(list, &r);
  EXPECT_EQ(r.left, 280);
  EXPECT_EQ(r.top, 110);
  vx_get_window_rect(pane, &r);
  EXPECT_EQ(r.left, 120);
  EXPECT_EQ(r.top, 206);
  EXPECT_EQ(s_moves, 2);

  // Dragged away by its title bar: undocked, it stays when the main window moves.
  vx_set_window_pos(list, nullptr, 600, 500, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  EXPECT_FALSE(dock_test_snap(list));
  gesture({{40, 30}, {45, 30}});
  vx_get_window_rect(list, &r);
  EXPECT_EQ(r.left, 600);
  // Released near the docking point: it snaps.
  vx_get_window_rect(hwnd_, &r);
  vx_set_window_pos(list, nullptr, r.right + 20, r.top - 10, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  EXPECT_TRUE(dock_test_snap(list));
  VxRect l;
  vx_get_window_rect(list, &l);
  EXPECT_EQ(l.left, r.right);
  EXPECT_EQ(l.top, r.top);

  // Transparent Window reaches the docked windows; Always OnTop sets its flag.
  main_toggle_transparent();
  EXPECT_TRUE(main_settings()->options & settings::OPT_TRANSPARENT);
  EXPECT_NEAR(vx_get_window_opacity(hwnd_), 128 / 255.0, 0.01);
  EXPECT_NEAR(vx_get_window_opacity(list), 128 / 255.0, 0.01);
  main_toggle_transparent();
  EXPECT_NEAR(vx_get_window_opacity(list), 1.0, 0.01);
  EXPECT_EQ(s_transparency, (std::vector<bool>{true, false}));
  main_toggle_always_on_top();
  EXPECT_TRUE(main_settings()->options & settings::OPT_ALWAYS_ON_TOP);
  EXPECT_TRUE(vx_get_window_long(hwnd_, GWL_EXSTYLE) & WS_EX_TOPMOST);
  main_toggle_always_on_top();
  EXPECT_FALSE(main_settings()->options & settings::OPT_ALWAYS_ON_TOP);

  unregister_docked_window(list);
  unregister_docked_window(pane);
  vx_destroy_window(list);
  vx_destroy_window(pane);
}

TEST_F(MainWindowTest, HandedOverFileAndListCommands) {
  const std::string a = wave("h1.wav", 5.0);
  ASSERT_TRUE(shell::handover_write(("\"" + a + "\"").c_str()));
  open_main(true);  // start-up with a file: added and played
  ASSERT_TRUE(wait_playing(true));
  EXPECT_EQ(cursor_path(), a);
  const int shown = model().displayed_index();
  vx_send_message(hwnd_, WM_COMMAND, CMD_LIST_RIGHT, 0);
  EXPECT_EQ(model().displayed_index(), shown + 1);
  vx_send_message(hwnd_, WM_COMMAND, CMD_LIST_LEFT, 0);
  EXPECT_EQ(model().displayed_index(), shown);
  vx_send_message(hwnd_, WM_COMMAND, CMD_STOP, 0);
  EXPECT_TRUE(wait_playing(false));
  vx_send_message(hwnd_, WM_COMMAND, CMD_EXIT, 0);
  vx_pump(0);
  EXPECT_FALSE(vx_is_window(hwnd_));
}


// A close that arrives while a play-control question is open (a second
// instance's -end, the desktop's close) waits until the question returns.
TEST_F(MainWindowTest, CloseDuringAQuestionWaitsForIt) {
  open_main();
  model().append_item(model().playing_index(), wave("q.wav", 0.1), nullptr, false);
  uint32_t wave_writer = 0;
  main_play_control()->select_output_position(wave_writer);  // asks "Output is a file.  OK ?"
  static vx_hwnd s_main;
  static bool s_alive_after_close;
  s_main = hwnd_;
  vx_test_set_message_box_hook(
      [](void*, vx_hwnd, const char*, const char*, uint32_t) -> int32_t {
        vx_send_message(s_main, WM_COMMAND, CMD_EXIT, 0);
        vx_send_message(s_main, WM_CLOSE, 0, 0);
        s_alive_after_close = vx_is_window(s_main);
        return IDNO;
      },
      nullptr);
  vx_send_message(hwnd_, WM_COMMAND, CMD_PLAY, 0);
  EXPECT_TRUE(s_alive_after_close);
  vx_pump(0);
  EXPECT_FALSE(vx_is_window(hwnd_));
  EXPECT_EQ(main_window(), nullptr);
}

}  // namespace
