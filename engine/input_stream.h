// The player's file stream service "InputStream": a StreamTable whose st_open
// opens a named file for reading.  Handed to every plug-in in HostServices.
#pragma once
#include <cstdint>

#include "plugin/vx_plugin.h"

namespace vx {

// The service's entry (id "inst", kind PK_STREAM; not in the plug-in list).
int32_t input_stream_entry(uintptr_t a0, uint32_t msg, uintptr_t a2, uintptr_t a3);

// Fills HostServices for one plug-in's PM_INIT: the file stream's slots 1-5,
// slots 0 and 6 null, the zero words, and the main-window function.
void host_services_build(HostServices* host, vx_main_window_fn main_window);

}  // namespace vx
