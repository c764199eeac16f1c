// Fuzz target: the driver list text (lines of "NAME = FILE").
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/asio/vxasio.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  for (const vxasio::DriverEntry& e : vxasio::parse_driver_list(text, "/nonexistent/"))
    if (e.class_id.empty() || e.path.empty()) __builtin_trap();
  return 0;
}
