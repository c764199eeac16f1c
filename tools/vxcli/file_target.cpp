#include "tools/vxcli/file_target.h"

#include <string>

namespace vxcli {
namespace {

// One file output is open at a time in this program.
out_open_fn g_original_open = nullptr;
std::string g_target;

int32_t open_keeping_target(const AudioFormat* format, const TextRef* target, uint32_t* block) {
  // A null target is the reopening after a seek.
  if (target && target->text) {
    g_target = static_cast<const char*>(target->text);
    return g_original_open(format, target, block);
  }
  if (g_target.empty()) return g_original_open(format, target, block);
  const TextRef same = {g_target.c_str(), TEXT_ANSI};
  return g_original_open(format, &same, block);
}

}  // namespace

int CliCatalog::find_plugin_for(const char* name, uint32_t* flags) { return vx::find_plugin_for(name, flags); }

const vx::PluginRecord* CliCatalog::record(int index) {
  const vx::PluginRecord* rec = vx::plugin_record(index);
  if (!rec || index != vx::current_output() || (rec->info.kinds & PK_DEVICE) || !rec->output.out_open)
    return rec;
  if (copied_index_ != index) {
    output_copy_ = *rec;
    g_original_open = rec->output.out_open;
    g_target.clear();
    output_copy_.output.out_open = open_keeping_target;
    copied_index_ = index;
  }
  return &output_copy_;
}

int CliCatalog::current_output() { return vx::current_output(); }
int CliCatalog::effect_record(int position) { return vx::effect_record(position); }
void CliCatalog::set_current_input(int index) { vx::set_current_input(index); }

}  // namespace vxcli
