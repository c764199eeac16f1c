// Loads the Qt back end of the window layer (the one already in the process, else the
// one in the front's own folder) and resolves every forwarded function once.  Safe from
// any thread: the first caller loads, later callers read the finished table.
#include <dlfcn.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "platform/ui/front/front.h"

namespace vxui_front {
namespace {

constexpr const char* kBackName = "libvxui_qt.so";

std::atomic<void* const*> g_slots{nullptr};
std::mutex g_load_lock;

// The back end beside this library (the program folder), so that a copied program
// folder finds its own back end rather than one on the library path.
std::string back_path() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&back_path), &info) && info.dli_fname) {
    std::string self = info.dli_fname;
    size_t slash = self.rfind('/');
    if (slash != std::string::npos) return self.substr(0, slash + 1) + kBackName;
  }
  return kBackName;
}

void* const* load() {
  std::lock_guard<std::mutex> lock(g_load_lock);
  if (void* const* done = g_slots.load(std::memory_order_acquire)) return done;
  // The back end is never unloaded (Qt does not survive being unmapped); the table
  // is the front's own static storage, gone with the front.
  void** slots = slot_storage;
  std::string path = kBackName;
  // A process has one back end whichever front loaded it: a module carries a front
  // of its own (vxui_lazy) and may sit in another folder than the program's.
  // RTLD_LOCAL: the back end's symbols must not interpose on the front's own.
  void* back = dlopen(kBackName, RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
  if (!back) {
    path = back_path();
    back = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  }
  if (!back) {
    fprintf(stderr, "vxui: cannot load the window system back end: %s\n", dlerror());  // NOLINT(concurrency-mt-unsafe): under g_load_lock
  } else {
    for (size_t i = 0; i < kCount; ++i) {
      slots[i] = dlsym(back, kNames[i]);
      if (!slots[i]) fprintf(stderr, "vxui: %s missing in %s\n", kNames[i], path.c_str());
    }
  }
  g_slots.store(slots, std::memory_order_release);
  return slots;
}

}  // namespace

void* entry(size_t index) {
  void* const* slots = g_slots.load(std::memory_order_acquire);
  if (!slots) slots = load();
  return slots[index];
}

}  // namespace vxui_front
