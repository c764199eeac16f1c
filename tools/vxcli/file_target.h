// The plug-in manager as the engine's catalog, with one change for file
// outputs: the engine reopens its output after every seek with no target, so
// this catalog hands the engine a copy of the file output whose out_open
// reuses the first target.  A decode after --seek-bar thus writes the audio
// from the seek position into the named file (engine_play_to_end seeks before
// the first block).
#pragma once
#include "engine/engine.h"

namespace vxcli {

class CliCatalog final : public vx::PluginCatalog {
 public:
  int find_plugin_for(const char* name, uint32_t* flags) override;
  const vx::PluginRecord* record(int index) override;
  int current_output() override;
  int effect_record(int position) override;
  void set_current_input(int index) override;

 private:
  vx::PluginRecord output_copy_{};
  int copied_index_ = -1;
};

}  // namespace vxcli
