// Processor features for choosing a code path at run time, read once on first
// use.  The compiler's __builtin_cpu_supports would link libgcc's feature
// table, whose start-up constructor reads every CPUID leaf in each object that
// uses it; on a virtual machine each CPUID traps to the hypervisor.  With
// glibc 2.33 or later the loader's own table is read (<sys/platform/x86.h>:
// the loader ran CPUID and checked the OS's register saving already), else
// only the two leaves the player's paths need (1 and 7) and XCR0.
// Header-only, so that each module keeps its own copy without an export.
#pragma once

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
// Not under clang: the header's inline functions use _Bool, which clang's C++ lacks.
#if __has_include(<sys/platform/x86.h>) && !defined(__clang__)
#include <sys/platform/x86.h>
#define VXK_CPU_FROM_LOADER 1
#endif
#endif

namespace vxk_cpu {

enum : unsigned {
  kAvx2 = 1u << 0,  // AVX2 instructions and the OS saves the YMM registers
  kFma = 1u << 1,   // FMA3 instructions and the OS saves the YMM registers
};

namespace detail {

// From the processor itself: CPUID leaves 1 and 7 and XCR0.
inline unsigned read_cpuid() {
  unsigned features = 0;
#if defined(__x86_64__) || defined(__i386__)
  unsigned a = 0, b = 0, c = 0, d = 0;
  const unsigned max_leaf = __get_cpuid_max(0, nullptr);
  if (max_leaf < 1) return 0;
  __cpuid(1, a, b, c, d);
  // Leaf 1 ECX: bit 12 FMA, bit 27 OSXSAVE (XGETBV usable), bit 28 AVX.
  const bool fma = (c >> 12) & 1u;
  const bool osxsave = (c >> 27) & 1u;
  const bool avx = (c >> 28) & 1u;
  if (!osxsave || !avx) return 0;
  // XCR0 bits 1 (SSE state) and 2 (AVX state): the OS saves the YMM registers
  // on a context switch.  XGETBV is emitted as bytes so that no -mxsave is needed.
  unsigned xcr0_lo = 0, xcr0_hi = 0;
  __asm__ volatile(".byte 0x0f, 0x01, 0xd0" : "=a"(xcr0_lo), "=d"(xcr0_hi) : "c"(0));
  if ((xcr0_lo & 0x6u) != 0x6u) return 0;
  if (fma) features |= kFma;
  if (max_leaf >= 7) {
    __cpuid_count(7, 0, a, b, c, d);
    // Leaf 7 sub-leaf 0 EBX: bit 5 AVX2.
    if ((b >> 5) & 1u) features |= kAvx2;
  }
#endif
  return features;
}

// From the loader's table when the C library has one (no CPUID at all).
inline unsigned read_features() {
#if defined(VXK_CPU_FROM_LOADER)
  // "Active": the processor has it and the OS saves its registers.
  return (CPU_FEATURE_ACTIVE(AVX2) ? kAvx2 : 0u) | (CPU_FEATURE_ACTIVE(FMA) ? kFma : 0u);
#else
  return read_cpuid();
#endif
}

}  // namespace detail

// The kAvx2 / kFma bits this processor and OS allow, read on the first call only.
inline unsigned features() {
  static const unsigned f = detail::read_features();
  return f;
}

inline bool has(unsigned wanted) { return (features() & wanted) == wanted; }

}  // namespace vxk_cpu
