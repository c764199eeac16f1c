// The open-file dialog behind the open skin button: one or several files added
// to the displayed list, then playback of the cursor.
#pragma once
#include <functional>
#include <string>

#include "platform/ui/vxui.h"
#include "playlist/model.h"

namespace vx::playlist {

constexpr uint32_t kOpenBufferBytes = 26101;  // the answer of a multiple choice

// The dialog owned by `owner` with the plug-in manager's filter, opening in
// *last_folder.  Cancel: nothing.  Otherwise Take selection, Add path for each
// chosen file (Cursor to last after the first), the chosen files' folder
// becomes the last folder, and `play` (the play control's play (0)) runs.
void open_files(Model& model, vx_hwnd owner, std::string* last_folder, const std::function<void()>& play);

// The folder part of a chosen path: "/music/x.mp3" -> "/music", "/x.mp3" -> "/".
std::string folder_of(const std::string& path);

}  // namespace vx::playlist
