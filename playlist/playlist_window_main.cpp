/*
 * Connects a single playlist window object to the main window through function pointers.
 * Installing puts these functions into the main window's hooks and remembers earlier ones for
 * class registration, exit and language, which are then called first. The first toggle builds the
 * window object from the main window's model and settings, and later toggles open or close that
 * same object. The functions share one wiring record, so at exit the model's view is detached
 * before the window object goes, and the font is deleted last.
 */
#include "playlist/playlist_window_main.h"

#include <memory>
#include <string>

#include "engine/play_control.h"
#include "playlist/cd_tracks.h"
#include "playlist/folder_search.h"
#include "playlist/open_dialog.h"
#include "plugin/settings.h"
#include "ui/main_window.h"
#include "ui/main_window_hooks.h"
#include "ui/tag_viewer.h"
#include "ui/title_bar.h"

namespace vx::playlist {

namespace {

constexpr uint32_t kCmdFolderSearch = 513;
constexpr uint32_t kCmdCdFirst = 4608;  // + track number, 0 for every track
// Inclusive, so the range carries the numbers 0 to 255: command 4611 asks for track 3.
constexpr uint32_t kCmdCdLast = 4863;
constexpr uint32_t kCmdSelectionUp = 22280;
constexpr uint32_t kCmdSelectionDown = 22281;
constexpr int kFontHeight = 16;  // pixels, the cell height of the settings' font

// State behind the hooks. A saved pointer stays null when nothing was set before, so it is tested
// before the call.
struct Wiring {
  std::unique_ptr<PlaylistWindow> window;
  void (*register_classes)(vx_hwnd) = nullptr;  // hooks set before ours
  void (*before_exit)(vx_hwnd) = nullptr;
  void (*language_changed)(int) = nullptr;
  vx_font font = nullptr;  // the settings' font face for the list and the selector
};
Wiring g;

// Hands one playlist item to the tag viewer. The path is a copy, so it stays valid whatever
// happens to the item in its list.
class ItemSelection : public vx::ui::TagSelection {
 public:
  explicit ItemSelection(const Item& item) : path_(item.path) {}
  bool selected_path(std::string* path) override {
    *path = path_;
    return true;
  }

 private:
  std::string path_;
};

void play_cursor() {
  if (PlayControl* c = vx::ui::main_play_control()) c->play(false);
}

// The window object, made at the first need: by then the lists are loaded, so
// the list-names menu starts with every list.
PlaylistWindow* window_for(vx_hwnd main) {
  if (g.window) return g.window.get();
  Model* model = vx::ui::main_playlist_model();
  settings::PlayerSettings* s = vx::ui::main_settings();
  // Nothing is kept on this way out, so a later toggle tries again.
  if (!model || !s) return nullptr;
  PlaylistHost host;
  host.main = main;
  // Points into the live settings: the open flag that the window sets and clears lands there
  // directly.
  host.flags = &s->options;
  host.play = play_cursor;
  host.view_tags = [](const Item& item) {
    ItemSelection selection(item);
    // Looked up at the time of the call, because g.window is still null while the host is being
    // filled.
    vx_hwnd owner = g.window ? g.window->hwnd() : vx::ui::main_window();
    vx::ui::view_tags(owner, selection, vx::ui::main_language());
  };
  host.docked_opened = [](vx_hwnd h) { vx::ui::register_docked_window(h, vx::ui::DOCK_RIGHT, nullptr, nullptr); };
  host.docked_closing = [](vx_hwnd h) { vx::ui::unregister_docked_window(h); };
  host.dock_snap = [](vx_hwnd h) { return vx::ui::dock_test_snap(h); };
  g.window = std::make_unique<PlaylistWindow>(*model, std::move(host), vx::ui::main_language());
  model->set_view(g.window.get());
  // The same face and height as the main window's display font.
  if (s->font[0] && !g.font) g.font = vx_create_font(s->font, kFontHeight, 0);
  // Null when the settings name no font face.
  g.window->set_font(g.font);
  return g.window.get();
}

void register_classes(vx_hwnd main) {
  if (g.register_classes) g.register_classes(main);
  PlaylistWindow::register_class();
}

void toggle_playlist(vx_hwnd main) {
  PlaylistWindow* w = window_for(main);
  if (!w) return;
  // The bars paint from the main window's skin.
  if (const vx::ui::Display* d = vx::ui::main_display()) vx::ui::set_title_bar_display(d);
  if (w->language() != vx::ui::main_language()) w->set_language(vx::ui::main_language());
  w->toggle();
}

void open_dialog(vx_hwnd main) {
  Model* model = vx::ui::main_playlist_model();
  settings::PlayerSettings* s = vx::ui::main_settings();
  if (model && s) open_files(*model, main, &s->folder, play_cursor);
}

void before_exit(vx_hwnd main) {
  if (g.before_exit) g.before_exit(main);
  // The model outlives the window object, so it must drop its pointer before the reset below.
  if (Model* model = vx::ui::main_playlist_model()) model->set_view(nullptr);
  g.window.reset();  // the window (when open) and both menus
  // Only after the window is gone, since its controls draw with this font.
  if (g.font) vx_delete_font(g.font);
  g.font = nullptr;
}

void language_changed(int language) {
  if (g.language_changed) g.language_changed(language);
  if (g.window) g.window->set_language(language);
}

bool run_command(vx_hwnd main, uint32_t id) {
  Model* model = vx::ui::main_playlist_model();
  settings::PlayerSettings* s = vx::ui::main_settings();
  if (!model || !s) return false;
  if (id == kCmdFolderSearch) {
    // The folder goes in by address because the chosen one is written back to the settings.
    folder_search(*model, main, vx::ui::main_language(), &s->folder);
    return true;
  }
  if (id >= kCmdCdFirst && id <= kCmdCdLast) {
    enter_cd_tracks(*model, static_cast<int>(id - kCmdCdFirst));
    return true;
  }
  if (id == kCmdSelectionUp || id == kCmdSelectionDown) {
    // Before the first opening there is no selection to move, yet the command still counts as
    // handled.
    if (g.window) g.window->move_selection(id == kCmdSelectionUp ? -1 : 1);
    return true;
  }
  return false;
}

}  // namespace

// May be called again: the comparisons keep our own functions from being saved as the earlier
// ones, which would make them call themselves without end. The toggle and open dialog hooks are
// replaced, not chained.
void install_playlist_window() {
  vx::ui::MainWindowHooks& hooks = vx::ui::main_window_hooks();
  if (hooks.register_classes != register_classes) g.register_classes = hooks.register_classes;
  if (hooks.before_exit != before_exit) g.before_exit = hooks.before_exit;
  if (hooks.language_changed != language_changed) g.language_changed = hooks.language_changed;
  hooks.register_classes = register_classes;
  hooks.toggle_playlist = toggle_playlist;
  hooks.open_dialog = open_dialog;
  hooks.before_exit = before_exit;
  hooks.language_changed = language_changed;
  // Removing first leaves one registration after a repeated call, so a command does not run twice.
  vx::ui::remove_command_handler(run_command);
  vx::ui::add_command_handler(run_command);
}

PlaylistWindow* main_playlist_window() { return g.window.get(); }

}  // namespace vx::playlist
