// The table of built-in entries behind the names "!!0" to "!!4".
#include "engine/builtins.h"

// The device output lives in its own file; until it is part of the build the
// name below finds the null fallback and "!!0" simply does not load.
#if __has_include("engine/wout.h")
#include "engine/wout.h"
#endif

namespace vx {
namespace builtin_fallback {
inline constexpr vx_entry_fn wout_entry = nullptr;
}
// Qualified lookup of vx::wout_entry prefers a declaration in vx itself and
// only then follows this directive to the fallback.
using namespace builtin_fallback;

vx_entry_fn builtin_entry(int digit) {
  switch (digit) {
    case 0: return vx::wout_entry;
    case 1: return wave_entry;
    case 2: return pcm_entry;
    case 3: return mixer_entry;
    case 4: return volume_entry;
    default: return nullptr;
  }
}

}  // namespace vx
