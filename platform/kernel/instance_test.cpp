#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/kernel/instance_wire.h"
#include "platform/kernel/vxkernel.h"
#include "testing/fixtures.h"

namespace {

// Each test gets its own runtime folder, so no channel of a real player is touched.
class InstanceChannel : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = vxtest::temp_dir("inst");
    chmod(dir_.c_str(), 0700);
    setenv("XDG_RUNTIME_DIR", dir_.c_str(), 1);
  }
  // A Unix stream socket bound at the channel's path, not listening.
  int bound_socket() {
    char path[256];
    EXPECT_TRUE(vxk_instance_path("vxt", path, sizeof path));
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strcpy(addr.sun_path, path);
    EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    return fd;
  }
  ino_t socket_inode() {
    struct stat st{};
    stat((dir_ + "/vxt.sock").c_str(), &st);
    return st.st_ino;
  }
  std::string dir_;
};

struct Received {
  std::mutex m;
  std::vector<std::pair<uint32_t, std::string>> got;
  std::atomic<bool> hang{false};
  static void fn(void* ctx, uint32_t command, const char* text) {
    auto* r = static_cast<Received*>(ctx);
    while (r->hang.load()) vxk_sleep(5);
    std::lock_guard<std::mutex> lock(r->m);
    r->got.emplace_back(command, text);
  }
};

TEST_F(InstanceChannel, FirstListensSecondSendsAndWaitsForTheHandler) {
  EXPECT_EQ(vxk_instance_send("vxt", 1, "", 1000), 0);  // nobody listens yet
  vxk_instance* first = nullptr;
  ASSERT_EQ(vxk_instance_listen("vxt", &first), VXK_INSTANCE_FIRST);
  char path[256];
  ASSERT_TRUE(vxk_instance_path("vxt", path, sizeof path));
  EXPECT_EQ(std::string(path), dir_ + "/vxt.sock");

  // A request sent before serving starts waits in the queue.
  vxk_instance* second = nullptr;
  EXPECT_EQ(vxk_instance_listen("vxt", &second), VXK_INSTANCE_RUNNING);
  EXPECT_EQ(second, nullptr);
  Received r;
  ASSERT_TRUE(vxk_instance_serve(first, Received::fn, &r));
  EXPECT_EQ(vxk_instance_send("vxt", 22276, "", 5000), 1);
  EXPECT_EQ(vxk_instance_send("vxt", 22032, "/music/曲 a.mp3", 5000), 1);
  std::string longest(VXK_INSTANCE_TEXT_MAX, 'x');
  EXPECT_EQ(vxk_instance_send("vxt", 7, longest.c_str(), 5000), 1);
  EXPECT_EQ(vxk_instance_send("vxt", 7, (longest + "x").c_str(), 5000), 0);  // refused before sending
  {
    std::lock_guard<std::mutex> lock(r.m);
    ASSERT_EQ(r.got.size(), 3u);
    EXPECT_EQ(r.got[0], std::make_pair(22276u, std::string()));
    EXPECT_EQ(r.got[1], std::make_pair(22032u, std::string("/music/曲 a.mp3")));
    EXPECT_EQ(r.got[2].second.size(), VXK_INSTANCE_TEXT_MAX);
  }
  vxk_instance_close(first);
  EXPECT_FALSE(vxk_path_exists(path));
  EXPECT_EQ(vxk_instance_send("vxt", 1, "", 1000), 0);
}

TEST_F(InstanceChannel, StaleSocketOfACrashedInstanceIsReplaced) {
  // A crashed instance leaves its socket file bound to nobody.
  char path[256];
  ASSERT_TRUE(vxk_instance_path("vxt", path, sizeof path));
  int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strcpy(addr.sun_path, path);
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  close(fd);
  ASSERT_TRUE(vxk_path_exists(path));

  vxk_instance* first = nullptr;
  ASSERT_EQ(vxk_instance_listen("vxt", &first), VXK_INSTANCE_FIRST);
  Received r;
  vxk_instance_serve(first, Received::fn, &r);
  EXPECT_EQ(vxk_instance_send("vxt", 5, "", 5000), 1);
  vxk_instance_close(first);

  // A plain file in the socket's place is not ours to delete.
  ASSERT_TRUE(vxk_write_file_atomic(path, "x", 1));
  EXPECT_EQ(vxk_instance_listen("vxt", &first), VXK_INSTANCE_ERROR);
  EXPECT_TRUE(vxk_path_exists(path));
}

