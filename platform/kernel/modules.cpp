// Modules (shared objects) and the program folder.
#include "platform/kernel/vxkernel.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/auxv.h>
#include <sys/syscall.h>
#include <unistd.h>
#if defined(__linux__)
#include <linux/openat2.h>
#endif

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

// The path the program was started by (the kernel's AT_EXECFN) when it is
// already the program file's real path: absolute, without "." or ".." parts
// or doubled separators, and with no symbolic link on it (one openat2 with
// RESOLVE_NO_SYMLINKS tells).  It is then what a readlink of /proc/self/exe
// answers; that readlink costs a run of vxcli about 45 us, as the kernel
// makes the process's /proc entries for it and removes them at the exit.
// Null otherwise: the caller asks /proc (a start
// through a symbolic link, a relative path, a kernel without openat2).
const char* real_start_path() {
#if defined(__linux__) && defined(SYS_openat2)
  const char* path = reinterpret_cast<const char*>(getauxval(AT_EXECFN));
  if (!path || path[0] != '/') return nullptr;
  for (const char* p = path; *p; ++p) {
    if (*p != '/') continue;
    const char* part = p + 1;
    const size_t dots = part[0] != '.' ? 0 : part[1] != '.' ? 1 : 2;
    if (part[dots] == '/' || part[dots] == '\0') return nullptr;  // "//", a trailing "/", "." or ".."
  }
  open_how how{};
  how.flags = O_PATH | O_CLOEXEC;
  how.resolve = RESOLVE_NO_SYMLINKS;
  const long fd = syscall(SYS_openat2, AT_FDCWD, path, &how, sizeof how);
  if (fd < 0) return nullptr;
  close(static_cast<int>(fd));
  return path;
#else
  return nullptr;
#endif
}

const std::string& folder() {
  std::lock_guard<std::mutex> lock(g_folder_mutex);
  if (g_folder.empty()) {
    std::string exe;
    if (const char* path = real_start_path()) {
      exe = path;
    } else {
      char buf[PATH_MAX];
      ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
      exe = n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string("./");
    }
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
