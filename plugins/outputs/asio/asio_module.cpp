// out_asio: the low-latency driver output module (id "ASIO").
#include <cstring>

#include "plugin/vx_plugin.h"
#include "plugins/outputs/asio/asio_output.h"
#include "plugins/outputs/asio/asio_pane.h"
#include "plugins/outputs/frame/device_pane.h"

namespace {

constexpr uint32_t kId = VX_ID('A', 'S', 'I', 'O');
int32_t g_language = 0;  // the pane is English only
int32_t g_listed = 0;

}  // namespace

extern "C" __attribute__((visibility("default"))) int32_t vx_plugin_message(uintptr_t, uint32_t msg, uintptr_t a2,
                                                                            uintptr_t) {
  using namespace vxout::asio;
  switch (msg) {
    case PM_QUERY_INFO: {
      auto* info = reinterpret_cast<PluginInfo*>(a2);
      if (!info) return 0;
      *info = PluginInfo{VX_VERSION_NO_INPUT, kId, PK_OUTPUT | PK_DEVICE};
      return 1;
    }
    case PM_INIT: {
      auto* table = reinterpret_cast<FunctionTable*>(a2);
      if (!table) return 0;
      table->output = {vx_plugin_message, out_open, out_set_event, out_close,
                       out_pause,         out_poll, out_write,     out_position};
      g_listed = init_drivers();
      return g_listed > 0 ? PK_OUTPUT | PK_DEVICE : 0;
    }
    case PM_EXIT:
      if (g_listed) exit_drivers();
      g_listed = 0;
      return 1;
    case PM_SET_LANGUAGE: g_language = int32_t(a2); return 1;
    case PM_GET_SETTINGS_PANE: {
      auto* pane = reinterpret_cast<SettingsPane*>(a2);
      if (!pane) return 0;
      pane->proc = pane_proc;
      if (pane->title) std::strncpy(pane->title, "ASIO Plugin", VX_PANE_TITLE_SIZE);
      pane->width = vxout::kPaneWidth;
      pane->height = vxout::kPaneHeight;
      return 1;
    }
    case PM_GET_NAME: return vxout::text_answer(a2, "ASIO Device");
    case PM_GET_SHORT_NAME: return vxout::text_answer(a2, "ASIO");
    case PM_SET_SETTINGS: return vxout::set_settings(&settings(), reinterpret_cast<const SettingsBlob*>(a2));
    case PM_GET_SETTINGS: return vxout::get_settings(settings(), kId, reinterpret_cast<SettingsBlob*>(a2));
    default: return 0;
  }
}
