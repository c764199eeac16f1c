// Start-up and single instance.  The rules of the command line and the
// hand-over are checked directly; the hand-over itself with real vxplay
// processes: a copy of the program in a fresh program folder (so each test
// has its own settings and list store), a private runtime folder for the
// instance channel, the offscreen window system and ALSA routed to a pipe
// read at real time.
#include "shell/start.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/kernel/vxkernel.h"
#include "plugin/settings.h"
#include "shell/handover.h"
#include "testing/fixtures.h"
#include "testing/player_process_test_util.h"
#include "testing/pipe_speaker.h"

extern char** environ;

namespace {
namespace fs = std::filesystem;
using namespace vx::shell;

TEST(CommandLine, OptionsIgnoreCaseAndPathsFollowTheHandOverRules) {
  EXPECT_EQ(option_command("-PAUSE"), 22275u);
  EXPECT_EQ(option_command("-Next"), 22276u);
  EXPECT_EQ(option_command("-end"), 22288u);
  EXPECT_EQ(option_command("-bogus"), 0u);
  EXPECT_EQ(option_command("-play x"), 0u);  // the whole command line must match

  struct Case { const char* text; bool ok; const char* path; };
  const Case cases[] = {
      {"/m/a b.mp3", true, "/m/a b.mp3"},
      {"\"/m/a.mp3\"", true, "/m/a.mp3"},   // quotes dropped
      {"\"/m/a.mp3", true, "/m/a.mp3"},     // an opening quote alone too
      {"C:\\m\\a.mp3", true, "C:\\m\\a.mp3"},  // a drive-letter path is absolute as well
      {"a.mp3", false, ""},
      {"C:a.mp3", false, ""},
      {"", false, ""},
  };
  for (const Case& c : cases) {
    std::string path;
    EXPECT_EQ(handover_prepare(c.text, &path), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(path, c.path);
    }
  }
  EXPECT_TRUE(handover_prepare(("/" + std::string(258, 'a')).c_str(), nullptr));   // 259 characters
  EXPECT_FALSE(handover_prepare(("/" + std::string(259, 'a')).c_str(), nullptr));  // 260

  char* argv[] = {const_cast<char*>("vxplay"), const_cast<char*>("my"), const_cast<char*>("song.mp3")};
  EXPECT_EQ(command_line(3, argv), "my song.mp3");
  EXPECT_EQ(command_line(1, argv), "");
  const std::string cwd = fs::current_path().string();
  EXPECT_EQ(absolute_argument("song.mp3"), cwd + "/song.mp3");
  EXPECT_EQ(absolute_argument("\"song.mp3\""), cwd + "/song.mp3");
  EXPECT_EQ(absolute_argument("/abs.mp3"), "/abs.mp3");
}

// A started vxplay process.
struct Proc {
  pid_t pid = -1;
  std::string err_path;
  // Waits at most ms for the exit; -1 when it has not ended.
  int wait(int ms) {
    const int status = vxtest::wait_exit(pid, ms);
    if (status != -1) pid = -1;
    return status;
  }
  std::string err() {
    auto b = vxtest::read_file(err_path);
    return std::string(b.begin(), b.end());
  }
  ~Proc() {
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  }
};

class TwoInstances : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = vxtest::temp_dir("shell");
    prog_ = dir_ + "/prog/";
    fs::create_directories(prog_);
    // A copy of the program (its program folder is where the file lies) beside
    // links to the platform libraries; only the built-in plug-ins load.
    fs::copy_file(VX_BIN_DIR "/vxplay", prog_ + "vxplay");
    for (const auto& e : fs::directory_iterator(VX_BIN_DIR))
      if (e.path().extension() == ".so") fs::create_symlink(e.path(), prog_ + e.path().filename().string());
    const std::string rt = dir_ + "/rt";
    mkdir(rt.c_str(), 0700);
    setenv("XDG_RUNTIME_DIR", rt.c_str(), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    speaker_ = std::make_unique<vxtest::PipeSpeaker>(vxtest::route_alsa_to_pipe(dir_));
  }

  std::unique_ptr<Proc> start(const std::vector<std::string>& args) {
    auto p = std::make_unique<Proc>();
    p->err_path = dir_ + "/err" + std::to_string(++runs_) + ".txt";
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addchdir_np(&fa, dir_.c_str());  // relative names resolve here
    posix_spawn_file_actions_addopen(&fa, 2, p->err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    std::vector<std::string> all = {prog_ + "vxplay"};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    // Each player in a process group of its own, whose parent (this test) is
    // outside it: a group that loses its last such link while a member is
    // stopped gets SIGHUP from the kernel, so the stopped first instance must
    // not share the group of whatever runs the tests (a shell or runner that
    // ends meanwhile would kill it).
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attr, 0);
    EXPECT_EQ(posix_spawn(&p->pid, argv[0], &fa, &attr, argv.data(), environ), 0);
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&fa);
    return p;
  }
  // A second start: it must end by itself, promptly.
  int second(const std::vector<std::string>& args, std::string* err = nullptr) {
    auto p = start(args);
    int status = p->wait(15000);
    if (err) *err = p->err();
    return status;
  }
  bool wait_listening() {
    char path[512];
    if (!vxk_instance_path(kChannelName, path, sizeof path)) return false;
    for (int i = 0; i < 1000 && !vxk_path_exists(path); ++i) vxk_sleep(10);
    return vxk_path_exists(path);
  }
  std::string wave(const std::string& name) { return vxtest::write_sine_wave(dir_ + "/" + name, {}, 30.0); }

  std::string dir_, prog_;
  int runs_ = 0;
  std::unique_ptr<vxtest::PipeSpeaker> speaker_;
};

