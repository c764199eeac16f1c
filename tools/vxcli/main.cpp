// vxcli: information about a file, conversion through a file output, and
// playback on a device, with the player's plug-ins and settings.
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "tools/vxcli/commands.h"
#include "tools/vxcli/options.h"

namespace {
void on_signal(int signal_number) { vxcli::request_interrupt(signal_number); }
}  // namespace

int main(int argc, char** argv) {
#if defined(__GLIBC__)
  // A run allocates a few blocks of 128 to 200 KiB (read, PCM and output
  // buffers).  Above glibc's default 128 KiB threshold each would be a
  // mapping of its own, an mmap and a munmap per block; from the heap they
  // cost neither.  The heap is not trimmed back (the process is short-lived)
  // and grows by what is asked only: a calloc clears the part of the heap's
  // top that it takes over, so spare pages there would be touched for nothing.
  mallopt(M_MMAP_THRESHOLD, 4 << 20);
  mallopt(M_TRIM_THRESHOLD, 16 << 20);
  mallopt(M_TOP_PAD, 0);
#endif
  std::vector<std::string> args(argv + 1, argv + argc);
  vxcli::Options options;
  std::string error;
  if (!vxcli::parse_options(args, &options, &error)) {
    std::fprintf(stderr, "vxcli: %s\n%s", error.c_str(), vxcli::usage_text());
    return vxcli::kUsageError;
  }
  struct sigaction sa = {};
  sa.sa_handler = on_signal;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
  return vxcli::run_command(options, stdout, stderr, /*process_ends=*/true);
}
