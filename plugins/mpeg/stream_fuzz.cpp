// Fuzz target: the tag readers and the frame walk over arbitrary bytes, as an
// open would run them: tags, the first frame, reads, a seek and more reads.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "plugins/mpeg/mem_stream_test_util.h"
#include "plugins/mpeg/stream.h"
#include "plugins/mpeg/tags.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vx::mpeg;
  MemStream mem;
  mem.data = data;
  mem.size = size;
  const StreamTable st = mem_stream_table();
  Tags tags;
  const uint32_t length = read_tags(st, &mem, &tags);
  const uint64_t start = tags.audio_start(), around = start + tags.trailing_bytes();
  const uint64_t audio = length > around ? length - around : 0;
  // The last byte picks the sample width and the seek target.
  const uint8_t pick = size ? data[size - 1] : 0;
  const int widths[3] = {16, 24, 32};
  FrameWalk w;
  if (walk_open(&w, st, &mem, start, audio, widths[pick % 3]) != kOk) return 0;
  std::vector<uint8_t> pcm(size_t(kFramesPerRead) * w.info.out_bytes_per_frame);
  uint32_t result[2];
  for (int i = 0; i < 16 && !walk_read(&w, pcm.data(), result); ++i) {
  }
  walk_seek(&w, uint64_t(pick) * 577);
  for (int i = 0; i < 4 && !walk_read(&w, pcm.data(), result); ++i) {
  }
  walk_close(&w);
  return 0;
}
