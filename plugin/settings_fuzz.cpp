// Feeds arbitrary bytes as a settings file: read (both player records), then
// look up a few ids.
#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>

#include "plugin/settings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static std::string path = "/tmp/vxplay-settings-fuzz-" + std::to_string(getpid()) + ".dat";
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return 0;
  if (size) std::fwrite(data, 1, size, f);
  std::fclose(f);
  vx::settings::Store s;
  s.read(path);
  static uint8_t buf[4096];
  s.find(VX_ID('m', 'p', 'a', '0'), buf, sizeof buf);
  s.find(VX_ID('k', 's', 'c', 'h'), buf, 16);
  if (s.player.language > 1) __builtin_trap();
  if (s.player2.window_scale > vx::settings::kWindowScaleMax) __builtin_trap();
  return 0;
}
