#include "ui/help.h"

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cerrno>

#include <string>
#include <thread>

#include "ui/commands.h"
#include "ui/main_window_hooks.h"

extern char** environ;

namespace vx::ui {
namespace {

// Text pairs, Japanese first.
constexpr const char* kCannotOpen[2] = {"指定ファイルを開けませんでした。", "Can not open select file."};
constexpr const char* kHelpCaption[2] = {"ヘルプファイル", "Help File"};

}  // namespace

void show_help_failure(vx_hwnd owner, int language) {
  const int l = language == 1 ? 1 : 0;
  vx_message_box(owner, kCannotOpen[l], kHelpCaption[l], MB_OK);
}

void open_help(vx_hwnd main, int language) {
  const char* folder = main_program_folder();
  const std::string path = std::string(folder ? folder : "") + kHelpFileName;
  struct stat st;
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    show_help_failure(main, language);
    return;
  }
  // The path is one argument of the opener: nothing in it is read as a
  // command or an option ("--" is not needed, the path is absolute).
  char opener[] = "xdg-open";
  std::string arg = path;
  char* argv[] = {opener, arg.data(), nullptr};
  pid_t pid = 0;
  if (posix_spawnp(&pid, opener, nullptr, nullptr, argv, environ) != 0) {
    show_help_failure(main, language);
    return;
  }
  // The opener's exit status tells whether a viewer took the page; its
  // waiter reports a failure to the main window (dropped when it is gone).
  std::thread([pid, main] {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
      vx_post_message(main, WM_COMMAND, CMD_HELP_FAILED, status);
  }).detach();
}

}  // namespace vx::ui
