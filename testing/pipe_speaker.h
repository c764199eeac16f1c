// A stand-in speaker for tests that play through ALSA's "default" device:
// route_alsa_to_pipe writes an ALSA configuration whose "default" PCM is the
// file plug-in over a null slave writing into a named pipe, and PipeSpeaker
// reads that pipe at the rate of 16-bit stereo at 44.1 kHz, so a track plays
// for about as long as it lasts.  The reader reopens the pipe for every track.
#pragma once
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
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
        while (::read(fd, chunk, sizeof chunk) > 0) vxk_sleep(10);  // 176.4 kB/s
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

 private:
  std::string fifo_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace vxtest
