// Start-up and single instance: the program's main routine.
//
// The first vxplay of a user listens on the kernel layer's instance channel
// and runs the player; a later start hands its command line to it and ends:
// nothing (bring the player to the front), one of the options (sent as its
// command number) or a file path (handed over and announced with 22032).
#pragma once
#include <cstdint>
#include <string>

namespace vx::shell {

constexpr const char* kChannelName = "vxplay";
constexpr uint32_t kSendTimeoutMs = 5000;  // a second start gives up after this

// The command line on this platform: the arguments after the program name
// joined with single blanks (the shell has already removed quotes).
std::string command_line(int argc, char** argv);
// The command number of a remote-control option ("-play" ... "-end", compared
// without regard to case); 0 for anything else.
uint32_t option_command(const std::string& line);
// A file argument made absolute against the current folder (Linux shells pass
// names relative to where the user stands).  Surrounding double quotes are
// dropped first; an absolute path (or a drive-letter one) stays as it is.
std::string absolute_argument(const std::string& line);

// The main routine; answers the process's exit status.
int run(int argc, char** argv);

}  // namespace vx::shell
