// The installed player: `cmake --install` into a fresh prefix, the launcher's
// --help and --version, the desktop entry (desktop-file-validate), the icons,
// and a user without write access to the program folder, whose settings and
// lists live in ~/.config/vxplay/ across two runs.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <cstdlib>
#include <vector>

#include "platform/kernel/vxkernel.h"
#include "testing/fixtures.h"

extern char** environ;

namespace {
namespace fs = std::filesystem;

constexpr uid_t kNobody = 65534;  // the unprivileged user of Debian's base passwd

std::string text(const std::string& path) {
  auto b = vxtest::read_file(path);
  return std::string(b.begin(), b.end());
}

class Installed : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = vxtest::temp_dir("install");
    prefix_ = dir_ + "/prefix";
    std::string err;
    ASSERT_EQ(vxtest::run({"cmake", "--install", VX_BUILD_DIR, "--prefix", prefix_}, nullptr, &err), 0) << err;
  }
  std::string dir_, prefix_;
};

TEST_F(Installed, LauncherAnswersHelpAndVersionWithoutADisplay) {
  std::string out;
  EXPECT_EQ(vxtest::run({prefix_ + "/bin/vxplay", "--help"}, &out), 0);
  EXPECT_EQ(out.rfind("Usage: vxplay", 0), 0u) << out;
  EXPECT_NE(out.find("-pause"), std::string::npos);
  out.clear();
  EXPECT_EQ(vxtest::run({prefix_ + "/bin/vxplay", "--version"}, &out), 0);
  EXPECT_EQ(out.rfind("vxplay ", 0), 0u) << out;
  EXPECT_TRUE(fs::is_regular_file(prefix_ + "/lib/vxplay/vxplay.html"));
  EXPECT_TRUE(fs::is_regular_file(prefix_ + "/lib/vxplay/inp_mpeg.vxi"));  // the plug-ins beside it
  EXPECT_TRUE(fs::is_symlink(prefix_ + "/bin/vxplay"));
}

TEST_F(Installed, DesktopEntryValidatesAndIconsHaveTheirSizes) {
  const std::string entry = prefix_ + "/share/applications/vxplay.desktop";
  if (vxtest::have_tool("desktop-file-validate")) {
    std::string out, err;
    EXPECT_EQ(vxtest::run({"desktop-file-validate", entry}, &out, &err), 0) << out << err;
    EXPECT_EQ(out + err, "");  // not even a hint
  }
  const std::string desktop = text(entry);
  for (const char* mime : {"audio/mpeg;", "audio/flac;", "audio/x-ms-wma;", "video/mp4;", "audio/x-mpegurl;"})
    EXPECT_NE(desktop.find(mime), std::string::npos) << mime;
  for (uint32_t size : {16u, 32u, 48u, 64u, 128u, 256u}) {
    const std::string png = text(prefix_ + "/share/icons/hicolor/" + std::to_string(size) + "x" +
                                 std::to_string(size) + "/apps/vxplay.png");
    ASSERT_GE(png.size(), 24u) << size;
    EXPECT_EQ(png.substr(1, 3), "PNG");
    auto be32 = [&](size_t at) {
      return static_cast<uint32_t>(static_cast<uint8_t>(png[at]) << 24 | static_cast<uint8_t>(png[at + 1]) << 16 |
                                   static_cast<uint8_t>(png[at + 2]) << 8 | static_cast<uint8_t>(png[at + 3]));
    };
    EXPECT_EQ(be32(16), size);  // IHDR width
    EXPECT_EQ(be32(20), size);  // and height
  }
}

// Runs the installed player as a user who cannot write the program folder: as
// root the unprivileged user (setpriv), otherwise ourselves with the folder made
// read-only.  Answers the exit status (-1 when it did not end within ms).
struct Runner {
  std::string prefix, home;
  std::vector<std::string> env;
  pid_t pid = -1;