TEST_F(InstanceChannel, SenderGivesUpOnAHungInstance) {
  vxk_instance* first = nullptr;
  ASSERT_EQ(vxk_instance_listen("vxt", &first), VXK_INSTANCE_FIRST);
  Received r;
  r.hang = true;
  vxk_instance_serve(first, Received::fn, &r);
  uint64_t t0 = vxk_ticks_ms();
  EXPECT_EQ(vxk_instance_send("vxt", 22275, "", 300), -1);
  EXPECT_LT(vxk_ticks_ms() - t0, 3000u);
  r.hang = false;  // lets the handler return, so close can join
  vxk_instance_close(first);
}

// A first instance stopped between bind and listen still holds the start
// lock: a later start is a second instance that neither waits for the lock
// nor replaces the socket, and its send waits for the listener, up to its bound.
TEST_F(InstanceChannel, AStartCaughtBeforeListeningIsWaitedFor) {
  const int lock = open((dir_ + "/vxt.lock").c_str(), O_RDWR | O_CREAT, 0600);
  struct flock fl{};
  fl.l_type = F_WRLCK;
  ASSERT_EQ(fcntl(lock, F_OFD_SETLK, &fl), 0);
  const int fd = bound_socket();
  const ino_t bound = socket_inode();

  vxk_instance* other = nullptr;
  EXPECT_EQ(vxk_instance_listen("vxt", &other), VXK_INSTANCE_RUNNING);
  EXPECT_EQ(socket_inode(), bound);
  const uint64_t t0 = vxk_ticks_ms();
  EXPECT_EQ(vxk_instance_send("vxt", 3, "", 300), -1);  // not 0: an instance is on its way
  const uint64_t took = vxk_ticks_ms() - t0;
  EXPECT_GE(took, 300u);
  EXPECT_LT(took, 3000u);

  // It listens and answers: a sender waiting meanwhile gets through.
  std::atomic<int> sent{2};
  std::thread sender([&] { sent = vxk_instance_send("vxt", 22276, "", 20000); });
  ASSERT_EQ(listen(fd, 4), 0);
  close(lock);
  const int peer = accept(fd, nullptr, nullptr);
  unsigned char head[vxk_wire::kHeaderBytes];
  ASSERT_EQ(recv(peer, head, sizeof head, MSG_WAITALL), ssize_t(sizeof head));
  const unsigned char done = 1;
  ASSERT_EQ(write(peer, &done, 1), 1);
  sender.join();
  EXPECT_EQ(sent.load(), 1);
  close(peer);
  close(fd);
}

// A live instance whose queue of connections is full (it is stopped or far
// behind): a send gives up within its bound instead of blocking in connect,
// and a start does not take the socket for stale.
TEST_F(InstanceChannel, AFullQueueIsALiveInstanceThatDoesNotAnswer) {
  const int fd = bound_socket();
  ASSERT_EQ(listen(fd, 0), 0);
  char path[256];
  vxk_instance_path("vxt", path, sizeof path);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strcpy(addr.sun_path, path);
  std::vector<int> queued;
  for (;;) {
    const int c = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
    if (connect(c, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
      EXPECT_EQ(errno, EAGAIN);
      close(c);
      break;
    }
    queued.push_back(c);
  }
  const ino_t bound = socket_inode();
  const uint64_t t0 = vxk_ticks_ms();
  EXPECT_EQ(vxk_instance_send("vxt", 3, "", 300), -1);
  const uint64_t took = vxk_ticks_ms() - t0;
  EXPECT_GE(took, 300u);
  EXPECT_LT(took, 3000u);
  vxk_instance* other = nullptr;
  EXPECT_EQ(vxk_instance_listen("vxt", &other), VXK_INSTANCE_RUNNING);
  EXPECT_EQ(socket_inode(), bound);
  for (int c : queued) close(c);
  close(fd);
}

TEST_F(InstanceChannel, RefusesUnsafeFoldersAndNames) {
  char path[256];
  EXPECT_FALSE(vxk_instance_path("../x", path, sizeof path));
  EXPECT_FALSE(vxk_instance_path("", path, sizeof path));
  EXPECT_FALSE(vxk_instance_path("vxt", path, 8));
  // A runtime folder open to others is not used; the /tmp fallback is a 0700
  // folder of this user, and one with a wider mode is refused.
  chmod(dir_.c_str(), 0755);
  std::string name = "vxt" + std::to_string(getpid());
  std::string fallback = "/tmp/" + name + "-" + std::to_string(getuid());
  ASSERT_TRUE(vxk_instance_path(name.c_str(), path, sizeof path));
  EXPECT_EQ(std::string(path), fallback + "/" + name + ".sock");
  struct stat st;
  ASSERT_EQ(stat(fallback.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  chmod(fallback.c_str(), 0755);
  EXPECT_FALSE(vxk_instance_path(name.c_str(), path, sizeof path));
  vxk_instance* l = nullptr;
  EXPECT_EQ(vxk_instance_listen(name.c_str(), &l), VXK_INSTANCE_ERROR);
  rmdir(fallback.c_str());
}

}  // namespace
