// The playlist window driven offscreen as a user would: clicks, typed text,
// right clicks, double clicks, drops and drags, over a stand-in main window.
#include "playlist/playlist_window.h"

#include <string>
#include <vector>

#include "platform/ui/ui_test_util.h"
#include "playlist/list_files.h"
#include "playlist/model_test_util.h"
#include "resources/resources.h"
#include "testing/fixtures.h"
#include "ui/display.h"
#include "ui/title_bar.h"

namespace vx::playlist {
namespace {

using fakes::FakeCatalog;
using fakes::paths;

intptr_t main_proc(vx_hwnd h, uint32_t msg, uintptr_t wp, intptr_t lp) { return vx_def_window_proc(h, msg, wp, lp); }

// Position and size, not corners. The position is in screen coordinates for a top-level window and
// in the parent's client area for a child, as place() works it out.
struct Place {
  int x, y, w, h;
  bool operator==(const Place&) const = default;
};

class PlaylistWindowTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    vxtest::ui_up();
    VxClass c{};
    c.name = "MainStandIn";
    c.proc = main_proc;
    vx_register_class(&c);
  }
  void SetUp() override {
    // Spans (100, 100) to (260, 196). The docking positions expected below are derived from these
    // edges.
    main_ = vx_create_window(0, "MainStandIn", "-PLAYER!", WS_POPUP | WS_VISIBLE, 100, 100, 160, 96, nullptr, 0,
                             nullptr);
    ASSERT_NE(main_, nullptr);
    model_.make_default_lists();
    // With a null title the line shows the file name, so /m/a.mp3 appears as a.mp3.
    for (const char* p : {"/m/a.mp3", "/m/b.mp3", "/m/c.mp3", "/m/d.mp3"}) model_.append_item(0, p, nullptr, false);
    model_.append_item(1, "/m/other.mp3", "Other", false);
    host_.main = main_;
    host_.flags = &flags_;
    host_.play = [this] { ++plays_; };
    host_.view_tags = [this](const Item& item) { tags_.push_back(item.path); };
  }
  void TearDown() override {
    model_.set_view(nullptr);
    window_.reset();
    vx_destroy_window(main_);
    vx_pump(0);
  }
  // The window keeps its own copy of the host, so a callback put into host_ after this call does
  // not reach it.
  PlaylistWindow& open(int language = 0) {
    window_ = std::make_unique<PlaylistWindow>(model_, host_, language);
    model_.set_view(window_.get());
    window_->open();
    return *window_;
  }
  vx_hwnd ctl(uint16_t id) { return window_->control(id); }
  Place place(vx_hwnd h) {
    VxRect r;
    vx_get_window_rect(h, &r);
    VxPoint p{r.left, r.top};
    vx_hwnd parent = vx_get_parent(h);
    // The style test leaves the playlist window in screen coordinates even if it reports a parent.
    // Only real child windows are converted to their parent's client area.
    if (parent && parent != main_ && vx_get_window_long(h, GWL_STYLE) & WS_CHILD) vx_screen_to_client(parent, &p);
    return {p.x, p.y, r.right - r.left, r.bottom - r.top};
  }
  std::string text(vx_hwnd h) {
    char buf[256] = {};
    vx_get_window_text(h, buf, sizeof buf);
    return buf;
  }
  // Reads the list box and not the model, so a comparison with it proves that a model change
  // reached the screen.
  std::vector<std::string> lines() {
    std::vector<std::string> out;
    vx_hwnd list = ctl(kIdList);
    const int n = static_cast<int>(vx_send_message(list, LB_GETCOUNT, 0, 0));
    for (int i = 0; i < n; ++i) {
      // LB_GETTEXT is given no buffer size, so test lines have to stay below 300 bytes.
      char buf[300];
      vx_send_message(list, LB_GETTEXT, i, reinterpret_cast<intptr_t>(buf));
      out.push_back(buf);
    }
    return out;
  }
  // -1 when no line is selected.
  int selection() { return static_cast<int>(vx_send_message(ctl(kIdList), LB_GETCURSEL, 0, 0)); }
  void select(int line) { ASSERT_EQ(vx_test_select(ctl(kIdList), line), 1); }
  // A point on a line of the list, in the list's client area.
  VxPoint point_on_line(int line) {
    // Steps down the list's left edge until the hit test names the wanted line. The two extra
    // pixels put the point inside the line instead of on its top edge.
    for (int y = 0; y < 150; ++y)
      if (vx_send_message(ctl(kIdList), LB_ITEMFROMPOINT, 0, VX_MAKELONG(5, y)) == line) return {5, y + 2};
    ADD_FAILURE() << "line " << line << " not visible";
    return {0, 0};
  }
  // The List button's menu, answered with `id`.
  void list_menu(uint32_t id) {
    // The answer has to be waiting before the click, because the click is what brings the menu up.
    vx_test_pick_menu(id);
    ASSERT_EQ(vx_test_click(ctl(kIdListButton)), 1);
    vx_pump(0);
  }
  // Finds an entry by command id unless MF_BYPOSITION is passed, in which case item counts from 0.
  // The position is needed where the test wants to know which entry stands at a given place.
  std::string menu_text(vx_menu m, uint32_t item, uint32_t flags = MF_BYCOMMAND) {
    char buf[128] = {};
    vx_get_menu_string(m, item, buf, sizeof buf, flags);
    return buf;
  }

