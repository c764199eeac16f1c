#include "playlist/manager_catalog.h"

#include "plugin/manager.h"
#include "plugin/text.h"

namespace vx::playlist {

bool ManagerCatalog::playable(const char* path) { return path && vx::find_plugin_for(path, nullptr) >= 0; }

int ManagerCatalog::count_subtracks(const char* path, int32_t* count) {
  int n = 0;
  int marker = path ? vx::count_subtracks(path, &n) : 0;
  if (count) *count = n;
  return marker;
}

bool ManagerCatalog::item_title(const char* path, char* out, size_t cap) {
  if (out && cap) out[0] = '\0';
  const PluginRecord* record = path ? vx::plugin_record(vx::find_plugin_for(path, nullptr)) : nullptr;
  return record && vx::text::item_title(record->entry, path, out, cap);
}

}  // namespace vx::playlist
