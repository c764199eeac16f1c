#include "testing/fixtures.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <fcntl.h>
#include <poll.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>

extern char** environ;

namespace vxtest {
namespace fs = std::filesystem;

namespace {
struct TempRoot {
  std::string path;
  ~TempRoot() {
    if (!path.empty() && !std::getenv("VX_KEEP_TEMP")) {
      std::error_code ec;
      fs::remove_all(path, ec);
    }
  }
};
TempRoot g_root;
std::mutex g_root_mutex;
int g_counter = 0;
}  // namespace

std::string temp_dir(const std::string& tag) {
  std::lock_guard<std::mutex> lock(g_root_mutex);
  if (g_root.path.empty()) {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/vxtest-XXXXXX";
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data())) std::abort();
    g_root.path = buf.data();
  }
  std::string dir = g_root.path + "/" + tag + "-" + std::to_string(++g_counter);
  fs::create_directories(dir);
  return dir;
}

std::vector<uint8_t> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

bool write_file(const std::string& path, const void* data, size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
  return static_cast<bool>(out);
}

bool have_tool(const std::string& tool) {
  const char* path = std::getenv("PATH");
  if (!path) return false;
  std::string p = path;
  size_t start = 0;
  while (start <= p.size()) {
    size_t end = p.find(':', start);
    if (end == std::string::npos) end = p.size();
    std::string cand = p.substr(start, end - start) + "/" + tool;
    if (access(cand.c_str(), X_OK) == 0) return true;
    start = end + 1;
  }
  return false;
}

int run(const std::vector<std::string>& argv, std::string* out, std::string* err) {
  if (argv.empty()) return -1;
  int out_pipe[2], err_pipe[2];
  if (pipe(out_pipe) != 0) return -1;
  if (pipe(err_pipe) != 0) { close(out_pipe[0]); close(out_pipe[1]); return -1; }
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&fa, out_pipe[1], 1);
  posix_spawn_file_actions_adddup2(&fa, err_pipe[1], 2);
  posix_spawn_file_actions_addclose(&fa, out_pipe[0]);
  posix_spawn_file_actions_addclose(&fa, err_pipe[0]);
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid;
  int rc = posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  close(out_pipe[1]);
  close(err_pipe[1]);
  if (rc != 0) { close(out_pipe[0]); close(err_pipe[0]); return -1; }
  // Both pipes are read as data arrives, so neither tool output can fill up
  // and stall the child.
  struct pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
  int open_count = 2;
  char buf[65536];
  while (open_count > 0) {
    if (poll(fds, 2, -1) < 0) break;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
      if (n <= 0) { close(fds[i].fd); fds[i].fd = -1; --open_count; continue; }
      std::string* dst = i == 0 ? out : err;
      if (dst) dst->append(buf, static_cast<size_t>(n));
    }
  }
  int status = 0;
  if (waitpid(pid, &status, 0) < 0) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::vector<uint8_t> sine_pcm(uint32_t rate, int bits, int channels, uint32_t frames, bool is_float) {
  const int bytes = bits / 8;
  std::vector<uint8_t> pcm(static_cast<size_t>(frames) * channels * bytes);
  uint8_t* p = pcm.data();
  for (uint32_t i = 0; i < frames; ++i) {
    for (int c = 0; c < channels; ++c) {
      double v = 0.5 * std::sin(2.0 * M_PI * 440.0 * (c + 1) * i / rate);
      if (bits == 32 && is_float) {
        float f = static_cast<float>(v);
        std::memcpy(p, &f, 4);
      } else if (bits == 8) {
        p[0] = static_cast<uint8_t>(128 + static_cast<int>(v * 127));
      } else {
        int64_t full = (int64_t{1} << (bits - 1)) - 1;
        int64_t s = static_cast<int64_t>(v * static_cast<double>(full));
        for (int b = 0; b < bytes; ++b) p[b] = static_cast<uint8_t>(static_cast<uint64_t>(s) >> (8 * b));
      }
      p += bytes;
    }
  }
  return pcm;
}

static void put16(std::vector<uint8_t>& v, uint32_t x) { v.push_back(x & 0xFF); v.push_back((x >> 8) & 0xFF); }
static void put32(std::vector<uint8_t>& v, uint32_t x) { put16(v, x & 0xFFFF); put16(v, x >> 16); }

std::vector<uint8_t> make_wave(const WaveSpec& s, const std::vector<uint8_t>& pcm) {
  std::vector<uint8_t> f;
  f.reserve(68 + pcm.size());
  const uint32_t align = static_cast<uint32_t>(s.channels * s.bits / 8);
  const uint32_t fmt_size = s.extensible ? 40 : 16;
  f.insert(f.end(), {'R', 'I', 'F', 'F'});
  put32(f, 4 + 8 + fmt_size + 8 + static_cast<uint32_t>(pcm.size()) + (pcm.size() & 1));
  f.insert(f.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  put32(f, fmt_size);
  put16(f, s.extensible ? 0xFFFE : (s.is_float ? 3 : 1));
  put16(f, s.channels);
  put32(f, s.rate);
  put32(f, s.rate * align);
  put16(f, align);
  put16(f, s.bits);
  if (s.extensible) {
    put16(f, 22);
    put16(f, s.bits);
    uint32_t mask = s.channel_mask ? s.channel_mask : (s.channels == 1 ? 4u : (1u << s.channels) - 1);
    put32(f, mask);
    // KSDATAFORMAT_SUBTYPE_PCM / _IEEE_FLOAT: {0000000X-0000-0010-8000-00aa00389b71}
    const uint8_t guid_tail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
    put16(f, s.is_float ? 3 : 1);
    f.insert(f.end(), guid_tail, guid_tail + 14);
  }
  f.insert(f.end(), {'d', 'a', 't', 'a'});
  put32(f, static_cast<uint32_t>(pcm.size()));
  f.insert(f.end(), pcm.begin(), pcm.end());
  if (pcm.size() & 1) f.push_back(0);
  return f;
}

std::string write_sine_wave(const std::string& path, const WaveSpec& spec, double seconds) {
  auto pcm = sine_pcm(spec.rate, spec.bits, spec.channels, static_cast<uint32_t>(seconds * spec.rate), spec.is_float);
  return write_file(path, make_wave(spec, pcm)) ? path : std::string();
}

std::string lame_encode(const std::string& wav, const std::string& mp3, const std::vector<std::string>& args) {
  std::vector<std::string> argv = {"lame", "--quiet"};
  argv.insert(argv.end(), args.begin(), args.end());
  argv.push_back(wav);
  argv.push_back(mp3);
  return run(argv) == 0 ? mp3 : std::string();
}

}  // namespace vxtest
