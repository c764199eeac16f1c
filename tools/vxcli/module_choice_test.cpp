// vxcli loads only the modules a command needs once it has a record of the
// folder, and everything whenever the record cannot answer exactly.  What the
// dynamic loader maps (LD_DEBUG=files) shows which modules a run loaded.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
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
  std::ofstream(folder + "vxcli.modules") << "vxcli modules 1\ninp_mpeg.vxi\tbad\n";
  EXPECT_TRUE(loaded(cli({"info", mp3}), "spl_flv.vxi"));
}

// The kernel is built into vxcli.  A module that links libvxkernel.so still
// maps it, but its kernel calls are bound to vxcli's copy, so the process
// keeps one kernel state; a run without such a module never maps the library.
TEST_F(ModuleChoice, ModulesUseTheKernelBuiltIntoVxcli) {
  // No record yet: every module loads.  Bound at load, every reference shows.
  const Outcome all = cli({"info", mp3}, {"LD_DEBUG=files,bindings", "LD_BIND_NOW=1"});
  ASSERT_EQ(all.status, 0);
  ASSERT_TRUE(loaded(all, "spl_flv.vxi"));
  int to_vxcli = 0;
  size_t at = 0;
  while ((at = all.mapped.find("binding file ", at)) != std::string::npos) {
    const size_t end = all.mapped.find('\n', at);
    const std::string line = all.mapped.substr(at, end - at);
    at = end;
    if (line.find("symbol `vxk_") == std::string::npos) continue;
    EXPECT_EQ(line.find("libvxkernel.so [0]: normal symbol"), std::string::npos) << line;
    if (line.find("/spl_flv.vxi [0] to ") != std::string::npos && line.find("/vxcli [0]: ") != std::string::npos)
      ++to_vxcli;
  }
  EXPECT_GT(to_vxcli, 0) << "spl_flv reads through the kernel's file functions";

  const Outcome recorded = cli({"info", mp3});
  ASSERT_EQ(recorded.status, 0);
  EXPECT_EQ(recorded.out, all.out);
  EXPECT_FALSE(loaded(recorded, "libvxkernel.so"));
}

}  // namespace
