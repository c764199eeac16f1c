// vxcli loads only the modules a command needs once it has a record of the
// folder, and everything whenever the record cannot answer exactly.  What the
// dynamic loader maps (LD_DEBUG=files) shows which modules a run loaded.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "testing/fixtures.h"

namespace {

namespace fs = std::filesystem;

struct Outcome {
  int status;
  std::string out;
  std::string mapped;  // the loader's report on stderr
};

class ModuleChoice : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!vxtest::have_tool("lame")) GTEST_SKIP() << "lame missing";
    dir = vxtest::temp_dir("modchoice") + "/";
    folder = dir + "prog/";
    fs::create_directories(folder);
    for (const char* f : {"vxcli", "libvxkernel.so", "libvxwaveout.so", "libvxui.so", "inp_mpeg.vxi",
                          "spl_flv.vxi", "dsp_vocalcut.vxi"}) {
      const std::string from = std::string(VX_BIN_DIR) + "/" + f;
      if (!fs::exists(from)) GTEST_SKIP() << f << " is not built";
      fs::copy_file(from, folder + f, fs::copy_options::overwrite_existing);
    }
    mp3 = vxtest::lame_encode(vxtest::write_sine_wave(dir + "s.wav", {}, 0.3), dir + "s.mp3", {"-b", "128"});
    ASSERT_FALSE(mp3.empty());
  }
  Outcome cli(const std::vector<std::string>& args, const std::vector<std::string>& env = {"LD_DEBUG=files"}) {
    std::vector<std::string> argv = {"env"};
    argv.insert(argv.end(), env.begin(), env.end());
    argv.push_back(folder + "vxcli");
    argv.insert(argv.end(), args.begin(), args.end());
    Outcome r;
    r.status = vxtest::run(argv, &r.out, &r.mapped);
    return r;
  }
  // The record holds a settled stamp of the folder (its second line, after "folder\t").
  bool stamp_recorded() const {
    const std::vector<uint8_t> b = vxtest::read_file(folder + "vxcli.modules");
    const std::string text(b.begin(), b.end());
    const size_t at = text.find("\nfolder\t");
    return at != std::string::npos && at + 8 < text.size() && text[at + 8] >= '0' && text[at + 8] <= '9';
  }
  // Waits until the folder's last change lies 50 ms behind the clock (3.1 s
  // on a file system without nanoseconds): a run then trusts the folder's
  // stamp (past 20 ms, or 3 s), so what it sees of a change comes from the
  // stamp alone.
  void until_folder_settled() const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (;;) {
      struct stat st {};
      timespec now{};
      ASSERT_EQ(::stat(folder.c_str(), &st), 0);
      ASSERT_EQ(clock_gettime(CLOCK_REALTIME, &now), 0);
      auto ns = [](const timespec& t) { return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec; };
      const int64_t wait = st.st_mtim.tv_nsec == 0 && st.st_ctim.tv_nsec == 0 ? 3100000000 : 50000000;
      if (ns(now) - std::max(ns(st.st_mtim), ns(st.st_ctim)) > wait) return;
      ASSERT_LT(std::chrono::steady_clock::now(), deadline);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  // Brings the record's stamp up to date: a run records the stamp it found at
  // its start, which its own writing of the record into the folder may have
  // made old; once the folder has settled, one run lists it and records the
  // present stamp in place.
  void until_stamp_recorded() {
    until_folder_settled();
    ASSERT_EQ(cli({"info", mp3}).status, 0);
    ASSERT_TRUE(stamp_recorded());
  }
  static bool loaded(const Outcome& r, const std::string& module) {
    return r.mapped.find("file=" + module) != std::string::npos ||
           r.mapped.find("/" + module + " [") != std::string::npos;
  }
  std::string dir, folder, mp3;
};

