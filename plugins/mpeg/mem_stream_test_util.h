// A StreamTable over bytes in memory, for tests and fuzz targets: the same
// seek/read/query behaviour as the player's file stream, without a file.
#pragma once
#include <cstdint>
#include <cstring>
#include <vector>

#include "plugin/vx_plugin.h"

namespace vx::mpeg {

struct MemStream {
  const uint8_t* data = nullptr;
  uint64_t size = 0;
  uint64_t pos = 0;
  int reads = 0;   // st_read calls, for tests that count the stream's work
  int seeks = 0;
  int closes = 0;
};

inline int32_t mem_open(void** io, const TextRef*) { return (io && *io) ? 1 : 0; }
inline void mem_close(void* h) {
  if (h) ++static_cast<MemStream*>(h)->closes;
}
inline int32_t mem_seek(void* h, uint32_t low, uint32_t high, uint32_t) {
  if (!h) return 0;
  auto* m = static_cast<MemStream*>(h);
  m->pos = (static_cast<uint64_t>(high) << 32) | low;
  ++m->seeks;
  return 1;
}
inline uint32_t mem_read(void* h, void* buffer, uint32_t length) {
  if (!h) return 0;
  auto* m = static_cast<MemStream*>(h);
  ++m->reads;
  if (m->pos >= m->size) return 0;
  uint64_t n = m->size - m->pos;
  if (n > length) n = length;
  std::memcpy(buffer, m->data + m->pos, n);
  m->pos += n;
  return static_cast<uint32_t>(n);
}
inline int32_t mem_query(void* h, uint32_t what, StreamQuery* out) {
  if (!h || !out) return 0;
  out->what = what;
  if (what == SQ_LENGTH) {
    auto* m = static_cast<MemStream*>(h);
    out->answer.length.low = static_cast<uint32_t>(m->size);
    out->answer.length.high = 0;
    return 1;
  }
  if (what == SQ_CAN_SEEK) {
    out->answer.words[0] = 1;
    return 1;
  }
  return 0;
}

// st_open answers 1 when the handle word already holds the MemStream, the way a
// stream plug-in's pass-through open does.
inline StreamTable mem_stream_table() {
  StreamTable t{};
  t.st_open = mem_open;
  t.st_close = mem_close;
  t.st_seek = mem_seek;
  t.st_read = mem_read;
  t.st_query = mem_query;
  return t;
}

inline MemStream mem_stream(const std::vector<uint8_t>& bytes) {
  MemStream m;
  m.data = bytes.data();
  m.size = bytes.size();
  return m;
}

}  // namespace vx::mpeg
