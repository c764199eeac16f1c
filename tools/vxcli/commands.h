// The three commands of vxcli over the plug-in manager and the engine.
#pragma once
#include <cstdio>

#include "tools/vxcli/options.h"

namespace vxcli {

// Exit status for a command line that cannot be run (bad option, unknown id).
constexpr int kUsageError = 64;
// The file decoded to no audio at all (a damaged file): a refusal, not an
// empty success; a file output writes nothing then.
constexpr int kNoAudio = 65;
// The output refused audio (disk full, write error); a file output leaves
// its target as it was.
constexpr int kWriteFailed = 74;
// SIGINT: playback stopped, a partial output file removed; 128 + the signal
// number, as a shell reports it (SIGTERM ends with 143 the same way).
constexpr int kInterrupted = 130;

// Loads the plug-ins, runs the command and unloads them.  Returns the exit
// status: 0, a start error code 1 to 6, kUsageError, kNoAudio, kWriteFailed
// or kInterrupted.  `out` takes the
// information lines; messages go to `err`.  `process_ends`: the program ends
// right after, so the modules get their PM_EXIT but stay mapped until the
// exit unmaps them.
int run_command(const Options& options, std::FILE* out, std::FILE* err, bool process_ends = false);

// Set from a signal handler: playback stops cleanly at the next check.
void request_interrupt(int signal_number);

}  // namespace vxcli
