// The synthesis filter bank's DCT factors and windowing order (kSynthTables).
#include <cmath>

#include "plugins/mpeg/gen/emit.h"
#include "plugins/mpeg/gen/tables_gen.h"
#include "plugins/mpeg/synth.h"
#include "plugins/mpeg/synth_tables.h"

namespace vx::mpeg::gen {

void write_synth_tables(FILE* f) {
  SynthTables t{};
  int at = 0;
  for (int n = 16; n >= 1; n /= 2)
    for (int k = 0; k < n; ++k) t.dct_factor[at++] = static_cast<float>(0.5 / std::cos((2 * k + 1) * M_PI / (4.0 * n)));
  float d[512];
  for (int i = 0; i < 512; ++i) d[i] = synth_window_coefficient(i);
  // V of slot s (64 values) from its DCT X: V[k] = X[16 + k] (k < 16), V[16] = 0,
  // V[k] = -X[48 - k] (17..48), V[k] = -X[k - 48] (49..63).  Output j sums
  // V_{t-2i}[j] D[64i + j] + V_{t-2i-1}[32 + j] D[64i + 32 + j] over i = 0..7.
  for (int i = 0; i < 8; ++i)
    for (int j = 0; j < 32; ++j) {
      float even = d[64 * i + j], odd = d[64 * i + 32 + j];
      t.window[2 * i][j] = j < 16 ? even : (j == 16 ? 0.0f : -even);
      t.window[2 * i + 1][j] = -odd;
    }

  emit_prologue(f, "plugins/mpeg/synth_tables.h");
  std::fputs("constinit const SynthTables kSynthTables = {\n", f);
  std::fputs("    // 0.5 / cos((2k + 1) pi / 4n) for n = 16, 8, 4, 2, 1: the factors of the fast DCT\n"
             "    // that computes the synthesis filter's matrixing (ISO/IEC 11172-3 Annex A)\n"
             "    .dct_factor = ",
             f);
  emit_floats(f, t.dct_factor, {31}, 4);
  std::fputs(",\n    // The window D of ISO/IEC 11172-3 Table 3-B.3 by ring slot and output, with the\n"
             "    // signs of the DCT-to-V mapping\n"
             "    .window = ",
             f);
  emit_floats(f, &t.window[0][0], {16, 32}, 4);
  std::fputs(",\n};\n\n", f);
  emit_epilogue(f);
}

}  // namespace vx::mpeg::gen
