#include "shell/start.h"

#include <strings.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/kernel/vxkernel.h"
#include "platform/ui/vxui.h"
#include "playlist/playlist_window_main.h"
#include "shell/handover.h"
#include "shell/mpris_hookup.h"
#include "shell/request_queue.h"
#include "ui/aux_hookup.h"
#include "ui/main_window.h"
#include "ui/main_window_hooks.h"
#include "ui/menus.h"
#include "ui/panes/builtin_panes.h"

namespace vx::shell {

bool option_command_known(uint32_t command);

namespace {

// Remote-control options and their commands (the start-up option table).
struct Option {
  const char* text;
  uint32_t command;
};
constexpr Option kOptions[] = {
    {"-play", 22273}, {"-stop", 22274}, {"-pause", 22275}, {"-next", 22276},
    {"-back", 22277}, {"-left", 22278}, {"-right", 22279}, {"-end", 22288},
};

constexpr const char* kUsage =
    "Usage: vxplay [FILE | -play | -stop | -pause | -next | -back | -left | -right | -end]\n"
    "  FILE     play FILE (a running player takes it over)\n"
    "  -play    play            -stop   stop          -pause  pause or resume\n"
    "  -next    next item       -back   previous item\n"
    "  -left    previous list   -right  next list     -end    close the player\n"
    "  --help   show this text  --version  show the version\n";

// Channel commands besides the table's: bring the window to the front.
constexpr uint32_t kForeground = 0;
// Private command id that makes the main window run the waiting request.
constexpr uint32_t kRunRequest = 0xF0F0;
constexpr uint32_t kHandlerWaitMs = kSendTimeoutMs - 500;

RequestQueue g_requests;

vx_hwnd g_main = nullptr;

// Channel thread: hand the request to the UI thread (see request_queue.h).
void on_request(void*, uint32_t command, const char* text) {
  g_requests.deliver(command, text, [] { return vx_post_message(g_main, WM_COMMAND, kRunRequest, 0) != 0; },
                     kHandlerWaitMs);
}

// UI thread: runs the waiting request as the main window's command.
bool run_request(vx_hwnd main, uint32_t id) {
  if (id != kRunRequest) return false;
  Request request;
  if (!g_requests.take(&request)) return true;
  const uint32_t command = request.command;
  const std::string& text = request.text;
  if (command != kForeground && !vx_is_window_enabled(main)) {
    // An about, settings or file information window is open: the main window
    // is disabled and refuses commands, a second instance's too.
  } else if (command == kForeground) {
    if (vx_is_iconic(main)) vx_show_window(main, SW_RESTORE);
    vx_set_foreground_window(main);
  } else if (command == ui::CMD_HANDOVER) {
    if (handover_write(text.c_str())) vx_send_message(main, WM_COMMAND, command, 0);
  } else if (option_command_known(command)) {
    vx_send_message(main, WM_COMMAND, command, 0);
  }
  g_requests.finished(request.serial);
  return true;
}

// A second start: hand the command line over and end.
int hand_over(const std::string& line) {
  uint32_t command = kForeground;
  std::string text;
  if (!line.empty() && line[0] == '-') {
    command = option_command(line);
    if (!command) return 0;  // an unknown option does nothing
  } else if (!line.empty()) {
    if (!handover_prepare(absolute_argument(line).c_str(), &text)) return 0;
    command = ui::CMD_HANDOVER;
  }
  const int sent = vxk_instance_send(kChannelName, command, text.c_str(), kSendTimeoutMs);
  if (sent < 0)
    std::fprintf(stderr, "vxplay: the running player did not answer within %u seconds\n", kSendTimeoutMs / 1000);
  return 0;
}

}  // namespace

std::string command_line(int argc, char** argv) {
  std::string line;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) line += ' ';
    line += argv[i];
  }
  return line;
}