TEST_F(ModuleChoice, ARecordedFolderLoadsOnlyWhatTheCommandNeeds) {
  const Outcome first = cli({"info", mp3});
  ASSERT_EQ(first.status, 0);
  EXPECT_TRUE(loaded(first, "spl_flv.vxi")) << "without a record every module loads";
  ASSERT_TRUE(fs::exists(folder + "vxcli.modules"));

  const Outcome second = cli({"info", mp3});
  ASSERT_EQ(second.status, 0);
  EXPECT_EQ(second.out, first.out);
  EXPECT_TRUE(loaded(second, "inp_mpeg.vxi"));
  EXPECT_FALSE(loaded(second, "spl_flv.vxi"));
  EXPECT_FALSE(loaded(second, "dsp_vocalcut.vxi"));

  // The effect named on the command line comes with it; the output is the same.
  const Outcome plain = cli({"decode", mp3, dir + "a.wav"});
  const Outcome with_effect = cli({"decode", mp3, dir + "b.wav", "--effect", "canc"});
  ASSERT_EQ(plain.status, 0);
  EXPECT_FALSE(loaded(plain, "dsp_vocalcut.vxi"));
  // Neither command plays to a device: the device library stays unmapped.
  EXPECT_FALSE(loaded(second, "libvxwaveout.so"));
  EXPECT_FALSE(loaded(plain, "libvxwaveout.so"));
  EXPECT_EQ(vxtest::read_file(dir + "a.wav").size(), vxtest::read_file(dir + "b.wav").size());
  ASSERT_EQ(with_effect.status, 0);
  EXPECT_TRUE(loaded(with_effect, "dsp_vocalcut.vxi"));
}

TEST_F(ModuleChoice, WhatTheRecordCannotAnswerLoadsEverything) {
  ASSERT_EQ(cli({"info", mp3}).status, 0);  // writes the record
  // A container's decoder is known only once probed; playback, saved settings
  // and an unknown effect id ask for all too.
  EXPECT_TRUE(loaded(cli({"info", dir + "none.flv"}), "inp_mpeg.vxi"));
  EXPECT_TRUE(loaded(cli({"info", mp3, "--save-settings"}), "spl_flv.vxi"));
  EXPECT_TRUE(loaded(cli({"decode", mp3, dir + "c.wav", "--effect", "nope"}), "spl_flv.vxi"));

  // A module replaced since the record: everything loads, and the record is made again.
  fs::remove(folder + "spl_flv.vxi");
  fs::copy_file(std::string(VX_BIN_DIR) + "/spl_flv.vxi", folder + "spl_flv.vxi");
  const Outcome after = cli({"info", mp3});
  ASSERT_EQ(after.status, 0);
  EXPECT_TRUE(loaded(after, "spl_flv.vxi"));
  EXPECT_FALSE(loaded(cli({"info", mp3}), "spl_flv.vxi"));

  // A damaged record is not trusted.
  std::ofstream(folder + "vxcli.modules") << "vxcli modules 2\nfolder\t" << std::string(103, '-')
                                          << "\ninp_mpeg.vxi\tbad\n";
  EXPECT_TRUE(loaded(cli({"info", mp3}), "spl_flv.vxi"));
}

