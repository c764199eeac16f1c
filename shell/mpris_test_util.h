// A private session bus for the remote-control tests: a dbus-daemon of our own
// on a socket in the test's folder (its address exported as
// DBUS_SESSION_BUS_ADDRESS, inherited by the player and by gdbus), and gdbus
// calls to the player's object.
#pragma once
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/kernel/vxkernel.h"
#include "testing/fixtures.h"

extern char** environ;

namespace vxtest {

class PrivateBus {
 public:
  explicit PrivateBus(const std::string& dir) {
    const std::string socket = dir + "/bus", conf = dir + "/bus.conf";
    // A session bus that anyone of this user may use and own names on; no
    // service activation.
    const std::string text = "<busconfig><type>session</type><listen>unix:path=" + socket +
                             "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                             "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                             "<allow own=\"*\"/></policy></busconfig>\n";
    write_file(conf, text.data(), text.size());
    std::string arg = "--config-file=" + conf, nofork = "--nofork", prog = "dbus-daemon";
    char* argv[] = {prog.data(), arg.data(), nofork.data(), nullptr};
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    if (posix_spawnp(&pid_, "dbus-daemon", &fa, nullptr, argv, environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&fa);
    address_ = "unix:path=" + socket;
    struct stat st{};
    for (int i = 0; i < 3000 && pid_ > 0 && ::stat(socket.c_str(), &st) != 0; ++i) vxk_sleep(10);
    ready_ = pid_ > 0 && ::stat(socket.c_str(), &st) == 0;
    setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1);
  }
  ~PrivateBus() {
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  PrivateBus(const PrivateBus&) = delete;
  PrivateBus& operator=(const PrivateBus&) = delete;
  bool ready() const { return ready_; }

 private:
  pid_t pid_ = -1;
  std::string address_;
  bool ready_ = false;
};

inline constexpr const char* kMprisPlayer = "org.mpris.MediaPlayer2.Player";
inline constexpr const char* kMprisRoot = "org.mpris.MediaPlayer2";

// Starts argv[0] from PATH with standard output and error into `out`; its pid.
inline pid_t spawn_to(const std::vector<std::string>& args, const std::string& out) {
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_adddup2(&fa, 1, 2);
  std::vector<std::string> all = args;
  std::vector<char*> argv;
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&fa);
  return pid;
}

// The signals the player sends, written by `gdbus monitor` into a file.
class SignalLog {
 public:
  explicit SignalLog(std::string path) : path_(std::move(path)) {
    pid_ = spawn_to({"gdbus", "monitor", "--session", "--dest", "org.mpris.MediaPlayer2.vxplay"}, path_);
  }
  ~SignalLog() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  SignalLog(const SignalLog&) = delete;
  SignalLog& operator=(const SignalLog&) = delete;
  std::string text() const {
    const std::vector<uint8_t> b = read_file(path_);
    return std::string(b.begin(), b.end());
  }
  bool has(const std::string& s) const { return text().find(s) != std::string::npos; }

 private:
  std::string path_;
  pid_t pid_ = -1;
};

// `gdbus call` of `method` (with its interface) on the player's object: the
// exit status; the reply text ("(<'Playing'>,)") or the error in *out.
inline int mpris_call(const std::string& method, const std::vector<std::string>& args, std::string* out) {
  std::vector<std::string> argv = {"gdbus", "call", "--session", "--dest", "org.mpris.MediaPlayer2.vxplay",
                                   "--object-path", "/org/mpris/MediaPlayer2", "--timeout", "20", "--method", method};
  argv.insert(argv.end(), args.begin(), args.end());
  std::string err;
  const int r = run(argv, out, &err);
  if (r != 0 && out) *out = err;
  return r;
}

// A property's reply text, "" when the call failed.
inline std::string mpris_get(const std::string& interface, const std::string& name) {
  std::string out;
  return mpris_call("org.freedesktop.DBus.Properties.Get", {interface, name}, &out) == 0 ? out : std::string();
}

// Polls `done` every 50 ms for at most ms milliseconds.
inline bool eventually_ms(const std::function<bool()>& done, int ms = 30000) {
  for (int waited = 0; waited < ms; waited += 50) {
    if (done()) return true;
    vxk_sleep(50);
  }
  return done();
}

}  // namespace vxtest
