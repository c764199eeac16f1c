#include "shell/request_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace vx::shell {
namespace {

// The UI thread that has not got round to a request within the sender's
// wait: the request must still be there, in order, once it does.
TEST(RequestQueue, ARequestTheUiReachesLateStillRunsInOrder) {
  RequestQueue q;
  int wakes = 0;
  auto wake = [&] { return ++wakes > 0; };
  EXPECT_TRUE(q.deliver(22288, "", wake, 20));  // nobody takes it within 20 ms
  EXPECT_TRUE(q.deliver(22032, "/music/a.mp3", wake, 20));
  EXPECT_EQ(wakes, 2);
  Request r;
  ASSERT_TRUE(q.take(&r));
  EXPECT_EQ(r.command, 22288u);
  ASSERT_TRUE(q.take(&r));
  EXPECT_EQ(r.command, 22032u);
  EXPECT_EQ(r.text, "/music/a.mp3");
  EXPECT_FALSE(q.take(&r));
}

TEST(RequestQueue, TheSenderIsLetGoWhenTheRequestRuns) {
  RequestQueue q;
  std::atomic<bool> woken{false};
  std::thread ui([&] {
    while (!woken.load()) std::this_thread::yield();
    Request r;
    while (!q.take(&r)) std::this_thread::yield();
    q.finished(r.serial);
  });
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_TRUE(q.deliver(22275, "", [&] { return woken = true; }, 60000));
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(30));  // not the whole wait
  ui.join();
}

TEST(RequestQueue, AFailedWakeOrAClosedQueueQueuesNothing) {
  RequestQueue q;
  Request r;
  EXPECT_FALSE(q.deliver(22274, "", [] { return false; }, 60000));
  EXPECT_FALSE(q.take(&r));
  EXPECT_TRUE(q.deliver(22274, "", [] { return true; }, 1));
  q.close();  // the player is closing: what waits is dropped, new requests are refused
  EXPECT_FALSE(q.take(&r));
  EXPECT_FALSE(q.deliver(22273, "", [] { return true; }, 60000));
  EXPECT_FALSE(q.take(&r));
}

}  // namespace
}  // namespace vx::shell