// The record keeps the folder's stamp from when its names were listed; while
// the folder has that stamp a run takes the names from the record instead of
// listing the folder.  A file added, removed or renamed changes the stamp; a
// module rewritten in place does not, and its identity still tells.
TEST_F(ModuleChoice, AFolderThatKeepsItsStampIsNotListedAgain) {
  ASSERT_EQ(cli({"info", mp3}).status, 0);  // writes the record, which changes the folder
  until_stamp_recorded();
  if (vxtest::have_tool("strace")) {
    const std::string trace = dir + "trace";
    // A leak check refuses to run under a tracer: it is off for this run.
    ASSERT_EQ(vxtest::run({"env", "ASAN_OPTIONS=detect_leaks=0", "strace", "-f", "-qq", "-e", "trace=openat,open",
                           "-o", trace, folder + "vxcli", "info", mp3}),
              0);
    const std::vector<uint8_t> t = vxtest::read_file(trace);
    const std::string opens(t.begin(), t.end());
    ASSERT_NE(opens.find("inp_mpeg.vxi"), std::string::npos) << opens;
    // A listing opens the folder itself, as a folder.
    const std::string real = fs::canonical(folder).string() + "/";
    for (size_t at = opens.find("\"" + real + "\""); at != std::string::npos; at = opens.find("\"" + real + "\"", at + 1))
      EXPECT_EQ(opens.substr(at, opens.find('\n', at) - at).find("O_DIRECTORY"), std::string::npos)
          << opens.substr(at, opens.find('\n', at) - at);
  }
  const Outcome recorded = cli({"info", mp3});
  ASSERT_EQ(recorded.status, 0);
  EXPECT_FALSE(loaded(recorded, "spl_flv.vxi"));

  // A new module is seen, also by a run that trusts the folder's stamp.
  fs::copy_file(std::string(VX_BIN_DIR) + "/spl_mp4.vxi", folder + "spl_mp4.vxi");
  until_folder_settled();
  const Outcome added = cli({"info", mp3});
  ASSERT_EQ(added.status, 0);
  EXPECT_TRUE(loaded(added, "spl_mp4.vxi"));
  EXPECT_EQ(added.out, recorded.out);

  // Rewritten in place, a module keeps its name and the folder its stamp.
  until_stamp_recorded();
  const std::vector<uint8_t> bytes = vxtest::read_file(folder + "dsp_vocalcut.vxi");
  {
    std::ofstream same(folder + "dsp_vocalcut.vxi", std::ios::binary | std::ios::trunc);
    same.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  EXPECT_TRUE(loaded(cli({"info", mp3}), "spl_flv.vxi"));

  // A removed module is not looked for.
  until_stamp_recorded();
  fs::remove(folder + "spl_mp4.vxi");
  until_folder_settled();
  const Outcome removed = cli({"info", mp3});
  ASSERT_EQ(removed.status, 0);
  EXPECT_EQ(removed.out, recorded.out);
  EXPECT_FALSE(loaded(removed, "spl_mp4.vxi"));
}

// vxcli's program folder is its file's real folder however it was started
// (the modules it maps are named by that folder): through a linked folder, a
// link to the program, a relative path or a path with "." or "//" parts.
TEST_F(ModuleChoice, TheProgramFolderIsTheRealOneHoweverVxcliIsStarted) {
  const std::string real = fs::canonical(folder).string() + "/";
  fs::create_directory_symlink(folder, dir + "linked");
  fs::create_symlink(folder + "vxcli", dir + "vxcli-link");
  const std::vector<std::vector<std::string>> starts = {
      {folder + "vxcli"},       {dir + "linked/vxcli"}, {dir + "vxcli-link"},
      {dir + "prog/./vxcli"},   {dir + "prog//vxcli"},  {dir + "linked/../prog/vxcli"},
      {"-C", folder, "./vxcli"}};
  for (const std::vector<std::string>& start : starts) {
    std::vector<std::string> argv = {"env"};
    argv.insert(argv.end(), start.begin(), start.end() - 1);
    argv.push_back("LD_DEBUG=files");
    argv.insert(argv.end(), {start.back(), "info", mp3});
    std::string out, mapped;
    EXPECT_EQ(vxtest::run(argv, &out, &mapped), 0) << start.back();
    EXPECT_NE(mapped.find("file=" + real + "inp_mpeg.vxi"), std::string::npos) << start.back();
  }
}

// The kernel is built into vxcli, which needs no kernel library.  A module
// that links libvxkernel.so still maps it, but its kernel calls are bound to
// vxcli's copy, so the process keeps one kernel state.
TEST_F(ModuleChoice, ModulesUseTheKernelBuiltIntoVxcli) {
  // No record yet: every module loads.  Bound at load, every reference shows.
  const Outcome all = cli({"info", mp3}, {"LD_DEBUG=files,bindings", "LD_BIND_NOW=1"});
  ASSERT_EQ(all.status, 0);
  ASSERT_TRUE(loaded(all, "spl_flv.vxi"));
  int to_vxcli = 0;
  size_t at = 0;
  while (at < all.mapped.size()) {
    size_t end = all.mapped.find('\n', at);
    if (end == std::string::npos) end = all.mapped.size();
    const std::string line = all.mapped.substr(at, end - at);
    at = end + 1;
    if (line.find("libvxkernel.so") != std::string::npos && line.find("needed by ") != std::string::npos) {
      EXPECT_EQ(line.find("/vxcli [0]"), std::string::npos) << line;
    }
    if (line.find("binding file ") == std::string::npos || line.find("symbol `vxk_") == std::string::npos) continue;
    EXPECT_EQ(line.find("libvxkernel.so [0]: normal symbol"), std::string::npos) << line;
    if (line.find("/spl_flv.vxi [0] to ") != std::string::npos && line.find("/vxcli [0]: ") != std::string::npos)
      ++to_vxcli;
  }
  EXPECT_GT(to_vxcli, 0) << "spl_flv reads through the kernel's file functions";
}

}  // namespace
