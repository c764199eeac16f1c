// Hot loops built twice on x86-64, for AVX2 and for the baseline; the loader
// picks one by the processor.
#pragma once

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define VX_MPEG_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define VX_MPEG_VECTOR_CLONES
#endif
