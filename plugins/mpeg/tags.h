// Tag readers of the MPEG audio input: a 128-byte leading block, ID3v2 (2.2
// skipped, 2.3 and 2.4 read), a RIFF wrapper ("RMP3", or "WAVE" with format tag
// 0x0055), ID3v1 and Lyrics3 v2.  Everything is read through a StreamTable and
// an open handle; the lengths found decide where the audio starts and ends.
#pragma once
#include <cstddef>
#include <cstdint>

#include "plugin/vx_plugin.h"

namespace vx::mpeg {

enum { TAG_FIELD_TITLE = 0, TAG_FIELD_ARTIST = 1, TAG_FIELD_ALBUM = 2, TAG_FIELD_COMMENT = 3 };
constexpr int kTagFieldBytes = 256;

// Text encodings, the ID3v2 frame encoding byte (0 for ID3v1 text).
enum { ENC_ANSI = 0, ENC_UTF16_BOM = 1, ENC_UTF16_BE = 2, ENC_UTF8 = 3 };

struct Tags {
  uint32_t id3v2_marker;     // 2 when an ID3v2 header was found
  uint32_t id3v2_major;      // byte 3 of the header
  uint32_t id3v1_length;     // 128 or 0
  uint32_t id3v2_length;     // size + 10 (+ 10 with a footer)
  uint32_t lyrics3_length;   // block size + 15, or 0
  uint32_t riff_header_length;   // offset of the "data" payload in the RIFF file
  uint32_t riff_trailing_length; // bytes after the "data" chunk
  uint32_t leading_length;   // 128 or 0
  uint8_t id3v2_flags;       // byte 5 of the header
  uint8_t encoding[4];       // per text field, ENC_*
  // title, artist, album, comment; UTF-16 texts (encodings 1 and 2) are stored
  // little-endian and end with a 16-bit zero, the others with one zero byte.
  // Aligned for 16-bit reads: the fields are handed out as UTF-16 text.
  alignas(4) char text[4][kTagFieldBytes];

  // Bytes before the first frame and after the last one.
  uint64_t audio_start() const {
    return uint64_t(leading_length) + riff_header_length + id3v2_length;
  }
  uint64_t trailing_bytes() const {
    return uint64_t(riff_trailing_length) + lyrics3_length + id3v1_length;
  }
  bool has_id3() const { return id3v1_length != 0 || id3v2_marker != 0; }
  // The TextRef type reported for a field: 18 UTF-16LE, 19 UTF-8, 17 ANSI.
  uint32_t text_type(int field) const;
  bool field_empty(int field) const;
};

static_assert(offsetof(Tags, text) % 4 == 0 && kTagFieldBytes % 4 == 0, "UTF-16 fields must be aligned");

// Zero-fills *tags and reads every tag of the open stream.  Returns the stream
// length (SQ_LENGTH, 0 when the stream does not answer).
uint64_t read_tags(const StreamTable& st, void* handle, Tags* tags);

// Copies the fields asked for by request->mask into the request's slots
// (bit 0 title, 1 artist, 2 album, 3 comment); the other slots are untouched.
void fill_tag_request(const Tags& tags, TagRequest* request);

}  // namespace vx::mpeg
