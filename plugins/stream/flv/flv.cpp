#include "plugins/stream/flv/flv.h"

#include <cstring>

#include "plugins/stream/frame/bytes.h"
#include "plugins/stream/frame/stream_plugin.h"

namespace vx::stream::flv {
namespace {

const PluginIdentity kIdentity{VX_ID('s', 'F', 'L', 'V'), PK_STREAM, "flv", "FLV Stream", message, probe};

enum TagType : uint8_t { kAudio = 8, kVideo = 9, kScript = 18 };
constexpr uint32_t kTagRead = 13;         // tag header (11) and the first two data bytes
constexpr uint32_t kTagOverhead = 15;     // tag header and the trailing previous-tag-size
constexpr size_t kInitialChunks = 262144;

// SoundRate (bits 3-2 of an FLV AUDIODATA header) in Hz, as the FLV file format lists them.
constexpr uint32_t kRates[4] = {5512, 11025, 22050, 44100};

struct Format {
  uint32_t codec = 0;
  const char* type = nullptr;
  uint16_t sample_format = 0;
};

bool map_format(unsigned sound_format, Format* f) {
  switch (sound_format) {
    case 2: case 14: *f = {kMp3, "mp3", 0}; return true;
    case 0: case 3: *f = {kPcm, "L_PCM", 1}; return true;
    case 10: *f = {kAac, "aac", 0}; return true;
    default: return false;  // Nellymoser, G.711, Speex ... are refused
  }
}

bool parse(ParseReader& in, StreamState& st, Format* format) {
  const uint64_t file_size = in.size();
  if (file_size >> 32) return false;
  uint8_t h[kTagRead];
  if (in.read_at(0, h, 13) != 13) return false;
  if (std::memcmp(h, "FLV", 3) != 0 || h[3] != 1 || !(h[4] & 4) || be32(h + 5) != 9 || be32(h + 9) != 0)
    return false;

  // The first audio tag decides the format of the whole stream.
  uint64_t pos = 13;
  for (;;) {
    if (in.read_at(pos, h, kTagRead) != kTagRead) return false;
    if (h[0] == kAudio) break;
    if (h[0] != kVideo && h[0] != kScript) return false;
    pos += be24(h + 1) + kTagOverhead;
    if (pos >= file_size) return false;
  }
  const uint8_t a = h[11];
  if (!map_format(a >> 4, format)) return false;
  st.codec = format->codec;
  st.rate = kRates[(a >> 2) & 3];
  st.bits = (a & 2) ? 16 : 8;
  st.channels = (a & 1) ? 2 : 1;
  if (st.codec == kAac) {
    // The AudioSpecificConfig follows the packet type byte of a sequence header.
    uint8_t config[8];
    if (h[12] != 0 || be24(h + 1) < 4 || in.read_at(pos + kTagRead, config, 8) < 2) return false;
    adts_template(config[0], config[1], st.adts_tmpl);
  }

  // Every audio tag, read with the first one's rule.
  ChunkTableBuilder table(file_size, kInitialChunks);
  for (pos = 13; in.read_at(pos, h, kTagRead) == kTagRead;) {
    if (h[0] != kAudio && h[0] != kVideo && h[0] != kScript) break;
    const uint32_t data_size = be24(h + 1);
    bool ok = true;
    if (h[0] == kAudio) {
      if (st.codec != kAac)
        ok = data_size > 1 ? table.add(pos + 12, data_size - 1) : true;
      else if (h[12] != 0 && data_size > 2)
        ok = table.add(pos + 13, data_size - 2);
    }
    if (!ok) break;  // out of memory: keep what was gathered
    pos += uint64_t{data_size} + kTagOverhead;
    if (pos >= file_size) break;
  }
  return st.finish(std::move(table.chunks()), st.codec == kAac ? Framing::adts : Framing::plain);
}

}  // namespace

int32_t message(uintptr_t a0, uint32_t msg, uintptr_t a2, uintptr_t a3) {
  return plugin_message(kIdentity, a0, msg, a2, a3);
}

int32_t probe(OpenRequest* request) {
  try {
    auto st = probe_open(request);
    if (!st) return 0;
    Format format;
    {
      auto reader = std::make_unique<ParseReader>(st->file);
      if (!parse(*reader, *st, &format)) return 0;
    }
    probe_fill(request, kIdentity, std::move(st), format.type, format.sample_format);
    return 1;
  } catch (...) {
    return 0;
  }
}

}  // namespace vx::stream::flv
