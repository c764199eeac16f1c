// The kernels built for AVX2 (this file alone gets -mavx2; it runs only where the
// processor reports AVX2).
#if defined(__x86_64__)
#define VX_KERNELS_NAME "avx2"
#define VX_KERNELS_TABLE kKernelsAvx2
#include "plugins/mpeg/kernels_impl.inc"
#endif
