#include "playlist/save_list.h"

#include <string>

#include "playlist/list_files.h"

namespace vx::playlist {

const char kSaveListFilter[] = "vx-List Files(*.vxl)\0*.vxl\0List Files(*.m3u)\0*.m3u\0";

namespace {
// A failed write leaves the old file; the user is told instead of believing
// the lists were saved.
constexpr const char* kWriteFailed[2] = {"リストファイルを書き込めませんでした。", "Can not write the list file."};
}  // namespace

int save_list_dialog(const Model& model, vx_hwnd owner, int language) {
  char name[kSaveListBuffer] = "list";
  VxFileDialog dlg{};
  dlg.owner = owner;
  dlg.filter = kSaveListFilter;
  dlg.filter_index = kSaveStore;
  dlg.buffer = name;
  dlg.buffer_size = sizeof name;
  // No prompt before overwriting, as the player always did.
  if (!vx_save_file_dialog(&dlg) || !name[0]) return 0;
  const int filter = dlg.filter_index == kSaveText ? kSaveText : kSaveStore;
  if (save_list(model, name, filter)) return 1;
  vx_message_box(owner, kWriteFailed[language ? 1 : 0], save_list_target(name, filter).c_str(), MB_OK | MB_ICONERROR);
  return -1;
}

}  // namespace vx::playlist
