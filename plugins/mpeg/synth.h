// Polyphase synthesis filter bank shared by Layers I, II and III: a fast
// 32-point DCT per time slot, kept for 16 slots in a ring per channel, then
// 16 multiply-adds of window coefficients per output sample.  Inputs are 32768
// times the standard's scale, so outputs are at 16-bit full scale.  A frame's or
// granule's outputs are gathered per channel and converted to the host's format in
// one pass, channels interleaved.
#pragma once
#include <cstddef>
#include <cstdint>

#include "plugins/mpeg/kernels.h"

namespace vx::mpeg {

struct Synth {
  int pos[2] = {0, 0};          // ring position per channel (kernels.h)
  // The recent slots' DCT outputs per channel, each slot stored in the two
  // orders in which the windowing reads it (32 + 32 values), so that every
  // windowing pass runs over contiguous memory.  Undefined until synth_reset.
  float ring[2][kSynthRingFloats];
  int converter = kConvertInt16;  // kConvert*
  int bytes_per_sample = 2;
  const Kernels* kernels = &vx::mpeg::kernels();
  // Filter-bank output per channel of the frame (Layers I, II) or granule (Layer III)
  // being synthesised, before conversion.
  float pcm[2][1152];
};

// D[i] of the standard's synthesis window, i = 0..511 (for tests).
float synth_window_coefficient(int i);

// Silences both channels' history (the converter stays).
void synth_reset(Synth* s);
// Chooses the converter: 24 -> int24 (3 bytes), 32 -> float32 (4), else int16 (2).
void synth_select_converter(Synth* s, int sample_width_bits);

// One time slot of one channel: 32 subband samples in, 32 filter-bank outputs
// (16-bit full scale floats) out.
void synth_slot(Synth* s, int ch, const float* subbands, float* pcm);

// Layer I/II: `slots` time slots of 64 floats each, channels interleaved per
// subband (left 0, right 0, left 1, right 1 ...; one channel uses the even
// entries).  Writes slots x 32 samples per channel, channels interleaved.
void synth_layer12(Synth* s, const float* subband_samples, int slots, int channels, uint8_t* out);

// Layer III: one granule of channel ch, 32 subbands x 18 slots
// (hybrid[subband * 18 + slot], readable 8 floats past its 576); out is the
// granule's first sample frame,
// `channels` the interleave count of the output.  Channels are synthesised in
// order; the granule is stored once its last channel (ch == channels - 1) is done.
void synth_granule(Synth* s, const float* hybrid, int ch, int channels, uint8_t* out);

}  // namespace vx::mpeg
