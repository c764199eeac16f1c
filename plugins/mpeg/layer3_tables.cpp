#include <cmath>

#include "plugins/mpeg/layer3_internal.h"

namespace vx::mpeg {

// Long scalefactor band boundaries: ISO/IEC 11172-3 Table B.8 (44.1, 48,
// 32 kHz), ISO/IEC 13818-3 Table B.2 (22.05, 24, 16 kHz) and the MPEG 2.5
// extension (11.025, 12, 8 kHz).
const int16_t kLongBandStart[9][23] = {
    {0, 4, 8, 12, 16, 20, 24, 30, 36, 44, 52, 62, 74, 90, 110, 134, 162, 196, 238, 288, 342, 418, 576},
    {0, 4, 8, 12, 16, 20, 24, 30, 36, 42, 50, 60, 72, 88, 106, 128, 156, 190, 230, 276, 330, 384, 576},
    {0, 4, 8, 12, 16, 20, 24, 30, 36, 44, 54, 66, 82, 102, 126, 156, 194, 240, 296, 364, 448, 550, 576},
    {0, 6, 12, 18, 24, 30, 36, 44, 54, 66, 80, 96, 116, 140, 168, 200, 238, 284, 336, 396, 464, 522, 576},
    {0, 6, 12, 18, 24, 30, 36, 44, 54, 66, 80, 96, 114, 136, 162, 194, 232, 278, 332, 394, 464, 540, 576},
    {0, 6, 12, 18, 24, 30, 36, 44, 54, 66, 80, 96, 116, 140, 168, 200, 238, 284, 336, 396, 464, 522, 576},
    {0, 6, 12, 18, 24, 30, 36, 44, 54, 66, 80, 96, 116, 140, 168, 200, 238, 284, 336, 396, 464, 522, 576},
    {0, 6, 12, 18, 24, 30, 36, 44, 54, 66, 80, 96, 116, 140, 168, 200, 238, 284, 336, 396, 464, 522, 576},
    {0, 12, 24, 36, 48, 60, 72, 88, 108, 132, 160, 192, 232, 280, 336, 400, 476, 566, 568, 570, 572, 574, 576},
};

// Short scalefactor band boundaries (per window), same sources.
const int16_t kShortBandStart[9][14] = {
    {0, 4, 8, 12, 16, 22, 30, 40, 52, 66, 84, 106, 136, 192},
    {0, 4, 8, 12, 16, 22, 28, 38, 50, 64, 80, 100, 126, 192},
    {0, 4, 8, 12, 16, 22, 30, 42, 58, 78, 104, 138, 180, 192},
    {0, 4, 8, 12, 18, 24, 32, 42, 56, 74, 100, 132, 174, 192},
    {0, 4, 8, 12, 18, 26, 36, 48, 62, 80, 104, 136, 180, 192},
    {0, 4, 8, 12, 18, 26, 36, 48, 62, 80, 104, 134, 174, 192},
    {0, 4, 8, 12, 18, 26, 36, 48, 62, 80, 104, 134, 174, 192},
    {0, 4, 8, 12, 18, 26, 36, 48, 62, 80, 104, 134, 174, 192},
    {0, 8, 16, 24, 36, 52, 72, 96, 124, 160, 162, 164, 166, 192},
};

// Preemphasis of the long bands: ISO/IEC 11172-3 Table B.6.
const uint8_t kPretab[22] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 3, 3, 3, 2, 0};

