#include "plugins/mpeg/kernels.h"

#include "platform/kernel/cpu_features.h"

namespace vx::mpeg {

extern const Kernels kKernelsSse2;
#if defined(__x86_64__)
extern const Kernels kKernelsAvx2;
#endif

namespace {

const Kernels* pick() {
#if defined(__x86_64__)
  if (vxk_cpu::has(vxk_cpu::kAvx2)) return &kKernelsAvx2;
#endif
  return &kKernelsSse2;
}

}  // namespace

const Kernels& kernels() {
  static const Kernels* const chosen = pick();
  return *chosen;
}

const Kernels* kernels_variant(int index) {
  if (index == 0) return &kKernelsSse2;
#if defined(__x86_64__)
  if (index == 1) {
    return vxk_cpu::has(vxk_cpu::kAvx2) ? &kKernelsAvx2 : nullptr;
  }
#endif
  return nullptr;
}

}  // namespace vx::mpeg
