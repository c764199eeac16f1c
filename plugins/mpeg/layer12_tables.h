// Layer I and II scalefactors, constant data made at build time
// (gen/layer12_tables_gen.cpp).
#pragma once

namespace vx::mpeg {

// 32768 x the standard's 2.0 x 2^(-i/3) (ISO/IEC 11172-3 Table 3-B.1), i = 0..63.
extern const float kLayer12Scale[64];

}  // namespace vx::mpeg
