// The elementary stream a stream plug-in hands to a decoder: the payloads of
// a table of chunks read back to back, optionally each preceded by a 7-byte
// ADTS header (AAC), optionally with the sample bytes reordered (big-endian
// or DVD-grouped LPCM).  Seek and query use offsets in that concatenation.
#pragma once
#include <cstdint>
#include <vector>

#include "plugins/stream/frame/file_source.h"

namespace vx::stream {

// One payload in the container file.
struct Chunk {
  uint64_t offset;  // file offset of the payload
  uint32_t size;    // payload bytes
};

// How payload bytes are turned into stream bytes.
enum class Framing : uint8_t { plain, adts };
// In-place reordering of delivered bytes, applied per group of bytes counted
// from the start of the stream (the pairing survives reads of any length).
enum class Reorder : uint8_t {
  none,
  swap16,     // 16-bit big-endian samples to little-endian: groups of 2
  dvd_lpcm24  // DVD 24-bit LPCM: per 2 frames, the 16-bit high parts of every
              // sample then the low bytes; becomes little-endian 24-bit samples
};

// The 7-byte ADTS template from the first two bytes of an AudioSpecificConfig.
// The profile is always AAC LC whatever the object type.
void adts_template(uint8_t c0, uint8_t c1, uint8_t out[7]);
// The header of one chunk: the template with the 13-bit frame length
// payload + 7 filled in.
void adts_header(const uint8_t tmpl[7], uint32_t payload_size, uint8_t out[7]);

// Collects the chunk table while a container is parsed.  Every entry is
// clipped to the file: payloads starting beyond it are dropped, payloads
// running past its end are cut, empty ones are dropped.
class ChunkTableBuilder {
 public:
  explicit ChunkTableBuilder(uint64_t file_size, size_t initial_capacity = 0);
  // False when memory ran out (the entry is lost; what was gathered stays).
  bool add(uint64_t offset, uint64_t size);
  std::vector<Chunk>& chunks() { return chunks_; }
  uint64_t payload_bytes() const { return payload_bytes_; }
  uint64_t file_size() const { return file_size_; }

 private:
  uint64_t file_size_;
  uint64_t payload_bytes_ = 0;
  std::vector<Chunk> chunks_;
};

// One opened container's stream: the state a probe creates and hands out as
// the OpenRequest's handle.
struct StreamState {
  uint32_t reserved[3] = {0, 0, 0};  // answered by query 1
  FileSource file;
  uint32_t chunk_index = 0;   // current chunk (== chunk count at the end)
  uint32_t chunk_offset = 0;  // bytes of its payload already delivered
  uint32_t codec = 0;         // the plug-in's own codec numbering
  uint32_t rate = 0, bits = 0, channels = 0;
  uint32_t total_length = 0;  // payloads, + 7 per chunk with ADTS
  std::vector<Chunk> chunks;

  Framing framing = Framing::plain;
  uint8_t adts_tmpl[7] = {};
  uint8_t adts_cur[7] = {};
  uint32_t header_delivered = 0;  // 0..6
  bool header_pending = true;     // the next byte is the first of a chunk's header

  Reorder reorder = Reorder::none;
  uint32_t reorder_group = 0;       // bytes per group (2, or 6 x channels)
  uint32_t group_delivered = 0;     // bytes of group_buf already handed out; 0 = none held
  uint8_t group_buf[6 * 8] = {};    // the reordered group being handed out

  // Takes the gathered chunks and sets the total length; false when the
  // stream would not fit the 32-bit offsets of seek and query.
  bool finish(std::vector<Chunk>&& table, Framing how);
  // Selects a byte reordering (call after finish); false for an unusable width.
  bool set_reorder(Reorder how, uint32_t channels);

  uint32_t read(void* buffer, uint32_t length);
  void seek(uint32_t offset);
  // Answers a StreamQuery `what`; false when unknown.
  bool query(uint32_t what, StreamQuery* out) const;
  // Stream bytes of chunk i (payload, + 7 with ADTS).
  uint32_t stream_size(uint32_t i) const {
    return chunks[i].size + (framing == Framing::adts ? 7u : 0u);
  }

 private:
  uint32_t read_plain(uint8_t* out, uint32_t length);
  uint32_t read_adts(uint8_t* out, uint32_t length);
  uint32_t read_raw(uint8_t* out, uint32_t length) {
    return framing == Framing::adts ? read_adts(out, length) : read_plain(out, length);
  }
  uint32_t read_reordered(uint8_t* out, uint32_t length);
  void seek_raw(uint32_t offset);
  void reorder_in_place(uint8_t* p, uint32_t groups) const;
};

}  // namespace vx::stream
