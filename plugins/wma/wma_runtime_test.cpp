// The runtime binding of inp_wma: without the runtime module (or with the
// front but not its FFmpeg back end) PM_INIT answers 0 and the player runs
// on without the plug-in; with it, starting up maps no FFmpeg library until
// a Windows Media file is opened.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "plugins/wma/media_test_util.h"
#include "tools/vxcli/commands.h"

namespace {

namespace fs = std::filesystem;
using namespace vxmedia::test;

bool mapped(const std::string& name) {
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line))
    if (line.find(name) != std::string::npos) return true;
  return false;
}

const char* const kFfmpegLibraries[] = {"libavcodec.so", "libavformat.so", "libswresample.so", "libavutil.so",
                                        "libvxmediart_ffmpeg.so"};

// A program folder holding vxcli, the platform libraries, inp_mpeg and
// inp_wma, and of the runtime only the files named.
std::string program_folder(const std::string& tag, const std::vector<std::string>& runtime_files) {
  const std::string dir = vxtest::temp_dir(tag) + "/";
  for (const auto& e : fs::directory_iterator(VX_BIN_DIR)) {
    const std::string name = e.path().filename().string();
    const bool runtime = name.rfind("libvxmediart", 0) == 0;
    const bool wanted = name == "vxcli" || name == "inp_mpeg.vxi" || name == "inp_wma.vxi" ||
                        (!runtime && name.size() > 3 && name.rfind(".so") == name.size() - 3) ||
                        std::find(runtime_files.begin(), runtime_files.end(), name) != runtime_files.end();
    if (wanted) fs::copy_file(e.path(), dir + name, fs::copy_options::overwrite_existing);
  }
  return dir;
}

TEST(WmaRuntime, MissingRuntimeRefusesInitAndThePlayerRunsOn) {
  if (!vxtest::have_tool("ffmpeg")) GTEST_SKIP() << "ffmpeg missing";
  const std::string media = vxtest::temp_dir("media") + "/";
  ASSERT_EQ(ffmpeg({"-f", "lavfi", "-i", "sine=d=1", "-c:a", "wmav2", media + "a.wma"}), 0);
  ASSERT_EQ(ffmpeg({"-f", "lavfi", "-i", "sine=d=1", "-c:a", "libmp3lame", media + "a.mp3"}), 0);
  struct Case { const char* name; std::vector<std::string> files; };
  const Case cases[] = {{"no runtime", {}}, {"front without back end", {"libvxmediart.so"}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string dir = program_folder("prog", c.files);
    std::string out, err;
    EXPECT_EQ(vxtest::run({dir + "vxcli", "info", media + "a.mp3"}, &out, &err), 0) << err;
    EXPECT_NE(out.find("inp_mpeg"), std::string::npos) << out;
    EXPECT_NE(vxtest::run({dir + "vxcli", "info", media + "a.wma"}, &out, &err), 0);
    EXPECT_EQ(out.find("WMA Wrapper"), std::string::npos) << out;
  }
}

// vxcli's info command, in this process so that its maps can be read (the
// plug-ins, inp_wma with its runtime front among them, are loaded and
// unloaded by the command).
TEST(WmaRuntime, InfoOnMp3MapsNoFfmpegLibrary) {
  if (!vxtest::have_tool("ffmpeg")) GTEST_SKIP() << "ffmpeg missing";
  const std::string media = vxtest::temp_dir("maps") + "/";
  ASSERT_EQ(ffmpeg({"-f", "lavfi", "-i", "sine=d=1", "-c:a", "libmp3lame", media + "a.mp3"}), 0);
  ASSERT_EQ(ffmpeg({"-f", "lavfi", "-i", "sine=d=1", "-c:a", "wmav2", media + "a.wma"}), 0);
  vxk_set_program_folder(VX_BIN_DIR);
  std::FILE* sink = std::tmpfile();
  ASSERT_NE(sink, nullptr);
  vxcli::Options o;
  o.command = vxcli::Command::Info;
  o.file = media + "a.mp3";
  ASSERT_EQ(vxcli::run_command(o, sink, sink), 0);
  for (const char* lib : kFfmpegLibraries) EXPECT_FALSE(mapped(lib)) << lib;
  // The first open of a Windows Media file maps them.
  o.file = media + "a.wma";
  ASSERT_EQ(vxcli::run_command(o, sink, sink), 0);
  for (const char* lib : kFfmpegLibraries) EXPECT_TRUE(mapped(lib)) << lib;
  std::fclose(sink);
  vxk_set_program_folder(nullptr);
}

}  // namespace
