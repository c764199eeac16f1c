// Bitmap decoding must refuse or decode any bytes without reading past them.
#include <cstddef>
#include <cstdint>

#include "platform/ui/vxui.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vx_surface s = vx_surface_from_bmp(data, size);
  if (s) {
    volatile uint8_t sink = vx_surface_pixels(s)[vx_surface_width(s) * vx_surface_height(s) - 1];
    (void)sink;
    vx_surface_destroy(s);
  }
  return 0;
}
