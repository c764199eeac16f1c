// Folder Search: the folder dialog, then every playable file of the chosen
// folder added to the displayed list in the order the file system lists them.
#pragma once
#include <string>

#include "platform/ui/vxui.h"
#include "playlist/model.h"

namespace vx::playlist {

// Titles of the folder dialog, Japanese first.
extern const char* const kFolderDialogTitle[2];

// The folder dialog owned by `owner`, preselecting *last_folder; on a choice
// the folder goes to *out and becomes the last folder.  1 when chosen.
int browse_for_folder(vx_hwnd owner, int language, std::string* last_folder, std::string* out);

// The folder with the separator that entries are joined with: "/" stays "/",
// "/music" becomes "/music/".
std::string folder_prefix(const char* folder);

// Adds the files of `folder` (no subfolders) whose extension a plug-in
// declares for files (not only as a stream type name) through Add path.
// Folders are skipped whatever their name: a folder can never be played.
// 0 when the folder cannot be listed, else 1.
int scan_folder(Model& model, const char* folder);

// Context-menu command 513: browse, then scan.  Playback is not started.
void folder_search(Model& model, vx_hwnd owner, int language, std::string* last_folder);

}  // namespace vx::playlist
