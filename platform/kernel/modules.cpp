// Modules (shared objects) and the program folder.
#include "platform/kernel/vxkernel.h"

#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

#include <cstring>
#include <mutex>
#include <string>

struct vxk_module {
  void* handle;
};

namespace {
std::mutex g_folder_mutex;
std::string g_folder;
bool g_folder_forced = false;

const std::string& folder() {
  std::lock_guard<std::mutex> lock(g_folder_mutex);
  if (g_folder.empty()) {
    char buf[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    std::string exe = n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string("./");
    g_folder = exe.substr(0, exe.rfind('/') + 1);
    if (g_folder.empty()) g_folder = "./";
  }
  return g_folder;
}
}  // namespace

extern "C" {

const char* vxk_program_folder(void) { return folder().c_str(); }

void vxk_set_program_folder(const char* f) {
  std::lock_guard<std::mutex> lock(g_folder_mutex);
  if (f && *f) {
    g_folder = f;
    if (g_folder.back() != '/') g_folder += '/';
    g_folder_forced = true;
  } else {
    g_folder.clear();
    g_folder_forced = false;
  }
}

vxk_module* vxk_module_load(const char* path_or_name) {
  if (!path_or_name || !*path_or_name) return nullptr;
  void* h = nullptr;
  if (std::strchr(path_or_name, '/')) {
    h = dlopen(path_or_name, RTLD_NOW | RTLD_LOCAL);
  } else {
    std::string in_folder = std::string(vxk_program_folder()) + path_or_name;
    if (access(in_folder.c_str(), F_OK) == 0) h = dlopen(in_folder.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!h) h = dlopen(path_or_name, RTLD_NOW | RTLD_LOCAL);
  }
  if (!h) return nullptr;
  return new vxk_module{h};
}

void* vxk_module_symbol(vxk_module* m, const char* name) {
  return m && name ? dlsym(m->handle, name) : nullptr;
}

void vxk_module_free(vxk_module* m) {
  if (!m) return;
  dlclose(m->handle);
  delete m;
}

}  // extern "C"
