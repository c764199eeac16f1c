// Loading the CD input costs the player's start nothing of libcdio: the
// module maps its back end at the first disc query.  Checked in a child
// process, which starts with no libcdio mapped (this test links none).
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "plugin/vx_plugin.h"

namespace {

bool libcdio_mapped() {
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line))
    if (line.find("libcdio") != std::string::npos) return true;
  return false;
}

// 0: as expected; otherwise the step that went wrong.
int child() {
  if (libcdio_mapped()) return 1;
  void* m = dlopen(VX_BIN_DIR "/inp_cdda.vxi", RTLD_NOW | RTLD_LOCAL);
  auto entry = m ? reinterpret_cast<vx_entry_fn>(dlsym(m, VX_ENTRY_NAME)) : nullptr;
  if (!entry) return 2;
  PluginInfo info{};
  FunctionTable table{};
  TextRef ext{};
  entry(0, PM_QUERY_INFO, reinterpret_cast<uintptr_t>(&info), 0);
  if (entry(0, PM_INIT, reinterpret_cast<uintptr_t>(&table), 0) != int32_t(PK_INPUT | PK_CD)) return 3;
  entry(0, PM_GET_EXTENSIONS, reinterpret_cast<uintptr_t>(&ext), 0);
  if (libcdio_mapped()) return 4;  // loading and registering mapped it
  int count = 0;
  entry(0, PM_GET_CD_TRACKS, reinterpret_cast<uintptr_t>(&count), 0);
  if (!libcdio_mapped()) return 5;  // the first disc query loads the back end
  return 0;
}

TEST(CddaLight, LibcdioIsMappedAtTheFirstDiscQueryOnly) {
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) _exit(child());
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "failed at step " << WEXITSTATUS(status);
}

}  // namespace
