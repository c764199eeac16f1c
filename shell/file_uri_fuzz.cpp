// Any text as a URI: a decoded path is absolute and holds no NUL.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "shell/file_uri.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string path;
  const auto r = vx::shell::file_uri_to_path(std::string_view(reinterpret_cast<const char*>(data), size), &path);
  if (r == vx::shell::URI_OK && (path.empty() || path[0] != '/' || path.find('\0') != std::string::npos)) std::abort();
  return 0;
}
