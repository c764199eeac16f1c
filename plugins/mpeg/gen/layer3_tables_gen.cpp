// The Layer III requantization, stereo and transform tables (kLayer3Tables).
#include <cmath>
#include <memory>

#include "plugins/mpeg/gen/emit.h"
#include "plugins/mpeg/gen/tables_gen.h"
#include "plugins/mpeg/layer3_internal.h"

namespace vx::mpeg::gen {
namespace {

void compute(Layer3Tables& t) {
  // The Layer III requantization formula of ISO/IEC 11172-3: 2^((global_gain - 210) / 4)
  // with the gain index's offsets, the scalefactor and subblock gain powers of two.
  for (int i = 0; i < 262; ++i) t.gain[i] = static_cast<float>(std::pow(2.0, (i - 156) / 4.0));
  for (int s = 0; s < 2; ++s)
    for (int j = 0; j < 4; ++j)
      for (int k = 0; k < 32; ++k) t.scalefac[s][j][k] = static_cast<float>(std::pow(2.0, -(1 + s) * 0.5 * (k + j)));
  for (int g = 0; g < 8; ++g) t.subblock[g] = static_cast<float>(std::pow(2.0, -2.0 * g));
  for (int x = -32; x < 32; ++x) {
    double m = std::pow(std::fabs(double(x)), 4.0 / 3.0);
    t.pow43[x + 32] = static_cast<float>(x < 0 ? -m : m);
  }
  for (int x = 0; x < Layer3Tables::kPow43Magnitudes; ++x) t.pow43_mag[x] = x < 32 ? t.pow43[x + 32] : pow43_large(x);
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
        double tn = std::tan(p * M_PI / 12.0);
        l = tn / (1.0 + tn);
        r = 1.0 / (1.0 + tn);
      }
      t.is_mpeg1[ms][p][0] = static_cast<float>(l * f);
      t.is_mpeg1[ms][p][1] = static_cast<float>(r * f);
    }
    // Position 7 means "no intensity": the band stays left/right (right is
    // zero there) or, with mid/side, both channels take the mid signal.
    t.is_mpeg1[ms][7][0] = 1.0f;
    t.is_mpeg1[ms][7][1] = ms ? 1.0f : 0.0f;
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
        t.is_mpeg2[ms][sc][p][0] = static_cast<float>(l * f);
        t.is_mpeg2[ms][sc][p][1] = static_cast<float>(r * f);
      }
    }
  }
  // Antialias coefficients c[i] of ISO/IEC 11172-3 Table B.9.
  const double c[8] = {-0.6, -0.535, -0.33, -0.185, -0.095, -0.041, -0.0142, -0.0037};
  for (int i = 0; i < 8; ++i) {
    double sq = std::sqrt(1.0 + c[i] * c[i]);
    t.cs[i] = static_cast<float>(1.0 / sq);
    t.ca[i] = static_cast<float>(c[i] / sq);
  }
  // IMDCT windows of ISO/IEC 11172-3 2.4.3.4.10.3 for block types 0..3.
  for (int i = 0; i < 36; ++i) {
    double normal = std::sin(M_PI / 36 * (i + 0.5));
    t.window[0][i] = static_cast<float>(normal);
    t.window[1][i] =
        static_cast<float>(i < 18 ? normal : i < 24 ? 1.0 : i < 30 ? std::sin(M_PI / 12 * (i - 18 + 0.5)) : 0.0);
    t.window[3][i] =
        static_cast<float>(i < 6 ? 0.0 : i < 12 ? std::sin(M_PI / 12 * (i - 6 + 0.5)) : i < 18 ? 1.0 : normal);
    t.window[2][i] = i < 12 ? static_cast<float>(std::sin(M_PI / 12 * (i + 0.5))) : 0.0f;
  }
  // 36-point IMDCT y[i] = sum X[k] cos(pi / 72 (2i + 19)(2k + 1)); only
  // i = 9..26 are computed (the rest follows by symmetry, see
  // layer3_hybrid.cpp), stored by input line k so that the transform runs
  // over contiguous outputs.
  for (int k = 0; k < 18; ++k)
    for (int r = 0; r < 24; ++r)
      t.cos36[k][r] = r < 18 ? static_cast<float>(std::cos(M_PI / 72 * (2 * (r + 9) + 19) * (2 * k + 1))) : 0.0f;
  // 12-point IMDCT outputs i = 3..8 by input line k (lanes 6 and 7 zero).
  for (int k = 0; k < 6; ++k)
    for (int i = 0; i < 8; ++i)
      t.cos12[k][i] = i < 6 ? static_cast<float>(std::cos(M_PI / 24 * (2 * (i + 3) + 7) * (2 * k + 1))) : 0.0f;
}

}  // namespace

void write_layer3_tables(FILE* f) {
  auto t = std::make_unique<Layer3Tables>();
  compute(*t);
  emit_prologue(f, "plugins/mpeg/layer3_internal.h");
  struct Field {
    const char* name;
    const char* comment;
    const float* v;
    std::initializer_list<int> dims;
  };
  const Field fields[] = {
      {"gain",
       "2^((i - 156) / 4): the gain 2^((global_gain - 210) / 4) of the Layer III requantization "
       "formula of ISO/IEC 11172-3 x 32768, i = global_gain + 6",
       t->gain,
       {262}},
      {"scalefac", "2^(-(1 + scalefac_scale) / 2 (k + j)), same formula", &t->scalefac[0][0][0], {2, 4, 32}},
      {"subblock", "2^(-2 subblock_gain), same formula", t->subblock, {8}},
      {"pow43", "sign(x) |x|^(4/3), x = -32 .. 31, same formula", t->pow43, {64}},
      {"pow43_mag", "|x|^(4/3) of the magnitudes below 1024 (from 32 on as x cbrt(x)), same formula", t->pow43_mag, {Layer3Tables::kPow43Magnitudes}},
      {"is_mpeg1", "intensity ratios, ISO/IEC 11172-3 2.4.3.4.9.3", &t->is_mpeg1[0][0][0], {2, 8, 2}},
      {"is_mpeg2", "intensity ratios, ISO/IEC 13818-3 2.4.3.2", &t->is_mpeg2[0][0][0][0], {2, 2, 64, 2}},
      {"cs", "antialias 1 / sqrt(1 + c^2), c of ISO/IEC 11172-3 Table B.9", t->cs, {8}},
      {"ca", "antialias c / sqrt(1 + c^2), same table", t->ca, {8}},
      {"window", "IMDCT windows, ISO/IEC 11172-3 2.4.3.4.10.3", &t->window[0][0], {4, 36}},
      {"cos36", "36-point IMDCT cosines of the same clause", &t->cos36[0][0], {18, 24}},
      {"cos12", "12-point IMDCT cosines of the same clause", &t->cos12[0][0], {6, 8}},
  };
  std::fputs("constinit const Layer3Tables kLayer3Tables = {\n", f);
  for (const Field& fl : fields) {
    std::fprintf(f, "    // %s\n    .%s = ", fl.comment, fl.name);
    emit_floats(f, fl.v, fl.dims, 4);
    std::fputs(",\n", f);
  }
  std::fputs("};\n\n", f);
  emit_epilogue(f);
}

}  // namespace vx::mpeg::gen
