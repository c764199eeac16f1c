// The bridge to an outside tag viewer library, which shows and edits a
// file's tags in its own dialog.  The library is not part of this system: it
// is looked for by name in the program folder at first use ("taginfo.so",
// else "mp3infp.so"), its entry "mp3infp_ViewProp" is bound, and both are
// kept until release_tag_viewer.  Without it, each View tags says so.
// UI thread only.
#pragma once
#include <cstdint>
#include <string>

#include "platform/ui/vxui.h"

namespace vx::ui {

constexpr const char* kTagViewerLibraries[] = {"taginfo.so", "mp3infp.so"};  // tried in this order
constexpr const char* kTagViewerEntry = "mp3infp_ViewProp";

// The viewer's entry: owner window, file path, property page (always 0).
// Its answer is not used.
typedef int32_t (*tag_viewer_fn)(vx_hwnd owner, const char* path, uint32_t page);

// What View tags asks of the playlist window.
class TagSelection {
 public:
  virtual ~TagSelection() = default;
  // The path of the selected line as the list holds it (a multi-track entry
  // with its marker and track number); false when no line is selected.
  virtual bool selected_path(std::string* path) = 0;
};

// View tags (the playlist window's Tag button and TagInfo item): binds the
// viewer when not bound yet and calls it with `owner` and the selected path;
// 1 then.  With no viewer or no selection it shows "mp3infp not found."
// (caption "Error") in `language` over `owner` and answers 0.
int view_tags(vx_hwnd owner, TagSelection& selection, int language);

// At exit: the library is released (the next View tags binds again).
void release_tag_viewer();

bool tag_viewer_bound();

}  // namespace vx::ui
