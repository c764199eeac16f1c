#include "plugins/stream/avi/avi.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "plugins/stream/frame/bytes.h"
#include "plugins/stream/frame/stream_plugin.h"

namespace vx::stream::avi {
namespace {

const PluginIdentity kIdentity{VX_ID('s', 'A', 'V', 'I'), PK_STREAM, "avi", "AVI Stream", message, probe};

constexpr size_t kInitialChunks = 262144;
constexpr int kMaxDepth = 16;  // real files nest lists two or three deep

void message_to_stderr(const char* text, const char* caption) { std::fprintf(stderr, "%s: %s\n", caption, text); }
MessageBoxFn g_message_box = message_to_stderr;

constexpr uint32_t id(const char (&s)[5]) {  // chunk ids as they lie in the file, read little-endian
  return uint32_t(uint8_t(s[0])) | uint32_t(uint8_t(s[1])) << 8 | uint32_t(uint8_t(s[2])) << 16 |
         uint32_t(uint8_t(s[3])) << 24;
}

// The WAVE format of the audio stream ("strf").
struct WaveFormat {
  uint16_t tag = 0, channels = 0;
  uint32_t rate = 0, bytes_per_second = 0;
  uint16_t block_align = 0, bits = 0, extra_size = 0;
  uint8_t extra[32] = {};
};

class Walker {
 public:
  Walker(ParseReader& in, ChunkTableBuilder& table) : in_(in), table_(table) {}
  WaveFormat format;

  void walk_top() {
    const uint64_t size = in_.size();
    for (uint64_t pos = 12; pos < size;) {
      uint8_t h[8];
      if (in_.read_at(pos, h, 8) != 8) return;
      const uint32_t chunk_size = le32(h + 4);
      if (chunk_size == 0) return;
      if (le32(h) == id("LIST") && !walk_list(pos + 8, pos + 8 + chunk_size, 1)) return;
      pos += 8 + uint64_t{chunk_size};  // no pad byte at this level
    }
  }

 private:
  // A list payload: its type, then chunks padded to even sizes.  False once
  // the table can take no more entries.
  bool walk_list(uint64_t start, uint64_t end, int depth) {
    if (depth > kMaxDepth) return true;
    end = std::min(end, in_.size());
    for (uint64_t pos = start + 4; pos < end;) {
      uint8_t h[8];
      if (in_.read_at(pos, h, 8) != 8) return true;
      const uint32_t chunk_id = le32(h);
      const uint32_t size = le32(h + 4);
      const uint64_t payload = pos + 8;
      if (chunk_id == id("LIST")) {
        if (!walk_list(payload, payload + size, depth + 1)) return false;
      } else if (chunk_id == id("strh")) {
        read_strh(payload, size);
      } else if (chunk_id == id("strf") && stream_is_audio_) {
        if (size < 14) return true;  // the format stays unread and the list ends here
        read_strf(payload, size);
      } else if (has_audio_id_ && chunk_id == audio_id_ && size != 0) {
        if (!table_.add(payload, size)) return false;
      }
      pos = payload + size + (size & 1);
    }
    return true;
  }

  void read_strh(uint64_t payload, uint32_t size) {
    uint8_t h[64] = {};
    in_.read_at(payload, h, std::min<uint32_t>(size, 64));
    stream_is_audio_ = le32(h) == id("auds");
    if (stream_is_audio_) {
      // "0n" + "wb" addresses stream n; past 9 the characters run on after '9'.
      const uint8_t digit = static_cast<uint8_t>('0' + strh_count_);
      audio_id_ = uint32_t{'0'} | uint32_t{digit} << 8 | uint32_t{'w'} << 16 | uint32_t{'b'} << 24;
      has_audio_id_ = true;
    }
    ++strh_count_;
  }

  void read_strf(uint64_t payload, uint32_t size) {
    uint8_t b[18] = {};
    const uint32_t n = size < 18 ? 14 : 18;
    if (in_.read_at(payload, b, n) != n) return;
    WaveFormat f;
    f.tag = le16(b);
    f.channels = le16(b + 2);
    f.rate = le32(b + 4);
    f.bytes_per_second = le32(b + 8);
    f.block_align = le16(b + 12);
    if (n == 18) {
      f.bits = le16(b + 14);
      f.extra_size = le16(b + 16);
    } else {
      f.bits = f.channels ? static_cast<uint16_t>(f.block_align / f.channels * 8) : 0;
    }
    const uint32_t extra = std::min<uint32_t>({f.extra_size, 32, size - n});
    f.extra_size = static_cast<uint16_t>(in_.read_at(payload + n, f.extra, extra));
    format = f;
  }

  ParseReader& in_;
  ChunkTableBuilder& table_;
  bool stream_is_audio_ = false;
  uint32_t strh_count_ = 0;
  uint32_t audio_id_ = 0;
  bool has_audio_id_ = false;
};

}  // namespace

void set_message_box(MessageBoxFn fn) { g_message_box = fn ? fn : message_to_stderr; }

int32_t message(uintptr_t a0, uint32_t msg, uintptr_t a2, uintptr_t a3) {
  return plugin_message(kIdentity, a0, msg, a2, a3);
}

int32_t probe(OpenRequest* request) {
  try {
    auto st = probe_open(request);
    if (!st) return 0;
    ChunkTableBuilder table(st->file.size(), kInitialChunks);
    WaveFormat f;
    {
      auto reader = std::make_unique<ParseReader>(st->file);
      uint8_t h[12];
      if (reader->read_at(0, h, 12) != 12 || std::memcmp(h, "RIFF", 4) != 0 || std::memcmp(h + 8, "AVI ", 4) != 0)
        return 0;
      Walker w(*reader, table);
      w.walk_top();
      f = w.format;
    }
    if (f.channels == 0) return 0;

    const char* type = nullptr;
    uint16_t sample_format = 0;
    switch (f.tag) {
      case 0x0001: st->codec = kPcm; type = "L_PCM"; sample_format = 1; break;
      case 0x0050: case 0x0055: st->codec = kMp3; type = "mp3"; break;
      case 0x00FF:
        if (f.extra_size < 2) return 0;
        st->codec = kAac;
        type = "aac";
        adts_template(f.extra[0], f.extra[1], st->adts_tmpl);
        break;
      case 0x2000: st->codec = kAc3; type = "ac3"; break;
      case 0x2001: st->codec = kDts; type = "dts"; break;
      default: {
        char text[96];
        std::snprintf(text, sizeof text, "ACM Codec ID [0x%04x] は対応していません。", f.tag);
        g_message_box(text, "error");
        return 0;
      }
    }
    st->rate = f.rate;
    st->bits = f.bits;
    st->channels = f.channels;
    if (!st->finish(std::move(table.chunks()), st->codec == kAac ? Framing::adts : Framing::plain)) return 0;
    probe_fill(request, kIdentity, std::move(st), type, sample_format);
    return 1;
  } catch (...) {
    return 0;
  }
}

}  // namespace vx::stream::avi
