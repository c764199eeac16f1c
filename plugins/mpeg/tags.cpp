// Tag readers of the MPEG audio input.
#include "plugins/mpeg/tags.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace vx::mpeg {
namespace {

constexpr uint32_t kProbeBytes = 1024;
// An ID3v2 tag is read into memory up to this size; frames behind it are not
// looked at (the three texts wanted sit at the front of every real tag).
constexpr uint64_t kMaxId3v2Read = 16u << 20;

// Zero-fills `len` bytes at `buf`, then reads them from `offset`; bytes read.
uint32_t read_at(const StreamTable& st, void* h, uint64_t offset, uint8_t* buf, uint32_t len) {
  std::memset(buf, 0, len);
  st.st_seek(h, uint32_t(offset), uint32_t(offset >> 32), 0);
  uint32_t got = st.st_read(h, buf, len);
  return std::min(got, len);
}

uint32_t be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }
uint32_t le32(const uint8_t* p) { return uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0]; }
// Four 7-bit groups, most significant first.
uint32_t syncsafe32(const uint8_t* p) {
  return uint32_t(p[0] & 0x7F) << 21 | uint32_t(p[1] & 0x7F) << 14 | uint32_t(p[2] & 0x7F) << 7 | (p[3] & 0x7F);
}

bool is_utf16(uint8_t enc) { return enc == ENC_UTF16_BOM || enc == ENC_UTF16_BE; }

// The text of a TIT2/TPE1/TALB frame: `p` is the payload, `size` the frame's
// size, `avail` the payload bytes actually in memory.
void read_text_frame(const uint8_t* p, uint64_t size, uint64_t avail, uint8_t* enc_out, char* field) {
  if (size == 0 || avail == 0) return;
  const uint8_t enc = p[0];
  *enc_out = enc;
  const uint8_t mark = avail > 1 ? p[1] : 0;
  uint64_t skip = 1;
  if (enc == ENC_UTF16_BOM) skip = 3;
  else if (enc == ENC_UTF8 && mark == 0xEF) skip = 4;
  const bool big_endian = enc == ENC_UTF16_BE || (enc == ENC_UTF16_BOM && mark == 0xFE);
  const bool wide = is_utf16(enc);

  uint64_t len = size > skip ? size - skip : 0;
  if (len >= 256) len = 254;
  // A 16-bit text keeps whole units and room for its 16-bit terminator.
  if (wide) len &= ~uint64_t(1);
  len = std::min(len, avail > skip ? avail - skip : 0);
  if (wide) len &= ~uint64_t(1);

  std::memset(field, 0, kTagFieldBytes);
  const uint8_t* src = p + skip;
  if (big_endian) {
    for (uint64_t i = 0; i + 1 < len; i += 2) {
      field[i] = char(src[i + 1]);
      field[i + 1] = char(src[i]);
    }
  } else {
    std::memcpy(field, src, len);
  }
  // The terminator (one or two zero bytes) is already there: len <= 254.
}

// Walks the frames of an ID3v2.3/2.4 tag held in `tag` (`avail` bytes of a tag
// of `length` bytes).
void read_id3v2_frames(const uint8_t* tag, uint64_t avail, uint64_t length, uint32_t major, Tags* t) {
  uint64_t pos = 10;  // an extended header is not skipped
  while (pos < length && pos + 10 <= avail) {
    const uint8_t* h = tag + pos;
    if (h[0] == 0xFF || (h[0] == 0 && h[1] == 0 && h[2] == 0 && h[3] == 0)) break;
    const uint64_t size = major == 4 ? syncsafe32(h + 4) : be32(h + 4);
    if (size == 0) break;
    int field = -1;
    if (std::memcmp(h, "TIT2", 4) == 0) field = TAG_FIELD_TITLE;
    else if (std::memcmp(h, "TPE1", 4) == 0) field = TAG_FIELD_ARTIST;
    else if (std::memcmp(h, "TALB", 4) == 0) field = TAG_FIELD_ALBUM;
    if (field >= 0) {
      const uint64_t in_memory = std::min(size, avail - (pos + 10));
      read_text_frame(h + 10, size, in_memory, &t->encoding[field], t->text[field]);
    }
    pos += 10 + size;
  }
}

// One ID3v1 text: stops at a zero byte; a text that fills its whole width is
// terminated and loses its trailing spaces.
void copy_id3v1_field(const uint8_t* src, int width, char* field) {
  std::memset(field, 0, kTagFieldBytes);
  int n = 0;
  while (n < width && src[n] != 0) {
    field[n] = char(src[n]);
    ++n;
  }
  if (n == width)
    while (n > 0 && field[n - 1] == ' ') field[--n] = 0;
}

// RIFF wrapper in the first bytes at the audio side of the tags: "RMP3", or
// "WAVE" with an MPEG Layer 3 fmt chunk.  True with the header length and the
// data end (offsets from the start of the RIFF file).
bool find_riff_data(const uint8_t* b, uint64_t* payload, uint64_t* data_end) {
  if (std::memcmp(b, "RIFF", 4) != 0) return false;
  uint64_t pos;
  if (std::memcmp(b + 8, "RMP3", 4) == 0) {
    pos = 12;
  } else if (std::memcmp(b + 8, "WAVE", 4) == 0 && std::memcmp(b + 12, "fmt ", 4) == 0) {
    const uint32_t fmt_size = le32(b + 16);
    const uint32_t format_tag = uint32_t(b[20]) | uint32_t(b[21]) << 8;
    if (fmt_size < 14 || format_tag != 0x0055) return false;
    pos = 20 + uint64_t(fmt_size);
    if (pos >= kProbeBytes) return false;
  } else {
    return false;
  }
  // Chunk headers must lie wholly inside the probe; odd sizes get no pad byte.
  while (pos + 8 <= kProbeBytes) {
    const uint64_t size = le32(b + pos + 4);
    if (std::memcmp(b + pos, "data", 4) == 0) {
      *payload = pos + 8;
      *data_end = pos + 8 + size;
      return true;
    }
    pos += 8 + size;
  }
  return false;
}

}  // namespace

