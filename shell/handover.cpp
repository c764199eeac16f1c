#include "shell/handover.h"

#include <cstring>

#include "platform/ui/vxui.h"

namespace vx::shell {
namespace {

bool g_area_open = false;
char g_area[kHandoverBytes] = {};

WindowEffects g_effects;
bool g_probed = false;

}  // namespace

void handover_create() {
  g_area_open = true;
  g_area[0] = '\0';
}

void handover_close() {
  g_area_open = false;
  g_area[0] = '\0';
}

bool handover_prepare(const char* text, std::string* path) {
  if (!text) return false;
  std::string s = text;
  if (s.size() > kHandoverBytes - 1) return false;
  if (!s.empty() && s.front() == '"') {
    s.erase(0, 1);
    if (!s.empty() && s.back() == '"') s.pop_back();
  }
  const bool posix_absolute = !s.empty() && s[0] == '/';
  const bool drive_absolute = s.size() >= 3 && s[1] == ':' && s[2] == '\\';
  if (!posix_absolute && !drive_absolute) return false;
  if (path) *path = s;
  return true;
}

bool handover_write(const char* text) {
  std::string path;
  if (!handover_prepare(text, &path)) return false;
  if (g_area_open) {
    std::memcpy(g_area, path.c_str(), path.size() + 1);  // prepare keeps it below 260 bytes
  }
  return true;
}

bool handover_read(char* buffer, size_t size) {
  if (!g_area_open || !buffer || size == 0) return false;
  size_t n = strnlen(g_area, kHandoverBytes - 1);
  if (n > size - 1) n = size - 1;
  std::memcpy(buffer, g_area, n);
  buffer[n] = '\0';
  return true;
}

const WindowEffects& probe_window_effects() {
  if (g_probed) return g_effects;
  g_probed = true;
  g_effects.system_class = 4;
  g_effects.layered = vx_layered_available() != 0;
  g_effects.dwm_attribute = false;
  return g_effects;
}

void release_window_effects() {
  g_probed = false;
  g_effects = WindowEffects{};
}

}  // namespace vx::shell
