// A stream plug-in's table over bytes in memory, for feeding inp_codec an
// elementary stream the way spl_* do (tests and the fuzz target).  Closing
// is left to the owner of the bytes.
#pragma once
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "plugin/vx_plugin.h"

namespace vxmedia::test {

struct MemoryStream {
  const uint8_t* data = nullptr;
  size_t size = 0;
  size_t at = 0;
  std::vector<uint32_t> chunks;  // SQ_FRAME_SIZES answers, when set
  bool closed = false;

  static int32_t open(void** io, const TextRef*) { return io != nullptr; }
  static void close(void* h) {
    if (h) static_cast<MemoryStream*>(h)->closed = true;
  }
  static int32_t seek(void* h, uint32_t low, uint32_t, uint32_t) {
    if (!h) return 0;
    auto* s = static_cast<MemoryStream*>(h);
    s->at = std::min<size_t>(low, s->size);
    return 1;
  }
  static uint32_t read(void* h, void* buffer, uint32_t length) {
    if (!h) return 0;
    auto* s = static_cast<MemoryStream*>(h);
    const size_t n = std::min<size_t>(length, s->size - s->at);
    if (n) std::memcpy(buffer, s->data + s->at, n);
    s->at += n;
    return uint32_t(n);
  }
  static int32_t query(void* h, uint32_t what, StreamQuery* q) {
    if (!h || !q) return 0;
    auto* s = static_cast<MemoryStream*>(h);
    switch (what) {
      case SQ_LENGTH: q->answer.length = {uint32_t(s->size), 0}; return 1;
      case SQ_CAN_SEEK: q->answer.words[0] = 1; return 1;
      case SQ_FRAME_COUNT:
        if (s->chunks.empty()) return 0;
        q->answer.words[0] = uint32_t(s->chunks.size());
        return 1;
      case SQ_FRAME_SIZES:
        if (s->chunks.empty() || !q->answer.frame_sizes) return 0;
        std::copy(s->chunks.begin(), s->chunks.end(), q->answer.frame_sizes);
        return 1;
      default: return 0;
    }
  }

  // An open request as st_probe would fill it, for stream type `type`.
  OpenRequest request(const char* type) {
    OpenRequest r{};
    r.source = SOURCE_STREAM;
    r.path = TextRef{"memory", TEXT_ANSI};
    r.table = StreamTable{nullptr, open, close, seek, read, query, nullptr};
    r.handle = this;
    std::snprintf(r.stream_type, sizeof r.stream_type, "%s", type);
    r.channel_mask = 3;
    return r;
  }
};

}  // namespace vxmedia::test
