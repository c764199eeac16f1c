// The WAVE writer: the output side of the built-in plug-in "!!1" (id "WAVE"),
// a file output that writes the PCM it receives into a WAVE file.  The same
// entry (vx::wave_entry, engine/builtins.h) serves the WAVE container.
#pragma once
#include <cstdint>

#include "plugin/vx_plugin.h"

namespace vx::wave {

// The writer's OutputTable: slot 0 the "!!1" entry.  Runs on whichever thread
// the player calls it from (out_open on the user-interface thread under the
// playback lock, the rest on the playback thread); no lock of its own.
OutputTable writer_table();

// Header bytes before the samples: 46 for the plain form, 68 for the extensible one.
uint32_t header_bytes(const AudioFormat& format);

}  // namespace vx::wave
