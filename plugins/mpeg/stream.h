// The MPEG audio frame walk: the decoder record, the first frame (stream
// format, Xing/"Info"/VBRI headers), frame by frame decoding into PCM, and
// seeking by walking frame headers.  The audio must start with a valid header
// exactly at the audio start and every frame must follow the previous one
// directly: there is no search for a sync word.
#pragma once
#include <cstddef>
#include <cstdint>

#include "plugin/vx_plugin.h"
#include "plugins/mpeg/header.h"
#include "plugins/mpeg/layer12.h"
#include "plugins/mpeg/layer3.h"
#include "plugins/mpeg/synth.h"

namespace vx::mpeg {

// Stream format taken from the first frame.
struct StreamInfo {
  uint16_t version;            // 1 MPEG-1, 2 MPEG-2, 3 MPEG 2.5
  uint16_t layer;
  uint16_t vbr;                // 1 with a Xing or VBRI header ("Info" does not count)
  uint16_t channels;
  uint32_t sample_rate;        // Hz
  uint32_t bitrate;            // bit/s of the first frame
  uint16_t bits_per_sample;    // the sample width
  uint16_t out_channels;
  uint32_t out_sample_rate;
  uint32_t largest_frame;      // bytes: bit rate index 14 plus the largest padding
  uint32_t out_bytes_per_frame;
  uint32_t header_flags;       // kHasFrameCount
  uint32_t frame_count;        // from a Xing, "Info" or VBRI header
};
enum : uint32_t { kHasFrameCount = 1 };

// What parse_frame reports about the frame it decoded.
struct FrameRecord {
  uint32_t length;             // bytes
  uint32_t out_bytes;          // always the first frame's output bytes per frame
  uint16_t version;
  uint16_t layer;
  uint32_t bitrate;            // bit/s
  uint32_t sample_rate;        // Hz
};

struct Decoder;
// Decodes one frame (header included) from `frame`, of which `avail` bytes may
// be read, into `out`.
using FrameDecodeFn = void (*)(Decoder* d, const uint8_t* frame, size_t avail, uint8_t* out);

struct Decoder {
  FrameHeader header;          // rewritten by every header parse
  FrameHeader first_header;    // of the frame parse_first_frame took
  uint32_t frame_length = 0;
  uint32_t out_bytes_per_frame = 0;
  int sample_width = 16;       // 16, 24 or 32 (float)
  uint32_t freq_limit_hz = 24000;
  uint32_t first_sample_rate = 0;
  uint8_t first_layer = 0;
  uint8_t first_version = 0;
  FrameDecodeFn decode = nullptr;
  FrameDecodeFn parked = nullptr;
  // The 4 header bytes (big-endian, padding bit set) of the frame parse_frame
  // took last, its record and its length without padding: a frame whose bytes
  // differ at most in the padding bit is the same shape (0: none yet).
  uint32_t last_word = 0;
  uint32_t unpadded_length = 0;
  FrameRecord last_record{};
  Synth synth;
  Layer3State* layer3 = nullptr;  // owned; made on the first Layer III stream
  Layer12State layer12;
};


// A decoder in its initial state with sample width 16, then the width asked for (16,
// 24 or 32; any other value is refused and leaves 16).  Null on no memory.
Decoder* decoder_create(int sample_width);
void decoder_destroy(Decoder* d);
bool decoder_set_sample_width(Decoder* d, int sample_width);

// Parses the first frame: needs at least 156 bytes (else kTooFewBytes).
// Fills the stream information, resets the synthesis state and prepares the
// layer decoder.  kOk, kNoSync, kBadHeader, kTooFewBytes.
int parse_first_frame(Decoder* d, const uint8_t* bytes, size_t avail, StreamInfo* info);

// Parses the frame at `bytes` and decodes it into `out` (room for the output
// bytes per frame; not used while decoding is parked).  kOk, kNoSync, kBadHeader, kTooFewBytes (4 bytes or
// fewer), kFrameTooLong (the frame is longer than `avail`).  A frame of
// another layer or frame size than the first frame is refused (kBadHeader):
// the output buffer is sized for the first frame.
int parse_frame(Decoder* d, const uint8_t* bytes, size_t avail, uint8_t* out, FrameRecord* rec);

// Swaps the layer's decode function with one that does nothing, and back.
void park_decoding(Decoder* d);
void resume_decoding(Decoder* d);

// ---- reading an open stream -----------------------------------------------

constexpr uint32_t kReadBufferBytes = 0x20000;  // 131072
constexpr uint32_t kRefillIndex = 0x1F000;      // refill when the index passes this
constexpr int kFramesPerRead = 8;

// The per-stream reading state: the read buffer over the audio between the
// tags, positions in stream bytes and the decoder.
struct FrameWalk {
  StreamTable st{};
  void* handle = nullptr;      // not owned
  uint8_t* read_buffer = nullptr;   // buffer_bytes, owned
  // kReadBufferBytes, or less when the whole audio and the cut-frame guard
  // behind it fit (a short file does not take a 128 KiB mapping).
  uint32_t buffer_bytes = 0;
  uint32_t index = 0;          // bytes of the read buffer consumed
  uint64_t position = 0;       // stream offset of the next frame
  uint64_t audio_start = 0;
  uint64_t audio_end = 0;
  uint64_t audio_length = 0;
  Decoder* decoder = nullptr;       // owned
  StreamInfo info{};
};

// Reads the audio from `audio_start` (of `audio_length` bytes) and parses its
// first frame.  On failure everything taken is freed and the code returned.
int walk_open(FrameWalk* w, const StreamTable& st, void* handle, uint64_t audio_start,
              uint64_t audio_length, int sample_width);
void walk_close(FrameWalk* w);

// Decodes up to 8 frames into pcm (room for 8 x the output bytes per frame),
// frame after frame; the bytes past the frames decoded are left as they are.
// result[0] = bytes written, result[1] = bit rate of the last frame.  0 while
// more follows, 1 at the end (a bad or cut frame also ends the stream).
int walk_read(FrameWalk* w, uint8_t* pcm, uint32_t result[2]);

// Walks frame headers from the audio start until the output reaches
// `target` sample frames; returns the sample frame reached (a frame boundary
// after the first frame), 0 when the first frame no longer parses.
uint64_t walk_seek(FrameWalk* w, uint64_t target);

// Duration and total sample frames as the format record reports them.
struct Duration {
  uint32_t seconds;
  uint64_t frames;
};
Duration stream_duration(const StreamInfo& info, uint64_t audio_length);

}  // namespace vx::mpeg
