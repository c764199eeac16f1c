#include "plugins/stream/testing/fuzz_file_test_util.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "plugins/stream/frame/file_source.h"

namespace vx::stream::fuzz {
namespace {

const uint8_t* g_data = nullptr;
size_t g_size = 0;

struct MemoryFile {
  size_t position;
};

int32_t mem_open(void** io, const TextRef* path) {
  if (!io || !path) return 0;
  *io = new MemoryFile{0};
  return 1;
}
void mem_close(void* h) { delete static_cast<MemoryFile*>(h); }
int32_t mem_seek(void* h, uint32_t low, uint32_t high, uint32_t) {
  static_cast<MemoryFile*>(h)->position = static_cast<size_t>(uint64_t{high} << 32 | low);
  return 1;
}
uint32_t mem_read(void* h, void* buffer, uint32_t length) {
  auto* f = static_cast<MemoryFile*>(h);
  if (f->position >= g_size) return 0;
  const size_t n = std::min<size_t>(length, g_size - f->position);
  std::memcpy(buffer, g_data + f->position, n);
  f->position += n;
  return static_cast<uint32_t>(n);
}
int32_t mem_query(void*, uint32_t what, StreamQuery* out) {
  if (what != SQ_LENGTH) return 0;
  out->answer.length.low = static_cast<uint32_t>(g_size);
  out->answer.length.high = 0;
  return 1;
}

}  // namespace

void use_memory_file(const uint8_t* data, size_t size) {
  g_data = data;
  g_size = size;
  static const StreamTable table{nullptr, mem_open, mem_close, mem_seek, mem_read, mem_query, nullptr};
  set_file_stream(&table);
}

void exercise(st_probe_fn probe, const uint8_t* data, size_t size) {
  use_memory_file(data, size);
  OpenRequest request{};
  request.source = SOURCE_FILE;
  request.path = TextRef{"memory", TEXT_ANSI};
  if (!probe(&request)) return;
  const StreamTable& t = request.table;
  void* h = request.handle;
  t.st_open(&h, &request.path);
  StreamQuery q{};
  t.st_query(h, SQ_LENGTH, &q);
  const uint32_t length = q.answer.length.low;
  t.st_query(h, SQ_FRAME_COUNT, &q);
  std::vector<uint32_t> sizes(q.answer.words[0]);
  q.answer.frame_sizes = sizes.data();
  if (!sizes.empty()) t.st_query(h, SQ_FRAME_SIZES, &q);
  t.st_query(h, SQ_DESCRIPTION, &q);
  t.st_query(h, SQ_CAN_SEEK, &q);
  t.st_query(h, 99, &q);

  std::vector<uint8_t> buf(4099);
  uint64_t total = 0;
  for (uint32_t step = 1; total <= uint64_t{length} + 7; step = step * 3 % 4099 + 1) {
    const uint32_t n = t.st_read(h, buf.data(), step);
    if (n == 0) break;
    total += n;
  }
  for (uint32_t at : {length / 2, length / 3 + 1, length, length + 5, 0u, 7u, 3u}) {
    t.st_seek(h, at, 0, 0);
    t.st_read(h, buf.data(), 5);
    t.st_read(h, buf.data(), 1000);
  }
  t.st_close(h);
}

}  // namespace vx::stream::fuzz