uint32_t Tags::text_type(int field) const {
  const uint8_t e = encoding[field];
  if (is_utf16(e)) return TEXT_UTF16;
  if (e == ENC_UTF8) return TEXT_UTF8;
  return TEXT_ANSI;
}

bool Tags::field_empty(int field) const {
  const char* s = text[field];
  return is_utf16(encoding[field]) ? (s[0] == 0 && s[1] == 0) : s[0] == 0;
}

uint64_t read_tags(const StreamTable& st, void* h, Tags* t) {
  std::memset(t, 0, sizeof *t);
  StreamQuery q{};
  // The whole 64-bit length: the trailing tags of a stream of 4 GiB or more
  // sit at its true end, not at its length modulo 4 GiB.
  const uint64_t S = st.st_query(h, SQ_LENGTH, &q) ? (uint64_t{q.answer.length.high} << 32 | q.answer.length.low) : 0;

  std::vector<uint8_t> buf(kProbeBytes + 16);
  read_at(st, h, 0, buf.data(), kProbeBytes);
  uint64_t B = 0;
  if (buf[0] == 0 && buf[72] == 0) {
    t->leading_length = 128;
    B = 128;
    read_at(st, h, B, buf.data(), kProbeBytes);
  }

  // ID3v2
  if (std::memcmp(buf.data(), "ID3", 3) == 0) {
    t->id3v2_marker = 2;
    t->id3v2_major = buf[3];
    t->id3v2_flags = buf[5];
    uint64_t length = uint64_t(syncsafe32(&buf[6])) + 10;
    if (t->id3v2_flags & 0x10) length += 10;
    t->id3v2_length = uint32_t(length);
    // Only what the stream holds (and at most kMaxId3v2Read) is read.
    uint64_t in_memory = kProbeBytes;
    if (length > kProbeBytes) {
      const uint64_t room = S > B ? S - B : 0;
      const uint64_t want = std::min({length, room, kMaxId3v2Read});
      if (want > kProbeBytes) {
        buf.resize(want + 16);
        const uint32_t got = read_at(st, h, B + kProbeBytes, buf.data() + kProbeBytes,
                                     uint32_t(want - kProbeBytes));
        in_memory = kProbeBytes + got;
      }
    }
    if (t->id3v2_major == 3 || t->id3v2_major == 4)
      read_id3v2_frames(buf.data(), std::min(in_memory, length), length, t->id3v2_major, t);
    B += length;
    buf.resize(kProbeBytes + 16);
    read_at(st, h, B, buf.data(), kProbeBytes);
  }

  // RIFF wrapper
  uint64_t payload = 0, data_end = 0;
  if (find_riff_data(buf.data(), &payload, &data_end)) {
    t->riff_header_length = uint32_t(payload);
    const uint64_t used = B + data_end;
    t->riff_trailing_length = S > used ? uint32_t(std::min<uint64_t>(S - used, 0xFFFFFFFFu)) : 0;
  }

  // ID3v1: the last 128 of the stream's last 143 bytes (right-aligned when the
  // stream is shorter); the 15 bytes before it may end a Lyrics3 v2 block.
  uint8_t tail[143];
  const uint32_t tail_len = uint32_t(std::min<uint64_t>(S, sizeof tail));
  std::memset(tail, 0, sizeof tail);
  read_at(st, h, S - tail_len, tail + sizeof tail - tail_len, tail_len);
  const uint8_t* v1 = tail + 15;
  if (S >= 128 && std::memcmp(v1, "TAG", 3) == 0) {
    t->id3v1_length = 128;
    static constexpr struct { int field, offset, width; } kFields[] = {
        {TAG_FIELD_TITLE, 3, 30}, {TAG_FIELD_ARTIST, 33, 30}, {TAG_FIELD_ALBUM, 63, 30}, {TAG_FIELD_COMMENT, 97, 28}};
    for (const auto& f : kFields) {
      if (!t->field_empty(f.field)) continue;
      copy_id3v1_field(v1 + f.offset, f.width, t->text[f.field]);
      t->encoding[f.field] = ENC_ANSI;
    }
  }

  // Lyrics3 v2
  const uint8_t* ly = t->id3v1_length ? tail : tail + 128;
  const uint64_t before_ly = uint64_t(S) - t->id3v1_length;
  if (S >= t->id3v1_length + 15 && std::memcmp(ly + 6, "LYRICS200", 9) == 0) {
    uint32_t size = 0;
    for (int i = 0; i < 6 && ly[i] >= '0' && ly[i] <= '9'; ++i) size = size * 10 + uint32_t(ly[i] - '0');
    // A block that claims more than the stream holds before the ID3v1 tag
    // is not a block.
    if (uint64_t(size) + 15 <= before_ly) t->lyrics3_length = size + 15;
  }
  return S;
}

void fill_tag_request(const Tags& tags, TagRequest* request) {
  TagText* slots[4] = {&request->title, &request->artist, &request->album, &request->comment};
  for (int f = 0; f < 4; ++f) {
    if (!(request->mask & (1u << f))) continue;
    slots[f]->type = tags.text_type(f);
    std::memcpy(slots[f]->text, tags.text[f], kTagFieldBytes);
    slots[f]->text[kTagFieldBytes] = 0;
    slots[f]->text[kTagFieldBytes + 1] = 0;
  }
}

}  // namespace vx::mpeg