  // Must stay above model_, which is constructed with a reference to it.
  FakeCatalog catalog_;
  Model model_{catalog_};
  // The window works on this very word through host_.flags, so the tests read the open flag here.
  uint32_t flags_ = kFlagListTitles;
  int plays_ = 0;
  std::vector<std::string> tags_;
  PlaylistHost host_;
  vx_hwnd main_ = nullptr;
  std::unique_ptr<PlaylistWindow> window_;
};

// Checks the layout in pixels at the opening size and again after resizing, then the ways to
// close: WM_CLOSE and the title bar's button. Each must also clear the open flag.
TEST_F(PlaylistWindowTest, OpensDockedWithItsControlsAndClosesWithFlagBit8) {
  PlaylistWindow& w = open();
  ASSERT_TRUE(w.is_open());
  vx_hwnd h = w.hwnd();
  EXPECT_EQ(text(h), "-Playlist 01");
  EXPECT_EQ(place(h), (Place{260, 100, 288, 232}));  // at the main window's top-right corner
  EXPECT_TRUE(vx_get_window_long(h, GWL_EXSTYLE) & WS_EX_ACCEPTFILES);
  EXPECT_EQ(flags_ & kFlagPlaylistOpen, kFlagPlaylistOpen);
  // Japanese row at y = 232 - 55, second row 28 lower.
  struct Want {
    uint16_t id;
    Place at;
    const char* label;
  };
  // The first row leaves 4 pixels between buttons: 2 + 32 + 4 gives 38 for Down, and the List
  // button ends at 218 + 68 = 286, two short of the window's 288.
  for (const Want& c : {Want{kIdUp, {2, 177, 32, 26}, "↑"}, Want{kIdDown, {38, 177, 32, 26}, "↓"},
                        Want{kIdRemove, {74, 177, 68, 26}, "消去"}, Want{kIdTag, {146, 177, 68, 26}, "タグ"},
                        Want{kIdListButton, {218, 177, 68, 26}, "リスト"}, Want{kIdPrevList, {2, 205, 28, 26}, "<<"},
                        Want{kIdNextList, {36, 205, 28, 26}, ">>"}, Want{kIdRename, {68, 205, 16, 26}, "*"}}) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(place(ctl(c.id)), c.at);
    EXPECT_EQ(text(ctl(c.id)), c.label);
  }
  // Fills the space between title bar and first row: from 19 down to 177 makes 158.
  EXPECT_EQ(place(ctl(kIdList)), (Place{0, 19, 288, 158}));
  EXPECT_EQ(place(ctl(kIdSelector)).x, 88);
  EXPECT_LT(place(ctl(kIdSelector)).h, 40);  // one line; the 160 pixels are its drop-down
  // Stays disabled until the text in the selector is edited.
  EXPECT_FALSE(vx_is_window_enabled(ctl(kIdRename)));
  EXPECT_EQ(lines(), (std::vector<std::string>{"a.mp3", "b.mp3", "c.mp3", "d.mp3"}));  // titles from file names
  EXPECT_EQ(selection(), 0);  // the cursor's line
  EXPECT_EQ(vx_send_message(ctl(kIdSelector), CB_GETCOUNT, 0, 0), 5);

  // A larger window keeps the rows at the bottom and the list between.
  vx_move_window(h, 260, 100, 300, 300, 1);
  // The row keeps its distance from the bottom: 300 - 55 = 245, which leaves the list 245 - 19 =
  // 226 pixels.
  EXPECT_EQ(place(ctl(kIdTag)), (Place{146, 245, 68, 26}));
  EXPECT_EQ(place(ctl(kIdList)), (Place{0, 19, 300, 226}));
  EXPECT_LT(place(ctl(kIdSelector)).h, 40);

  // Closing destroys the system window but not the PlaylistWindow object, so the toggle below can
  // open it again.
  vx_send_message(h, WM_CLOSE, 0, 0);
  EXPECT_FALSE(w.is_open());
  EXPECT_FALSE(vx_is_window(h));
  EXPECT_EQ(flags_ & kFlagPlaylistOpen, 0u);
  w.toggle();
  EXPECT_TRUE(w.is_open());
  EXPECT_EQ(flags_ & kFlagPlaylistOpen, kFlagPlaylistOpen);
  // The title bar's close button closes it as well.
  ASSERT_EQ(vx_test_click(vx_get_dlg_item(w.title_bar(), 16404)), 1);
  EXPECT_FALSE(w.is_open());
  EXPECT_EQ(flags_ & kFlagPlaylistOpen, 0u);
}

