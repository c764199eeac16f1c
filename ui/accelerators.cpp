#include "ui/accelerators.h"

#include <iterator>
#include <vector>

namespace vx::ui {
namespace {

// The main window's keyboard table: virtual key, modifiers, command.
constexpr KeyCommand kKeys[] = {
    {VK_RETURN, 0, 22273, true},        // play the selection
    {VK_END, 0, 22274, false},          // stop
    {VK_HOME, 0, 22275, false},         // pause
    {VK_NEXT, 0, 22276, true},          // Page Down: next
    {VK_PRIOR, 0, 22277, true},         // Page Up: back
    {VK_LEFT, 0, 22278, false},         // previous list
    {VK_RIGHT, 0, 22279, false},        // next list
    {VK_UP, 0, 22280, false},           // playlist selection up
    {VK_DOWN, 0, 22281, false},         // playlist selection down
    {VK_END, FCONTROL, 22288, true},    // exit
};

struct Keys {
  vx_hwnd main = nullptr;
  vx_accel all = nullptr;
  vx_accel editing = nullptr;
};
Keys g;

vx_accel make_table(bool editing_only) {
  std::vector<VxAccel> entries;
  for (const KeyCommand& k : kKeys)
    if (!editing_only || k.editing)
      entries.push_back(VxAccel{static_cast<uint8_t>(FVIRTKEY | k.mods), k.key, k.command});
  return vx_create_accelerator_table(entries.data(), static_cast<int32_t>(entries.size()));
}

}  // namespace

const KeyCommand* key_table(size_t* count) {
  if (count) *count = std::size(kKeys);
  return kKeys;
}

void apply_accelerators(vx_hwnd main) {
  release_accelerators();
  g.main = main;
  g.all = make_table(false);
  g.editing = make_table(true);
  vx_set_accelerators(main, g.all);
}

void set_name_editing(bool editing) {
  if (!g.main) return;
  vx_set_accelerators(g.main, editing ? g.editing : g.all);
}

void release_accelerators() {
  if (g.main) vx_set_accelerators(nullptr, nullptr);
  if (g.all) vx_destroy_accelerator_table(g.all);
  if (g.editing) vx_destroy_accelerator_table(g.editing);
  g = Keys{};
}

}  // namespace vx::ui
