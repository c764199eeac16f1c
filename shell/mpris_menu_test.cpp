// LoopStatus and the Repeat menu on the real main window, in this process:
// the menu's choices show on the bus (with PropertiesChanged), and a file
// writer as output refuses a loop as the menu does.  The player answers the
// bus on this thread, so gdbus runs beside it while this thread pumps events.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/play_control.h"
#include "platform/kernel/vxkernel.h"
#include "platform/ui/vxui.h"
#include "platform/ui/vxui_test.h"
#include "playlist/playlist_window_main.h"
#include "shell/mpris_hookup.h"
#include "shell/mpris_test_util.h"
#include "testing/fixtures.h"
#include "testing/pipe_speaker.h"
#include "ui/aux_hookup.h"
#include "ui/main_window.h"
#include "ui/main_window_hooks.h"
#include "ui/menus.h"

namespace {
using namespace vx;

std::string text_of(const std::string& path) {
  const std::vector<uint8_t> b = vxtest::read_file(path);
  return std::string(b.begin(), b.end());
}

// Keeps this thread's events going for at most ms, until done.
bool pump_until(const std::function<bool()>& done, int ms = 30000) {
  for (int waited = 0; waited < ms; waited += 10) {
    if (done()) return true;
    vx_pump(10);
  }
  return done();
}

class MprisMenuTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ASSERT_TRUE(vx_ui_init());
    ASSERT_TRUE(ui::register_main_window_class());
  }
  void SetUp() override {
    dir_ = vxtest::temp_dir("mprismenu");
    const std::string prog = dir_ + "/prog/";
    mkdir(prog.c_str(), 0700);
    vxk_set_program_folder(prog.c_str());
    speaker_ = std::make_unique<vxtest::PipeSpeaker>(vxtest::route_alsa_to_pipe(dir_));
    bus_ = std::make_unique<vxtest::PrivateBus>(dir_);
    ASSERT_TRUE(bus_->ready());
    ui::install_aux_windows();
    playlist::install_playlist_window();
    ui::install_menus();
    main_ = ui::create_main_window(ui::MainWindowOptions{});
    ASSERT_NE(main_, nullptr);
    vx_show_window(main_, SW_SHOWNORMAL);
    vx_pump(0);
    ASSERT_TRUE(shell::mpris_start(main_));
    signals_ = std::make_unique<vxtest::SignalLog>(dir_ + "/signals.txt");
    // The monitor is listening once it printed its first line.
    ASSERT_TRUE(pump_until([this] { return !signals_->text().empty(); }));
  }
  void TearDown() override {
    signals_.reset();
    shell::mpris_stop();
    if (main_ && vx_is_window(main_)) vx_destroy_window(main_);
    vx_pump(0);
    ui::main_window_hooks() = ui::MainWindowHooks{};
    bus_.reset();
    speaker_.reset();
    vxk_set_program_folder(nullptr);
  }
  // A gdbus call to the player: its exit status, the reply or error in *out.
  int call(const std::string& method, const std::vector<std::string>& args, std::string* out) {
    std::vector<std::string> argv = {"gdbus", "call", "--session", "--dest", "org.mpris.MediaPlayer2.vxplay",
                                     "--object-path", "/org/mpris/MediaPlayer2", "--timeout", "20", "--method", method};
    argv.insert(argv.end(), args.begin(), args.end());
    const std::string file = dir_ + "/reply.txt";
    const pid_t pid = vxtest::spawn_to(argv, file);
    int status = -1;
    const bool ended = pump_until([&] { return waitpid(pid, &status, WNOHANG) == pid; });
    *out = text_of(file);
    return ended && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  std::string loop_status() {
    std::string out;
    call("org.freedesktop.DBus.Properties.Get", {vxtest::kMprisPlayer, "LoopStatus"}, &out);
    return out;
  }
  // The user picks `id` in the context menu.
  void choose(uint32_t id) {
    vx_test_pick_menu(id);
    vx_send_message(main_, WM_RBUTTONDOWN, 0, VX_MAKELONG(40, 30));
    vx_send_message(main_, WM_RBUTTONUP, 0, VX_MAKELONG(40, 30));
    vx_pump(0);
  }

  std::string dir_;
  std::unique_ptr<vxtest::PipeSpeaker> speaker_;
  std::unique_ptr<vxtest::PrivateBus> bus_;
  vx_hwnd main_ = nullptr;
  std::unique_ptr<vxtest::SignalLog> signals_;
};

TEST_F(MprisMenuTest, LoopStatusFollowsTheRepeatMenu) {
  EXPECT_EQ(loop_status(), "(<'Playlist'>,)\n");  // a new installation repeats the list
  struct Step {
    uint32_t id;
    const char* loop;
  };
  const Step steps[] = {{1025, "Track"}, {1024, "None"}, {1027, "Playlist"}, {1025, "Track"}, {1026, "Playlist"}};
  for (const Step& s : steps) {
    choose(s.id);
    EXPECT_EQ(loop_status(), std::string("(<'") + s.loop + "'>,)\n") << s.id;
  }
  // Each change went out as a signal too.
  const std::string signal = "{'LoopStatus': <'Track'>}";
  EXPECT_TRUE(pump_until([&] { return signals_->has(signal); })) << signals_->text();

  // "All" stays "All" when a client sets the "Playlist" it reads.
  choose(1027);
  std::string out;
  ASSERT_EQ(call("org.freedesktop.DBus.Properties.Set", {vxtest::kMprisPlayer, "LoopStatus", "<'Playlist'>"}, &out), 0) << out;
  EXPECT_EQ(ui::main_play_control()->repeat(), REPEAT_ALL);
}

TEST_F(MprisMenuTest, AFileWriterRefusesALoopAsTheMenuDoes) {
  // The output choice as the menu sends it: Save To File - WAVE Convert.
  vx_send_message(main_, WM_COMMAND, 4096, 0);
  ASSERT_EQ(ui::main_play_control()->output_position(), 0u);
  std::string out;
  EXPECT_NE(call("org.freedesktop.DBus.Properties.Set", {vxtest::kMprisPlayer, "LoopStatus", "<'Track'>"}, &out), 0);
  EXPECT_NE(out.find("AccessDenied"), std::string::npos) << out;
  EXPECT_EQ(loop_status(), "(<'None'>,)\n");
  EXPECT_EQ(call("org.freedesktop.DBus.Properties.Set", {vxtest::kMprisPlayer, "LoopStatus", "<'None'>"}, &out), 0) << out;
  vx_send_message(main_, WM_COMMAND, 4097, 0);  // back to the device output: loops work again
  ASSERT_EQ(call("org.freedesktop.DBus.Properties.Set", {vxtest::kMprisPlayer, "LoopStatus", "<'Track'>"}, &out), 0) << out;
  EXPECT_EQ(ui::main_play_control()->repeat(), REPEAT_SINGLE);
}

}  // namespace
