// The three commands of vxcli over the plug-in manager and the engine.
#pragma once
#include <cstdio>

#include "tools/vxcli/options.h"

namespace vxcli {

// Exit status for a command line that cannot be run (bad option, unknown id).
constexpr int kUsageError = 64;

// Loads the plug-ins, runs the command and unloads them.  Returns the exit
// status: 0, a start error code 1 to 6, or kUsageError.  `out` takes the
// information lines; messages go to `err`.
int run_command(const Options& options, std::FILE* out, std::FILE* err);

// Set from a signal handler: playback stops cleanly at the next check.
void request_interrupt();

}  // namespace vxcli