TEST_F(PlaylistWindowTest, LanguageSwitchMovesAndRelabelsRowAndMenus) {
  PlaylistWindow& w = open(0);
  EXPECT_EQ(menu_text(w.item_menu(), kIdTag), "mp3Infp 呼び出し");
  EXPECT_EQ(menu_text(w.list_menu(), kCmdSaveList), "リストの保存");
  // Applied to the open window: controls and menus have to change in place, without closing it.
  w.set_language(1);
  // The English columns differ: Tag starts at 118 + 64 + 6 = 188 and is 46 wide, against 146 and
  // 68 in Japanese.
  EXPECT_EQ(place(ctl(kIdTag)), (Place{188, 177, 46, 26}));
  EXPECT_EQ(text(ctl(kIdTag)), "Tag");
  EXPECT_EQ(place(ctl(kIdRemove)), (Place{118, 177, 64, 26}));
  EXPECT_EQ(place(ctl(kIdListButton)), (Place{240, 177, 46, 26}));
  EXPECT_EQ(text(ctl(kIdUp)), "Up");
  // Both menus rebuilt; the list-names submenu survives the rebuild.
  EXPECT_EQ(menu_text(w.item_menu(), kIdTag), "TagInfo");
  EXPECT_EQ(menu_text(w.list_menu(), 2, MF_BYPOSITION), "List Copy To");
  EXPECT_EQ(vx_get_sub_menu(w.list_menu(), 2), w.list_names_menu());
  EXPECT_EQ(vx_get_menu_item_count(w.list_names_menu()), 5);
  // The id carries the list's index as an offset from kCmdCopyToFirst, so the fifth name, index 4,
  // answers with + 4.
  EXPECT_EQ(vx_get_menu_item_id(w.list_names_menu(), 4), kCmdCopyToFirst + 4u);
  // Hides the playlist's own Item within this test.
  struct Item {
    uint32_t id;
    const char* english;
  };
  // The ids are written out as numbers, so a renumbered constant in the window's code fails here.
  for (Item i : {Item{16978, "All Item Clear"}, Item{16979, "Duplication Clear"}, Item{16980, "Title Sort"},
                 Item{16981, "Path Sort"}, Item{16982, "Shuffle"}, Item{16929, "All List Item Clear"},
                 Item{16930, "Add List Tree(last)"}, Item{16931, "Delete List Tree(last)"}, Item{16913, "Save List"}})
    EXPECT_EQ(menu_text(w.list_menu(), i.id), i.english) << i.id;
  EXPECT_EQ(vx_get_menu_item_id(w.list_menu(), 3), 0u);  // the separator
}

