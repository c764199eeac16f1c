// Fuzz target of inp_codec's elementary-stream path: the bytes after the
// first are an elementary stream handed over as a stream plug-in would (the
// first byte picks "aac", "ac3" or "dts" and whether chunk sizes are offered),
// opened, decoded, sought and decoded again through the module and the media
// runtime.  FFmpeg itself is not instrumented; the module and the glue are.
#include <cstdint>
#include <vector>

#include "platform/kernel/vxkernel.h"
#include "plugins/codec/memory_stream_test_util.h"

namespace {

struct Loaded {
  vxk_module* module = nullptr;  // kept for the whole process
  vx_entry_fn entry = nullptr;
  FunctionTable table{};
  Loaded() {
    vxk_set_program_folder(VX_BIN_DIR);
    vxk_module* m = module = vxk_module_load(VX_BIN_DIR "/inp_codec.vxi");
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
  if (!module.entry || size < 1) return 0;
  static const char* const kTypes[4] = {"aac", "ac3", "dts", "aac"};
  vxmedia::test::MemoryStream ms{data + 1, size - 1, 0, {}, false};
  if (data[0] & 4)  // chunk sizes that need not match the frames
    for (size_t left = ms.size; left; left -= std::min<size_t>(left, 300 + (data[0] >> 3) * 16))
      ms.chunks.push_back(uint32_t(std::min<size_t>(left, 300 + (data[0] >> 3) * 16)));
  OpenRequest req = ms.request(kTypes[data[0] & 3]);
  const InputTable& in = module.table.input;
  void* inst = nullptr;
  if (!in.in_open(&inst, &req)) return 0;
  AudioFormat f{};
  module.entry(uintptr_t(inst), PM_GET_FORMAT, uintptr_t(&f), 0);
  std::vector<uint8_t> pcm(f.max_decode_bytes);
  const uint64_t frames = uint64_t(f.frames_high) << 32 | f.frames_low;
  for (int pass = 0; pass < 2; ++pass) {
    for (int i = 0; i < 300; ++i) {  // bounded: a decoder that never ends shows as a time-out
      uint32_t result[2] = {};
      const int32_t end = in.in_decode(inst, pcm.data(), result);
      if (result[0] > f.max_decode_bytes) __builtin_trap();
      if (end) break;
    }
    in.in_seek(inst, uint32_t(frames / 2), 0);
  }
  in.in_close(inst);
  return 0;
}
