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
#include <vector>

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
