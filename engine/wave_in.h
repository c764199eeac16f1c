// The built-in WAVE input: the WAVE container (the stream side of "!!1") that
// walks the RIFF chunks and hands the data chunk over as an elementary stream,
// and the PCM decoder "!!2" that plays "L_PCM" streams in quarter-second blocks.
#pragma once
#include <cstdint>

#include "plugin/vx_plugin.h"

namespace vx::wave {

// The file stream the container reads through, copied from HostServices at
// PM_INIT of "!!1".  Until then the probe refuses every file.
void set_file_stream(const StreamTable& file_stream);

// The container's StreamTable: slot 0 the "!!1" entry, slots 1-6 its
// open (pass-through), close, seek, read, query and probe.
StreamTable container_table();

}  // namespace vx::wave
