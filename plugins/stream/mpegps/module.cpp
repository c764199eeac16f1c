// Entry point of the spl_mpegps module.
#include "plugins/stream/mpegps/mpegps.h"
#include "plugins/stream/frame/stream_plugin.h"

extern "C" __attribute__((visibility("default"))) int32_t vx_plugin_message(uintptr_t a0, uint32_t msg,
                                                                             uintptr_t a2, uintptr_t a3) {
  return vx::stream::mpegps::message(a0, msg, a2, a3);
}

// Slot 0 of the tables this module hands out is the exported entry itself.
static const bool g_entry_registered = (vx::stream::set_module_entry(vx_plugin_message), true);
