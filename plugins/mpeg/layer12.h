// Layer I and Layer II decoding (MPEG-1, MPEG-2 lower sampling frequencies,
// MPEG 2.5): bit allocation, scalefactor selection, scalefactors, sample
// grouping and requantization into subband samples, then the synthesis
// filter bank.  Subband samples are 32768 times the standard's scale, so the
// filter bank's output is at 16-bit full scale.
#pragma once
#include <cstddef>
#include <cstdint>

#include "plugins/mpeg/header.h"
#include "plugins/mpeg/synth.h"

namespace vx::mpeg {

struct Layer12State {
  int channels = 2;        // output channels, fixed by the first frame
  int freq_limit = 31;     // subbands from here on are not reconstructed (Layer II:
                           // also none from the frame's table's subband count on)
  int sblimit = 32;        // subbands of the last frame's allocation table
  int table = -1;          // allocation table of the first frame (Layer II)
  // Subband samples of a frame: a plane of 36 slots x 32 subbands per channel
  // (Layer I fills 12 slots), subband sb of channel ch in slot t at
  // [0][ch * 1152 + t * 32 + sb], the synthesis kernel's input order.
  float samples[36][64];
  // Bit ch * 32 + sb: the column may hold nonzero values in some slot; a frame
  // clears only those of them it does not write.
  uint64_t live = 0;
};


// Prepares a stream from its first frame: the frequency limit, the output
// channel count, a cleared sample buffer.  Layer II refuses (kBadHeader) a
// first frame whose sample rate, mode and bit rate have no allocation table.
int layer1_init(Layer12State* st, const FrameHeader& first);
int layer2_init(Layer12State* st, const FrameHeader& first);

// Decode the frame at `frame` (header included); `avail` bytes may be read
// from there (reads beyond give zero bits).  Writes 384 (Layer I) or 1152
// (Layer II) sample frames of st->channels channels through the synthesis
// filter bank to out.  No frame is refused.
void layer1_decode_frame(Layer12State* st, Synth* synth, const FrameHeader& h, const uint8_t* frame,
                         size_t avail, uint8_t* out);
void layer2_decode_frame(Layer12State* st, Synth* synth, const FrameHeader& h, const uint8_t* frame,
                         size_t avail, uint8_t* out);

// Layer II allocation table for a header: 0..3 the MPEG-1 tables B.2a to
// B.2d, 4 the lower-sampling-frequency table; -1 when the combination is not
// allowed.  Its subband count through layer2_sblimit.
int layer2_select_table(const FrameHeader& h);
int layer2_sblimit(int table);

}  // namespace vx::mpeg
