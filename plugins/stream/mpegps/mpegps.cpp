#include "plugins/stream/mpegps/mpegps.h"

#include <cstring>

#include "plugins/stream/frame/bytes.h"
#include "plugins/stream/frame/stream_plugin.h"

namespace vx::stream::mpegps {
namespace {

const PluginIdentity kIdentity{VX_ID('M', 'P', 'G', '0'), PK_STREAM | PK_MULTITRACK, "mpg", "MPEG Stream", message,
                               probe};

constexpr size_t kMaxStreams = 15;
constexpr size_t kInitialPackets = 1024;

enum PackKind { kNotPack, kMpeg1Pack, kMpeg2Pack };
PackKind pack_kind(uint8_t b) {
  if ((b & 0xF0) == 0x20) return kMpeg1Pack;
  if ((b & 0xC0) == 0x40) return kMpeg2Pack;
  return kNotPack;
}

struct StreamInfo {
  uint32_t key;  // stream id (MPEG audio) or substream id (private stream 1)
  uint32_t codec, bits, rate_khz, channels;
};

// DVD-Video LPCM header byte 5: quantisation word length (bits 7-6) and
// sampling frequency (bits 5-4) codes; 0 marks the codes that are not played.
constexpr uint32_t kLpcmBits[4] = {16, 20, 24, 0};
constexpr uint32_t kLpcmKhz[4] = {48, 96, 0, 0};

struct Scan {
  StreamInfo streams[kMaxStreams];
  size_t stream_count = 0;

  // The stream a packet belongs to; null for a sixteenth stream.
  const StreamInfo* find_or_add(const StreamInfo& first_packet) {
    for (size_t i = 0; i < stream_count; ++i)
      if (streams[i].key == first_packet.key) return &streams[i];
    if (stream_count == kMaxStreams) return nullptr;
    streams[stream_count] = first_packet;
    return &streams[stream_count++];
  }
};

bool scan(ParseReader& in, StreamState& st) {
  const uint64_t file_size = in.size();
  uint8_t b[16];
  if (in.read_at(0, b, 5) != 5 || be32(b) != 0x000001BA || pack_kind(b[4]) == kNotPack) return false;

  Scan s;
  // Only the first stream is presented, so only its packets are kept.
  ChunkTableBuilder table(file_size, kInitialPackets);
  uint64_t pos = 0;
  while (pos < file_size) {
    if (in.read_at(pos, b, 6) != 6 || be24(b) != 1) break;
    const uint8_t id = b[3];
    if (id == 0xBA) {
      const PackKind kind = pack_kind(b[4]);
      if (kind == kMpeg1Pack) {
        pos += 12;
      } else if (kind == kMpeg2Pack) {
        uint8_t p[14];
        if (in.read_at(pos, p, 14) != 14) break;
        pos += 14 + (p[13] & 7);  // pack stuffing bytes follow the header
      } else {
        break;
      }
      continue;
    }
    const uint32_t length = be16(b + 4);
    const uint64_t next = pos + 6 + length;
    const bool mpeg_audio = id >= 0xC0 && id <= 0xDF;
    if (mpeg_audio || id == 0xBD) {
      std::memset(b, 0, sizeof b);
      in.read_at(pos + 6, b, 12);
      const uint32_t header = pes_header_length(b, 12);
      if (header != 0 && header <= length) {
        const uint64_t payload = pos + 6 + header;
        const uint32_t payload_size = length - header;
        StreamInfo info{id, kMpegAudio, 0, 0, 0};
        uint32_t skip = 0;
        bool collect = mpeg_audio;
        if (!mpeg_audio) {
          std::memset(b, 0, sizeof b);
          in.read_at(payload, b, 12);
          const uint8_t sub = b[0];
          info.key = sub;
          collect = true;
          if (sub >= 0x80 && sub <= 0x86) {
            info.codec = kAc3;
            skip = 4;
          } else if (sub >= 0x87 && sub <= 0x8E) {
            info.codec = kDts;
            skip = 4;
          } else if (sub >= 0xA0 && sub <= 0xA6) {
            info.codec = kLpcm;
            skip = 7;
            info.bits = kLpcmBits[b[5] >> 6];
            info.rate_khz = kLpcmKhz[(b[5] >> 4) & 3];
            info.channels = (b[5] & 7u) + 1;
          } else {
            collect = false;  // subtitles, SDDS and others
          }
        }
        if (collect && payload_size >= skip) {
          const StreamInfo* stream = s.find_or_add(info);
          if (stream == &s.streams[0] && !table.add(payload + skip, payload_size - skip)) break;
        }
      }
    }
    pos = next;
  }
  if (s.stream_count == 0) return false;

  const StreamInfo& first = s.streams[0];
  st.codec = first.codec;
  st.bits = first.bits;
  st.rate = first.rate_khz * 1000;
  st.channels = first.channels;
  return st.finish(std::move(table.chunks()), Framing::plain);
}

}  // namespace

uint32_t pes_header_length(const uint8_t* b, uint32_t n) {
  uint8_t h[16] = {};
  std::memcpy(h, b, n < 12 ? n : 12);
  uint32_t i = 0;
  while (i < 9 && h[i] == 0xFF) ++i;
  if (h[i] == 0xFF) return 0;                // nothing but stuffing
  if ((h[i] & 0xC0) == 0x40) i += 2;         // MPEG-1 buffer size field
  if ((h[i] & 0xF0) == 0x20) return i + 5;   // PTS
  if ((h[i] & 0xF0) == 0x30) return i + 10;  // PTS and DTS
  if ((h[i] & 0xC0) == 0x80) return i + 3 + h[i + 2];  // MPEG-2 PES header
  return i + 1;
}

int32_t message(uintptr_t a0, uint32_t msg, uintptr_t a2, uintptr_t a3) {
  return plugin_message(kIdentity, a0, msg, a2, a3);
}

int32_t probe(OpenRequest* request) {
  try {
    auto st = probe_open(request);
    if (!st) return 0;
    {
      auto reader = std::make_unique<ParseReader>(st->file);
      if (!scan(*reader, *st)) return 0;
    }
    const char* type = nullptr;
    uint16_t sample_format = 0;
    switch (st->codec) {
      case kMpegAudio: type = "mp3"; break;
      case kAc3: type = "ac3"; break;
      case kLpcm:
        if (st->rate == 0 || (st->bits != 16 && st->bits != 24)) return 0;
        if (!st->set_reorder(st->bits == 16 ? Reorder::swap16 : Reorder::dvd_lpcm24, st->channels)) return 0;
        type = "L_PCM";
        sample_format = 1;
        break;
      default: return 0;  // DTS is not presented
    }
    probe_fill(request, kIdentity, std::move(st), type, sample_format);
    return 1;
  } catch (...) {
    return 0;
  }
}

}  // namespace vx::stream::mpegps
