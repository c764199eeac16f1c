// The Layer I and II scalefactors (kLayer12Scale).
#include <cmath>

#include "plugins/mpeg/gen/emit.h"
#include "plugins/mpeg/gen/tables_gen.h"
#include "plugins/mpeg/layer12_tables.h"

namespace vx::mpeg::gen {

void write_layer12_tables(FILE* f) {
  float scale[64];
  for (int i = 0; i < 64; ++i) scale[i] = float(65536.0 * std::pow(2.0, -i / 3.0));
  emit_prologue(f, "plugins/mpeg/layer12_tables.h");
  std::fputs("// 32768 x 2.0 x 2^(-i/3), ISO/IEC 11172-3 Table 3-B.1\n"
             "constinit const float kLayer12Scale[64] = ",
             f);
  emit_floats(f, scale, {64}, 0);
  std::fputs(";\n\n", f);
  emit_epilogue(f);
}

}  // namespace vx::mpeg::gen
