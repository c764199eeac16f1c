// spl_mpegps: the first audio stream of an MPEG-1 or MPEG-2 program stream
// (with the DVD private stream 1 substreams) as an MP3, AC-3 or linear PCM
// elementary stream.
#pragma once
#include <cstdint>

#include "plugin/vx_plugin.h"

namespace vx::stream::mpegps {

int32_t message(uintptr_t a0, uint32_t msg, uintptr_t a2, uintptr_t a3);
int32_t probe(OpenRequest* request);

// Codec codes kept in the stream state (2, AAC, is never produced here).
enum Codec : uint32_t { kMpegAudio = 1, kLpcm = 3, kAc3 = 4, kDts = 5 };

// Bytes from the end of the packet length to the payload, from the 12 (or
// more) bytes that follow it; 0 when the packet is to be ignored.
uint32_t pes_header_length(const uint8_t* b, uint32_t n);

}  // namespace vx::stream::mpegps
