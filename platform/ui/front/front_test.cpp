// The window layer's front: every function that the public headers declare is forwarded
// to a back end function of the same name, and Qt is mapped only once the layer is used.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "platform/ui/vxui.h"

namespace {

// Function names declared with VXUI_API in every vxui*.h header, read here on their
// own so that a fault of the generator cannot hide itself.
std::vector<std::string> declared_functions() {
  std::vector<std::string> names;
  for (const char* header : {"vxui.h", "vxui_test.h"}) {
    std::ifstream in(std::string(VX_SOURCE_DIR "/platform/ui/") + header);
    if (!in) continue;
    std::stringstream ss;
    ss << in.rdbuf();
    std::string text = std::regex_replace(ss.str(), std::regex(R"(/\*[^*]*\*+([^/*][^*]*\*+)*/)"), " ");
    text = std::regex_replace(text, std::regex(R"((^|\n)[ \t]*#[^\n]*)"), "\n");  // the VXUI_API definition
    std::regex decl(R"(\bVXUI_API\b[^;(#]*?\b(\w+)\s*\()");
    for (std::sregex_iterator it(text.begin(), text.end(), decl), end; it != end; ++it)
      names.push_back((*it)[1]);
  }
  return names;
}

bool qt_mapped() {
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line))
    if (line.find("libQt6") != std::string::npos) return true;
  return false;
}

TEST(UiFront, EveryDeclaredFunctionForwardsToTheBackEnd) {
  std::vector<std::string> names = declared_functions();
  ASSERT_GT(names.size(), 100u);
  void* front = dlopen(VX_BIN_DIR "/libvxui.so", RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(front, nullptr) << "the test links the front";
  void* back = dlopen(VX_BIN_DIR "/libvxui_qt.so", RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(back, nullptr) << dlerror();
  for (const std::string& n : names) {
    void* f = dlsym(front, n.c_str());
    void* b = dlsym(back, n.c_str());
    EXPECT_NE(f, nullptr) << n << " not exported by the front";
    EXPECT_NE(b, nullptr) << n << " not implemented by the back end";
    EXPECT_NE(f, b) << n;
  }
}

// In a freshly started child, so that no earlier test has loaded the back end yet.
TEST(UiFront, QtIsMappedOnlyAtTheFirstCall) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        if (qt_mapped()) exit(2);
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        if (vx_ui_init() != 1) exit(3);
        if (!qt_mapped()) exit(4);
        vx_surface s = vx_surface_create(4, 4);
        vx_surface_set_pixel(s, 1, 2, 7);
        int ok = vx_surface_get_pixel(s, 1, 2) == 7 && vx_is_ui_thread() == 1;
        vx_surface_destroy(s);
        exit(ok ? 0 : 5);
      },
      testing::ExitedWithCode(0), "");
}

}  // namespace
