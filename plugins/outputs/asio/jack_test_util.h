// Test and benchmark helper: a private JACK server (`jackd -d dummy`) under
// a name of its own, so a user's server is never touched, and a client that
// captures what other clients' ports send it.
#pragma once
#include <fcntl.h>
#include <jack/jack.h>
#include <signal.h>
#include <sys/file.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace vxout::testing {

class JackServer {
 public:
  // Starts the server with `period` frames at `rate`, `playback` physical
  // outputs; JACK_DEFAULT_SERVER then names it for this process.  ok() tells
  // whether a client could connect within ten seconds.
  JackServer(int period, int rate = 48000, int playback = 4) {
    // One private server at a time on this machine, always under the same
    // name: JACK's shared registry has room for a few servers only, and it
    // reclaims the entry of a dead server only for a server of that name.
    const char* tmp = std::getenv("TMPDIR");
    lock_ = open((std::string(tmp && *tmp ? tmp : "/tmp") + "/vxtest_jackd.lock").c_str(), O_RDWR | O_CREAT, 0600);
    if (lock_ >= 0) flock(lock_, LOCK_EX);
    name_ = "vxplay_private_test";
    setenv("JACK_DEFAULT_SERVER", name_.c_str(), 1);
    setenv("JACK_NO_AUDIO_RESERVATION", "1", 1);
    setenv("JACK_NO_START_SERVER", "1", 1);
    const std::string p = std::to_string(period), r = std::to_string(rate), pb = std::to_string(playback);
    std::vector<std::string> args = {"jackd", "-n", name_, "-d", "dummy", "-r", r, "-p", p, "-P", pb, "-C", "2"};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    if (posix_spawnp(&pid_, "jackd", &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (pid_ > 0 && std::chrono::steady_clock::now() < until) {
      jack_status_t status;
      if (jack_client_t* c = jack_client_open("vxprobe", JackNoStartServer, &status)) {
        jack_client_close(c);
        up_ = true;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  ~JackServer() {
    kill(SIGTERM);
    if (lock_ >= 0) close(lock_);
  }
  bool ok() const { return up_; }
  // Ends the server with `sig` and reaps it.
  void kill(int sig) {
    if (pid_ <= 0) return;
    ::kill(pid_, sig);
    int status;
    waitpid(pid_, &status, 0);
    pid_ = -1;
  }

 private:
  std::string name_;
  pid_t pid_ = -1;
  bool up_ = false;
  int lock_ = -1;
};

// A JACK client with `channels` input ports that records every sample, and
// marks where in the recording the server lost time: the recorded frame count
// at each cycle whose frame time does not follow the one before (cycles this
// client missed) and at each xrun the server reported (reported a little
// after the cycle it hit, so such a mark can lie behind the frames it hit).
class JackCapture {
 public:
  JackCapture(int channels, size_t capacity) : data_(channels, std::vector<float>(capacity)) {
    jack_status_t status;
    client_ = jack_client_open("vxcapture", JackNoStartServer, &status);
    if (!client_) return;
    for (int c = 0; c < channels; ++c)
      ports_.push_back(jack_port_register(client_, ("in_" + std::to_string(c + 1)).c_str(), JACK_DEFAULT_AUDIO_TYPE,
                                          JackPortIsInput, 0));
    jack_set_process_callback(client_, &JackCapture::process, this);
    jack_set_xrun_callback(client_, &JackCapture::xrun, this);
    jack_activate(client_);
  }
  ~JackCapture() {
    if (client_) jack_client_close(client_);
  }
  bool ok() const { return client_ != nullptr; }
  jack_client_t* client() const { return client_; }
  // Connects `source` to input port c; 0 on success.
  int connect(const std::string& source, int c) {
    return jack_connect(client_, source.c_str(), jack_port_name(ports_[size_t(c)]));
  }
  std::vector<float> samples(int c) const {
    const size_t n = count_.load(std::memory_order_acquire);
    return std::vector<float>(data_[size_t(c)].begin(), data_[size_t(c)].begin() + long(n));
  }
  size_t count() const { return count_.load(std::memory_order_acquire); }
  // Recorded frame counts where time was lost, in the order they were marked
  // (the xrun reports come from another thread than the cycle marks).
  std::vector<size_t> lost_time_marks() const {
    const size_t n = std::min(marked_.load(std::memory_order_acquire), marks_.size());
    std::vector<size_t> out(n);
    for (size_t i = 0; i < n; ++i) out[i] = marks_[i].load(std::memory_order_relaxed);
    return out;
  }

 private:
  static int process(jack_nframes_t frames, void* arg) {
    auto* self = static_cast<JackCapture*>(arg);
    const size_t at = self->count_.load(std::memory_order_relaxed);
    const jack_nframes_t now = jack_last_frame_time(self->client_);
    if (self->cycles_++ > 0 && now - self->last_time_ != frames) self->mark(at);
    self->last_time_ = now;
    const size_t n = std::min<size_t>(frames, self->data_[0].size() - at);
    for (size_t c = 0; c < self->ports_.size(); ++c) {
      const auto* in = static_cast<const float*>(jack_port_get_buffer(self->ports_[c], frames));
      std::copy(in, in + n, self->data_[c].begin() + long(at));
    }
    self->count_.store(at + n, std::memory_order_release);
    return 0;
  }
  static int xrun(void* arg) {
    auto* self = static_cast<JackCapture*>(arg);
    self->mark(self->count_.load(std::memory_order_acquire));
    return 0;
  }
  // Allocates nothing: runs on the process thread too.  Marks beyond the
  // room are dropped.
  void mark(size_t at) {
    const size_t i = marked_.fetch_add(1, std::memory_order_acq_rel);
    if (i < marks_.size()) marks_[i].store(at, std::memory_order_relaxed);
  }

  jack_client_t* client_ = nullptr;
  std::vector<jack_port_t*> ports_;
  std::vector<std::vector<float>> data_;
  std::atomic<size_t> count_{0};
  uint64_t cycles_ = 0;          // process thread only
  jack_nframes_t last_time_ = 0;  // process thread only
  std::array<std::atomic<size_t>, 1024> marks_{};
  std::atomic<size_t> marked_{0};
};

}  // namespace vxout::testing
