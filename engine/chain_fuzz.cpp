// The whole conversion chain on one input: the plug-in manager finds the
// plug-in for the file's extension, a stream plug-in (or the WAVE container)
// probes it, the decoder's PCM flows through the engine's buffers and playback
// thread into the WAVE writer, which replaces its target at the end.  The
// first byte picks the extension (and a seek), the rest is the file.  Damaged
// headers must neither touch memory out of bounds nor allocate beyond what
// the file justifies (run with -rss_limit_mb=512).
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/builtins.h"
#include "engine/engine.h"
#include "platform/kernel/vxkernel.h"
#include "plugin/manager.h"

namespace {

// Extensions the built-ins and the shipped input and stream modules register.
constexpr const char* kExtensions[] = {"wav", "mp3", "mp2", "mp1", "mp4", "m4a", "flv", "mpg", "avi", "rmp"};
// The modules of the chain; effects and device outputs stay out.
constexpr const char* kModules[] = {"inp_mpeg.vxi", "spl_flv.vxi", "spl_mp4.vxi", "spl_mpegps.vxi", "spl_avi.vxi"};
constexpr uint64_t kMaxRunMs = 2000;  // a conversion that runs longer is stopped

std::string g_dir;
std::string g_out;

// The program folder beside the fuzzer: <build>/fuzz/<name> -> <build>/bin/.
std::string modules_folder() {
  char self[4096];
  const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return std::string();
  std::string p(self, static_cast<size_t>(n));
  p = p.substr(0, p.rfind('/'));
  p = p.substr(0, p.rfind('/'));
  return p + "/bin/";
}

void setup() {
  const char* shm = vxk_path_is_dir("/dev/shm") ? "/dev/shm" : "/tmp";
  g_dir = std::string(shm) + "/vxplay-chain-fuzz-" + std::to_string(::getpid()) + "/";
  ::mkdir(g_dir.c_str(), 0700);
  const std::string bin = modules_folder();
  for (const char* m : kModules) {
    const std::string from = bin + m, to = g_dir + m;
    if (vxk_path_exists(from.c_str()) && ::symlink(from.c_str(), to.c_str()) != 0) std::perror(to.c_str());
  }
  vxk_set_program_folder(g_dir.c_str());
  vx::LoadOptions load(vx::engine_plugin_services());
  vx::plugins_load(load);
  // The WAVE writer is the output.
  const uint32_t position = static_cast<uint32_t>(vx::plugin_query(7, VX_ID('W', 'A', 'V', 'E'), nullptr));
  uint32_t p = position;
  vx::select_output(&p);
  if (!vx::engine_startup(vx::manager_catalog(), nullptr)) std::abort();
  g_out = g_dir + "out.wav";
  std::atexit([] {
    vx::engine_shutdown();
    vx::plugins_unload(nullptr);
    // The run's folder goes with it: the module links, the last output, the folder.
    for (const char* m : kModules) ::unlink((g_dir + m).c_str());
    ::unlink(g_out.c_str());
    ::rmdir(g_dir.c_str());
  });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = (setup(), true);
  (void)ready;
  if (size < 1) return 0;
  const uint8_t pick = data[0];
  const std::string in = g_dir + "in." + kExtensions[(pick & 0x0F) % (sizeof kExtensions / sizeof *kExtensions)];
  if (!vxk_write_file_atomic(in.c_str(), data + 1, size - 1)) return 0;
  const int started = vx::engine_start(in.c_str(), g_out.c_str());
  // VX_CHAIN_TRACE=1 shows how far each input got (which seeds reach the writer).
  static const bool trace = std::getenv("VX_CHAIN_TRACE") != nullptr;
  if (trace) std::fprintf(stderr, "%s: start error %d\n", in.c_str(), started ? 0 : vx::engine_last_error());
  if (started) {
    // The top bits ask for a seek to one of 8 places along the bar.
    if (pick & 0x80) vx::engine_request_seek(((pick >> 4) & 7) * 7);
    const uint64_t until = vxk_ticks_ms() + kMaxRunMs;
    while (vx::engine_query(vx::QUERY_PLAYING, nullptr) && vxk_ticks_ms() < until) vxk_sleep(1);
    vx::engine_stop();
  }
  vxk_file_delete(in.c_str());
  vxk_file_delete(g_out.c_str());
  return 0;
}
