// The folder of the player's own files (settings, list store, plug-in list).
//
// A writable program folder keeps them beside the program, as always.  An
// installed copy (a program folder the user cannot write, e.g. under /usr/lib)
// keeps them in $XDG_CONFIG_HOME/vxplay/ (~/.config/vxplay/ when the variable
// is unset or not absolute, as the XDG base directory rules say), same formats.
#include "platform/kernel/vxkernel.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>
#include <string>

namespace {
std::mutex g_mutex;
std::string g_data;       // answered folder, with a trailing "/"
std::string g_data_for;   // the program folder it was worked out for

// Makes every missing folder of `path` (mode 0700: settings are private).
void make_folders(const std::string& path) {
  for (size_t i = 1; i <= path.size(); ++i)
    if (i == path.size() || path[i] == '/') mkdir(path.substr(0, i).c_str(), 0700);
}

std::string config_folder() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");  // NOLINT(concurrency-mt-unsafe)
  std::string base;
  if (xdg && xdg[0] == '/') {
    base = xdg;
  } else {
    const char* home = std::getenv("HOME");  // NOLINT(concurrency-mt-unsafe)
    if (!home || home[0] != '/') return std::string();
    base = std::string(home) + "/.config";
  }
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  return base + "/vxplay/";
}
}  // namespace

extern "C" const char* vxk_data_folder(void) {
  const std::string program = vxk_program_folder();
  std::lock_guard<std::mutex> lock(g_mutex);
  if (g_data_for != program || g_data.empty()) {
    g_data_for = program;
    g_data = program;
    if (access(program.c_str(), W_OK) != 0) {
      const std::string config = config_folder();
      if (!config.empty()) {
        make_folders(config.substr(0, config.size() - 1));
        g_data = config;
      }
    }
  }
  return g_data.c_str();
}
