#include "platform/waveout/alsa_binding.h"

#include <dlfcn.h>

#include <mutex>

namespace vxwo_alsa {
namespace {

// The library's run-time name (its soname), as the linker would have recorded it.
constexpr const char* kLibrary = "libasound.so.2";

// Null when the library or one of its functions is missing.  Kept loaded for
// the life of the process: device threads may still be calling into it.
const Api* load() {
  void* lib = dlopen(kLibrary, RTLD_NOW | RTLD_LOCAL);
  if (!lib) return nullptr;
  static Api table;
  bool complete = true;
#define VXWO_ALSA_BIND(name)                                           \
  table.name = reinterpret_cast<decltype(table.name)>(dlsym(lib, #name)); \
  complete = complete && table.name != nullptr;
  VXWO_ALSA_FUNCTIONS(VXWO_ALSA_BIND)
#undef VXWO_ALSA_BIND
  if (!complete) {
    dlclose(lib);
    return nullptr;
  }
  return &table;
}

}  // namespace

const Api* api() {
  static std::once_flag once;
  static const Api* table = nullptr;
  std::call_once(once, [] { table = load(); });
  return table;
}

}  // namespace vxwo_alsa
