/*
 * Loads the media runtime module on the first acquire, resolves its entry points and counts the
 * users. Later acquires only raise the count, and the release that brings it back to zero unloads
 * the module. The state is plain globals without a lock, so calls must stay on one thread.
 */
#include "plugins/wma/runtime.h"

#include "platform/kernel/vxkernel.h"

namespace vx::wma {
namespace {
// Messages reach the module on the player's user-interface thread only.
vxk_module* g_module = nullptr;
Runtime g_runtime;
int g_uses = 0;
}  // namespace

bool runtime_acquire() {
  if (g_uses > 0) {
    ++g_uses;
    return true;
  }
  vxk_module* m = vxk_module_load(MR_RUNTIME_NAME);
  if (!m) return false;
  Runtime r;
  r.create_sync_reader = reinterpret_cast<MRCreateSyncReaderFn>(vxk_module_symbol(m, "WMCreateSyncReader"));
  r.create_writer = reinterpret_cast<MRCreateWriterFn>(vxk_module_symbol(m, "WMCreateWriter"));
  r.create_profile_manager =
      reinterpret_cast<MRCreateProfileManagerFn>(vxk_module_symbol(m, "WMCreateProfileManager"));
  auto available = reinterpret_cast<MRRuntimeAvailableFn>(vxk_module_symbol(m, "MRRuntimeAvailable"));
  // The globals are written only after this check passes, so a failed acquire leaves the count at
  // 0 and the next call tries the load again.
  if (!r.create_sync_reader || !r.create_writer || !r.create_profile_manager || !available || !available()) {
    vxk_module_free(m);
    return false;
  }
  g_module = m;
  g_runtime = r;
  g_uses = 1;
  return true;
}

void runtime_release() {
  if (g_uses <= 0) return;
  if (--g_uses == 0) {
    vxk_module_free(g_module);
    g_module = nullptr;
    // Cleared so that no pointer into the unloaded module remains.
    g_runtime = Runtime{};
  }
}

const Runtime& runtime() { return g_runtime; }
int runtime_uses() { return g_uses; }

}  // namespace vx::wma
