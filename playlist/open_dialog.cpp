/*
 * Runs the open-file dialog, splits its answer buffer into one or several paths and adds them to
 * the model before playback starts. A cancelled dialog returns before the model or the last folder
 * is touched.
 */
#include "playlist/open_dialog.h"

#include <cstring>
#include <vector>

#include "platform/kernel/vxkernel.h"
#include "plugin/manager.h"

namespace vx::playlist {

std::string folder_of(const std::string& path) {
  const char* sep = vxk_path_last_sep(path.c_str());
  if (!sep) return std::string();
  const size_t at = static_cast<size_t>(sep - path.c_str());
  return at == 0 ? std::string("/") : path.substr(0, at);  // the root keeps its separator
}

void open_files(Model& model, vx_hwnd owner, std::string* last_folder, const std::function<void()>& play) {
  std::vector<char> buffer(kOpenBufferBytes, '\0');
  VxFileDialog dlg{};
  dlg.owner = owner;
  dlg.filter = vx::open_filter();
  dlg.filter_index = 1;
  dlg.initial_folder = last_folder ? last_folder->c_str() : "";
  dlg.flags = VX_OFN_MULTI;
  dlg.buffer = buffer.data();
  dlg.buffer_size = kOpenBufferBytes;
  if (!vx_open_file_dialog(&dlg)) return;
  const std::string first = buffer.data();
  model.take_selection();
  // With one file the offset falls inside the first string: "/music/x.mp3" has 12 characters and
  // its name starts at 7. With several, the first string is the bare folder and the names follow
  // its terminator, so the offset exceeds its length.
  if (dlg.file_offset <= first.size()) {
    // One file: the first string is its full path.
    if (model.add_path(first.c_str())) model.cursor_to_last();
    if (last_folder) *last_folder = folder_of(first);
  } else {
    // Several: the folder, then one name after another up to an empty one.
    const std::string folder = first.back() == '/' ? first : first + '/';
    bool first_add = true;
    for (const char* name = buffer.data() + dlg.file_offset; *name; name += std::strlen(name) + 1) {
      model.add_path((folder + name).c_str());
      if (first_add) model.cursor_to_last();
      first_add = false;
    }
    if (last_folder) *last_folder = first;
  }
  if (play) play();
}

}  // namespace vx::playlist
