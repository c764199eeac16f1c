// Entry point of the spl_avi module.
#include "plugins/stream/avi/avi.h"

extern "C" __attribute__((visibility("default"))) int32_t vx_plugin_message(uintptr_t a0, uint32_t msg,
                                                                             uintptr_t a2, uintptr_t a3) {
  return vx::stream::avi::message(a0, msg, a2, a3);
}