// Up and Down move the selected item and keep the selection on it; Up on the
// first line and Down on the last change nothing.
TEST_F(PlaylistWindowTest, UpAndDownMoveTheSelectedItem) {
  open();
  // Holds the line to select, the button to press, and the model order and selected line expected
  // afterwards. The first two cases are the ends, where order and selection stay as they were.
  struct Case {
    int line;
    uint16_t button;
    std::vector<std::string> order;
    int selected;
  };
  const std::vector<std::string> start{"/m/a.mp3", "/m/b.mp3", "/m/c.mp3", "/m/d.mp3"};
  for (const Case& c : {Case{0, kIdUp, start, 0},
                        Case{3, kIdDown, start, 3},
                        Case{0, kIdDown, {"/m/b.mp3", "/m/a.mp3", "/m/c.mp3", "/m/d.mp3"}, 1},
                        Case{2, kIdUp, {"/m/a.mp3", "/m/c.mp3", "/m/b.mp3", "/m/d.mp3"}, 1}}) {
    SCOPED_TRACE(c.line);
    model_.clear_list(0);
    for (const std::string& p : start) model_.append_item(0, p, nullptr, false);
    // Brings the list box in line with the rebuilt list, so each case starts from the same four
    // lines whatever the one before did.
    window_->refill();
    select(c.line);
    ASSERT_EQ(vx_test_click(ctl(c.button)), 1);
    EXPECT_EQ(paths(model_.list(0)), c.order);
    std::vector<std::string> want_lines;
    // Drops the leading "/m/", turning /m/b.mp3 into the b.mp3 that the line shows.
    for (const std::string& p : c.order) want_lines.push_back(p.substr(3));
    EXPECT_EQ(lines(), want_lines);
    EXPECT_EQ(selection(), c.selected);
  }
}

TEST_F(PlaylistWindowTest, RightClickSelectsTheLineBeforeTheItemMenu) {
  open();
  select(0);
  VxPoint p = point_on_line(2);
  vx_test_pick_menu(kIdRemove);  // the item menu's Remove acts on the selected line
  vx_test_mouse(ctl(kIdList), WM_RBUTTONDOWN, p.x, p.y);
  EXPECT_EQ(selection(), 2);
  vx_pump(0);
  EXPECT_EQ(paths(model_.list(0)), (std::vector<std::string>{"/m/a.mp3", "/m/b.mp3", "/m/d.mp3"}));
  EXPECT_EQ(lines(), (std::vector<std::string>{"a.mp3", "b.mp3", "d.mp3"}));
  EXPECT_EQ(selection(), 2);  // the line that took the removed one's place

  vx_test_pick_menu(kIdTag);
  // The point is looked up again because the list has been refilled without c.mp3.
  p = point_on_line(1);
  vx_test_mouse(ctl(kIdList), WM_RBUTTONDOWN, p.x, p.y);
  vx_pump(0);
  EXPECT_EQ(tags_, (std::vector<std::string>{"/m/b.mp3"}));
}

TEST_F(PlaylistWindowTest, RenameStopsAt31CharactersAndUpdatesSelectorAndCopyMenu) {
  PlaylistWindow& w = open();
  vx_hwnd sel = ctl(kIdSelector);
  // Empties the field first, so that the limit counts typed characters alone.
  vx_send_message(sel, WM_SETTEXT, 0, reinterpret_cast<intptr_t>(""));
  // Of the 40 characters typed the last nine are refused.
  ASSERT_EQ(vx_test_type(sel, std::string(40, 'n').c_str()), 1);
  EXPECT_EQ(text(sel), std::string(31, 'n'));
  EXPECT_TRUE(vx_is_window_enabled(ctl(kIdRename)));
  ASSERT_EQ(vx_test_click(ctl(kIdRename)), 1);
  EXPECT_EQ(model_.list(0).name, std::string(31, 'n'));
  char entry[64] = {};
  // The selector's entry has to change too, not just its edit field, or the old name would come
  // back when the drop-down is used.
  vx_send_message(sel, CB_GETLBTEXT, 0, reinterpret_cast<intptr_t>(entry));
  EXPECT_EQ(std::string(entry), std::string(31, 'n'));
  // Replacing the entry must not lose the current choice.
  EXPECT_EQ(vx_send_message(sel, CB_GETCURSEL, 0, 0), 0);
  EXPECT_EQ(menu_text(w.list_names_menu(), 0, MF_BYPOSITION), std::string(31, 'n'));
  // The renamed entry keeps its command id, so copying to list 0 still works under the new name.
  EXPECT_EQ(vx_get_menu_item_id(w.list_names_menu(), 0), static_cast<uint32_t>(kCmdCopyToFirst));
  // The name is stored now, so there is nothing left to rename until the next edit.
  EXPECT_FALSE(vx_is_window_enabled(ctl(kIdRename)));
}

