// Entry point of the spl_mp4 module.
#include "plugins/stream/mp4/mp4.h"

extern "C" __attribute__((visibility("default"))) int32_t vx_plugin_message(uintptr_t a0, uint32_t msg,
                                                                             uintptr_t a2, uintptr_t a3) {
  return vx::stream::mp4::message(a0, msg, a2, a3);
}
