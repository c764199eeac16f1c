// Files, atomic replacement and folder listing over POSIX.
#include "platform/kernel/vxkernel.h"

#include <ctype.h>
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

struct vxk_file {
  int fd;
  bool write_failed;  // a write came up short: a replacing file is not committed
  bool unnamed;       // replacing files: an O_TMPFILE file, given a name only at commit
  char* temp;         // replacing files with a name: the temporary file, else NULL
  char* target;       // replacing files: the file it replaces at commit, else NULL
  bool replaces;      // replacing files: the target existed when the file was made
};

static vxk_file* wrap(int fd) {
  if (fd < 0) return nullptr;
  vxk_file* f = static_cast<vxk_file*>(std::calloc(1, sizeof(vxk_file)));
  if (!f) {
    ::close(fd);
    return nullptr;
  }
  f->fd = fd;
  return f;
}

static void free_file(vxk_file* f) {
  std::free(f->temp);
  std::free(f->target);
  std::free(f);
}

// Opens a regular file for reading; `size` (if given) receives its size at
// the open.
static vxk_file* open_read(const char* path, uint64_t* size) {
  if (!path || !*path) return nullptr;
  // Opened without blocking: a FIFO or a device by that name must not hang the
  // caller in open() before its kind is checked.
  int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return nullptr;
  struct stat st;
  // Only regular files: a folder, FIFO, socket or device is refused.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return nullptr;
  }
  // Regular files never block; reads go back to the ordinary mode.  No other
  // status flag was set, so clearing them all needs no F_GETFL first (the
  // access mode is not a status flag and stays).
  ::fcntl(fd, F_SETFL, 0);
  if (size) *size = static_cast<uint64_t>(st.st_size);
  return wrap(fd);
}

