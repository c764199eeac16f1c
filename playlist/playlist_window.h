// The playlist window: the view of the displayed list, one line per item, with
// the buttons and the list selector below the lines, the item and list pop-up
// menus, and docking at the main window's right edge.  It is the model's View;
// while it is closed every view call only keeps the list names (selector
// entries are rebuilt at the next opening, the list-names menu lives on).
// Built on the window system layer; UI thread only.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "platform/ui/vxui.h"
#include "playlist/model.h"
#include "playlist/view.h"

namespace vx::playlist {

constexpr const char* kPlaylistClass = "-Playlist";

// Bits of the UI settings' option flags that the window reads or writes.
constexpr uint32_t kFlagListTitles = 0x4;    // lines show titles, else paths
constexpr uint32_t kFlagTransparent = 0x8;   // main, playlist and effect windows half transparent
constexpr uint32_t kFlagPlaylistOpen = 0x100;

// Control and command ids of the window.
enum : uint16_t {
  kIdTitleBar = 16385,
  kIdList = 16400,
  kIdUp = 16401,
  kIdDown = 16402,
  kIdRemove = 16403,
  kIdTag = 16405,
  kIdListButton = 16406,
  kIdPrevList = 16640,
  kIdNextList = 16641,
  kIdRename = 16642,
  kIdSelector = 16643,
  kCmdSaveList = 16913,
  kCmdClearAllLists = 16929,
  kCmdAddList = 16930,
  kCmdDeleteList = 16931,
  kCmdClearList = 16978,
  kCmdRemoveDuplicates = 16979,
  kCmdSortTitle = 16980,
  kCmdSortPath = 16981,
  kCmdShuffle = 16982,
  kCmdCopyToFirst = 18945,  // + list index, up to 19456
};

// What the window needs from the main window and the play control.  Every
// callback may be empty.
struct PlaylistHost {
  vx_hwnd main = nullptr;      // owner of the window and of its menus' commands; docking reference
  uint32_t* flags = nullptr;   // the UI settings' option flags (bit 8 is kept up to date)
  std::function<void()> play;                      // the play control's play (0)
  std::function<void(const Item&)> view_tags;      // the tag viewer for one item
  std::function<void(vx_hwnd)> save_list;          // default: the Save List dialog
  // Docking kept by the main window, for every window that docks to it (set
  // all three or none; none: the window tests docking itself).  `docked_opened`
  // takes the new window, places it at its docking point and moves it along
  // with the main window; `docked_closing` lets it go; `dock_snap` is the test
  // with snapping after a drag, answering whether it counts as docked.
  std::function<void(vx_hwnd)> docked_opened;
  std::function<void(vx_hwnd)> docked_closing;
  std::function<bool(vx_hwnd)> dock_snap;
};

class PlaylistWindow final : public View {
 public:
  PlaylistWindow(Model& model, PlaylistHost host, int language = 0);
  ~PlaylistWindow() override;
  PlaylistWindow(const PlaylistWindow&) = delete;
  PlaylistWindow& operator=(const PlaylistWindow&) = delete;

  // Registers the "-Playlist" class and the title bar's (once per run; later
  // calls answer true).
  static bool register_class();

  // ---- operations offered to the rest of the program
  void open();
  void close();
  void toggle() { is_open() ? close() : open(); }
  // Commands 22280 (up, direction < 0) and 22281 (down).
  void move_selection(int direction);
  // Docked: move to the main window's top-right corner; undocked: test docking
  // without moving.
  void follow_main();
  void set_transparency(bool on);
  // Rebuilds both pop-up menus and relabels and moves the row buttons.
  void set_language(int language);
  void set_font(vx_font font);  // the custom font of the list and the selector (0: none)
  void set_line_mode(bool titles);

  // ---- state
  vx_hwnd hwnd() const { return hwnd_; }
  vx_hwnd control(uint16_t id) const { return hwnd_ ? vx_get_dlg_item(hwnd_, id) : nullptr; }
  vx_hwnd title_bar() const { return title_bar_; }
  bool docked() const { return docked_; }
  int language() const { return language_; }
  vx_menu item_menu() const { return item_menu_; }
  vx_menu list_menu() const { return list_menu_; }
  vx_menu list_names_menu() const { return names_menu_; }

  // ---- View
  bool is_open() const override { return hwnd_ != nullptr; }
  int selected_line() const override;
  int selector_choice() const override;
  void append_line(const Item& item) override;
  void refill() override;
  void remove_all_lines() override;
  void select_line(int line) override;
  void replace_line(int line, const Item& item) override;
  void add_list_name(int index, const char* name) override;
  void remove_list_name(int index) override;
  void reset_list_names() override;
  void show_list(int index) override;

 private:
  static intptr_t window_proc(vx_hwnd h, uint32_t msg, uintptr_t wp, intptr_t lp);
  static intptr_t list_subclass(vx_hwnd h, uint32_t msg, uintptr_t wp, intptr_t lp);
  intptr_t handle(uint32_t msg, uintptr_t wp, intptr_t lp);
  void create_controls();
  void layout(bool relabel);
  void command(uint16_t id, uint16_t code);
  void move_selected_item(int direction);
  void rename();
  void dock_test(bool snap);
  void apply_transparency();
  void set_title();
  void build_menus();
  const char* line_text(const Item& item) const;
  intptr_t send_list(uint32_t msg, uintptr_t wp = 0, intptr_t lp = 0) const;

  Model& model_;
  PlaylistHost host_;
  int language_;
  bool titles_ = true;
  bool transparent_ = false;
  bool docked_ = true;
  vx_font font_ = nullptr;
  vx_hwnd hwnd_ = nullptr;
  vx_hwnd list_ = nullptr;
  vx_hwnd selector_ = nullptr;
  vx_hwnd title_bar_ = nullptr;
  vx_wndproc list_proc_ = nullptr;
  vx_menu item_menu_ = nullptr;
  vx_menu list_menu_ = nullptr;
  vx_menu names_menu_ = nullptr;
};

// Docking of the playlist window at the main window's right edge: its top-left
// corner within 32 pixels (exclusive) of the main window's right edge and no
// more than 24 pixels above the main window's top or below its bottom.
bool playlist_docks(const VxRect& main, int32_t x, int32_t y);

}  // namespace vx::playlist
