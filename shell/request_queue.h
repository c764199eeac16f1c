// Requests from second instances on their way from the instance channel's
// thread to the UI thread, in arrival order.
//
// The channel thread queues a request, wakes the UI thread and waits (bounded)
// until it has run, so that a sender normally returns only after the player
// has acted.  A request the UI thread has not reached within that wait stays
// queued and still runs later: its sender was told it arrived, so it must not
// be lost (a player busy starting up under load would otherwise drop "-end").
#pragma once
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>

namespace vx::shell {

struct Request {
  uint64_t serial = 0;
  uint32_t command = 0;
  std::string text;
};

class RequestQueue {
 public:
  // Channel thread.  `wake` asks the UI thread to call take(); when it fails
  // the request is withdrawn.  Returns once the request ran, the wait ended or
  // the queue closed; false when nothing was queued (closed, or wake failed).
  bool deliver(uint32_t command, const char* text, const std::function<bool()>& wake, uint32_t wait_ms);
  // UI thread: the oldest waiting request, or false when none waits.
  bool take(Request* out);
  // UI thread: `serial` has run; its sender is let go.
  void finished(uint64_t serial);
  // Refuses further requests and lets every waiting sender go.
  void close();

 private:
  std::mutex m_;
  std::condition_variable cv_;
  bool closing_ = false;
  uint64_t serial_ = 0, done_ = 0;
  std::deque<Request> queue_;
};

}  // namespace vx::shell
