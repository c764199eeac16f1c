// Starting a real vxplay process from a program folder and waiting for its
// end, for the tests that drive the player from outside (second starts, the
// session bus).
#pragma once
#include <fcntl.h>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>

#include <string>
#include <vector>

#include "platform/kernel/vxkernel.h"
#include "testing/fixtures.h"

extern char** environ;

namespace vxtest {

// Starts `prog`vxplay with `args` in folder `dir`, stderr appended to `err`,
// stdout thrown away.  The process id, or -1.
inline pid_t spawn_player(const std::string& prog, const std::string& dir, const std::vector<std::string>& args,
                          const std::string& err) {
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addchdir_np(&fa, dir.c_str());
  posix_spawn_file_actions_addopen(&fa, 2, err.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  std::vector<std::string> all = {prog + "vxplay"};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&fa);
  return pid;
}

// What a player wrote to its stderr file, for a failure message.
inline std::string player_errors(const std::string& err) {
  const std::vector<uint8_t> bytes = read_file(err);
  return "player stderr:\n" + std::string(bytes.begin(), bytes.end());
}

// Waits at most ms for the process to end; its exit status (128 + signal when
// killed), -1 when still running.
inline int wait_exit(pid_t pid, int ms) {
  for (int waited = 0; waited <= ms; waited += 10) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    vxk_sleep(10);
  }
  return -1;
}

}  // namespace vxtest
