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
#include "testing/player_process_test_util.h"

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

bool is_elf(const fs::path& p) {
  auto b = vxtest::read_file(p.string());
  return b.size() >= 4 && b[0] == 0x7f && b[1] == 'E' && b[2] == 'L' && b[3] == 'F';
}

// The RUNPATH of an ELF file as readelf shows it ("" when it has none).
std::string runpath(const fs::path& p) {
  std::string out;
  vxtest::run({"readelf", "-d", p.string()}, &out);
  const size_t at = out.find("Library runpath: [");
  if (at == std::string::npos) return "";
  const size_t from = at + 18;
  return out.substr(from, out.find(']', from) - from);
}

TEST_F(Installed, ProgramFolderHoldsOnlyWhatShipsAndFindsItsLibrariesBesideItself) {
  const fs::path folder = prefix_ + "/lib/vxplay";
  // Test-only and developer-only files stay in the build tree.
  ASSERT_TRUE(fs::exists(VX_BIN_DIR "/vxasio_sim.so"));
  for (const char* name : {"vxasio_sim.so", "vxdisplaydemo"}) EXPECT_FALSE(fs::exists(folder / name)) << name;
  EXPECT_TRUE(fs::is_regular_file(folder / "vxasio_jack.so"));
  int elf = 0;
  for (const auto& e : fs::directory_iterator(folder)) {
    if (!e.is_regular_file() || !is_elf(e.path())) continue;
    ++elf;
    // Only beside itself: never the build folder, which a user may not own.
    // A program without a search path names no library of ours for a search.
    const std::string rp = runpath(e.path());
    if (rp.empty()) {
      std::string dyn;
      vxtest::run({"readelf", "-d", e.path().string()}, &dyn);
      EXPECT_EQ(dyn.find("Shared library: [libvx"), std::string::npos) << e.path();
    } else {
      EXPECT_EQ(rp, "$ORIGIN") << e.path();
    }
    const std::string ext = e.path().extension();
    const auto perms = fs::status(e.path()).permissions();
    if (ext == ".so" || ext == ".vxi")
      EXPECT_EQ(perms & fs::perms::owner_exec, fs::perms::none) << e.path();  // loaded, not run
    else
      EXPECT_NE(perms & fs::perms::others_exec, fs::perms::none) << e.path();
  }
  EXPECT_GE(elf, 10);
  for (const char* doc : {"/share/doc/vxplay/copyright", "/share/doc/vxplay/changelog.gz", "/share/man/man1/vxplay.1.gz"})
    EXPECT_TRUE(fs::is_regular_file(prefix_ + doc)) << doc;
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
    const int status = vxtest::wait_exit(pid, ms);
    if (status != -1) pid = -1;
    return status;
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

// The Debian package as cpack makes it: the dependency fields split between
// what the program cannot start without and the lazily loaded back ends, the
// same contents as the install, stripped.
TEST(Package, DependsCoverThePlayerAndRecommendTheLazyBackEnds) {
  if (!vxtest::have_tool("dpkg-shlibdeps") || !vxtest::have_tool("dpkg-deb")) GTEST_SKIP() << "no dpkg-dev";
  const std::string dir = vxtest::temp_dir("deb");
  std::string out, err;
  ASSERT_EQ(vxtest::run({VX_CPACK, "-G", "DEB", "--config", VX_BUILD_DIR "/CPackConfig.cmake", "-B", dir}, &out, &err), 0)
      << out << err;
  const std::string deb = dir + "/vxplay_" VX_VERSION_TEXT "_amd64.deb";
  ASSERT_TRUE(fs::is_regular_file(deb)) << out;
  auto field = [&](const char* name) {
    std::string v;
    vxtest::run({"dpkg-deb", "-f", deb, name}, &v);
    return v;
  };
  const std::string depends = field("Depends"), recommends = field("Recommends");
  struct Case {
    const char* package;
    bool depends, recommends;
  };
  // Qt for the windows, ALSA for the default output; FFmpeg, JACK and libcdio
  // only for the media runtime, the low-latency driver and the CD reader; a
  // Japanese face and the desktop's opener (help) as the desktop has them.
  const Case cases[] = {
      {"libqt6widgets6", true, false}, {"libqt6gui6", true, false},  {"libasound2", true, false},
      {"libstdc++6", true, false},     {"libavcodec59", false, true}, {"libavformat59", false, true},
      {"libswresample4", false, true}, {"libjack", false, true},      {"libcdio19", false, true},
      {"fonts-ipafont-gothic", false, true}, {"xdg-utils", false, true}, {"qt6-qpa-plugins", false, false}};
  for (const Case& c : cases) {
    EXPECT_EQ(depends.find(c.package) != std::string::npos, c.depends) << c.package << " in " << depends;
    EXPECT_EQ(recommends.find(c.package) != std::string::npos, c.recommends) << c.package << " in " << recommends;
  }
  EXPECT_EQ(field("Section"), "sound\n");
  EXPECT_NE(field("Homepage"), "\n");
  EXPECT_NE(field("Description").find("\n .\n"), std::string::npos);  // an extended description in paragraphs

  std::string list;
  ASSERT_EQ(vxtest::run({"dpkg-deb", "-c", deb}, &list), 0);
  for (const char* path : {"./usr/bin/vxplay -> ../lib/vxplay/vxplay", "./usr/lib/vxplay/demo.wav",
                           "./usr/share/doc/vxplay/copyright", "./usr/share/applications/vxplay.desktop"})
    EXPECT_NE(list.find(path), std::string::npos) << path;
  EXPECT_EQ(list.find("vxasio_sim"), std::string::npos);
  EXPECT_EQ(list.find("vxdisplaydemo"), std::string::npos);
  // No maintainer scripts: the libraries are private, ldconfig has nothing to do.
  std::string control;
  vxtest::run({"dpkg-deb", "-I", deb}, &control);
  EXPECT_EQ(control.find("postinst"), std::string::npos) << control;

  const std::string tree = dir + "/tree";
  ASSERT_EQ(vxtest::run({"dpkg-deb", "-x", deb, tree}), 0);
  std::string sections;
  vxtest::run({"readelf", "-S", tree + "/usr/lib/vxplay/vxplay"}, &sections);
  EXPECT_NE(sections.find(".text"), std::string::npos);
  EXPECT_EQ(sections.find(".debug_info"), std::string::npos);
  EXPECT_EQ(sections.find(".symtab"), std::string::npos);
  EXPECT_EQ(runpath(tree + "/usr/lib/vxplay/libvxui_qt.so"), "$ORIGIN");
}

}  // namespace
