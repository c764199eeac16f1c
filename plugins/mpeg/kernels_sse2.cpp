// The kernels for the x86-64 baseline (SSE2), also the plain build elsewhere.
#define VX_KERNELS_NAME "sse2"
#define VX_KERNELS_TABLE kKernelsSse2
#include "plugins/mpeg/kernels_impl.inc"
