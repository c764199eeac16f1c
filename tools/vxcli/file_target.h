// The plug-in manager as the engine's catalog, with one change for file
// outputs: the engine reopens its output after every seek with no target, so
// this catalog hands the engine a copy of the file output whose out_open
// reuses the first target.  A decode after --seek-bar thus writes the audio
// from the seek position into the named file.
//
// A seek asked for on the command line must come before the first block: the
// engine starts filling as soon as the track opens, and a short file can end
// before the user-interface thread has asked for the seek.  hold_until_seek()
// makes the file output answer "no buffer free" until the engine has sought
// and reopened it.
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

  // Call before engine_start; the hold ends when the output is reopened after
  // the seek, or with release_hold() (a track that cannot be sought).
  static void hold_until_seek();
  static void release_hold();

 private:
  vx::PluginRecord output_copy_{};
  int copied_index_ = -1;
};

}  // namespace vxcli