TEST_F(PlaylistWindowTest, ListChangedWhileClosedShowsOnReopening) {
  PlaylistWindow& w = open();
  // Lists are counted from 0 and titles from 1: index 2 shows as 03.
  model_.show_list(2);
  EXPECT_EQ(text(w.hwnd()), "-Playlist 03");
  w.close();
  // Moves from list 2 to list 1 while no controls exist, so the reopened window has to take title,
  // selector and lines from the model.
  model_.show_adjacent_list(-1);  // what command 22278 (Left) does
  w.open();
  EXPECT_EQ(text(w.hwnd()), "-Playlist 02");
  EXPECT_EQ(vx_send_message(ctl(kIdSelector), CB_GETCURSEL, 0, 0), 1);
  EXPECT_EQ(lines(), (std::vector<std::string>{"Other"}));
  // The buttons and the selector switch lists too.
  ASSERT_EQ(vx_test_click(ctl(kIdPrevList)), 1);
  EXPECT_EQ(model_.displayed_index(), 0);
  ASSERT_EQ(vx_test_click(ctl(kIdPrevList)), 1);  // nothing before the first
  EXPECT_EQ(model_.displayed_index(), 0);
  // Choosing in the drop-down is enough to switch the list; no button press follows.
  ASSERT_EQ(vx_test_select(ctl(kIdSelector), 4), 1);
  EXPECT_EQ(model_.displayed_index(), 4);
  EXPECT_EQ(text(w.hwnd()), "-Playlist 05");
  // No item was ever added to list 4, and the lines of the list shown before must not linger.
  EXPECT_TRUE(lines().empty());
}

TEST_F(PlaylistWindowTest, DoubleClickPlaysTheLineAndPlayingTitleReplacesIt) {
  open();
  model_.show_list(1);
  model_.show_list(0);
  ASSERT_EQ(vx_test_double_click_item(ctl(kIdList), 2), 1);
  EXPECT_EQ(plays_, 1);
  // The double click also makes the displayed list the playing one.
  EXPECT_EQ(model_.playing_index(), 0);
  std::string path;
  // The cursor must stand on the clicked line's item, since playback starts from the cursor.
  model_.take_cursor_path(&path);
  EXPECT_EQ(path, "/m/c.mp3");
  // Moves the selection away from the playing line, so that the check for 2 below proves the new
  // title brings it back there.
  select(0);
  model_.set_playing_title("Artist - Song");
  EXPECT_EQ(lines()[2], "Artist - Song");
  EXPECT_EQ(selection(), 2);
  // Paths mode refills with paths.
  window_->set_line_mode(false);
  // The playing title is not shown in this mode, although the item still has it.
  EXPECT_EQ(lines()[2], "/m/c.mp3");
}

