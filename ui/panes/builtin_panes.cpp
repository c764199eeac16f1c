#include "ui/panes/builtin_panes.h"

#include "engine/builtin_effects.h"
#include "ui/panes/mixer_pane.h"
#include "ui/panes/volume_pane.h"

namespace vx::panes {

void register_builtin_panes() {
  effects::builtin_set_pane_procs(mixer_pane_proc, volume_pane_proc, mixer_pane_set_language);
}

}  // namespace vx::panes
