// Antialias butterflies, the hybrid filter bank (36- and 12-point IMDCTs
// with their windows and overlap-add) and frequency inversion.
#include <algorithm>
#include <cstring>

#include "plugins/mpeg/kernels.h"
#include "plugins/mpeg/layer3_internal.h"

namespace vx::mpeg {
namespace {

bool short_block(const GranuleInfo& g) { return g.window_switching && g.block_type == 2; }

}  // namespace

void layer3_hybrid(Layer3State& st, int ch, int slot, const GranuleInfo& g) {
  const Layer3Tables& t = layer3_tables();
  const Kernels& k = kernels();
  float* x = st.spectrum[ch][slot];
  const float* prev = st.spectrum[ch][slot ^ 1];
  const bool is_short = short_block(g);
  int nz = st.nonzero[ch];

  // Antialias: butterflies across subband boundaries of the long part.
  if (!is_short || g.mixed) {
    int boundaries = is_short ? 1 : std::min(31, (nz + 7) / 18);
    k.antialias(x, boundaries, t.cs, t.ca);
    if (nz < boundaries * 18 + 8) nz = boundaries * 18 + 8;
  }

  const int long_lines = is_short ? (g.mixed ? st.mixed_boundary : 0) : nz;
  const int long_sb = std::min(32, (long_lines + 17) / 18);
  const int end_sb = std::max(long_sb, is_short ? std::min(32, (nz + 17) / 18) : long_sb);
  const int prev_sb = (st.overlap_extent[ch] + 17) / 18;
  // Long transforms take the block type's window; with the mixed flag the
  // subbands below the mixed boundary take the normal window (for block type
  // 2 that is its long part; start and stop blocks may carry the flag too).
  const float* block_win = t.window[(g.window_switching && g.block_type != 2) ? (g.block_type & 3) : 0];
  const int normal_sb = (g.window_switching && g.mixed) ? st.mixed_boundary / 18 : 0;

  // Output subband by subband: slot i of subband sb at out[18 sb + i].
  float* out = st.hybrid;
  // By fours (wins has room for 32), then the normal windows over the first.
  const float* wins[32];
  for (int sb = 0; sb < long_sb; sb += 4) wins[sb] = wins[sb + 1] = wins[sb + 2] = wins[sb + 3] = block_win;
  for (int sb = 0; sb < normal_sb && sb < long_sb; ++sb) wins[sb] = t.window[0];
  // The transforms apply the frequency inversion (odd slots of odd subbands) as they store.
  k.imdct36(x, prev, wins, 0, long_sb, out, t.cos36);
  k.imdct12x3(x + 18 * long_sb, prev + 18 * long_sb, t.window[2], long_sb, end_sb - long_sb, out + 18 * long_sb,
              t.cos12);
  int sb = end_sb;
  // Subbands with nothing new: the stored overlap alone, and none for the next granule.
  // (With frequency inversion: odd time slots of odd subbands.)
  if (prev_sb > sb) {
    std::memcpy(out + 18 * sb, prev + 18 * sb, sizeof(float) * 18 * (prev_sb - sb));
    std::memset(x + 18 * sb, 0, sizeof(float) * 18 * (prev_sb - sb));
    for (int s = sb | 1; s < prev_sb; s += 2)
      for (int i = 1; i < 18; i += 2) out[18 * s + i] = -out[18 * s + i];
    sb = prev_sb;
  }
  std::memset(out + 18 * sb, 0, sizeof(float) * 18 * (32 - sb));
  st.overlap_extent[ch] = end_sb * 18;
}

}  // namespace vx::mpeg
