// The table of built-in entries behind the names "!!0" to "!!4".
#include "engine/builtins.h"

#include "engine/input_stream.h"
#include "engine/wout.h"

namespace vx {

vx_entry_fn builtin_entry(int digit) {
  switch (digit) {
    case 0: return wout_entry;
    case 1: return wave_entry;
    case 2: return pcm_entry;
    case 3: return mixer_entry;
    case 4: return volume_entry;
    default: return nullptr;
  }
}

const PluginServices& engine_plugin_services() {
  static const PluginServices services{builtin_entry, host_services_build};
  return services;
}

}  // namespace vx
