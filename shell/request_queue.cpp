/*
 * One mutex guards the queue and two rising counters; a sender sleeps until the finished count
 * reaches its own serial.
 */
#include "shell/request_queue.h"

#include <chrono>

namespace vx::shell {

bool RequestQueue::deliver(uint32_t command, const char* text, const std::function<bool()>& wake,
                           uint32_t wait_ms) {
  std::unique_lock<std::mutex> lock(m_);
  if (closing_) return false;
  const uint64_t mine = ++serial_;
  queue_.push_back({mine, command, text ? text : ""});
  // Called with the lock held, so wake must only signal: calling take() from it would deadlock.
  if (!wake()) {
    queue_.pop_back();  // the channel thread is the only producer: the last one is ours
    return false;
  }
  // If request 1 timed out and finishes late, done_ becomes 1 and sender 2 keeps waiting.
  cv_.wait_for(lock, std::chrono::milliseconds(wait_ms), [&] { return done_ >= mine || closing_; });
  return true;
}

bool RequestQueue::take(Request* out) {
  std::lock_guard<std::mutex> lock(m_);
  if (queue_.empty()) return false;
  *out = std::move(queue_.front());
  queue_.pop_front();
  return true;
}

void RequestQueue::finished(uint64_t serial) {
  std::lock_guard<std::mutex> lock(m_);
  if (serial > done_) done_ = serial;
  cv_.notify_all();
}

void RequestQueue::close() {
  std::lock_guard<std::mutex> lock(m_);
  closing_ = true;
  // A request already taken can still run and call finished().
  queue_.clear();
  cv_.notify_all();
}

}  // namespace vx::shell
