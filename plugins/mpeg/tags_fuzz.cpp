// Fuzz target: the tag readers over arbitrary bytes.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "plugins/mpeg/mem_stream_test_util.h"
#include "plugins/mpeg/tags.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vx::mpeg;
  MemStream mem;
  mem.data = data;
  mem.size = size;
  const StreamTable st = mem_stream_table();
  Tags tags;
  read_tags(st, &mem, &tags);
  TagRequest req;
  std::memset(&req, 0, sizeof req);
  req.mask = 0xFF;
  fill_tag_request(tags, &req);
  // Every field stays terminated inside its slot.
  for (const TagText* t : {&req.title, &req.artist, &req.album, &req.comment})
    if (t->text[256] != 0 || t->text[257] != 0) __builtin_trap();
  return 0;
}
