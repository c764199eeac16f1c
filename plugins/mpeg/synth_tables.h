// Tables of the synthesis filter bank (synth.cpp).
#pragma once

namespace vx::mpeg {

// Synthesis window D[0..256] of ISO/IEC 11172-3 Table 3-B.3; the rest follows
// from its symmetry (synth_window_coefficient in synth.h).
extern const float kSynthWindowHalf[257];

// Derived tables, constant data made at build time (gen/synth_tables_gen.cpp
// writes kSynthTables).
struct SynthTables {
  float dct_factor[31];  // 0.5 / cos((2k + 1) pi / 4n) for n = 16, 8, 4, 2, 1
  // Window coefficients in the order the windowing reads them: for ring slot
  // m (0 = newest) and output j, with the sign of the DCT-to-V mapping folded in.
  float window[16][32];
};
extern const SynthTables kSynthTables;

}  // namespace vx::mpeg
