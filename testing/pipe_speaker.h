// A stand-in speaker for tests that play through ALSA's "default" device:
// route_alsa_to_pipe writes an ALSA configuration whose "default" PCM is the
// file plug-in over a null slave writing into a named pipe, and PipeSpeaker
// reads that pipe at the rate of 16-bit stereo at 44.1 kHz, so a track plays
// for about as long as it lasts, counting the bytes that arrive.  The reader
// reopens the pipe for every track.
#pragma once
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

#include "platform/kernel/vxkernel.h"
#include "testing/fixtures.h"

namespace vxtest {

// Makes `dir`/speaker.raw and `dir`/asound.conf and points ALSA_CONFIG_PATH at
// the configuration (inherited by child processes).  Answers the pipe's path.
inline std::string route_alsa_to_pipe(const std::string& dir) {
  const std::string fifo = dir + "/speaker.raw", conf = dir + "/asound.conf";
  mkfifo(fifo.c_str(), 0600);
  const std::string text = "pcm.!default { type file slave.pcm { type null } file \"" + fifo + "\" format \"raw\" }\n";
  write_file(conf, text.data(), text.size());
  setenv("ALSA_CONFIG_PATH", conf.c_str(), 1);
  return fifo;
}

class PipeSpeaker {
 public:
  explicit PipeSpeaker(std::string fifo) : fifo_(std::move(fifo)) {
    thread_ = std::thread([this] {
      while (!stop_) {
        const int fd = ::open(fifo_.c_str(), O_RDONLY);
        if (fd < 0) return;
        char chunk[1764];
        ssize_t n;
        while ((n = ::read(fd, chunk, sizeof chunk)) > 0) {
          bytes_ += static_cast<uint64_t>(n);
          vxk_sleep(10);  // 176.4 kB/s
        }
        ::close(fd);
      }
    });
  }
  ~PipeSpeaker() {
    stop_ = true;
    const int fd = ::open(fifo_.c_str(), O_WRONLY | O_NONBLOCK);  // lets a waiting open return
    if (fd >= 0) ::close(fd);
    thread_.join();
  }
  PipeSpeaker(const PipeSpeaker&) = delete;
  PipeSpeaker& operator=(const PipeSpeaker&) = delete;

  uint64_t bytes() const { return bytes_; }
  // Sound keeps flowing: more than half a second of it within 15 s.
  bool flowing() const {
    const uint64_t start = bytes_;
    for (int i = 0; i < 1500; ++i) {
      if (bytes_ - start > 88200) return true;
      vxk_sleep(10);
    }
    return false;
  }
  // Silent: once what the pipe and the device buffered has drained (about a
  // second), nothing for 600 ms.
  bool silent() const {
    vxk_sleep(2000);
    const uint64_t start = bytes_;
    vxk_sleep(600);
    return bytes_ == start;
  }

 private:
  std::string fifo_;
  std::atomic<bool> stop_{false};
  std::atomic<uint64_t> bytes_{0};
  std::thread thread_;
};

}  // namespace vxtest