TEST_F(TwoInstances, SecondStartsHandOverPathsAndOptions) {
  const std::string a = wave("a.wav"), b = wave("b.wav"), c = wave("c.wav"), d = wave("d.wav");
  auto first = start({a});
  ASSERT_TRUE(wait_listening());
  EXPECT_EQ(second({"\"" + b + "\""}), 0);  // a path still in double quotes
  EXPECT_EQ(second({"c.wav"}), 0);          // relative to where the user stands
  EXPECT_EQ(second({d}), 0);
  EXPECT_EQ(second({"-back"}), 0);          // d -> c
  EXPECT_EQ(second({"-bogus"}), 0);         // unknown option: nothing
  EXPECT_EQ(second({}), 0);                 // to the front
  EXPECT_EQ(second({"-PAUSE"}), 0);
  EXPECT_EQ(second({"-pause"}), 0);
  EXPECT_EQ(second({"-BACK"}), 0);          // c -> b
  EXPECT_EQ(second({"-next"}), 0);          // b -> c
  EXPECT_EQ(second({"-back"}), 0);          // c -> b
  EXPECT_EQ(first->wait(0), -1) << "the first instance ended early: " << first->err();
  EXPECT_EQ(second({"-end"}), 0);
  ASSERT_EQ(first->wait(15000), 0) << first->err();

  // Its settings and lists were saved at exit: a, b, c and d in the playing list, cursor on b.
  vx::settings::Store store;
  store.read(prog_ + "vxplay.dat");
  EXPECT_EQ(store.player.playing_list, 0u);
  EXPECT_EQ(store.player.cursor, 1u);
  auto bytes = vxtest::read_file(prog_ + "vxplay.vxl");
  std::string lists(bytes.begin(), bytes.end());
  size_t pa = lists.find(a), pb = lists.find(b), pc = lists.find(c);
  ASSERT_NE(pa, std::string::npos);
  ASSERT_NE(pb, std::string::npos);
  ASSERT_NE(pc, std::string::npos);
  EXPECT_LT(pa, pb);
  EXPECT_LT(pb, pc);
  EXPECT_LT(pc, lists.find(d));
  EXPECT_EQ(lists.find("bogus"), std::string::npos);
}

TEST_F(TwoInstances, StaleSocketOfAKilledInstanceDoesNotStopANewOne) {
  auto first = start({});
  ASSERT_TRUE(wait_listening());
  kill(first->pid, SIGKILL);
  first->wait(5000);
  char path[512];
  vxk_instance_path(kChannelName, path, sizeof path);
  ASSERT_TRUE(vxk_path_exists(path));  // left behind

  auto next = start({});
  vxk_sleep(200);
  ASSERT_EQ(next->wait(0), -1) << "the new instance took itself for a second one: " << next->err();
  EXPECT_EQ(second({"-end"}), 0);
  EXPECT_EQ(next->wait(15000), 0) << next->err();
}

TEST_F(TwoInstances, SecondStartGivesUpOnAHungFirstAndSaysSo) {
  auto first = start({});
  ASSERT_TRUE(wait_listening());
  kill(first->pid, SIGSTOP);
  const uint64_t t0 = vxk_ticks_ms();
  std::string err;
  EXPECT_EQ(second({"-next"}, &err), 0);
  const uint64_t took = vxk_ticks_ms() - t0;
  // It waited for an answer (not a refusal at once) and gave up within bounds.
  EXPECT_GE(took, kSendTimeoutMs / 2);
  EXPECT_LT(took, kSendTimeoutMs + 5000);
  EXPECT_NE(err.find("did not answer"), std::string::npos) << err;
  kill(first->pid, SIGCONT);
  // The resumed player works off what queued meanwhile; on a loaded machine
  // that can outlast one send, so -end is given a few chances to be answered.
  int ended = -1, first_status = -1;
  for (int attempt = 0; attempt < 3 && ended != 0; ++attempt) {
    ended = second({"-end"});
    first_status = first->wait(ended == 0 ? 30000 : 0);
    if (first_status != -1) break;  // it ended: no further start may become a first instance
  }
  EXPECT_EQ(ended, 0);
  EXPECT_EQ(first_status, 0) << first->err();
}

}  // namespace
