#include "playlist/folder_search.h"

#include <strings.h>

#include <algorithm>
#include <vector>

#include "platform/kernel/vxkernel.h"
#include "plugin/manager.h"
#include "plugin/vx_plugin.h"

namespace vx::playlist {

const char* const kFolderDialogTitle[2] = {"音楽ファイルのフォルダ", "Music Files Folder"};

namespace {
constexpr int kPathBuffer = 4096;  // a chosen folder; longer paths are not taken
}  // namespace

int browse_for_folder(vx_hwnd owner, int language, std::string* last_folder, std::string* out) {
  std::vector<char> path(kPathBuffer, '\0');
  const char* initial = last_folder ? last_folder->c_str() : "";
  if (!vx_browse_for_folder(owner, kFolderDialogTitle[language ? 1 : 0], initial, path.data(), kPathBuffer) ||
      !path[0])
    return 0;
  *out = path.data();
  if (last_folder) *last_folder = *out;
  return 1;
}

std::string folder_prefix(const char* folder) {
  std::string base = folder ? folder : "";
  const char* sep = vxk_path_last_sep(base.c_str());
  if (!sep || sep[1] != '\0') base += '/';
  return base;
}

int scan_folder(Model& model, const char* folder) {
  if (!folder || !*folder) return 0;
  const std::string base = folder_prefix(folder);
  // The names first, then the adds: adding may open list files and take time,
  // and the listing stays a plain walk of the folder.
  struct Entry {
    std::string name;
    bool dir;
  };
  std::vector<Entry> entries;
  auto collect = [](void* ctx, const char* name, int is_dir) -> int {
    static_cast<std::vector<Entry>*>(ctx)->push_back({name, is_dir != 0});
    return 0;
  };
  if (!vxk_dir_list(base.c_str(), collect, &entries)) return 0;
  // readdir's order is the file system's hash order here; the listing the
  // player was made for comes sorted by name, case folded, so an album's tracks
  // enter in their numbered order.
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    const int folded = strcasecmp(a.name.c_str(), b.name.c_str());
    return folded != 0 ? folded < 0 : a.name < b.name;
  });
  for (const Entry& e : entries) {
    if (e.dir) continue;
    const std::string path = base + e.name;
    uint32_t flags = 0;
    if (vx::find_plugin_for(path.c_str(), &flags) < 0 || (flags & PK_NO_FILTER)) continue;
    model.add_path(path.c_str());
  }
  return 1;
}

void folder_search(Model& model, vx_hwnd owner, int language, std::string* last_folder) {
  std::string folder;
  if (browse_for_folder(owner, language, last_folder, &folder)) scan_folder(model, folder.c_str());
}

}  // namespace vx::playlist
