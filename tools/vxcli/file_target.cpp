#include "tools/vxcli/file_target.h"

#include <atomic>
#include <string>

namespace vxcli {
namespace {

// One file output is open at a time in this program.
out_open_fn g_original_open = nullptr;
out_poll_fn g_original_poll = nullptr;
std::string g_target;
// Set by the user-interface thread, read by the playback thread in out_poll.
std::atomic<bool> g_hold{false};

int32_t poll_unless_held(void** buffer) {
  if (g_hold.load(std::memory_order_acquire)) {
    *buffer = nullptr;
    return POLL_NONE;
  }
  return g_original_poll(buffer);
}

int32_t open_keeping_target(const AudioFormat* format, const TextRef* target, uint32_t* block) {
  // A null target is the reopening after a seek: the held seek has happened.
  if (!target || !target->text) g_hold.store(false, std::memory_order_release);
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
    g_original_poll = rec->output.out_poll;
    g_target.clear();
    output_copy_.output.out_open = open_keeping_target;
    if (g_original_poll) output_copy_.output.out_poll = poll_unless_held;
    copied_index_ = index;
  }
  return &output_copy_;
}

void CliCatalog::hold_until_seek() { g_hold.store(true, std::memory_order_release); }
void CliCatalog::release_hold() { g_hold.store(false, std::memory_order_release); }

int CliCatalog::current_output() { return vx::current_output(); }
int CliCatalog::effect_record(int position) { return vx::effect_record(position); }
void CliCatalog::set_current_input(int index) { vx::set_current_input(index); }

}  // namespace vxcli
