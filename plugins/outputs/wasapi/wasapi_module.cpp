// out_wasapi: the exclusive-mode device output module (id "WAS1").
#include <cstring>

#include "plugin/vx_plugin.h"
#include "plugins/outputs/frame/device_pane.h"
#include "plugins/outputs/wasapi/wasapi_output.h"
#include "plugins/outputs/wasapi/wasapi_pane.h"

namespace {

constexpr uint32_t kId = VX_ID('W', 'A', 'S', '1');
int32_t g_language = 0;  // the pane is English only
// Keeps PM_EXIT from running exit_module without an earlier PM_INIT or a second time, as
// exit_module destroys the lock.
bool g_initialised = false;

}  // namespace

// The module's single exported entry. Depending on the message, a2 is the address of a record or a
// plain value such as the language; a null record and an unknown message are both answered with 0.
extern "C" __attribute__((visibility("default"))) int32_t vx_plugin_message(uintptr_t, uint32_t msg, uintptr_t a2,
                                                                            uintptr_t) {
  using namespace vxout::wasapi;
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
      // Filled by position, so the order must follow the fields of the output table.
      table->output = {vx_plugin_message, out_open, out_set_event, out_close,
                       out_pause,         out_poll, out_write,     out_position};
      // The system-version refusal has no counterpart here: every Linux
      // system has the endpoint layer.
      init_module();
      g_initialised = true;
      return PK_OUTPUT | PK_DEVICE;  // also without a device: out_open then fails
    }
    case PM_EXIT:
      if (g_initialised) exit_module();
      g_initialised = false;
      return 1;
    case PM_SET_LANGUAGE: g_language = int32_t(a2); return 1;
    case PM_GET_SETTINGS_PANE: {
      auto* pane = reinterpret_cast<SettingsPane*>(a2);
      if (!pane) return 0;
      pane->proc = pane_proc;
      // strncpy pads with zeros up to the limit, so the caller's title must have room for all
      // VX_PANE_TITLE_SIZE bytes.
      if (pane->title) std::strncpy(pane->title, "WASAPI Plugin", VX_PANE_TITLE_SIZE);
      pane->width = vxout::kPaneWidth;
      pane->height = vxout::kPaneHeight;
      return 1;
    }
    case PM_GET_NAME: return vxout::text_answer(a2, "WASAPI Device");
    case PM_GET_SHORT_NAME: return vxout::text_answer(a2, "WASAPI");
    // Just stores the values: a changed device takes effect at the next out_open. It has to come
    // after PM_INIT, which resets the settings.
    case PM_SET_SETTINGS: return vxout::set_settings(&settings(), reinterpret_cast<const SettingsBlob*>(a2));
    case PM_GET_SETTINGS: return vxout::get_settings(settings(), kId, reinterpret_cast<SettingsBlob*>(a2));
    default: return 0;
  }
}