TEST_F(PlaylistWindowTest, DroppedFilesAndListFilesGoToTheDisplayedList) {
  open();
  const std::string dir = vxtest::temp_dir("pldrop");
  const std::string m3u = dir + "/x.m3u";
  // Mixes the three line endings, an empty line and a path without a folder. The reader must get
  // two items out of it, the first with its title from the #EXTINF line.
  const char list_text[] = "#EXTINF:0,Song\r\n/m/s.mp3\n\nrel.mp3\r";
  // The - 1 leaves the terminating null out of the file.
  ASSERT_TRUE(vxtest::write_file(m3u, list_text, sizeof list_text - 1));
  model_.show_list(3);
  // The .txt file is neither a track nor a list and must be passed over without stopping the ones
  // after it.
  const char* files[] = {"/m/new.mp3", "/m/skip.txt", "/m/two.wav"};
  ASSERT_EQ(vx_test_drop_files(window_->hwnd(), files, 3, 10, 40), 1);
  EXPECT_EQ(paths(model_.list(3)), (std::vector<std::string>{"/m/new.mp3", "/m/two.wav"}));
  EXPECT_EQ(lines(), (std::vector<std::string>{"new.mp3", "two.wav"}));
  EXPECT_EQ(plays_, 0);  // dropping does not start playback
  // Text lists of every extension replace the displayed list's items.
  for (const char* ext : {"m3u", "dmp", "spl"}) {
    SCOPED_TRACE(ext);
    const std::string path = dir + "/x." + ext;
    ASSERT_TRUE(vxtest::write_file(path, list_text, sizeof list_text - 1));
    // The second and third rounds find the items of the round before in the list. Still having two
    // afterwards shows that they were replaced and not added to.
    const char* one[] = {path.c_str()};
    ASSERT_EQ(vx_test_drop_files(window_->hwnd(), one, 1, 10, 40), 1);
    // The relative name is resolved against the folder of the list file, giving dir + "/rel.mp3".
    EXPECT_EQ(paths(model_.list(3)), (std::vector<std::string>{"/m/s.mp3", dir + "/rel.mp3"}));
    EXPECT_EQ(lines(), (std::vector<std::string>{"Song", "rel.mp3"}));
  }
  // A store replaces every list and shows list 0.
  Model other(catalog_);
  other.make_default_lists();
  other.append_item(0, "/s/one.mp3", "One", false);
  other.set_list_name(0, "Stored");
  const std::string store = dir + "/all.vxl";
  ASSERT_EQ(write_store(other, store), 1);
  const char* st[] = {store.c_str()};
  ASSERT_EQ(vx_test_drop_files(window_->hwnd(), st, 1, 10, 40), 1);
  // List 3 was on display until the drop.
  EXPECT_EQ(model_.displayed_index(), 0);
  EXPECT_EQ(lines(), (std::vector<std::string>{"One"}));
  char entry[64] = {};
  // A store brings list names along, so the selector and the copy menu have to be rebuilt as well
  // as the lines.
  vx_send_message(ctl(kIdSelector), CB_GETLBTEXT, 0, reinterpret_cast<intptr_t>(entry));
  EXPECT_STREQ(entry, "Stored");
  EXPECT_EQ(menu_text(window_->list_names_menu(), 0, MF_BYPOSITION), "Stored");
}

TEST_F(PlaylistWindowTest, ListMenuCommandsActOnTheLists) {
  PlaylistWindow& w = open();
  // The new list goes to the end, index 5, and is displayed at once.
  list_menu(kCmdAddList);
  EXPECT_EQ(model_.list_count(), 6);
  EXPECT_EQ(model_.displayed_index(), 5);
  EXPECT_EQ(text(w.hwnd()), "-Playlist 06");
  EXPECT_EQ(vx_send_message(ctl(kIdSelector), CB_GETCOUNT, 0, 0), 6);
  EXPECT_EQ(menu_text(w.list_names_menu(), 5, MF_BYPOSITION), "List 06");
  model_.show_list(0);
  // This id exists only because adding a list also extended the copy menu.
  list_menu(kCmdCopyToFirst + 5);  // List Copy To ▸ List 06
  EXPECT_EQ(paths(model_.list(5)), paths(model_.list(0)));
  // Takes away the last list, index 5, while list 0 stays on display. The menu and the selector
  // must both drop back to five names.
  list_menu(kCmdDeleteList);
  EXPECT_EQ(model_.list_count(), 5);
  EXPECT_EQ(vx_get_menu_item_count(w.list_names_menu()), 5);
  EXPECT_EQ(vx_send_message(ctl(kIdSelector), CB_GETCOUNT, 0, 0), 5);
  // A second a.mp3 makes five items, so removing duplicates has to bring the list back to four.
  model_.append_item(0, "/m/a.mp3", nullptr, true);
  list_menu(kCmdRemoveDuplicates);
  EXPECT_EQ(lines().size(), 4u);
  list_menu(kCmdClearList);
  EXPECT_EQ(model_.list(0).count, 0);
  EXPECT_TRUE(lines().empty());
  // Clearing the displayed list must leave the others alone; list 1 still has its one item.
  EXPECT_EQ(model_.list(1).count, 1);
  list_menu(kCmdClearAllLists);
  EXPECT_EQ(model_.list(1).count, 0);
  int saves = 0;
  host_.save_list = [&](vx_hwnd owner) {
    ++saves;
    // The owner handed over is the playlist window, not the main window.
    EXPECT_EQ(owner, window_->hwnd());
  };
  window_.reset();  // a new window with the save hook
  model_.set_view(nullptr);
  open();
  list_menu(kCmdSaveList);
  EXPECT_EQ(saves, 1);
}

