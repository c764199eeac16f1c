// Fuzz target of the Windows Media reader path: the input bytes as a file
// (a memory file named through /proc/self/fd) opened, described, decoded,
// sought and tag-read through inp_wma and the media runtime, as the player
// would.  FFmpeg itself is not instrumented; the module and the runtime's
// glue are.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/kernel/vxkernel.h"
#include "plugin/vx_plugin.h"

namespace {

struct Loaded {
  vxk_module* module = nullptr;  // kept for the whole process
  vx_entry_fn entry = nullptr;
  FunctionTable table{};
  Loaded() {
    vxk_set_program_folder(VX_BIN_DIR);
    vxk_module* m = module = vxk_module_load(VX_BIN_DIR "/inp_wma.vxi");
    if (m) entry = reinterpret_cast<vx_entry_fn>(vxk_module_symbol(m, VX_ENTRY_NAME));
    HostServices host{};
    host.magic = VX_HOST_MAGIC;
    if (entry && !entry(0, PM_INIT, reinterpret_cast<uintptr_t>(&table), reinterpret_cast<uintptr_t>(&host)))
      entry = nullptr;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Loaded module;
  if (!module.entry) return 0;
  const int fd = memfd_create("wma_fuzz", 0);
  if (fd < 0) return 0;
  if (size && write(fd, data, size) != ssize_t(size)) {
    close(fd);
    return 0;
  }
  const std::string path = "/proc/self/fd/" + std::to_string(fd);
  const InputTable& in = module.table.input;
  OpenRequest req{};
  req.source = SOURCE_FILE;
  req.path = TextRef{path.c_str(), TEXT_ANSI};
  void* inst = nullptr;
  if (in.in_open(&inst, &req)) {
    AudioFormat f{};
    FileInfo fi{};
    module.entry(uintptr_t(inst), PM_GET_FORMAT, uintptr_t(&f), 0);
    module.entry(uintptr_t(inst), PM_GET_FILE_INFO, uintptr_t(&fi), 0);
    std::vector<uint8_t> pcm(f.max_decode_bytes);
    const uint64_t frames = uint64_t(f.frames_high) << 32 | f.frames_low;
    for (int pass = 0; pass < 2; ++pass) {
      // A bounded number of blocks: a decoder that never ends would show as a time-out.
      for (int i = 0; i < 400; ++i) {
        uint32_t result[2] = {};
        const int32_t end = in.in_decode(inst, pcm.data(), result);
        if (result[0] > f.max_decode_bytes) __builtin_trap();
        if (end) break;
      }
      in.in_seek(inst, uint32_t(frames / 2), 0);
    }
    in.in_close(inst);
  }
  alignas(TagRequest) static uint8_t tags[VX_TAG_REQUEST_ZERO_BYTES];
  reinterpret_cast<TagRequest*>(tags)->mask = 0xFF;
  module.entry(0, PM_READ_FILE_TAGS, uintptr_t(path.c_str()), uintptr_t(tags));
  close(fd);
  return 0;
}
