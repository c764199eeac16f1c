/*
 * Shows the model's displayed list in a list box and turns clicks, menu commands and dropped files
 * into model calls. Window messages pass from window_proc to handle(), and button, menu and
 * selector events go on to command(), which changes the model; the view methods bring list box,
 * selector and names menu up to date. The menus belong to the object and outlive the window, while
 * the controls exist from WM_CREATE to WM_DESTROY. A non-null hwnd_ marks the open state, and the
 * view methods test it before they touch a control.
 */
#include "playlist/playlist_window.h"

#include <cstdio>
#include <string>

#include "playlist/playlist_window_text.h"
#include "playlist/save_list.h"
#include "ui/accelerators.h"
#include "ui/title_bar.h"

namespace vx::playlist {

namespace text = window_text;

namespace {

constexpr int kClientWidth = 288;   // plus twice the sizing frame
constexpr int kClientHeight = 232;
constexpr int kButtonHeight = 26;
// For a client area 232 pixels high, the first row starts at 177 and the second, 28 lower, at 205,
// ending at 231. The list gets the 158 pixels from 19 to 177.
constexpr int kRowFromBottom = 55;  // the button row's top is the client height minus this
constexpr int kListTop = 19;        // below the 18-pixel title bar
constexpr int kSelectorText = 31;   // characters of a list name
constexpr int kRenameBuffer = 128;  // the selector's edit text read by rename (127 characters)
constexpr uint8_t kHalfAlpha = 128;

// Docking limits at the main window's right edge, pixels.
constexpr int kDockReachX = 32;  // exclusive
constexpr int kDockReachY = 24;

// The second row: previous list, next list, rename, list selector.
struct SecondRow {
  uint16_t id;
  const char* text;
  int16_t x, width, height;
};
constexpr SecondRow kSecondRow[] = {
    {kIdPrevList, "<<", 2, 28, kButtonHeight},
    {kIdNextList, ">>", 36, 28, kButtonHeight},
    {kIdRename, "*", 68, 16, kButtonHeight},
    {kIdSelector, "", 88, 198, 160},
};

// Null until WM_CREATE has stored the object in the window's user data, so callers must be ready
// for messages that arrive earlier.
PlaylistWindow* instance_of(vx_hwnd h) {
  return h ? reinterpret_cast<PlaylistWindow*>(vx_get_window_long(h, GWLP_USERDATA)) : nullptr;
}

// The caller owns the returned menu unless it hangs it into another one, which then destroys it
// along with itself. `language` indexes the text pairs and must be 0 or 1.
vx_menu build_popup(const text::MenuText* items, size_t n, int language) {
  vx_menu m = vx_create_popup_menu();
  for (size_t i = 0; i < n; ++i) vx_append_menu(m, MF_STRING, items[i].id, items[i].text[language]);
  return m;
}

template <size_t N>
vx_menu build_popup(const text::MenuText (&items)[N], int language) {
  return build_popup(items, N, language);
}

}  // namespace

// With a main window whose right edge is 800, top 100 and bottom 400, x docks from 769 to 831 and
// y from 76 to 424. The vertical limits are inclusive, unlike the horizontal ones.
bool playlist_docks(const VxRect& main, int32_t x, int32_t y) {
  const int32_t dx = x - main.right;
  return dx > -kDockReachX && dx < kDockReachX && y >= main.top - kDockReachY && y <= main.bottom + kDockReachY;
}

bool PlaylistWindow::register_class() {
  VxClass c{};
  c.name = kPlaylistClass;
  c.proc = window_proc;
  c.background = VX_BG_BTNFACE;
  vx::ui::register_title_bar_class();
  // Taken already means this run registered it before.
  return vx_register_class(&c) || vx_unregister_class(kPlaylistClass);
}

PlaylistWindow::PlaylistWindow(Model& model, PlaylistHost host, int language)
    : model_(model), host_(std::move(host)), language_(language ? 1 : 0) {
  // The names menu must exist before build_menus(), which hangs it into the list menu. Entries
  // follow list order, so a list's index is both its menu position and its offset from
  // kCmdCopyToFirst: list 3 gets command 18948.
  names_menu_ = vx_create_popup_menu();
  for (int i = 0; i < model_.list_count(); ++i)
    vx_append_menu(names_menu_, MF_STRING, kCmdCopyToFirst + i, model_.list(i).name.c_str());
  build_menus();
  // The flag is read here once; later changes of the line mode have to come through
  // set_line_mode().
  if (host_.flags) titles_ = (*host_.flags & kFlagListTitles) != 0;
  register_class();
}

PlaylistWindow::~PlaylistWindow() {
  // The window goes first, because its WM_DESTROY still runs handle(), which uses host_ and the
  // control handles. This path does not pass through WM_CLOSE, so kFlagPlaylistOpen keeps its
  // value.
  if (hwnd_ && vx_is_window(hwnd_)) vx_destroy_window(hwnd_);
  hwnd_ = nullptr;
  vx_destroy_menu(item_menu_);
  vx_destroy_menu(list_menu_);  // with the list-names menu inside it
}

void PlaylistWindow::build_menus() {
  // Destroying a menu destroys its submenus too. The names menu is therefore detached before the
  // old list menu goes, and attached again below; the clear and sort submenus are simply built
  // anew.
  if (list_menu_) vx_remove_menu(list_menu_, text::kCopyMenuPosition, MF_BYPOSITION);  // keep the names
  vx_destroy_menu(item_menu_);
  vx_destroy_menu(list_menu_);
  const int l = language_;
  item_menu_ = build_popup(text::kItemMenu, l);
  list_menu_ = vx_create_popup_menu();
  vx_append_menu(list_menu_, MF_POPUP, reinterpret_cast<uintptr_t>(build_popup(text::kClearItems, l)),
                 text::kClearMenu[l]);
  vx_append_menu(list_menu_, MF_POPUP, reinterpret_cast<uintptr_t>(build_popup(text::kSortItems, l)),
                 text::kSortMenu[l]);
  // kCopyMenuPosition finds this entry by position, here and in reset_list_names(), so adding or
  // moving entries above it requires changing that constant as well.
  vx_append_menu(list_menu_, MF_POPUP, reinterpret_cast<uintptr_t>(names_menu_), text::kCopyMenu[l]);
  vx_append_menu(list_menu_, MF_SEPARATOR, 0, nullptr);
  for (const auto& item : text::kListItems) vx_append_menu(list_menu_, MF_STRING, item.id, item.text[l]);
}

// ---- opening, closing, layout ------------------------------------------------------

void PlaylistWindow::open() {
  if (hwnd_) return;
  VxRect main{0, 0, 0, 0};
  if (host_.main) vx_get_window_rect(host_.main, &main);
  docked_ = true;  // a window that opens starts at its docking point
  const int width = kClientWidth + 2 * vx_get_system_metrics(SM_CXSIZEFRAME);
  // WM_CREATE arrives during this call: window_proc takes `this` from the create data, sets hwnd_
  // and has the controls built and filled. The window is thus complete when the host receives it
  // below, before it is shown.
  vx_hwnd h = vx_create_window(WS_EX_ACCEPTFILES, kPlaylistClass, kPlaylistClass,
                               WS_POPUP | WS_BORDER | WS_THICKFRAME, main.right, main.top, width, kClientHeight,
                               host_.main, 0, this);
  if (!h) return;
  if (host_.docked_opened) host_.docked_opened(h);
  // Shown without activation, so opening the playlist does not take the keyboard focus from the
  // window in use.
  vx_show_window(h, SW_SHOWNOACTIVATE);
}

void PlaylistWindow::close() {
  // Goes through WM_CLOSE rather than destroying the window directly, since that branch also
  // clears kFlagPlaylistOpen.
  if (hwnd_) vx_send_message(hwnd_, WM_CLOSE, 0, 0);
}

// The zero y positions and the list's height of 100 are provisional: WM_CREATE calls layout(true)
// right afterwards, which places everything from the real client size.
void PlaylistWindow::create_controls() {
  const uint32_t child = WS_CHILD | WS_VISIBLE;
  list_ = vx_create_window(WS_EX_CLIENTEDGE, "LISTBOX", "", child | WS_VSCROLL | LBS_NOTIFY, 0, kListTop,
                           kClientWidth, 100, hwnd_, kIdList, nullptr);
  for (const auto& b : text::kRowButtons) {
    const uint32_t style = child | BS_PUSHBUTTON | (b.id == kIdUp ? WS_TABSTOP : 0u);
    vx_create_window(0, "BUTTON", b.text[language_], style, b.x[language_], 0, b.width[language_], kButtonHeight,
                     hwnd_, b.id, nullptr);
  }
  for (const auto& c : kSecondRow) {
    if (c.id == kIdSelector) {
      selector_ = vx_create_window(WS_EX_CLIENTEDGE, "COMBOBOX", "", child | WS_VSCROLL | CBS_DROPDOWN, c.x, 0,
                                   c.width, c.height, hwnd_, c.id, nullptr);
    } else {
      // Rename starts disabled. Typing in the selector enables it through CBN_EDITCHANGE, and
      // show_list() and rename() disable it again.
      vx_create_window(0, "BUTTON", c.text, child | BS_PUSHBUTTON | (c.id == kIdRename ? WS_DISABLED : 0u), c.x,
                       0, c.width, c.height, hwnd_, c.id, nullptr);
    }
  }
  if (font_) {
    vx_set_window_font(list_, font_);
    vx_set_window_font(selector_, font_);
  }
  // The previous procedure is kept because list_subclass() passes messages on to it and
  // send_list() calls it directly.
  list_proc_ = reinterpret_cast<vx_wndproc>(
      vx_set_window_long(list_, GWLP_WNDPROC, reinterpret_cast<intptr_t>(&PlaylistWindow::list_subclass)));
  title_bar_ = vx::ui::create_title_bar(hwnd_, kIdTitleBar, kPlaylistClass);
}

// Rows are anchored to the bottom edge and the list takes the height left over. With `relabel` the
// row buttons also get the text and width of the current language; without it they keep their
// width and only follow the height.
void PlaylistWindow::layout(bool relabel) {
  if (!hwnd_) return;
  VxRect rc;
  vx_get_client_rect(hwnd_, &rc);
  const int w = rc.right - rc.left, h = rc.bottom - rc.top;
  const int y = h - kRowFromBottom;
  for (const auto& b : text::kRowButtons) {
    vx_hwnd button = control(b.id);
    if (relabel) {
      vx_set_window_text(button, b.text[language_]);
      vx_move_window(button, b.x[language_], y, b.width[language_], kButtonHeight, 1);
    } else {
      VxRect br;
      vx_get_window_rect(button, &br);
      vx_move_window(button, b.x[language_], y, br.right - br.left, kButtonHeight, 1);
    }
  }
  for (const auto& c : kSecondRow) {
    // The selector's 160 pixels include its drop-down list; the field itself
    // keeps the one-line height it was given at creation.
    int height = c.height;
    if (c.id == kIdSelector) {
      VxRect sr;
      vx_get_window_rect(selector_, &sr);
      height = sr.bottom - sr.top;
    }
    vx_move_window(control(c.id), c.x, y + 28, c.width, height, 1);
  }
  vx_move_window(list_, 0, kListTop, w, y - kListTop, 1);
  if (title_bar_) vx_send_message(title_bar_, WM_SIZE, SIZE_RESTORED, VX_MAKELONG(w, h));
}

void PlaylistWindow::set_title() {
  if (!hwnd_) return;
  char title[32];
  // The index counts from 0 but the title from 1, with two digits at least: index 0 gives
  // "-Playlist 01".
  std::snprintf(title, sizeof title, "%s %02d", kPlaylistClass, model_.displayed_index() + 1);
  vx_set_window_text(hwnd_, title);
}

void PlaylistWindow::set_language(int language) {
  // Any non-zero value becomes 1, because the language indexes two-entry text arrays. The menus
  // are rebuilt even while the window is closed; layout() then does nothing, and the next opening
  // uses the new labels.
  language_ = language ? 1 : 0;
  build_menus();
  layout(true);
}

void PlaylistWindow::set_font(vx_font font) {
  font_ = font;
  if (!hwnd_) return;
  vx_set_window_font(list_, font);
  vx_set_window_font(selector_, font);
}

void PlaylistWindow::set_line_mode(bool titles) {
  titles_ = titles;
  refill();
}

void PlaylistWindow::set_transparency(bool on) {
  transparent_ = on;
  apply_transparency();
}

void PlaylistWindow::apply_transparency() {
  // A choice made while the window is closed stays in transparent_ and takes effect when WM_CREATE
  // calls this again.
  if (!hwnd_ || !vx_layered_available()) return;
  const intptr_t ex = vx_get_window_long(hwnd_, GWL_EXSTYLE);
  if (transparent_) {
    // The layered style has to be set before the alpha value, which applies to layered windows
    // only. 128 of 255 is about half opaque.
    vx_set_window_long(hwnd_, GWL_EXSTYLE, ex | WS_EX_LAYERED);
    vx_set_layered_window_attributes(hwnd_, 0, kHalfAlpha, LWA_ALPHA);
  } else {
    vx_set_window_long(hwnd_, GWL_EXSTYLE, ex & ~static_cast<intptr_t>(WS_EX_LAYERED));
  }
}

// ---- docking ---------------------------------------------------------------------------

void PlaylistWindow::dock_test(bool snap) {
  // A snapping test is left to the host if it supplies dock_snap, and its answer becomes docked_.
  // Otherwise the window's top-left corner is tested here, and a snap moves it exactly to the main
  // window's top-right corner.
  if (hwnd_ && snap && host_.dock_snap) {
    docked_ = host_.dock_snap(hwnd_);
    return;
  }
  if (!hwnd_ || !host_.main) return;
  VxRect main, own;
  vx_get_window_rect(host_.main, &main);
  vx_get_window_rect(hwnd_, &own);
  docked_ = playlist_docks(main, own.left, own.top);
  if (docked_ && snap)
    vx_set_window_pos(hwnd_, nullptr, main.right, main.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void PlaylistWindow::follow_main() {
  if (!hwnd_ || !host_.main) return;
  // An undocked window stays put, but the main window may have come within reach of it. docked_
  // then turns true without a jump, and the next call moves the playlist along.
  if (!docked_) {
    dock_test(false);
    return;
  }
  VxRect main;
  vx_get_window_rect(host_.main, &main);
  vx_set_window_pos(hwnd_, nullptr, main.right, main.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// ---- View --------------------------------------------------------------------------------

// Straight to the list's own procedure: the subclass only adds the right
// click, and refilling a 100,000-line list should not pay for it per line.
intptr_t PlaylistWindow::send_list(uint32_t msg, uintptr_t wp, intptr_t lp) const {
  // Answers 0 when there is no list box. Since 0 is also a valid line index, selected_line()
  // checks hwnd_ itself and reports -1 for a closed window.
  if (!list_) return 0;
  return list_proc_ ? vx_call_window_proc(list_proc_, list_, msg, wp, lp) : vx_send_message(list_, msg, wp, lp);
}

// The pointer belongs to the item's string, so it is good only while the item exists and that
// string is unchanged.
const char* PlaylistWindow::line_text(const Item& item) const {
  return titles_ ? item.title.c_str() : item.path.c_str();
}

int PlaylistWindow::selected_line() const {
  // LB_GETCURSEL itself answers -1 when no line is selected, so callers see the same value for
  // "closed" and "nothing selected".
  return hwnd_ ? static_cast<int>(send_list(LB_GETCURSEL)) : -1;
}

int PlaylistWindow::selector_choice() const {
  return hwnd_ ? static_cast<int>(vx_send_message(selector_, CB_GETCURSEL, 0, 0)) : -1;
}

void PlaylistWindow::append_line(const Item& item) {
  if (hwnd_) send_list(LB_ADDSTRING, 0, reinterpret_cast<intptr_t>(line_text(item)));
}

void PlaylistWindow::refill() {
  if (!hwnd_ || model_.list_count() == 0) return;
  const Playlist& pl = model_.displayed();
  // Redrawing is off while the lines are replaced, to avoid a repaint per line. It must be
  // switched on again before the invalidation, which then paints the whole list once.
  send_list(WM_SETREDRAW, 0);
  send_list(LB_RESETCONTENT);
  const Item* it = pl.head;
  // The items form a ring without a null end, so the count ends the walk. For an empty list the
  // head is not dereferenced.
  for (int32_t i = 0; i < pl.count; ++i, it = it->next)
    send_list(LB_ADDSTRING, 0, reinterpret_cast<intptr_t>(line_text(*it)));
  send_list(WM_SETREDRAW, 1);
  vx_invalidate_rect(list_, nullptr, 1);
  send_list(LB_SETCURSEL, static_cast<uintptr_t>(model_.displayed_cursor_index()));
}

void PlaylistWindow::remove_all_lines() {
  if (hwnd_) send_list(LB_RESETCONTENT);
}

void PlaylistWindow::select_line(int line) {
  // A line of -1 clears the selection; move_selection() relies on this when it goes above the
  // first line.
  if (hwnd_) send_list(LB_SETCURSEL, static_cast<uintptr_t>(static_cast<intptr_t>(line)));
}

void PlaylistWindow::replace_line(int line, const Item& item) {
  if (!hwnd_) return;
  // A list box has no message that changes a line's text, so the line is deleted and inserted
  // again at the same index.
  send_list(LB_DELETESTRING, static_cast<uintptr_t>(line));
  send_list(LB_INSERTSTRING, static_cast<uintptr_t>(line), reinterpret_cast<intptr_t>(line_text(item)));
}

void PlaylistWindow::add_list_name(int index, const char* name) {
  // Menu and selector both append, so `index` must equal the current number of names. Otherwise a
  // name's position and its copy command would point to different lists.
  vx_append_menu(names_menu_, MF_STRING, kCmdCopyToFirst + index, name);
  if (hwnd_) vx_send_message(selector_, CB_ADDSTRING, 0, reinterpret_cast<intptr_t>(name));
}

void PlaylistWindow::remove_list_name(int index) {
  // The menu entry goes even while the window is closed. Entries behind it keep their command ids,
  // so ids and positions stay in step only if the last name is the one removed.
  vx_delete_menu(names_menu_, static_cast<uint32_t>(index), MF_BYPOSITION);
  if (hwnd_) vx_send_message(selector_, CB_DELETESTRING, static_cast<uintptr_t>(index), 0);
}

void PlaylistWindow::reset_list_names() {
  // Starts over with an empty menu at the same place in the list menu, so add_list_name() can
  // append from index 0 again.
  vx_menu fresh = vx_create_popup_menu();
  vx_modify_menu(list_menu_, text::kCopyMenuPosition, MF_BYPOSITION | MF_POPUP, reinterpret_cast<uintptr_t>(fresh),
                 text::kCopyMenu[language_]);
  vx_destroy_menu(names_menu_);
  names_menu_ = fresh;
  if (hwnd_) vx_send_message(selector_, CB_RESETCONTENT, 0, 0);
}

void PlaylistWindow::show_list(int index) {
  if (!hwnd_) return;
  // CB_SETCURSEL sends no CBN_SELCHANGE, so this does not come back through command() as a new
  // choice. It also replaces any half-typed name, which is why Rename is disabled below.
  vx_send_message(selector_, CB_SETCURSEL, static_cast<uintptr_t>(index), 0);
  refill();
  vx_enable_window(control(kIdRename), 0);
  set_title();
}

// ---- user actions ------------------------------------------------------------------------

void PlaylistWindow::move_selection(int direction) {
  if (!hwnd_) return;
  const int count = static_cast<int>(send_list(LB_GETCOUNT));
  const int sel = selected_line();
  int next;
  if (direction < 0) {
    next = sel - 1;  // above the first line: no selection
    if (next < 0) next = -1;
  } else {
    next = sel < 0 ? 0 : sel + 1 < count ? sel + 1 : sel;
  }
  if (count > 0 || next < 0) select_line(next);
}

void PlaylistWindow::move_selected_item(int direction) {
  if (model_.list_count() == 0) return;
  const int count = model_.displayed().count;
  const int sel = selected_line();
  if (count < 2 || sel < 0) return;
  if ((direction < 0 && sel == 0) || (direction > 0 && sel >= count - 1)) return;
  const int k = direction < 0 ? sel - 1 : sel;
  model_.swap_with_next(k);
  const intptr_t len = send_list(LB_GETTEXTLEN, static_cast<uintptr_t>(k));
  // LB_GETTEXTLEN does not count the terminator, hence the extra character. A negative error
  // answer is treated as length 0.
  std::string line(static_cast<size_t>(len > 0 ? len : 0) + 1, '\0');
  send_list(LB_GETTEXT, static_cast<uintptr_t>(k), reinterpret_cast<intptr_t>(line.data()));
  send_list(LB_DELETESTRING, static_cast<uintptr_t>(k));
  send_list(LB_INSERTSTRING, static_cast<uintptr_t>(k + 1), reinterpret_cast<intptr_t>(line.c_str()));
  select_line(direction < 0 ? k : k + 1);
}

void PlaylistWindow::rename() {
  char edit[kRenameBuffer] = {};
  vx_get_window_text(selector_, edit, sizeof edit);
  const int index = model_.displayed_index();
  model_.set_list_name(index, edit);
  // The name shown is read back from the model, so the selector and the menu display what is
  // stored rather than the typed buffer.
  const char* name = model_.list(index).name.c_str();
  // A combo box cannot change an entry in place either. Deleting the entry loses the choice, so it
  // is selected again after the insertion.
  vx_send_message(selector_, CB_DELETESTRING, static_cast<uintptr_t>(index), 0);
  vx_send_message(selector_, CB_INSERTSTRING, static_cast<uintptr_t>(index), reinterpret_cast<intptr_t>(name));
  vx_send_message(selector_, CB_SETCURSEL, static_cast<uintptr_t>(index), 0);
  // A start of -1 removes the text selection that choosing an entry leaves in the edit field.
  vx_send_message(selector_, CB_SETEDITSEL, 0, VX_MAKELONG(-1, 0));
  vx_modify_menu(names_menu_, static_cast<uint32_t>(index), MF_BYPOSITION | MF_STRING,
                 static_cast<uintptr_t>(kCmdCopyToFirst + index), name);
  vx_enable_window(control(kIdRename), 0);
}

void PlaylistWindow::command(uint16_t id, uint16_t code) {
  if (model_.list_count() == 0) return;
  // The list and the selector speak through their notifications; buttons and
  // menu items act on a click (code 0) only.
  if (id == kIdList) {
    if (code == LBN_DBLCLK) {
      const int line = selected_line();
      if (line < 0) return;
      // The position is handed to the model before play runs, so that playback can start from the
      // double-clicked line.
      model_.take_position(line);
      if (host_.play) host_.play();
    }
    return;
  }
  if (id == kIdSelector) {
    if (code == CBN_SELCHANGE) model_.show_list(-1);
    if (code == CBN_EDITCHANGE) vx_enable_window(control(kIdRename), 1);
    // While a name is typed, the field keeps the caret and list keys.
    if (code == CBN_SETFOCUS || code == CBN_KILLFOCUS) vx::ui::set_name_editing(code == CBN_SETFOCUS);
    return;
  }
  if (code != BN_CLICKED) return;
  // The offset from kCmdCopyToFirst is the index of the list picked in the names menu: command
  // 18950 means list 5.
  if (id >= kCmdCopyToFirst && id < kCmdCopyToFirst + kListSlots) {
    model_.copy_list_to(id - kCmdCopyToFirst, model_.displayed_index());
    return;
  }
  switch (id) {
    case kIdTitleBar: dock_test(true); break;
    case kIdUp: move_selected_item(-1); break;
    case kIdDown: move_selected_item(1); break;
    case kIdRemove: {
      const int line = selected_line();
      if (line < 0) break;
      // The model removes the item first and answers which line to select next. That index counts
      // in the shortened list, so it is applied after the line has been deleted.
      const int next = model_.remove_item(line);
      send_list(LB_DELETESTRING, static_cast<uintptr_t>(line));
      select_line(next);
      break;
    }
    case kIdTag: {
      // The selection may be -1, so the item is tested for null before the viewer gets it.
      const Item* item = model_.displayed().at(selected_line());
      if (item && host_.view_tags) host_.view_tags(*item);
      break;
    }
    case kIdListButton: {
      VxRect r;
      // The window rectangle is in screen coordinates, as the pop-up menu needs. The menu opens
      // over the button's top-left corner, and its choice comes back to hwnd_ as WM_COMMAND.
      vx_get_window_rect(control(kIdListButton), &r);
      vx_track_popup_menu(list_menu_, TPM_LEFTALIGN | TPM_TOPALIGN, r.left, r.top, hwnd_);
      break;
    }
    case kIdPrevList: model_.show_adjacent_list(-1); break;
    case kIdNextList: model_.show_adjacent_list(1); break;
    case kIdRename: rename(); break;
    case kCmdSaveList:
      if (host_.save_list) host_.save_list(hwnd_);
      else save_list_dialog(model_, hwnd_, language_);
      break;
    case kCmdClearAllLists:
      model_.clear_all_lists();
      remove_all_lines();
      break;
    case kCmdAddList: model_.add_list_at_end(); break;
    case kCmdDeleteList: model_.delete_last_list(); break;
    case kCmdClearList:
      model_.clear_list(model_.displayed_index());
      remove_all_lines();
      break;
    case kCmdRemoveDuplicates: model_.remove_duplicates(); break;
    case kCmdSortTitle: model_.sort_by_title(); break;
    case kCmdSortPath: model_.sort_by_path(); break;
    case kCmdShuffle: model_.shuffle(); break;
    default: break;
  }
}

// ---- window procedures --------------------------------------------------------------------

intptr_t PlaylistWindow::window_proc(vx_hwnd h, uint32_t msg, uintptr_t wp, intptr_t lp) {
  if (msg == WM_CREATE) {
    auto* self = static_cast<PlaylistWindow*>(reinterpret_cast<VxCreateStruct*>(lp)->create_param);
    vx_set_window_long(h, GWLP_USERDATA, reinterpret_cast<intptr_t>(self));
    self->hwnd_ = h;
  }
  PlaylistWindow* self = instance_of(h);
  // Messages before WM_CREATE find no object, and those after WM_DESTROY find hwnd_ cleared. Both
  // get default handling, so handle() runs only for a live window.
  if (!self || self->hwnd_ != h) return vx_def_window_proc(h, msg, wp, lp);
  return self->handle(msg, wp, lp);
}

intptr_t PlaylistWindow::handle(uint32_t msg, uintptr_t wp, intptr_t lp) {
  vx_hwnd h = hwnd_;
  switch (msg) {
    case WM_CREATE: {
      // Non-client rendering needs no switching off here: the desktop draws no
      // frame that could cover the custom title bar.
      create_controls();
      layout(true);
      vx_send_message(selector_, CB_LIMITTEXT, kSelectorText, 0);
      // The selector must hold the names before show_list() can select one of them. It is filled
      // from the model at each opening, because name changes made while closed reach only the
      // menu.
      for (int i = 0; i < model_.list_count(); ++i)
        vx_send_message(selector_, CB_ADDSTRING, 0, reinterpret_cast<intptr_t>(model_.list(i).name.c_str()));
      show_list(model_.displayed_index());
      apply_transparency();
      if (host_.flags) *host_.flags |= kFlagPlaylistOpen;
      return 0;
    }
    case WM_DESTROY:
      // The host is told first, while the handle still refers to an existing window.
      if (host_.docked_closing) host_.docked_closing(h);
      // The controls let go of the font, which this class does not own or destroy. font_ itself is
      // kept and applied again at the next opening.
      if (list_) vx_set_window_font(list_, nullptr);
      if (selector_) vx_set_window_font(selector_, nullptr);
      // From here on is_open() is false and the view methods leave the controls alone.
      hwnd_ = list_ = selector_ = title_bar_ = nullptr;
      return 0;
    case WM_CLOSE:
      vx_destroy_window(h);
      if (host_.flags) *host_.flags &= ~kFlagPlaylistOpen;
      return 0;
    case WM_WINDOWPOSCHANGED: {
      auto* pos = reinterpret_cast<const VxWindowPos*>(lp);
      // Default handling of this message is what produces WM_SIZE and WM_MOVE. As it is skipped,
      // the layout has to happen here. Pure moves, such as those of follow_main(), carry
      // SWP_NOSIZE and need none.
      if (pos && !(pos->flags & SWP_NOSIZE)) layout(false);
      return 0;
    }
    case WM_MOVE:
    case WM_SIZE:
    case WM_NOTIFY:
      return 0;
    case WM_MOUSEWHEEL:
      return send_list(msg, wp, lp);
    case WM_NCPAINT:
    case WM_NCACTIVATE:
      if (title_bar_) vx_send_message(title_bar_, msg, wp, lp);
      return vx_def_window_proc(h, msg, wp, lp);
    case WM_DROPFILES: {
      auto drop = reinterpret_cast<vx_hdrop>(wp);
      // The index 0xFFFFFFFF asks for the number of dropped files instead of a name.
      const uint32_t n = vx_drag_query_file(drop, 0xFFFFFFFFu, nullptr, 0);
      for (uint32_t i = 0; i < n; ++i) {
        // Without a buffer the call answers the length without the terminator, so one character is
        // added to hold it.
        std::string path(vx_drag_query_file(drop, i, nullptr, 0) + 1, '\0');
        vx_drag_query_file(drop, i, path.data(), static_cast<uint32_t>(path.size()));
        model_.add_path(path.c_str());
      }
      // Releases the drop data, so it must come after the last name has been read.
      vx_drag_finish(drop);
      return 0;
    }
    case WM_DWMNCRENDERINGCHANGED:
      std::fputs("WM_DWMNCRENDERINGCHANGED\n", stderr);
      if (host_.main) vx_set_foreground_window(host_.main);
      return vx_def_window_proc(h, msg, wp, lp);
    case WM_COMMAND:
      command(VX_LOWORD(wp), VX_HIWORD(wp));
      return 0;
    default:
      return vx_def_window_proc(h, msg, wp, lp);
  }
}

// A right press is passed to the list as a left press and release, so the line
// under the pointer is selected, then the item menu opens at the pointer.
intptr_t PlaylistWindow::list_subclass(vx_hwnd h, uint32_t msg, uintptr_t wp, intptr_t lp) {
  // `h` is the list box here; the object is found through its parent, the playlist window.
  PlaylistWindow* self = instance_of(vx_get_parent(h));
  if (!self || !self->list_proc_) return vx_def_window_proc(h, msg, wp, lp);
  if (msg == WM_RBUTTONDOWN && self->hwnd_) {
    // The button bit is set for the simulated press and cleared for the release, as in a real left
    // click. The selection is thus in place before the menu opens, and the menu's commands can
    // work on selected_line().
    vx_call_window_proc(self->list_proc_, h, WM_LBUTTONDOWN, wp | MK_LBUTTON, lp);
    vx_call_window_proc(self->list_proc_, h, WM_LBUTTONUP, wp & ~static_cast<uintptr_t>(MK_LBUTTON), lp);
    // The message carries coordinates relative to the list box, while the pop-up menu takes screen
    // coordinates.
    VxPoint p{VX_GET_X(lp), VX_GET_Y(lp)};
    vx_client_to_screen(h, &p);
    vx_track_popup_menu(self->item_menu_, TPM_LEFTALIGN | TPM_TOPALIGN | TPM_RIGHTBUTTON, p.x, p.y, self->hwnd_);
    return 0;
  }
  return vx_call_window_proc(self->list_proc_, h, msg, wp, lp);
}

}  // namespace vx::playlist