extern "C" {

vxk_file* vxk_file_open_read(const char* path) { return open_read(path, nullptr); }

vxk_file* vxk_file_create(const char* path) {
  if (!path || !*path) return nullptr;
  return wrap(::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
}

vxk_file* vxk_file_create_new(const char* path) {
  if (!path || !*path) return nullptr;
  return wrap(::open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
}

uint32_t vxk_file_read(vxk_file* f, void* buffer, uint32_t length) {
  if (!f || !buffer) return 0;
  uint8_t* p = static_cast<uint8_t*>(buffer);
  uint32_t done = 0;
  while (done < length) {
    ssize_t n = ::read(f->fd, p + done, length - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<uint32_t>(n);
  }
  return done;
}

uint32_t vxk_file_write(vxk_file* f, const void* data, uint32_t length) {
  if (!f || (!data && length)) return 0;
  const uint8_t* p = static_cast<const uint8_t*>(data);
  uint32_t done = 0;
  while (done < length) {
    ssize_t n = ::write(f->fd, p + done, length - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<uint32_t>(n);
  }
  if (done < length) f->write_failed = true;
  return done;
}

// Where a replacement of `path` goes: the file to replace (a link followed, so
// the link stays and the file it names gets the new contents) and a new
// temporary file in its folder, created with the old file's permissions (else
// 0644).  -1 when the path is empty or too long, or the target exists and is
// not a regular file: renaming over a device, a FIFO or a folder would swap a
// system object for a plain file.
static int begin_replacement(const char* path, std::string* target, std::string* temp, bool unnamed = false,
                             bool* existed = nullptr) {
  if (!path || !*path || std::strlen(path) >= PATH_MAX) return -1;
  *target = path;
  // lstat first: only a link needs following (stat) and resolving to the file
  // it names (realpath walks the whole path, one readlink per part).
  struct stat st;
  bool exists = ::lstat(path, &st) == 0;
  const bool link = exists && S_ISLNK(st.st_mode);
  if (link) exists = ::stat(path, &st) == 0;  // a dangling link is replaced itself
  if (existed) *existed = exists;
  if (exists) {
    if (!S_ISREG(st.st_mode)) return -1;
    if (link) {
      char resolved[PATH_MAX];
      if (!::realpath(path, resolved)) return -1;
      *target = resolved;
    }
  }
  const size_t slash = target->rfind('/');
  const std::string folder = slash == std::string::npos ? std::string() : target->substr(0, slash + 1);
  *temp = folder + ".vxtmp-XXXXXX";
  if (temp->size() >= PATH_MAX) return -1;
  if (unnamed) {
    // A file without a name until commit: a process killed mid-way leaves
    // nothing behind.  File systems without O_TMPFILE get a named one.
    const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (fd >= 0) {
      ::fchmod(fd, exists ? (st.st_mode & 07777) : 0644);
      temp->clear();
      return fd;
    }
  }
  const int fd = ::mkstemp(temp->data());
  if (fd < 0) return -1;
  ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  ::fchmod(fd, exists ? (st.st_mode & 07777) : 0644);
  return fd;
}

vxk_file* vxk_file_create_replacing(const char* path) {
  std::string target, temp;
  bool existed = false;
  const int fd = begin_replacement(path, &target, &temp, true, &existed);
  if (fd < 0) return nullptr;
  vxk_file* f = wrap(fd);
  if (!f) {
    if (!temp.empty()) ::unlink(temp.c_str());
    return nullptr;
  }
  f->unnamed = temp.empty();
  f->replaces = existed;
  f->temp = f->unnamed ? nullptr : ::strdup(temp.c_str());
  f->target = ::strdup(target.c_str());
  if ((!f->unnamed && !f->temp) || !f->target) {
    if (!temp.empty()) ::unlink(temp.c_str());
    vxk_file_close(f);
    return nullptr;
  }
  return f;
}

// A temporary name of the form mkstemp makes (".vxtmp-" and six letters or
// digits), picked without a system call: a hash of a counter and of this
// process's stack address (placed at random at each start).  Only a hint: the
// link that takes the name fails if a file has it, and another is tried.
static std::string temporary_name(const std::string& folder) {
  static unsigned long long counter = 0;
  int local = 0;
  unsigned long long h = reinterpret_cast<uintptr_t>(&local) + 0x9E3779B97F4A7C15ull * ++counter;
  // splitmix64's finalizer
  h = (h ^ (h >> 30)) * 0xBF58476D1CE4E5B9ull;
  h = (h ^ (h >> 27)) * 0x94D049BB133111EBull;
  h ^= h >> 31;
  static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::string name = folder + ".vxtmp-";
  for (int i = 0; i < 6; ++i, h /= 62) name += kLetters[h % 62];
  return name;
}

// Gives the unnamed file `fd` the name `name`: by the descriptor itself where
// the system allows it (Linux 6.10 and later let the process that opened the
// file do so; older ones ask for CAP_DAC_READ_SEARCH), else through its
// /proc/self/fd entry, whose lookup costs about 10 us more.  0, or -1 with
// errno as linkat sets it.
static int link_unnamed(int fd, const char* proc, const char* name) {
  if (::linkat(fd, "", AT_FDCWD, name, AT_EMPTY_PATH) == 0) return 0;
  if (errno == EEXIST) return -1;
  return ::linkat(AT_FDCWD, proc, AT_FDCWD, name, AT_SYMLINK_FOLLOW);
}

// Gives an unnamed file the name `target`: a link straight to it when no file
// has that name (a link never replaces a file), else a link to a fresh
// temporary name in the same folder renamed over the target.
static bool name_unnamed(int fd, const std::string& target, bool replaces) {
  char proc[64];
  std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", fd);
  if (!replaces) {
    if (link_unnamed(fd, proc, target.c_str()) == 0) return true;
    if (errno != EEXIST) return false;  // made by someone else meanwhile: replaced as below
  }
  const size_t slash = target.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
  for (int attempt = 0; attempt < 16; ++attempt) {
    const std::string name = temporary_name(folder);
    if (link_unnamed(fd, proc, name.c_str()) != 0) {
      if (errno == EEXIST) continue;
      return false;
    }
    if (::rename(name.c_str(), target.c_str()) == 0) return true;
    ::unlink(name.c_str());
    return false;
  }
  return false;
}

int vxk_file_commit(vxk_file* f) {
  if (!f) return 0;
  if (!f->target) {
    vxk_file_close(f);
    return 1;
  }
  bool ok = !f->write_failed && (!f->replaces || ::fsync(f->fd) == 0);
  if (f->unnamed) ok = ok && name_unnamed(f->fd, f->target, f->replaces);
  ok = ::close(f->fd) == 0 && ok;
  if (!f->unnamed) {
    ok = ok && ::rename(f->temp, f->target) == 0;
    if (!ok) ::unlink(f->temp);
  }
  free_file(f);
  return ok ? 1 : 0;
}

int vxk_path_same_file(const char* a, const char* b) {
  struct stat sa, sb;
  if (!a || !b || ::stat(a, &sa) != 0 || ::stat(b, &sb) != 0) return 0;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

int vxk_file_seek(vxk_file* f, uint64_t offset) {
  if (!f || offset > static_cast<uint64_t>(INT64_MAX)) return 0;
  return ::lseek(f->fd, static_cast<off_t>(offset), SEEK_SET) >= 0 ? 1 : 0;
}

uint64_t vxk_file_tell(vxk_file* f) {
  if (!f) return 0;
  off_t pos = ::lseek(f->fd, 0, SEEK_CUR);
  return pos < 0 ? 0 : static_cast<uint64_t>(pos);
}

uint64_t vxk_file_size(vxk_file* f) {
  struct stat st;
  if (!f || fstat(f->fd, &st) != 0) return 0;
  return static_cast<uint64_t>(st.st_size);
}

void vxk_file_close(vxk_file* f) {
  if (!f) return;
  ::close(f->fd);
  if (f->temp) ::unlink(f->temp);  // an uncommitted replacement leaves no trace
  free_file(f);
}

int vxk_path_exists(const char* path) {
  struct stat st;
  return path && ::stat(path, &st) == 0;
}

int vxk_path_is_dir(const char* path) {
  struct stat st;
  return path && ::stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

int vxk_file_delete(const char* path) { return path && ::unlink(path) == 0; }

void* vxk_file_read_all(const char* path, size_t max_bytes, size_t* size) {
  if (size) *size = 0;
  uint64_t total = 0;
  vxk_file* f = open_read(path, &total);
  if (!f) return nullptr;
  if (total > max_bytes) total = max_bytes;
  void* buf = std::malloc(total ? static_cast<size_t>(total) : 1);
  if (!buf) {
    vxk_file_close(f);
    return nullptr;
  }
  size_t got = 0;
  while (got < total) {
    uint64_t chunk64 = total - got;
    uint32_t chunk = chunk64 > 0x40000000u ? 0x40000000u : static_cast<uint32_t>(chunk64);
    uint32_t n = vxk_file_read(f, static_cast<uint8_t*>(buf) + got, chunk);
    if (n == 0) break;
    got += n;
  }
  vxk_file_close(f);
  if (size) *size = got;
  return buf;
}

/* ---- atomic replacement ---- */

struct vxk_replace {
  int fd;
  bool failed;
  std::string target;
  std::string temp;
};

vxk_replace* vxk_replace_begin(const char* path) {
  std::string target, temp;
  const int fd = begin_replacement(path, &target, &temp);
  if (fd < 0) return nullptr;
  return new vxk_replace{fd, false, target, temp};
}

int vxk_replace_write(vxk_replace* r, const void* data, size_t length) {
  if (!r) return 0;
  const uint8_t* p = static_cast<const uint8_t*>(data);
  while (length && !r->failed) {
    ssize_t n = ::write(r->fd, p, length);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      r->failed = true;
      break;
    }
    p += n;
    length -= static_cast<size_t>(n);
  }
  return r->failed ? 0 : 1;
}

int vxk_replace_commit(vxk_replace* r) {
  if (!r) return 0;
  bool ok = !r->failed && ::fsync(r->fd) == 0;
  ok = (::close(r->fd) == 0) && ok;
  ok = ok && ::rename(r->temp.c_str(), r->target.c_str()) == 0;
  if (!ok) ::unlink(r->temp.c_str());
  delete r;
  return ok ? 1 : 0;
}

void vxk_replace_abort(vxk_replace* r) {
  if (!r) return;
  ::close(r->fd);
  ::unlink(r->temp.c_str());
  delete r;
}

int vxk_write_file_atomic(const char* path, const void* data, size_t length) {
  vxk_replace* r = vxk_replace_begin(path);
  if (!r) return 0;
  if (!vxk_replace_write(r, data, length)) {
    vxk_replace_abort(r);
    return 0;
  }
  return vxk_replace_commit(r);
}

/* ---- folders ---- */

int vxk_dir_list(const char* dir, vxk_dir_fn fn, void* ctx) {
  if (!dir || !fn) return 0;
  DIR* d = ::opendir(*dir ? dir : ".");
  if (!d) return 0;
  std::string base = *dir ? dir : ".";
  if (base.back() != '/') base += '/';
  while (struct dirent* e = ::readdir(d)) {  // NOLINT(concurrency-mt-unsafe): a stream of its own
    if (!std::strcmp(e->d_name, ".") || !std::strcmp(e->d_name, "..")) continue;
    int is_dir;
    if (e->d_type == DT_DIR) {
      is_dir = 1;
    } else if (e->d_type == DT_UNKNOWN || e->d_type == DT_LNK) {
      is_dir = vxk_path_is_dir((base + e->d_name).c_str());
    } else {
      is_dir = 0;
    }
    if (fn(ctx, e->d_name, is_dir)) break;
  }
  ::closedir(d);
  return 1;
}

int vxk_wildcard_match(const char* pattern, const char* name) {
#if defined(__GLIBC__)
  // The current locale's table that std::tolower reads for 0..255, looked up
  // once per call instead of a library call per character compared.
  const int32_t* const lower = *__ctype_tolower_loc();
  auto fold = [lower](char c) { return lower[static_cast<unsigned char>(c)]; };
#else
  auto fold = [](char c) { return std::tolower(static_cast<unsigned char>(c)); };
#endif
  // Iterative match with single-star backtracking: linear in practice, no recursion.
  const char* star = nullptr;
  const char* resume = nullptr;
  while (*name) {
    if (*pattern == '*') {
      star = pattern++;
      resume = name;
    } else if (*pattern == '?' || fold(*pattern) == fold(*name)) {
      ++pattern;
      ++name;
    } else if (star) {
      pattern = star + 1;
      name = ++resume;
    } else {
      return 0;
    }
  }
  while (*pattern == '*') ++pattern;
  return *pattern == '\0';
}

}  // extern "C"
