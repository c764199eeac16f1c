// What the four stream plug-ins share at the contract: identity and messages,
// the StreamTable over StreamState, and the common steps of every probe.
#pragma once
#include <cstdint>
#include <memory>

#include "plugin/vx_plugin.h"
#include "plugins/stream/frame/chunk_stream.h"

namespace vx::stream {

struct PluginIdentity {
  uint32_t id;             // VX_ID(...)
  uint32_t kinds;          // claimed in PluginInfo
  const char* extensions;  // PM_GET_EXTENSIONS
  const char* name;        // PM_GET_NAME
  vx_entry_fn entry;       // the module's vx_plugin_message (slot 0 of its table)
  st_probe_fn probe;       // the container's st_probe
};

// Handles every message of a stream plug-in.  PM_INIT fills the StreamTable,
// adopts the player's file stream from HostServices and returns PK_STREAM.
int32_t plugin_message(const PluginIdentity& who, uintptr_t a0, uint32_t msg, uintptr_t a2, uintptr_t a3);

// The module's exported vx_plugin_message, which goes into slot 0 of every
// table handed out (before it is set, the identity's entry stands in).
void set_module_entry(vx_entry_fn entry);

// The table a probe hands out (slots 1 to 5 shared by all stream plug-ins).
StreamTable stream_table(const PluginIdentity& who);

// Language index of this module (stored, unused).
int language();

// Common probe steps 1 and 2: refuses UTF-16 paths, opens the file through the
// module's file stream.  Null when the file cannot be taken.
std::unique_ptr<StreamState> probe_open(const OpenRequest* request);

// Fills the request for a decoder and hands the state over to it.
void probe_fill(OpenRequest* request, const PluginIdentity& who, std::unique_ptr<StreamState> state,
                const char* stream_type, uint16_t sample_format);

}  // namespace vx::stream