namespace {

struct Builder : Layer3Tables {
  Builder() {
    for (int i = 0; i < 262; ++i) gain[i] = static_cast<float>(std::pow(2.0, (i - 156) / 4.0));
    for (int s = 0; s < 2; ++s)
      for (int j = 0; j < 4; ++j)
        for (int k = 0; k < 32; ++k) scalefac[s][j][k] = static_cast<float>(std::pow(2.0, -(1 + s) * 0.5 * (k + j)));
    for (int g = 0; g < 8; ++g) subblock[g] = static_cast<float>(std::pow(2.0, -2.0 * g));
    for (int x = -32; x < 32; ++x) {
      double m = std::pow(std::fabs(double(x)), 4.0 / 3.0);
      pow43[x + 32] = static_cast<float>(x < 0 ? -m : m);
    }
    for (int x = 0; x < kPow43Magnitudes; ++x)
      pow43_mag[x] = x < 32 ? pow43[x + 32] : pow43_large(x);
    // MPEG-1 intensity ratios (ISO/IEC 11172-3 2.4.3.4.9.3): is_ratio =
    // tan(is_pos pi / 12), left = r / (1 + r), right = 1 / (1 + r).  With
    // mid/side on, the gain already carries 1/sqrt(2), so the ratios carry sqrt(2).
    for (int ms = 0; ms < 2; ++ms) {
      double f = ms ? std::sqrt(2.0) : 1.0;
      for (int p = 0; p < 7; ++p) {
        double l, r;
        if (p == 6) {
          l = 1.0;
          r = 0.0;
        } else {
          double t = std::tan(p * M_PI / 12.0);
          l = t / (1.0 + t);
          r = 1.0 / (1.0 + t);
        }
        is_mpeg1[ms][p][0] = static_cast<float>(l * f);
        is_mpeg1[ms][p][1] = static_cast<float>(r * f);
      }
      // Position 7 means "no intensity": the band stays left/right (right is
      // zero there) or, with mid/side, both channels take the mid signal.
      is_mpeg1[ms][7][0] = 1.0f;
      is_mpeg1[ms][7][1] = ms ? 1.0f : 0.0f;
      // MPEG-2 (ISO/IEC 13818-3 2.4.3.2): k = io^((p + 1) / 2) on the left
      // for odd p, io^(p / 2) on the right for even p, io = 2^(-1/4) or 2^(-1/2).
      for (int sc = 0; sc < 2; ++sc) {
        double io = sc ? std::sqrt(0.5) : std::pow(2.0, -0.25);
        for (int p = 0; p < 64; ++p) {
          double l = 1.0, r = 1.0;
          if (p & 1)
            l = std::pow(io, (p + 1) / 2);
          else
            r = std::pow(io, p / 2);
          is_mpeg2[ms][sc][p][0] = static_cast<float>(l * f);
          is_mpeg2[ms][sc][p][1] = static_cast<float>(r * f);
        }
      }
    }
    // Antialias coefficients c[i] of ISO/IEC 11172-3 Table B.9.
    const double c[8] = {-0.6, -0.535, -0.33, -0.185, -0.095, -0.041, -0.0142, -0.0037};
    for (int i = 0; i < 8; ++i) {
      double sq = std::sqrt(1.0 + c[i] * c[i]);
      cs[i] = static_cast<float>(1.0 / sq);
      ca[i] = static_cast<float>(c[i] / sq);
    }
    // IMDCT windows of ISO/IEC 11172-3 2.4.3.4.10.3 for block types 0..3.
    for (int i = 0; i < 36; ++i) {
      double normal = std::sin(M_PI / 36 * (i + 0.5));
      window[0][i] = static_cast<float>(normal);
      window[1][i] = static_cast<float>(i < 18 ? normal : i < 24 ? 1.0 : i < 30 ? std::sin(M_PI / 12 * (i - 18 + 0.5)) : 0.0);
      window[3][i] = static_cast<float>(i < 6 ? 0.0 : i < 12 ? std::sin(M_PI / 12 * (i - 6 + 0.5)) : i < 18 ? 1.0 : normal);
      window[2][i] = i < 12 ? static_cast<float>(std::sin(M_PI / 12 * (i + 0.5))) : 0.0f;
    }
    // 36-point IMDCT y[i] = sum X[k] cos(pi / 72 (2i + 19)(2k + 1)); only
    // i = 9..26 are computed (the rest follows by symmetry, see
    // layer3_hybrid.cpp), stored by input line k so that the transform runs
    // over contiguous outputs.
    for (int k = 0; k < 18; ++k)
      for (int r = 0; r < 24; ++r)
        cos36[k][r] = r < 18 ? static_cast<float>(std::cos(M_PI / 72 * (2 * (r + 9) + 19) * (2 * k + 1))) : 0.0f;
    // 12-point IMDCT outputs i = 3..8 by input line k (lanes 6 and 7 zero).
    for (int k = 0; k < 6; ++k)
      for (int i = 0; i < 8; ++i)
        cos12[k][i] = i < 6 ? static_cast<float>(std::cos(M_PI / 24 * (2 * (i + 3) + 7) * (2 * k + 1))) : 0.0f;
  }
};

}  // namespace

const Layer3Tables& layer3_tables() {
  static const Builder t;
  return t;
}

}  // namespace vx::mpeg
