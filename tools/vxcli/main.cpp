// vxcli: information about a file, conversion through a file output, and
// playback on a device, with the player's plug-ins and settings.
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "tools/vxcli/commands.h"
#include "tools/vxcli/options.h"

namespace {
void on_signal(int signal_number) { vxcli::request_interrupt(signal_number); }
}  // namespace

int main(int argc, char** argv) {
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