uint32_t option_command(const std::string& line) {
  for (const Option& o : kOptions)
    if (strcasecmp(line.c_str(), o.text) == 0) return o.command;
  return 0;
}

bool option_command_known(uint32_t command) {
  for (const Option& o : kOptions)
    if (o.command == command) return true;
  return false;
}

std::string absolute_argument(const std::string& line) {
  std::string s = line;
  if (!s.empty() && s.front() == '"') {
    s.erase(0, 1);
    if (!s.empty() && s.back() == '"') s.pop_back();
  }
  if (s.empty() || s[0] == '/' || (s.size() >= 3 && s[1] == ':' && s[2] == '\\')) return s;
  char cwd[4096];
  if (!getcwd(cwd, sizeof cwd)) return s;
  std::string base = cwd;
  if (base.empty() || base.back() != '/') base += '/';
  return base + s;
}

int run(int argc, char** argv) {
  const std::string line = command_line(argc, argv);
  // --help and --version (the desktop's convention) answer and end before any
  // instance channel or window exists, so they work without a display.
  if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("vxplay %s\n", VX_VERSION);
    return 0;
  }

  // 1-2. A running player of this user takes the command line.
  vxk_instance* channel = nullptr;
  const int state = vxk_instance_listen(kChannelName, &channel);
  if (state == VXK_INSTANCE_RUNNING) return hand_over(line);
  if (state == VXK_INSTANCE_ERROR)
    std::fprintf(stderr, "vxplay: no single-instance channel could be made; starting on its own\n");

  // Windows place themselves only under X11: on a Wayland desktop run through
  // XWayland, so dragging, docking and the saved position work.
  // Before any thread of ours exists, so reading and setting the environment is safe.
  if (!std::getenv("QT_QPA_PLATFORM") && std::getenv("WAYLAND_DISPLAY") && std::getenv("DISPLAY"))  // NOLINT(concurrency-mt-unsafe)
    setenv("QT_QPA_PLATFORM", "xcb", 1);  // NOLINT(concurrency-mt-unsafe)
  // 3. (no COM here) The window system.
  if (!vx_ui_init()) {
    std::fprintf(stderr, "vxplay: no window system\n");
    vxk_instance_close(channel);
    return 1;
  }
  // 4-6. The class, the hand-over area and a file given on the command line.
  ui::register_main_window_class();
  handover_create();
  ui::MainWindowOptions options;
  options.handover_read = handover_read;
  options.probe_layered = [] { return probe_window_effects().layered; };
  options.release_effects = release_window_effects;
  if (!line.empty() && line[0] != '-') {
    handover_write(absolute_argument(line).c_str());
    options.file_given = true;
  }
  // 7-8. The keys and the main window.
  ui::add_command_handler(run_request);
  ui::install_aux_windows();
  playlist::install_playlist_window();
  ui::install_menus();  // the context menu, the command table and the keys
  panes::register_builtin_panes();  // the built-in effects' panes
  g_main = ui::create_main_window(options);
  if (!g_main) {
    std::fprintf(stderr, "vxplay: the main window could not be created\n");
    handover_close();
    vxk_instance_close(channel);
    return 1;
  }
  // Requests that waited while the window was made are served from now on.
  if (channel) vxk_instance_serve(channel, on_request, nullptr);
  // The desktop's remote control; without a session bus the player runs as before.
  mpris_start(g_main);
  // 10-11. Show it and run the loop until the main window is gone.
  vx_show_window(g_main, SW_SHOWNORMAL);
  vx_update_window(g_main);
  const int code = vx_run_loop();
  vx_pump(0);  // the window layer frees destroyed windows' records on its queue
  mpris_stop();
  // 12. Close the channel (a waiting sender is let go), the area and the keys.
  g_requests.close();
  vxk_instance_close(channel);
  ui::remove_command_handler(run_request);
  handover_close();
  g_main = nullptr;
  return code;
}

}  // namespace vx::shell