TEST_F(PlaylistWindowTest, DocksWhenReleasedNearTheMainWindowAndFollowsIt) {
  PlaylistWindow& w = open();
  vx_hwnd h = w.hwnd();
  vx_hwnd bar = w.title_bar();
  ASSERT_NE(bar, nullptr);
  // One pixel narrower than the window and 18 high, just above the list's top at 19.
  EXPECT_EQ(place(bar), (Place{0, 0, 287, 18}));
  // Drags the window by its title bar so that its top-left lands on (x, y).
  auto drag_to = [&](int x, int y) {
    const Place from = place(h);
    vx_test_mouse(bar, WM_LBUTTONDOWN, 40, 8);
    // Mouse positions count from the bar's corner, so the distance to travel is added to the grab
    // point. From x = 260 to 280 the pointer goes from 40 to 60.
    vx_test_mouse(bar, WM_MOUSEMOVE, 40 + x - from.x, 8 + y - from.y);
    // Until the button is released the window stays where it was dragged, even within docking
    // reach.
    EXPECT_EQ(place(h).x, x);
    // The bar has moved along with the pointer, which is therefore over the grab point again.
    vx_test_mouse(bar, WM_LBUTTONUP, 40, 8);
  };
  // A top-left corner to drop at, and whether it docks. The main window's top-right corner is
  // (260, 100): x = 229 is 31 pixels away and docks, while 228 and 292 are 32 away and do not.
  // Vertically, 221 is 25 below the main window's bottom edge at 196 and too far.
  struct Case {
    int x, y;
    bool docks;
  };
  // Main window at (100, 100) .. (260, 196).
  for (Case c : {Case{280, 130, true}, Case{229, 76, true}, Case{292, 220, false}, Case{228, 100, false},
                 Case{260, 221, false}, Case{500, 400, false}}) {
    SCOPED_TRACE(c.x * 1000 + c.y);
    drag_to(c.x, c.y);
    EXPECT_EQ(w.docked(), c.docks);
    // Docking snaps the window to the corner exactly; otherwise it stays where it was dropped.
    EXPECT_EQ(place(h).x, c.docks ? 260 : c.x);
    EXPECT_EQ(place(h).y, c.docks ? 100 : c.y);
  }
  // Undocked at (500, 400): the main window moving does not take it along.
  vx_move_window(main_, 50, 60, 160, 96, 1);
  w.follow_main();
  EXPECT_EQ(place(h).x, 500);
  // Main window moved so that the playlist lies within reach: docked, not moved.
  vx_move_window(main_, 330, 390, 160, 96, 1);
  // The main window's right edge is now at 330 + 160 = 490, so the playlist at (500, 400) is 10
  // pixels off the corner in both directions.
  w.follow_main();
  EXPECT_TRUE(w.docked());
  EXPECT_EQ(place(h).x, 500);
  vx_move_window(main_, 0, 0, 160, 96, 1);
  w.follow_main();
  // Once docked, following puts it exactly at the corner, (160, 0), and the 10 pixel offset is
  // gone.
  EXPECT_EQ(place(h), (Place{160, 0, 288, 232}));
}

