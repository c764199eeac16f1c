// Layer III frame decoding: bit reservoir, side information, scalefactors,
// Huffman data, requantization, stereo processing, antialias, hybrid
// transform and hand-over to the synthesis filter bank.
#pragma once
#include <cstddef>
#include <cstdint>

#include "plugins/mpeg/header.h"
#include "plugins/mpeg/synth.h"

namespace vx::mpeg {

struct Layer3State;


Layer3State* layer3_create();
void layer3_destroy(Layer3State* st);

// Sets the limits and band tables from the first frame's header and empties
// the reservoir, spectra and overlaps.
void layer3_init(Layer3State* st, const FrameHeader& first);

// Decodes the frame at `frame` (header included, `frame_bytes` long) and
// writes samples_per_frame(h) sample frames, channels interleaved, through
// the synthesis filter bank and its converter to out.  Returns 0 when audio
// was decoded, 1 when the frame referred to reservoir data never received
// (silence was written), 2 when the frame is too short for its side
// information (silence was written) or the state was never initialised
// (nothing written).
int layer3_decode_frame(Layer3State* st, Synth* synth, const FrameHeader& h, const uint8_t* frame,
                        size_t frame_bytes, uint8_t* out);

}  // namespace vx::mpeg
