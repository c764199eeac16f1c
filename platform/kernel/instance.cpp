// The single-instance channel over a Unix-domain stream socket.  One
// connection carries one request (instance_wire.h); the answer byte follows
// once the handler has returned.
#include "platform/kernel/vxkernel.h"

#include "platform/kernel/instance_wire.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kPeerReadMs = 2000;  // a peer that connects and sends nothing is dropped after this

struct Fd {
  int fd = -1;
  explicit Fd(int f = -1) : fd(f) {}
  ~Fd() { if (fd >= 0) ::close(fd); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
};

// A folder is safe for the socket when it is a real directory (no link), owned by
// this user and closed to everyone else.
bool safe_private_dir(const char* dir) {
  struct stat st;
  if (lstat(dir, &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  return st.st_uid == getuid() && (st.st_mode & 077) == 0;
}

bool socket_folder(std::string* out) {
  const char* xdg = getenv("XDG_RUNTIME_DIR");  // NOLINT(concurrency-mt-unsafe): nothing here sets the environment
  if (xdg && xdg[0] == '/' && safe_private_dir(xdg)) {
    *out = xdg;
    return true;
  }
  return false;
}

// Name limited to a plain file name: letters, digits, '-', '_', '.'.
bool plain_name(const char* name) {
  if (!name || !name[0] || name[0] == '.') return false;
  for (const char* p = name; *p; ++p) {
    char c = *p;
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
              c == '_' || c == '.';
    if (!ok) return false;
  }
  return true;
}

std::string base_path(const char* name) {
  if (!plain_name(name)) return {};
  std::string folder;
  if (!socket_folder(&folder)) {
    // No usable runtime folder: a private folder of our own under /tmp.
    folder = "/tmp/" + std::string(name) + "-" + std::to_string(getuid());
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return {};
    if (!safe_private_dir(folder.c_str())) return {};
  }
  return folder + "/" + name;
}

bool fill_address(const std::string& path, sockaddr_un* addr) {
  memset(addr, 0, sizeof *addr);
  addr->sun_family = AF_UNIX;
  if (path.size() >= sizeof addr->sun_path) return false;
  memcpy(addr->sun_path, path.c_str(), path.size() + 1);
  return true;
}

bool write_all(int fd, const void* data, size_t n) {
  const char* p = static_cast<const char*>(data);
  while (n) {
    ssize_t w = ::send(fd, p, n, MSG_NOSIGNAL);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

// Reads exactly n bytes, each wait bounded by timeout_ms; false on time-out,
// error or end of stream.
bool read_all(int fd, void* data, size_t n, int timeout_ms) {
  char* p = static_cast<char*>(data);
  while (n) {
    pollfd pf{fd, POLLIN, 0};
    int r = poll(&pf, 1, timeout_ms);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    ssize_t got = ::recv(fd, p, n, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    p += got;
    n -= static_cast<size_t>(got);
  }
  return true;
}

// Connects to the socket at path.  A listener whose queue of waiting
// connections is full makes connect wait for room: at most wait_ms (0: not at
// all, -1: no bound), then EAGAIN.  -1 with the reason in *err on failure.
int connect_to(const std::string& path, int wait_ms, int* err) {
  sockaddr_un addr;
  *err = ENAMETOOLONG;
  if (!fill_address(path, &addr)) return -1;
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | (wait_ms == 0 ? SOCK_NONBLOCK : 0), 0);
  if (fd < 0) {
    *err = errno;
    return -1;
  }
  if (wait_ms > 0) {
    // SO_SNDTIMEO bounds a Unix stream connect's wait for queue room (and the sends after it).
    timeval tv{wait_ms / 1000, (wait_ms % 1000) * 1000};
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  }
  while (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    if (errno == EINTR) continue;
    *err = errno == EWOULDBLOCK ? EAGAIN : errno;
    ::close(fd);
    return -1;
  }
  if (wait_ms == 0) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

// The start lock: an instance that is starting holds a write lock on NAME.lock
// from before it binds the socket until it listens (or gives up), so two starts
// never both replace a stale socket, and a sender can tell a socket that is not
// listening yet from one left by a crashed instance.  Open-file-description
// locks: released when the holder closes it or dies, and testable without
// taking them.
flock whole_file(short type) {
  flock fl{};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  return fl;
}

// Takes the start lock without waiting; -1 when another start holds it.
int take_start_lock(const std::string& base, bool* busy) {
  *busy = false;
  int fd = open((base + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return -1;
  flock fl = whole_file(F_WRLCK);
  while (fcntl(fd, F_OFD_SETLK, &fl) != 0) {
    if (errno == EINTR) continue;
    *busy = errno == EAGAIN || errno == EACCES;
    ::close(fd);
    return -1;
  }
  return fd;
}

// True while another instance holds the start lock (it is between bind and listen).
bool start_in_progress(const std::string& base) {
  Fd fd(open((base + ".lock").c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (fd.fd < 0) return false;
  flock fl = whole_file(F_WRLCK);
  return fcntl(fd.fd, F_OFD_GETLK, &fl) == 0 && fl.l_type != F_UNLCK;
}

}  // namespace

struct vxk_instance {
  int listen_fd = -1;
  int wake[2] = {-1, -1};  // a byte on wake[1] stops the thread
  std::string path;
  ino_t path_inode = 0;  // the socket file this listener bound
  std::thread thread;
  vxk_instance_fn fn = nullptr;
  void* ctx = nullptr;

  void serve_one(int fd) {
    // Only a process of this user may drive the player.
    ucred cred{};
    socklen_t len = sizeof cred;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != getuid()) return;
    unsigned char head[vxk_wire::kHeaderBytes];
    uint32_t command = 0, length = 0;
    if (!read_all(fd, head, sizeof head, kPeerReadMs) || !vxk_wire::parse_header(head, &command, &length)) return;
    std::vector<char> text(length + 1, '\0');
    if (length && !read_all(fd, text.data(), length, kPeerReadMs)) return;
    if (!vxk_wire::text_ok(text.data(), length)) return;
    fn(ctx, command, text.data());
    unsigned char done = 1;
    write_all(fd, &done, 1);
  }

  void run() {
    for (;;) {
      pollfd pf[2] = {{listen_fd, POLLIN, 0}, {wake[0], POLLIN, 0}};
      int r = poll(pf, 2, -1);
      if (r < 0 && errno == EINTR) continue;
      if (r < 0 || (pf[1].revents & POLLIN)) return;
      if (!(pf[0].revents & POLLIN)) continue;
      int fd = accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      serve_one(fd);
      ::close(fd);
    }
  }
};

extern "C" {

int vxk_instance_path(const char* name, char* out, size_t cap) {
  std::string p = base_path(name);
  if (p.empty()) return 0;
  p += ".sock";
  sockaddr_un addr;
  if (!out || p.size() + 1 > cap || !fill_address(p, &addr)) return 0;
  memcpy(out, p.c_str(), p.size() + 1);
  return 1;
}

int vxk_instance_listen(const char* name, vxk_instance** listener) {
  if (listener) *listener = nullptr;
  std::string base = base_path(name);
  sockaddr_un addr;
  if (base.empty() || !listener || !fill_address(base + ".sock", &addr)) return VXK_INSTANCE_ERROR;
  std::string path = base + ".sock";

  // Another start holding the start lock is an instance on its way to
  // listening (or checking that one listens): this one is a later instance,
  // whose send waits for it.  Waiting here for the lock instead would hang
  // behind a first instance stopped mid-start.
  bool busy = false;
  Fd lock(take_start_lock(base, &busy));
  if (lock.fd < 0) return busy ? VXK_INSTANCE_RUNNING : VXK_INSTANCE_ERROR;

  for (int attempt = 0; attempt < 3; ++attempt) {
    Fd fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (fd.fd < 0) return VXK_INSTANCE_ERROR;
    if (bind(fd.fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
      if (listen(fd.fd, 16) != 0) {
        unlink(path.c_str());
        return VXK_INSTANCE_ERROR;
      }
      auto* l = new vxk_instance;
      if (pipe2(l->wake, O_CLOEXEC) != 0) {
        unlink(path.c_str());
        delete l;
        return VXK_INSTANCE_ERROR;
      }
      l->listen_fd = fd.fd;
      fd.fd = -1;
      l->path = path;
      struct stat st;
      if (stat(path.c_str(), &st) == 0) l->path_inode = st.st_ino;
      *listener = l;
      return VXK_INSTANCE_FIRST;
    }
    if (errno != EADDRINUSE) return VXK_INSTANCE_ERROR;
    // Something holds the name: a live instance takes a connect (or its full
    // queue has no room for one), a socket left by a crashed one refuses it
    // and is replaced; a name gone meanwhile is bound again.
    int why = 0;
    int probe = connect_to(path, 0, &why);
    if (probe >= 0) ::close(probe);
    if (probe >= 0 || why == EAGAIN) return VXK_INSTANCE_RUNNING;
    if (why == ENOENT) continue;
    struct stat st;
    if (lstat(path.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode) || unlink(path.c_str()) != 0)
      return VXK_INSTANCE_ERROR;
  }
  return VXK_INSTANCE_ERROR;
}

int vxk_instance_serve(vxk_instance* l, vxk_instance_fn fn, void* ctx) {
  if (!l || !fn || l->thread.joinable()) return 0;
  l->fn = fn;
  l->ctx = ctx;
  try {
    l->thread = std::thread([l] { l->run(); });
  } catch (...) {
    return 0;
  }
  return 1;
}

void vxk_instance_close(vxk_instance* l) {
  if (!l) return;
  if (l->thread.joinable()) {
    char b = 1;
    while (write(l->wake[1], &b, 1) < 0 && errno == EINTR) {}
    l->thread.join();
  }
  // Remove the name only while it is still ours (a later first instance may
  // have replaced a socket it took for stale).
  struct stat by_name;
  if (lstat(l->path.c_str(), &by_name) == 0 && S_ISSOCK(by_name.st_mode) && by_name.st_ino == l->path_inode)
    unlink(l->path.c_str());
  ::close(l->listen_fd);
  ::close(l->wake[0]);
  ::close(l->wake[1]);
  delete l;
}

int vxk_instance_send(const char* name, uint32_t command, const char* text, uint32_t timeout_ms) {
  std::string base = base_path(name);
  if (base.empty()) return 0;
  const size_t length = text ? strlen(text) : 0;
  std::vector<unsigned char> msg = vxk_wire::encode(command, text, length);
  if (msg.empty()) return 0;
  // One bound for the whole send: waiting for a starting instance to listen,
  // for room in its queue, and for its answer.
  const bool bounded = timeout_ms <= 0x7FFFFFFFu;
  const uint64_t until = vxk_ticks_ms() + timeout_ms;
  auto left_ms = [&] {
    const uint64_t now = vxk_ticks_ms();
    return !bounded ? -1 : now >= until ? 0 : static_cast<int>(until - now);
  };
  Fd fd;
  for (;;) {
    int why = 0;
    const int wait_ms = left_ms();
    fd.fd = connect_to(base + ".sock", wait_ms == 0 ? 1 : wait_ms, &why);
    if (fd.fd >= 0) break;
    if (why == EAGAIN) return -1;  // its queue stayed full: it takes no requests
    // Refused or not there: an instance between bind and listen holds the
    // start lock and is waited for; otherwise none listens.
    if ((why != ECONNREFUSED && why != ENOENT) || !start_in_progress(base)) return 0;
    if (left_ms() == 0) return -1;
    vxk_sleep(10);
  }
  if (!write_all(fd.fd, msg.data(), msg.size())) return -1;
  unsigned char done = 0;
  return read_all(fd.fd, &done, 1, left_ms()) && done == 1 ? 1 : -1;
}

}  // extern "C"