// With the main window keeping the docked windows, the window hands it the
// docking: taken at opening, tested after a drag, let go at closing.
TEST_F(PlaylistWindowTest, DockingKeptByTheMainWindow) {
  std::vector<std::string> calls;
  // These have to be in host_ before open(), which passes the host on to the window.
  host_.docked_opened = [&](vx_hwnd) { calls.push_back("opened"); };
  host_.dock_snap = [&](vx_hwnd) {
    calls.push_back("snap");
    // Reports that the window did not snap, and docked() has to agree with this answer.
    return false;
  };
  host_.docked_closing = [&](vx_hwnd) { calls.push_back("closing"); };
  PlaylistWindow& w = open();
  vx_test_mouse(w.title_bar(), WM_LBUTTONDOWN, 40, 8);
  // A press and release without any movement still asks for the snap test.
  vx_test_mouse(w.title_bar(), WM_LBUTTONUP, 40, 8);
  EXPECT_FALSE(w.docked());
  w.close();
  EXPECT_EQ(calls, (std::vector<std::string>{"opened", "snap", "closing"}));
}

TEST_F(PlaylistWindowTest, SelectionKeysAndTransparency) {
  PlaylistWindow& w = open();
  // The line selected before, the step, and the line selected after; -1 stands for no selection.
  struct Case {
    int from, direction, to;
  };
  for (Case c : {Case{-1, 1, 0}, Case{1, 1, 2}, Case{3, 1, 3}, Case{2, -1, 1}, Case{0, -1, -1}, Case{-1, -1, -1}}) {
    SCOPED_TRACE(c.from * 10 + c.direction);
    vx_send_message(ctl(kIdList), LB_SETCURSEL, static_cast<uintptr_t>(c.from), 0);
    w.move_selection(c.direction);
    EXPECT_EQ(selection(), c.to);
  }
  // Comes after the selection cases, so those are checked even where windows cannot be made
  // translucent.
  if (!vx_layered_available()) GTEST_SKIP() << "no window opacity here";
  w.set_transparency(true);
  // 128 of 255 is about 0.502; the tolerance allows for rounding by the platform.
  EXPECT_NEAR(vx_get_window_opacity(w.hwnd()), 128.0 / 255.0, 0.01);
  w.set_transparency(false);
  EXPECT_NEAR(vx_get_window_opacity(w.hwnd()), 1.0, 0.01);
}

}  // namespace
}  // namespace vx::playlist

namespace vx::playlist {
namespace {

// Pictures of the window in both languages go where VX_PLAYLIST_SHOTS points
// (docs), else to a temporary folder.
TEST_F(PlaylistWindowTest, GrabsPicturesInBothLanguages) {
  // The title bar painted from the skin, as under the main window.
  static vx::ui::Display display;
  ASSERT_TRUE(display.build(vx_skin_bmp, vx_skin_bmp_size, vx_icon_small_bmp, vx_icon_small_bmp_size, nullptr));
  vx::ui::set_title_bar_display(&display);
  model_.append_item(0, "/m/夜明け.mp3", "アーティスト - 夜明け", false);
  model_.set_list_name(0, "Favourites");
  const char* dir = std::getenv("VX_PLAYLIST_SHOTS");
  const std::string out = dir ? std::string(dir) : vxtest::temp_dir("plshots");
  for (int language : {0, 1}) {
    open(language);
    select(2);
    vx_pump(20);
    const std::string png = out + (language ? "/playlist_window_en.png" : "/playlist_window_ja.png");
    // The pump before this gives the window time to paint; the grab takes what is on it at that
    // moment.
    ASSERT_EQ(vx_test_grab_png(window_->hwnd(), png.c_str()), 1);
    // Shows only that a picture was written. How it looks is left to the eye.
    EXPECT_GT(vxtest::read_file(png).size(), 100u);
    // The same order as in TearDown, and the next language then starts with a new window on the
    // same model.
    model_.set_view(nullptr);
    window_.reset();
  }
  // Later tests must not paint from this skin. If an ASSERT above leaves the test early this is
  // not reached, and the display being static keeps the address valid.
  vx::ui::set_title_bar_display(nullptr);
}

}  // namespace
}  // namespace vx::playlist
