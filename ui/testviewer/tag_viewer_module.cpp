// A stand-in for the outside tag viewer library: its entry records what it
// was handed, and the test reads the record back through tv_* functions.
#include <cstdint>
#include <string>

#define TV_EXPORT extern "C" __attribute__((visibility("default")))

namespace {
int g_calls = 0;
void* g_owner = nullptr;
std::string g_path;
uint32_t g_page = 0xFFFFFFFFu;
}  // namespace

#ifndef TV_NO_ENTRY
TV_EXPORT int32_t mp3infp_ViewProp(void* owner, const char* path, uint32_t page) {
  ++g_calls;
  g_owner = owner;
  g_path = path ? path : "(null)";
  g_page = page;
  return 1;
}
#endif

TV_EXPORT int tv_calls() { return g_calls; }
TV_EXPORT void* tv_owner() { return g_owner; }
TV_EXPORT const char* tv_path() { return g_path.c_str(); }
TV_EXPORT uint32_t tv_page() { return g_page; }
