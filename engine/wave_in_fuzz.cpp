// Feeds arbitrary bytes as a WAVE file: probe, hand-over to the PCM decoder,
// decode to the end (bounded), seek past the end and decode again.  Whatever
// the container accepts must decode without reading or writing out of bounds
// and must report its end.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/builtins.h"
#include "engine/input_stream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = "/tmp/vxplay-wave-fuzz-" + std::to_string(getpid()) + ".wav";
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return 0;
  if (size) std::fwrite(data, 1, size, f);
  std::fclose(f);

  static FunctionTable wave{}, pcm{};
  static bool initialised = false;
  if (!initialised) {
    HostServices host;
    vx::host_services_build(&host, nullptr);
    vx::wave_entry(0, PM_INIT, reinterpret_cast<uintptr_t>(&wave), reinterpret_cast<uintptr_t>(&host));
    vx::pcm_entry(0, PM_INIT, reinterpret_cast<uintptr_t>(&pcm), 0);
    initialised = true;
  }
  OpenRequest req{};
  req.source = SOURCE_FILE;
  req.path = TextRef{path.c_str(), TEXT_ANSI};
  if (!wave.stream.st_probe(&req)) return 0;
  void* inst = nullptr;
  if (!pcm.input.in_open(&inst, &req)) {
    if (req.handle) __builtin_trap();  // a failed open must close and clear the handle
    return 0;
  }
  AudioFormat format{};
  vx::pcm_entry(reinterpret_cast<uintptr_t>(inst), PM_GET_FORMAT, reinterpret_cast<uintptr_t>(&format), 0);
  std::vector<uint8_t> block(format.max_decode_bytes);
  uint64_t total = 0;
  // The file holds at most `size` bytes, so the end must come within
  // size / block + 2 calls.
  const uint64_t limit = size / (format.max_decode_bytes ? format.max_decode_bytes : 1) + 2;
  bool ended = false;
  for (uint64_t i = 0; i < limit && !ended; ++i) {
    uint32_t result[2] = {0, 0};
    ended = pcm.input.in_decode(inst, block.data(), result) != 0;
    if (result[0] > format.max_decode_bytes) __builtin_trap();
    total += result[0];
  }
  if (!ended || total > size) __builtin_trap();
  uint32_t result[2] = {0, 0};
  pcm.input.in_seek(inst, 0xFFFFFFFFu, 0xFFFFFFFFu);
  if (!pcm.input.in_decode(inst, block.data(), result) || result[0] != 0) __builtin_trap();
  pcm.input.in_close(inst);
  return 0;
}