  void start(const std::vector<std::string>& args) {
    std::vector<std::string> all;
    if (geteuid() == 0)
      all = {"setpriv", "--reuid=" + std::to_string(kNobody), "--regid=" + std::to_string(kNobody),
             "--clear-groups", "--"};
    all.push_back(prefix + "/bin/vxplay");
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv, envp;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, (home + "/err.txt").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0666);
    ASSERT_EQ(posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), envp.data()), 0);
    posix_spawn_file_actions_destroy(&fa);
  }
  int wait(int ms) {
    for (int waited = 0; waited <= ms; waited += 10) {
      int status = 0;
      if (waitpid(pid, &status, WNOHANG) == pid) {
        pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      vxk_sleep(10);
    }
    return -1;
  }
  ~Runner() {
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  }
};

TEST_F(Installed, ReadOnlyProgramFolderKeepsSettingsAndListsInTheConfigFolder) {
  const std::string home = dir_ + "/home", rt = home + "/rt";
  fs::create_directories(rt);
  // The way in for the unprivileged user: every folder above is searchable.
  for (fs::path p = dir_; p != p.root_path(); p = p.parent_path()) chmod(p.c_str(), 0755);
  // Where the player's instance channel lies, worked out while the runtime
  // folder is still ours (the channel's rules accept only the user's own folder).
  chmod(rt.c_str(), 0700);
  setenv("XDG_RUNTIME_DIR", rt.c_str(), 1);
  char channel[512];
  ASSERT_TRUE(vxk_instance_path("vxplay", channel, sizeof channel));
  ASSERT_EQ(std::string(channel).rfind(rt + "/", 0), 0u);
  const std::string wave = vxtest::write_sine_wave(home + "/a.wav", {}, 2.0);
  const std::string alsa = home + "/asound.conf";
  vxtest::write_file(alsa, std::string("pcm.!default { type null }\n").data(), 26);
  if (geteuid() == 0) {
    for (const auto& e : fs::recursive_directory_iterator(home)) chown(e.path().c_str(), kNobody, kNobody);
    chown(home.c_str(), kNobody, kNobody);
  } else {
    chmod((prefix_ + "/lib/vxplay").c_str(), 0555);
  }
  chmod(rt.c_str(), 0700);
  std::vector<std::string> env = {"HOME=" + home, "XDG_RUNTIME_DIR=" + rt, "QT_QPA_PLATFORM=offscreen",
                                  "ALSA_CONFIG_PATH=" + alsa, "PATH=/usr/bin:/bin"};
  // A sanitizer build's player keeps the checker's settings (its suppressions
  // of system libraries' lifetime allocations) in the clean environment.
  for (const char* name : {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS"})
    if (const char* v = std::getenv(name)) env.push_back(std::string(name) + "=" + v);
  Runner r{prefix_, home, env};

  auto run_once = [&](const std::vector<std::string>& args) {
    r.start(args);
    for (int i = 0; i < 1500 && !vxk_path_exists(channel) && r.wait(0) == -1; ++i) vxk_sleep(10);
    ASSERT_TRUE(vxk_path_exists(channel)) << text(home + "/err.txt");
    Runner end = r;
    end.pid = -1;
    end.start({"-end"});
    EXPECT_EQ(end.wait(15000), 0) << text(home + "/err.txt");
    EXPECT_EQ(r.wait(15000), 0) << text(home + "/err.txt");
    for (int i = 0; i < 500 && vxk_path_exists(channel); ++i) vxk_sleep(10);
  };
  run_once({wave});
  const std::string config = home + "/.config/vxplay/";
  EXPECT_TRUE(fs::is_regular_file(config + "vxplay.dat")) << text(home + "/err.txt");
  EXPECT_NE(text(config + "vxplay.vxl").find(wave), std::string::npos);
  EXPECT_FALSE(fs::exists(prefix_ + "/lib/vxplay/vxplay.dat"));

  run_once({});  // started without a file, the list comes back from the config folder
  EXPECT_NE(text(config + "vxplay.vxl").find(wave), std::string::npos);
  EXPECT_FALSE(fs::exists(prefix_ + "/lib/vxplay/vxplay.vxl"));
}

}  // namespace
