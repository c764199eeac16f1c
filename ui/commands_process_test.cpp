// A second start's options change the running player as the command table
// says, with real vxplay processes: a copy of the program in a fresh program
// folder with the playlist window open at start, a private runtime folder for
// the instance channel, offscreen windows, and ALSA's "default" routed to a
// pipe whose reader counts what is played (sound flowing: playing).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/kernel/vxkernel.h"
#include "plugin/settings.h"
#include "testing/fixtures.h"
#include "testing/pipe_speaker.h"
#include "testing/player_process_test_util.h"

namespace {
namespace fs = std::filesystem;
using vxtest::spawn_player;
using vxtest::wait_exit;

TEST(SecondStartCommands, OptionsChangeTheRunningPlayer) {
  const std::string dir = vxtest::temp_dir("cmdproc");
  const std::string prog = dir + "/prog/";
  fs::create_directories(prog);
  fs::copy_file(VX_BIN_DIR "/vxplay", prog + "vxplay");
  for (const auto& e : fs::directory_iterator(VX_BIN_DIR))
    if (e.path().extension() == ".so") fs::create_symlink(e.path(), prog + e.path().filename().string());
  const std::string rt = dir + "/rt";
  mkdir(rt.c_str(), 0700);
  setenv("XDG_RUNTIME_DIR", rt.c_str(), 1);
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  // The playlist window open at start: the play command takes its selection.
  vx::settings::Store store;
  store.player.options |= vx::settings::OPT_PLAYLIST_OPEN;
  ASSERT_TRUE(store.write({}, prog + "vxplay.dat"));
  vxtest::PipeSpeaker speaker(vxtest::route_alsa_to_pipe(dir));
  const std::string err = dir + "/err.txt";
  const std::string a = vxtest::write_sine_wave(dir + "/a.wav", {}, 60.0);
  const std::string b = vxtest::write_sine_wave(dir + "/b.wav", {}, 60.0);
  const std::string c = vxtest::write_sine_wave(dir + "/c.wav", {}, 60.0);

  const pid_t first = spawn_player(prog, dir, {a}, err);
  ASSERT_GT(first, 0);
  auto second = [&](const std::string& arg) {
    const pid_t p = spawn_player(prog, dir, {arg}, err);
    EXPECT_EQ(wait_exit(p, 15000), 0) << arg;
  };
  ASSERT_TRUE(speaker.flowing()) << "the first start does not play";
  second(b);
  second(c);  // the cursor is on c

  struct Step {
    const char* option;
    bool sound;  // sound afterwards
  };
  const Step steps[] = {
      {"-back", true},    // c -> b
      {"-back", true},    // b -> a
      {"-next", true},    // a -> b
      {"-stop", false},
      {"-play", true},
      {"-right", false},  // shows the next list (empty) and plays nothing of it...
      {"-stop", false},
      {"-play", false},   // ...so its play takes that empty list
      {"-left", false},
      {"-play", true},    // the first list again
  };
  for (const Step& s : steps) {
    second(s.option);
    if (s.sound) {
      EXPECT_TRUE(speaker.flowing()) << s.option;
    } else if (s.option != std::string("-right") && s.option != std::string("-left")) {
      EXPECT_TRUE(speaker.silent()) << s.option;
    }
  }
  ASSERT_EQ(wait_exit(first, 0), -1) << "the first instance ended early";
  second("-end");
  ASSERT_EQ(wait_exit(first, 15000), 0) << vxtest::player_errors(err);
  vx::settings::Store saved;
  saved.read(prog + "vxplay.dat");
  EXPECT_EQ(saved.player.playing_list, 0u);
  EXPECT_EQ(saved.player.cursor, 1u);  // b
  unsetenv("XDG_RUNTIME_DIR");
}

}  // namespace
