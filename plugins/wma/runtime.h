// The media runtime binding of inp_wma: the runtime module found by name, its
// three creation functions and a use count (one use for the input side, one
// for the encoder side; the module is freed when the count returns to 0).
#pragma once
#include "platform/mediart/vxmediart.h"

namespace vx::wma {

struct Runtime {
  MRCreateSyncReaderFn create_sync_reader = nullptr;
  MRCreateWriterFn create_writer = nullptr;
  MRCreateProfileManagerFn create_profile_manager = nullptr;
};

// Takes one use; the first loads the runtime.  False (and no use taken) when
// the module, one of its functions or the libraries behind it are missing.
// Nothing of FFmpeg is mapped here: that happens at the first creation call.
bool runtime_acquire();
void runtime_release();
// The bound functions; valid while a use is held.
const Runtime& runtime();
int runtime_uses();

}  // namespace vx::wma
