#include "ui/tag_viewer.h"

#include "platform/kernel/vxkernel.h"

namespace vx::ui {
namespace {

// Text pairs, Japanese first.
constexpr const char* kNotFound[2] = {"mp3infp がみつかりません。", "mp3infp not found."};
constexpr const char* kErrorCaption[2] = {"エラー", "Error"};

struct Binding {
  vxk_module* module = nullptr;
  tag_viewer_fn entry = nullptr;
};
Binding g;

// The first library that loads is the one used; one without the entry is
// dropped again, so the next attempt binds anew.  Only the program folder is
// searched: a full path keeps the loader's own search path out of it.
void bind() {
  for (const char* name : kTagViewerLibraries) {
    const std::string path = std::string(vxk_program_folder()) + name;
    if (!vxk_path_exists(path.c_str())) continue;
    vxk_module* m = vxk_module_load(path.c_str());
    if (!m) continue;
    auto entry = reinterpret_cast<tag_viewer_fn>(vxk_module_symbol(m, kTagViewerEntry));
    if (!entry) {
      vxk_module_free(m);
      return;
    }
    g = Binding{m, entry};
    return;
  }
}

}  // namespace

int view_tags(vx_hwnd owner, TagSelection& selection, int language) {
  if (!g.entry) bind();
  std::string path;  // the viewer gets this copy of the held path, never the list's own
  if (g.entry && selection.selected_path(&path)) {
    g.entry(owner, path.c_str(), 0);
    return 1;
  }
  const int l = language == 1 ? 1 : 0;
  vx_message_box(owner, kNotFound[l], kErrorCaption[l], MB_OK);
  return 0;
}

void release_tag_viewer() {
  if (g.module) vxk_module_free(g.module);
  g = Binding{};
}

bool tag_viewer_bound() { return g.entry != nullptr; }

}  // namespace vx::ui
