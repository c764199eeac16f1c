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

// The writer fills a temporary file beside the target and makes it the target
// only at a close after a successful conversion; how the last close went:
enum class CloseResult : int {
  kNone,         // no file has been closed since the last out_open
  kCommitted,    // the target now holds the finished file
  kWriteFailed,  // a write, the header update or the rename failed: target untouched
  kEmpty,        // no audio reached the writer: no file made, target untouched
  kDiscarded     // discard_on_close() was asked: target untouched
};
CloseResult last_close();
// The next out_close throws away the file being written (an interrupted
// conversion).  Any thread; no effect when no file is open.
void discard_on_close();
// True when `table` is this writer's (also a copy of it).
bool is_writer(const OutputTable& table);

}  // namespace vx::wave
