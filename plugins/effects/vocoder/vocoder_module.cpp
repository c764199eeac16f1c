// dsp_vocoder.vxi: the module's two exports.
#include "plugins/effects/vocoder/vocoder.h"
#include "plugins/effects/vocoder/vocoder_pane.h"

extern "C" __attribute__((visibility("default"))) int32_t vx_plugin_message(uintptr_t a0, uint32_t msg, uintptr_t a2,
                                                                             uintptr_t a3) {
  static const bool pane_installed = (vxfx::voco::install_pane(), true);
  (void)pane_installed;
  return vxfx::voco::message(a0, msg, a2, a3);
}

// Settings hook: see plugins/effects/frame/effect_hook.h.
extern "C" __attribute__((visibility("default"))) int32_t vx_effect_setup(const char* settings) {
  return vxfx::voco::setup(settings);
}
