// Controls: the messages the windows and panes send them and the notifications
// a user's actions produce.
#include "platform/ui/ui_test_util.h"

using namespace vxtest;

namespace {

// Adds nothing to UiTest; it gives these tests a suite name of their own.
class ControlsTest : public UiTest {};

// Both ways to click are tried, a simulated mouse click and BM_CLICK. The message log is not
// cleared in between, so the counts add up: 1 after the mouse click, 2 after BM_CLICK, and still 2
// once the disabled button has been tried both ways.
TEST_F(ControlsTest, PushButtonClickReachesParentWithIdCodeAndSource) {
  vx_hwnd ok = child("BUTTON", "ok", BS_PUSHBUTTON, 130, 198, 72, 28, 0x4000);
  ASSERT_NE(ok, nullptr);
  vx_test_click(ok);
  auto cmds = messages(WM_COMMAND, top);
  ASSERT_EQ(cmds.size(), 1u);
  // WM_COMMAND packs two values into wp, the control id in the low word and the notification code
  // in the high word, while lp carries the control's handle. The helper commands() gives the same
  // id and code as a pair.
  EXPECT_EQ(VX_LOWORD(cmds[0].wp), 0x4000);
  EXPECT_EQ(VX_HIWORD(cmds[0].wp), BN_CLICKED);
  EXPECT_EQ(reinterpret_cast<vx_hwnd>(cmds[0].lp), ok);
  vx_send_message(ok, BM_CLICK, 0, 0);
  EXPECT_EQ(commands(top).size(), 2u);
  vx_enable_window(ok, 0);
  vx_test_click(ok);
  vx_send_message(ok, BM_CLICK, 0, 0);
  EXPECT_EQ(commands(top).size(), 2u);  // a disabled button does nothing
  EXPECT_EQ(text_of(ok), "ok");
}

// A group starts at a control with WS_GROUP and runs, in creation order, up to the next one with
// that style. The three format buttons therefore form one group and "x" starts another. Creating
// them in a different order would change which buttons clear each other.
TEST_F(ControlsTest, AutoRadioButtonsKeepOneCheckedPerGroup) {
  child("BUTTON", "Decode", BS_GROUPBOX, 8, 10, 276, 54, 0x4010);
  vx_hwnd r[3];
  const char* names[] = {"int16", "int24", "float32"};
  for (int i = 0; i < 3; ++i)
    r[i] = child("BUTTON", names[i], BS_AUTORADIOBUTTON | (i == 0 ? WS_GROUP : 0), 20 + 60 * i, 32, 56, 24, 0x4020 + i);
  vx_hwnd other = child("BUTTON", "x", BS_AUTORADIOBUTTON | WS_GROUP, 20, 70, 56, 24, 0x4030);
  // Checking by message sets up a state in which r[1] is on, so the later click on r[2] has
  // something to clear.
  vx_send_message(r[1], BM_SETCHECK, BST_CHECKED, 0);
  vx_send_message(other, BM_SETCHECK, BST_CHECKED, 0);
  EXPECT_TRUE(commands(top).empty());  // setting a check is not a click
  vx_test_click(r[2]);
  EXPECT_EQ(vx_send_message(r[0], BM_GETCHECK, 0, 0), BST_UNCHECKED);
  EXPECT_EQ(vx_send_message(r[1], BM_GETCHECK, 0, 0), BST_UNCHECKED);
  EXPECT_EQ(vx_send_message(r[2], BM_GETCHECK, 0, 0), BST_CHECKED);
  EXPECT_EQ(vx_send_message(other, BM_GETCHECK, 0, 0), BST_CHECKED);  // another group
  vx_test_click(r[2]);  // clicking the checked one keeps it checked
  EXPECT_EQ(vx_send_message(r[2], BM_GETCHECK, 0, 0), BST_CHECKED);
  auto cmds = commands(top);
  // Two clicks on r[2] give two commands, although the second one changes no check state. The id
  // 0x4022 is 0x4020 + 2.
  ASSERT_EQ(cmds.size(), 2u);
  EXPECT_EQ(cmds[0], std::make_pair(0x4022u, static_cast<uint32_t>(BN_CLICKED)));
}

TEST_F(ControlsTest, OwnerDrawnButtonAsksParentToDrawWithPressedState) {
  // The hook lambda captures nothing, so it can reach this vector just because it is static. A
  // static outlives the test body, hence the clear() before use.
  static std::vector<uint32_t> states;
  states.clear();
  hook() = [](vx_hwnd, uint32_t msg, uintptr_t wp, intptr_t lp, bool* handled) -> intptr_t {
    if (msg != WM_DRAWITEM) return 0;
    auto* di = reinterpret_cast<VxDrawItem*>(lp);
    EXPECT_EQ(wp, 16404u);
    EXPECT_EQ(di->ctl_type, static_cast<uint32_t>(ODT_BUTTON));
    EXPECT_EQ(di->rect.right, 16);
    // Masking drops any other state bits, so the last entry can be compared with ODS_SELECTED
    // exactly.
    states.push_back(di->item_state & ODS_SELECTED);
    // One colour per state lets the pixel checks below prove that what the parent drew ended up on
    // the button.
    vx_dc_fill_rect(di->dc, &di->rect, (di->item_state & ODS_SELECTED) ? VX_RGB(255, 0, 0) : VX_RGB(0, 0, 255));
    *handled = true;
    return 1;
  };
  vx_hwnd close = child("BUTTON", "", BS_OWNERDRAW, 100, 1, 16, 16, 16404);
  uint32_t px[16 * 16];
  int32_t w, h;
  // The grab answers with the number of pixels, 16 * 16 = 256. Pixels lie row by row, so 5 * 16 +
  // 5 = 85 is column 5 of row 5, well inside the filled area.
  ASSERT_EQ(vx_test_grab_rgb(close, px, 256, &w, &h), 256);
  EXPECT_EQ(px[5 * 16 + 5], VX_RGB(0, 0, 255));
  // BM_SETSTATE changes the pressed look without a click. The grab that follows gets the button
  // drawn again, which is when the hook records the new state.
  vx_send_message(close, BM_SETSTATE, 1, 0);
  vx_test_grab_rgb(close, px, 256, &w, &h);
  EXPECT_EQ(px[5 * 16 + 5], VX_RGB(255, 0, 0));
  ASSERT_FALSE(states.empty());
  EXPECT_EQ(states.back(), static_cast<uint32_t>(ODS_SELECTED));
  // The pressed state is taken back first, so that the click starts from a released button.
  vx_send_message(close, BM_SETSTATE, 0, 0);
  vx_test_click(close);
  EXPECT_EQ(commands(top).back(), std::make_pair(16404u, static_cast<uint32_t>(BN_CLICKED)));
}

TEST_F(ControlsTest, StaticAndEditTexts) {
  vx_hwnd label = child("STATIC", "ステレオミキサー", 0, 12, 27, 128, 24, 0x100);
  EXPECT_EQ(text_of(label), "ステレオミキサー");
  vx_set_window_text(label, "Lv 7 ");
  EXPECT_EQ(text_of(label), "Lv 7 ");

  // SS_NOTIFY is what makes a static report clicks; the static below is created without it and
  // passes the mouse on.
  vx_hwnd link = child("STATIC", "https://example.invalid/", SS_NOTIFY, 4, 80, 280, 20, 0x200);
  vx_test_click(link);
  EXPECT_EQ(commands(top).back(), std::make_pair(0x200u, static_cast<uint32_t>(STN_CLICKED)));
  vx_hwnd quiet = child("STATIC", "plain", 0, 4, 110, 100, 20, 0x201);
  // Drops the link's STN_CLICKED, which would otherwise make the check for no commands fail.
  log().clear();
  vx_test_mouse(quiet, WM_LBUTTONDOWN, 3, 4);  // a plain static is transparent to the mouse
  vx_test_mouse(quiet, WM_LBUTTONUP, 3, 4);
  EXPECT_TRUE(commands(top).empty());
  auto downs = messages(WM_LBUTTONDOWN, top);
  ASSERT_EQ(downs.size(), 1u);
  // The parent gets the point in its own client coordinates: the control's position plus the point
  // inside it, 4 + 3 = 7 across and 110 + 4 = 114 down.
  EXPECT_EQ(VX_GET_X(downs[0].lp), 7);
  EXPECT_EQ(VX_GET_Y(downs[0].lp), 114);

  vx_hwnd edit = child("Edit", "+0", WS_BORDER, 100, 48, 36, 26, 0x103);
  // Typed characters go after the existing text, and each one gives its own EN_CHANGE, so "12"
  // accounts for the two counted below.
  vx_test_type(edit, "12");
  EXPECT_EQ(text_of(edit), "+012");
  auto cmds = commands(top);
  EXPECT_EQ(std::count(cmds.begin(), cmds.end(), std::make_pair(0x103u, static_cast<uint32_t>(EN_CHANGE))), 2);
  // Focus changes are told to the parent; the panes hand the focus on from there.
  vx_set_foreground_window(top);
  vx_pump(5);
  // Starting from the top window makes the move into the edit a real change of focus, wherever
  // typing left it.
  vx_set_focus(top);
  vx_set_focus(edit);
  vx_pump(5);
  cmds = commands(top);
  // Searched for anywhere in the log, since other commands may stand around it. EN_KILLFOCUS below
  // has to be the last command.
  EXPECT_NE(std::find(cmds.begin(), cmds.end(), std::make_pair(0x103u, static_cast<uint32_t>(EN_SETFOCUS))), cmds.end());
  vx_set_focus(top);
  vx_pump(5);
  cmds = commands(top);
  EXPECT_EQ(cmds.back(), std::make_pair(0x103u, static_cast<uint32_t>(EN_KILLFOCUS)));
  // The limit counts the whole text, not just what is typed next. "+012" already has 4 characters,
  // so of "345" the "3" fits and the other two are refused.
  vx_send_message(edit, EM_LIMITTEXT, 5, 0);
  vx_test_type(edit, "345");
  EXPECT_EQ(text_of(edit), "+0123");
  // The log still holds the earlier commands, so the test compares counts before and after instead
  // of expecting an empty list.
  size_t n = commands(top).size();
  vx_set_window_text(edit, "1.000");  // set by the program: no EN_CHANGE
  EXPECT_EQ(commands(top).size(), n);

  vx_hwnd info = child("Edit", "", ES_MULTILINE | ES_READONLY | WS_VSCROLL, 6, 8, 366, 162, 16387);
  // Read-only stops typing but not text set by the program, and the \r\n line ends come back
  // unchanged.
  vx_set_window_text(info, "Format = MPEG\r\nSamplingRate = 44100 [Hz]\r\n");
  EXPECT_EQ(text_of(info), "Format = MPEG\r\nSamplingRate = 44100 [Hz]\r\n");
  vx_test_type(info, "x");
  EXPECT_EQ(text_of(info), "Format = MPEG\r\nSamplingRate = 44100 [Hz]\r\n");  // read-only
}

// Reads the items back in index order through the same messages a pane would use, so a test can
// compare the whole list at once.
std::vector<std::string> combo_items(vx_hwnd cb) {
  std::vector<std::string> out;
  int n = static_cast<int>(vx_send_message(cb, CB_GETCOUNT, 0, 0));
  for (int i = 0; i < n; ++i) {
    // CB_GETLBTEXTLEN does not count the closing null, but CB_GETLBTEXT writes it, hence the extra
    // byte. For "none" the length is 4, the string is made 5 long, and the resize below cuts it
    // back to 4.
    std::string s(static_cast<size_t>(vx_send_message(cb, CB_GETLBTEXTLEN, i, 0)) + 1, '\0');
    vx_send_message(cb, CB_GETLBTEXT, i, reinterpret_cast<intptr_t>(s.data()));
    s.resize(s.size() - 1);
    out.push_back(s);
  }
  return out;
}

TEST_F(ControlsTest, DropDownListItemsSelectionAndNotifications) {
  vx_hwnd cb = child("COMBOBOX", "", CBS_DROPDOWNLIST | WS_VSCROLL, 6, 59, 142, 160, 0x600);
  VxRect r;
  // The height of 160 given at creation includes the dropped list, so the closed control must be
  // much lower than that.
  vx_get_client_rect(cb, &r);
  EXPECT_EQ(r.right, 142);
  EXPECT_LT(r.bottom, 40);  // the list part is not the control's height
  for (const char* t : {"none", "Mute L Channel", "Mute R Channel", "Reverse L/R"})
    vx_send_message(cb, CB_ADDSTRING, 0, reinterpret_cast<intptr_t>(t));
  // Adding answers with the new item's index: four items hold 0 to 3, so the fifth gets 4.
  EXPECT_EQ(vx_send_message(cb, CB_ADDSTRING, 0, reinterpret_cast<intptr_t>("Mix mono")), 4);
  EXPECT_EQ(vx_send_message(cb, CB_GETCURSEL, 0, 0), CB_ERR);  // adding selects nothing
  EXPECT_EQ(vx_send_message(cb, CB_INSERTSTRING, 1, reinterpret_cast<intptr_t>("inserted")), 1);
  // Deleting answers with the number of items left, not an index: six with "inserted", five
  // without it. Index 9 is past the end and gives CB_ERR.
  EXPECT_EQ(vx_send_message(cb, CB_DELETESTRING, 1, 0), 5);
  EXPECT_EQ(vx_send_message(cb, CB_DELETESTRING, 9, 0), CB_ERR);
  EXPECT_EQ(combo_items(cb), (std::vector<std::string>{"none", "Mute L Channel", "Mute R Channel", "Reverse L/R", "Mix mono"}));
  EXPECT_EQ(vx_send_message(cb, CB_SETCURSEL, 3, 0), 3);
  EXPECT_TRUE(commands(top).empty());  // set by the program
  // Chooses as a user would, so unlike CB_SETCURSEL above it gives a CBN_SELCHANGE, and exactly
  // one.
  vx_test_select(cb, 4);
  EXPECT_EQ(vx_send_message(cb, CB_GETCURSEL, 0, 0), 4);
  EXPECT_EQ(commands(top), (std::vector<std::pair<uint32_t, uint32_t>>{{0x600, CBN_SELCHANGE}}));
  // A language refill keeps the selection by index.
  vx_send_message(cb, CB_RESETCONTENT, 0, 0);
  EXPECT_EQ(vx_send_message(cb, CB_GETCOUNT, 0, 0), 0);
  for (const char* t : {"無効", "左チャンネル消音", "右チャンネル消音", "左右反転", "モノラル化"})
    vx_send_message(cb, CB_ADDSTRING, 0, reinterpret_cast<intptr_t>(t));
  // Emptying the list drops the selection, so it has to be set again once the new strings are in.
  // Index 4 was "Mix mono" before the refill and is its translation now.
  vx_send_message(cb, CB_SETCURSEL, 4, 0);
  EXPECT_EQ(text_of(cb), "モノラル化");
  // A start index of -1 searches from the first item.
  EXPECT_EQ(vx_send_message(cb, CB_FINDSTRINGEXACT, static_cast<uintptr_t>(-1), reinterpret_cast<intptr_t>("左右反転")), 3);
  vx_send_message(cb, CB_SETITEMDATA, 2, 99);
  EXPECT_EQ(vx_send_message(cb, CB_GETITEMDATA, 2, 0), 99);
  // Index -1 clears the selection. The answer is CB_ERR although the request worked, so the result
  // can't be used to detect a failure here; CB_GETCURSEL confirms the state.
  EXPECT_EQ(vx_send_message(cb, CB_SETCURSEL, static_cast<uintptr_t>(-1), 0), CB_ERR);
  EXPECT_EQ(vx_send_message(cb, CB_GETCURSEL, 0, 0), CB_ERR);
}

TEST_F(ControlsTest, DropDownWithEditLimitsTextAndReportsEdits) {
  vx_hwnd cb = child("COMBOBOX", "", CBS_DROPDOWN | WS_VSCROLL, 88, 180, 198, 160, 16643);
  // Starts out disabled so that the hook below can show an edit reaching the parent: the first
  // CBN_EDITCHANGE enables it.
  vx_hwnd rename = child("BUTTON", "*", WS_DISABLED, 68, 180, 16, 26, 16642);
  // The edit field has text of its own, apart from the list. Adding an item neither replaces that
  // text nor selects anything.
  vx_set_window_text(cb, "typed first");
  vx_send_message(cb, CB_ADDSTRING, 0, reinterpret_cast<intptr_t>("List00"));
  EXPECT_EQ(text_of(cb), "typed first");
  EXPECT_EQ(vx_send_message(cb, CB_GETCURSEL, 0, 0), CB_ERR);
  vx_send_message(cb, CB_RESETCONTENT, 0, 0);
  for (const char* t : {"List01", "List02"}) vx_send_message(cb, CB_ADDSTRING, 0, reinterpret_cast<intptr_t>(t));
  vx_send_message(cb, CB_LIMITTEXT, 31, 0);
  vx_send_message(cb, CB_SETCURSEL, 1, 0);
  EXPECT_EQ(text_of(cb), "List02");
  hook() = [](vx_hwnd h, uint32_t msg, uintptr_t wp, intptr_t, bool*) -> intptr_t {
    if (msg == WM_COMMAND && VX_LOWORD(wp) == 16643 && VX_HIWORD(wp) == CBN_EDITCHANGE)
      vx_enable_window(vx_get_dlg_item(h, 16642), 1);
    return 0;
  };
  // Start 0 and end -1 select the whole text, so the first typed letter replaces "List02". Without
  // this the field would keep "List02" and take just 25 of the letters before reaching its limit.
  vx_send_message(cb, CB_SETEDITSEL, 0, VX_MAKELONG(0, -1));
  vx_test_type(cb, std::string(40, 'a').c_str());
  char buf[128];
  vx_get_window_text(cb, buf, sizeof buf);
  EXPECT_EQ(std::string(buf), std::string(31, 'a'));  // the field stops at 31
  EXPECT_TRUE(vx_is_window_enabled(rename));
  auto cmds = commands(top);
  ASSERT_GE(cmds.size(), 2u);
  // An accepted letter gives CBN_EDITUPDATE and then CBN_EDITCHANGE. The letters refused at the
  // limit add nothing after that pair.
  EXPECT_EQ(cmds[cmds.size() - 2].second, static_cast<uint32_t>(CBN_EDITUPDATE));
  EXPECT_EQ(cmds.back().second, static_cast<uint32_t>(CBN_EDITCHANGE));
  // Typing leaves the chosen index alone, even though the text no longer matches item 1.
  EXPECT_EQ(vx_send_message(cb, CB_GETCURSEL, 0, 0), 1);
  EXPECT_EQ(vx_send_message(cb, CB_ADDSTRING, 0, reinterpret_cast<intptr_t>("List03")), 2);
  vx_get_window_text(cb, buf, sizeof buf);
  EXPECT_EQ(std::string(buf), std::string(31, 'a'));  // adding keeps the edit text
}

// The list box counterpart of combo_items. It uses a fixed buffer, which holds lines of up to 255
// bytes plus the closing null.
std::vector<std::string> list_items(vx_hwnd lb) {
  std::vector<std::string> out;
  int n = static_cast<int>(vx_send_message(lb, LB_GETCOUNT, 0, 0));
  for (int i = 0; i < n; ++i) {
    char buf[256];
    vx_send_message(lb, LB_GETTEXT, i, reinterpret_cast<intptr_t>(buf));
    out.push_back(buf);
  }
  return out;
}

TEST_F(ControlsTest, ListBoxLinesSelectionAndNotifications) {
  vx_hwnd lb = child("LISTBOX", "", LBS_NOTIFY | WS_VSCROLL, 0, 19, 288, 150, 16400);
  for (const char* t : {"a.mp3", "b.mp3", "c.mp3"}) vx_send_message(lb, LB_ADDSTRING, 0, reinterpret_cast<intptr_t>(t));
  // Move line 0 down: take its text, delete, insert at 1, select 1.
  char buf[64];
  vx_send_message(lb, LB_GETTEXT, 0, reinterpret_cast<intptr_t>(buf));
  // Deleting answers with the lines left and inserting with the new line's index. The list goes
  // from a, b, c to b, c (2 left), then to b, a, c (index 1), and the insert at -1 appends d at
  // index 3.
  EXPECT_EQ(vx_send_message(lb, LB_DELETESTRING, 0, 0), 2);
  EXPECT_EQ(vx_send_message(lb, LB_INSERTSTRING, 1, reinterpret_cast<intptr_t>(buf)), 1);
  EXPECT_EQ(vx_send_message(lb, LB_INSERTSTRING, static_cast<uintptr_t>(-1), reinterpret_cast<intptr_t>("d.mp3")), 3);
  EXPECT_EQ(list_items(lb), (std::vector<std::string>{"b.mp3", "a.mp3", "c.mp3", "d.mp3"}));
  EXPECT_EQ(vx_send_message(lb, LB_GETCURSEL, 0, 0), LB_ERR);
  vx_send_message(lb, LB_SETCURSEL, 1, 0);
  EXPECT_EQ(vx_send_message(lb, LB_GETCURSEL, 0, 0), 1);
  EXPECT_TRUE(commands(top).empty());
  vx_test_select(lb, 2);
  EXPECT_EQ(vx_send_message(lb, LB_GETCURSEL, 0, 0), 2);
  EXPECT_EQ(commands(top), (std::vector<std::pair<uint32_t, uint32_t>>{{16400, LBN_SELCHANGE}}));
  // A double click also selects the line, and LBN_DBLCLK comes after any selection change it
  // causes.
  vx_test_double_click_item(lb, 3);
  EXPECT_EQ(commands(top).back(), std::make_pair(16400u, static_cast<uint32_t>(LBN_DBLCLK)));
  EXPECT_EQ(vx_send_message(lb, LB_GETCURSEL, 0, 0), 3);
  vx_send_message(lb, LB_SETCURSEL, static_cast<uintptr_t>(-1), 0);
  EXPECT_EQ(vx_send_message(lb, LB_GETCURSEL, 0, 0), LB_ERR);
  vx_send_message(lb, WM_SETREDRAW, 0, 0);
  // Switching redrawing off affects painting alone: the lines are gone by the time the count is
  // read. LB_GETTEXT on the empty list then answers LB_ERR, even for index 0.
  vx_send_message(lb, LB_RESETCONTENT, 0, 0);
  vx_send_message(lb, WM_SETREDRAW, 1, 0);
  EXPECT_EQ(vx_send_message(lb, LB_GETCOUNT, 0, 0), 0);
  EXPECT_EQ(vx_send_message(lb, LB_GETTEXT, 0, reinterpret_cast<intptr_t>(buf)), LB_ERR);
}

// A playlist of 100,000 entries: every line is held and reachable, the last one
// can be chosen as a user would, and lines keep their order across edits.
TEST_F(ControlsTest, ListBoxHoldsALargeList) {
  vx_hwnd lb = child("LISTBOX", "", LBS_NOTIFY | WS_VSCROLL, 0, 19, 288, 150, 16400);
  constexpr int kLines = 100000;
  vx_send_message(lb, WM_SETREDRAW, 0, 0);
  for (int i = 0; i < kLines; ++i) {
    std::string t = "/music/" + std::to_string(i) + ".mp3";
    // Each answer must equal i, which shows that lines are appended in order and none is dropped.
    EXPECT_EQ(vx_send_message(lb, LB_ADDSTRING, 0, reinterpret_cast<intptr_t>(t.c_str())), i);
  }
  // Lines added while redrawing is off are there for every message at once.
  char mid[64];
  EXPECT_EQ(vx_send_message(lb, LB_GETTEXT, kLines - 1, reinterpret_cast<intptr_t>(mid)), 16);
  EXPECT_EQ(vx_send_message(lb, LB_INSERTSTRING, 0, reinterpret_cast<intptr_t>("first")), 0);
  EXPECT_EQ(vx_send_message(lb, LB_DELETESTRING, 0, 0), kLines);
  vx_send_message(lb, WM_SETREDRAW, 1, 0);
  ASSERT_EQ(vx_send_message(lb, LB_GETCOUNT, 0, 0), kLines);
  EXPECT_EQ(vx_send_message(lb, LB_GETTEXT, 0, reinterpret_cast<intptr_t>(mid)), 12);
  EXPECT_STREQ(mid, "/music/0.mp3");
  EXPECT_EQ(vx_test_select(lb, kLines - 1), 1);
  EXPECT_EQ(vx_send_message(lb, LB_GETCURSEL, 0, 0), kLines - 1);
  // The lines after 50000 move up by one, so index 50000 now holds "/music/50001.mp3" and the last
  // index is 99998. The selected last line moves with them, from 99999 to 99998.
  EXPECT_EQ(vx_send_message(lb, LB_DELETESTRING, 50000, 0), kLines - 1);
  char buf[64];
  EXPECT_EQ(vx_send_message(lb, LB_GETTEXT, 50000, reinterpret_cast<intptr_t>(buf)), 16);
  EXPECT_STREQ(buf, "/music/50001.mp3");
  EXPECT_EQ(vx_send_message(lb, LB_GETTEXTLEN, kLines - 2, 0), 16);
  EXPECT_EQ(vx_send_message(lb, LB_GETCURSEL, 0, 0), kLines - 2);  // the selection stays on its line
  vx_send_message(lb, LB_RESETCONTENT, 0, 0);
  EXPECT_EQ(vx_send_message(lb, LB_GETCOUNT, 0, 0), 0);
}

// The playlist's list subclass: a right press is passed to the list as a left press
// and release, so the line under the pointer is selected before the menu opens.
vx_wndproc g_list_proc = nullptr;
// -2 is neither an index nor LB_ERR (-1), so a right press that never reached the subclass can be
// told from one that selected nothing.
int g_selected_at_right_click = -2;
// Needs g_list_proc to hold the list's earlier procedure before it is called, because each path
// goes on to that procedure.
intptr_t list_subclass(vx_hwnd h, uint32_t msg, uintptr_t wp, intptr_t lp) {
  if (msg == WM_RBUTTONDOWN) {
    vx_call_window_proc(g_list_proc, h, WM_LBUTTONDOWN, wp | MK_LBUTTON, lp);
    // The release ends the press begun above; without it the list would still treat the button as
    // held down.
    vx_call_window_proc(g_list_proc, h, WM_LBUTTONUP, wp, lp);
    // This message comes back through list_subclass, but as it isn't WM_RBUTTONDOWN it goes
    // straight on to the list's own procedure. It is sent after the release, when the selection is
    // settled.
    g_selected_at_right_click = static_cast<int>(vx_send_message(h, LB_GETCURSEL, 0, 0));
    return 0;
  }
  return vx_call_window_proc(g_list_proc, h, msg, wp, lp);
}

TEST_F(ControlsTest, SubclassedListTurnsRightClickIntoSelection) {
  vx_hwnd lb = child("LISTBOX", "", LBS_NOTIFY | WS_VSCROLL, 0, 19, 288, 150, 16400);
  for (int i = 0; i < 5; ++i) {
    std::string t = "line " + std::to_string(i);
    vx_send_message(lb, LB_ADDSTRING, 0, reinterpret_cast<intptr_t>(t.c_str()));
  }
  // vx_set_window_long answers with the value it replaces, here the list's own procedure, which
  // the subclass calls.
  g_list_proc = reinterpret_cast<vx_wndproc>(vx_set_window_long(lb, GWLP_WNDPROC, reinterpret_cast<intptr_t>(list_subclass)));
  // Find a point on line 3.
  int y = 0;
  while (y < 150 && vx_send_message(lb, LB_ITEMFROMPOINT, 0, VX_MAKELONG(5, y)) != 3) ++y;
  ASSERT_LT(y, 150);
  vx_test_mouse(lb, WM_RBUTTONDOWN, 5, y + 2);
  EXPECT_EQ(g_selected_at_right_click, 3);
  EXPECT_EQ(vx_send_message(lb, LB_GETCURSEL, 0, 0), 3);
  // Plain left clicks still reach the list through the subclass.
  int y1 = 0;
  while (y1 < 150 && vx_send_message(lb, LB_ITEMFROMPOINT, 0, VX_MAKELONG(5, y1)) != 1) ++y1;
  vx_test_mouse(lb, WM_LBUTTONDOWN, 5, y1 + 2);
  vx_test_mouse(lb, WM_LBUTTONUP, 5, y1 + 2);
  EXPECT_EQ(vx_send_message(lb, LB_GETCURSEL, 0, 0), 1);
}

// Scroll codes reach the parent; the bar moves only where the parent sets it.
struct ScrollCase {
  int code;
  // Used by the two thumb codes, which carry a position; the line and page cases leave it at 0.
  int thumb;
  int start;
  int want_pos;  // what a volume pane makes of it (line 1, page 3, within 0..40)
};

TEST_F(ControlsTest, ScrollBarReportsEveryCodeAndMovesOnlyWhenTold) {
  vx_hwnd sb = child("SCROLLBAR", "", SBS_HORZ, 6, 45, 144, 20, 0x2010);
  vx_send_message(sb, SBM_SETRANGE, 0, 40);
  // Plays the part of a volume pane. It keeps no position of its own: it reads the bar, works out
  // the new place and sets it.
  hook() = [](vx_hwnd, uint32_t msg, uintptr_t wp, intptr_t lp, bool* handled) -> intptr_t {
    if (msg != WM_HSCROLL) return 0;
    auto bar = reinterpret_cast<vx_hwnd>(lp);
    int pos = static_cast<int>(vx_send_message(bar, SBM_GETPOS, 0, 0));
    switch (VX_LOWORD(wp)) {
      case SB_LINELEFT: pos -= 1; break;
      case SB_LINERIGHT: pos += 1; break;
      case SB_PAGELEFT: pos -= 3; break;
      case SB_PAGERIGHT: pos += 3; break;
      case SB_THUMBPOSITION:
      // Thumb codes bring the position in the high word of wp. The cast to int16_t keeps the sign
      // of that 16-bit value.
      case SB_THUMBTRACK: pos = static_cast<int16_t>(VX_HIWORD(wp)); break;
      // SB_ENDSCROLL ends up here and must not move the bar, since it follows a code that already
      // has.
      default: return 0;
    }
    // The clamp covers steps past either end: a page left from 1 gives -2 and becomes 0, and a
    // line right from 40 gives 41 and becomes 40.
    vx_send_message(bar, SBM_SETPOS, std::clamp(pos, 0, 40), 1);
    *handled = true;
    return 0;
  };
  const ScrollCase cases[] = {
      {SB_LINERIGHT, 0, 20, 21}, {SB_LINELEFT, 0, 20, 19}, {SB_PAGERIGHT, 0, 20, 23},
      {SB_PAGELEFT, 0, 20, 17},  {SB_PAGELEFT, 0, 1, 0},   {SB_LINERIGHT, 0, 40, 40},
      {SB_THUMBPOSITION, 0, 20, 0}, {SB_THUMBPOSITION, 33, 20, 33}, {SB_THUMBTRACK, 12, 20, 12},
  };
  for (const ScrollCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "code " << c.code << " from " << c.start);
    vx_send_message(sb, SBM_SETPOS, c.start, 1);
    // Cleared after the start position is set, so the counts below cover just this one press.
    log().clear();
    vx_test_scroll(sb, c.code, c.thumb);
    EXPECT_EQ(vx_send_message(sb, SBM_GETPOS, 0, 0), c.want_pos);
    auto got = messages(WM_HSCROLL, top);
    ASSERT_FALSE(got.empty());
    // A thumb drag reports its tracking first; every press ends with SB_ENDSCROLL.
    auto it = std::find_if(got.begin(), got.end(), [&](const Msg& m) { return VX_LOWORD(m.wp) == c.code; });
    ASSERT_NE(it, got.end());
    if (c.code == SB_THUMBPOSITION || c.code == SB_THUMBTRACK) {
      EXPECT_EQ(VX_HIWORD(it->wp), c.thumb);
    }
    // SB_THUMBTRACK leaves the thumb held, so no SB_ENDSCROLL is due yet.
    if (c.code != SB_THUMBTRACK) {
      EXPECT_EQ(VX_LOWORD(got.back().wp), SB_ENDSCROLL);
    }
    // The line and page codes have smaller values than SB_THUMBPOSITION. They send no tracking
    // messages, so exactly two are expected.
    if (c.code < SB_THUMBPOSITION) {
      EXPECT_EQ(got.size(), 2u);  // the code, then SB_ENDSCROLL
    }
    EXPECT_EQ(reinterpret_cast<vx_hwnd>(it->lp), sb);
  }
  vx_test_scroll(sb, SB_THUMBPOSITION, 12);  // ends the drag left open above

  // A parent that ignores the codes keeps the bar where it was.
  hook() = nullptr;
  vx_send_message(sb, SBM_SETPOS, 7, 1);
  vx_test_scroll(sb, SB_PAGERIGHT, 0);
  vx_test_scroll(sb, SB_THUMBPOSITION, 30);
  EXPECT_EQ(vx_send_message(sb, SBM_GETPOS, 0, 0), 7);
  // SBM_SETPOS answers with the position it replaces, which is why 7 is expected here and the
  // clamped 40 on the next read.
  EXPECT_EQ(vx_send_message(sb, SBM_SETPOS, 99, 1), 7);
  EXPECT_EQ(vx_send_message(sb, SBM_GETPOS, 0, 0), 40);  // clamped to the range
  // Starting from -1 shows that the message really wrote both ends, as 0 is a valid result.
  int32_t lo = -1, hi = -1;
  vx_send_message(sb, SBM_GETRANGE, reinterpret_cast<uintptr_t>(&lo), reinterpret_cast<intptr_t>(&hi));
  EXPECT_EQ(lo, 0);
  EXPECT_EQ(hi, 40);
}

TEST_F(ControlsTest, UpDownAsksWithDeltasStopsAtLimitsAndUpdatesBuddy) {
  vx_hwnd edit = child("Edit", "0", ES_READONLY | WS_BORDER, 144, 120, 46, 26, 0x4101);
  // UDS_SETBUDDYINT makes the control write its position into the buddy as text, which works even
  // though that edit is read-only to the user.
  vx_hwnd ud = child("msctls_updown32", "", UDS_ALIGNRIGHT | UDS_SETBUDDYINT, 0, 0, 18, 26, 0x105);
  vx_send_message(ud, UDM_SETBUDDY, reinterpret_cast<uintptr_t>(edit), 0);
  EXPECT_EQ(vx_send_message(ud, UDM_GETBUDDY, 0, 0), reinterpret_cast<intptr_t>(edit));
  VxRect er, ur;
  vx_get_window_rect(edit, &er);
  vx_get_window_rect(ud, &ur);
  EXPECT_EQ(ur.left, er.right);  // aligned at the buddy's right edge
  // UDM_SETRANGE packs the range with the upper limit in the low word and the lower in the high
  // word, so this is 0 to 24.
  vx_send_message(ud, UDM_SETRANGE, 0, VX_MAKELONG(24, 0));
  vx_send_message(ud, UDM_SETPOS32, 0, 12);
  EXPECT_EQ(text_of(edit), "12");
  static std::vector<std::pair<int, int>> notes;
  notes.clear();
  hook() = [](vx_hwnd, uint32_t msg, uintptr_t wp, intptr_t lp, bool*) -> intptr_t {
    if (msg == WM_NOTIFY) {
      auto* n = reinterpret_cast<VxUpDownNotify*>(lp);
      EXPECT_EQ(wp, 0x105u);
      EXPECT_EQ(n->hdr.code, UDN_DELTAPOS);
      EXPECT_EQ(n->hdr.id, 0x105u);
      // The notification comes before the change: pos is still the old position and delta the step
      // asked for.
      notes.push_back({n->pos, n->delta});
    }
    return 0;
  };
  // The second argument is 1 for up and 0 for down. From 12 the position goes to 13, back to 12
  // and then to 11, so the positions noted are 12, 13 and 12.
  vx_test_updown(ud, 1);
  vx_test_updown(ud, 0);
  vx_test_updown(ud, 0);
  EXPECT_EQ(notes, (std::vector<std::pair<int, int>>{{12, 1}, {13, -1}, {12, -1}}));
  EXPECT_EQ(vx_send_message(ud, UDM_GETPOS32, 0, 0), 11);
  EXPECT_EQ(text_of(edit), "11");
  auto scrolls = messages(WM_VSCROLL, top);
  ASSERT_FALSE(scrolls.empty());
  EXPECT_EQ(VX_LOWORD(scrolls[0].wp), SB_THUMBPOSITION);
  // Unlike the notification, the scroll message carries the new position. The first one says 13,
  // so setting 12 by message earlier sent none.
  EXPECT_EQ(VX_HIWORD(scrolls[0].wp), 13);

  // At the top of the range an up press still asks, and the position stays.
  vx_send_message(ud, UDM_SETPOS32, 0, 24);
  notes.clear();
  vx_test_updown(ud, 1);
  EXPECT_EQ(notes, (std::vector<std::pair<int, int>>{{24, 1}}));
  EXPECT_EQ(vx_send_message(ud, UDM_GETPOS32, 0, 0), 24);
  // Tries the lower end the same way, and leaves the position at 0 for the refusal below.
  vx_send_message(ud, UDM_SETPOS32, 0, 0);
  vx_test_updown(ud, 0);
  EXPECT_EQ(vx_send_message(ud, UDM_GETPOS32, 0, 0), 0);

  // A nonzero answer refuses the change.
  hook() = [](vx_hwnd, uint32_t msg, uintptr_t, intptr_t, bool* handled) -> intptr_t {
    *handled = msg == WM_NOTIFY;
    return 1;
  };
  // From 0 an accepted up press would give 1, so staying at 0 shows the refusal and not a limit.
  vx_test_updown(ud, 1);
  EXPECT_EQ(vx_send_message(ud, UDM_GETPOS32, 0, 0), 0);
}

// With UDS_WRAP a step past one end lands on the other: up from 16 gives 0, and down from 0 gives
// 16. UDM_SETRANGE32 takes the lower limit in wp and the upper in lp, unpacked.
TEST_F(ControlsTest, UpDownWrapsWhenAsked) {
  vx_hwnd ud = child("msctls_updown32", "", UDS_WRAP, 0, 0, 18, 26, 7);
  vx_send_message(ud, UDM_SETRANGE32, 0, 16);
  vx_send_message(ud, UDM_SETPOS32, 0, 16);
  vx_test_updown(ud, 1);
  EXPECT_EQ(vx_send_message(ud, UDM_GETPOS32, 0, 0), 0);
  vx_test_updown(ud, 0);
  EXPECT_EQ(vx_send_message(ud, UDM_GETPOS32, 0, 0), 16);
}

TEST_F(ControlsTest, TooltipToolsHoldTheirText) {
  vx_hwnd bar = child("Rec", "-DSP", 0, 0, 0, 159, 18, 8193);
  vx_hwnd tip = vx_create_window(0, "tooltips_class32", "", WS_POPUP | TTS_ALWAYSTIP | TTS_BALLOON, 0, 0, 0, 0, bar, 0, nullptr);
  ASSERT_NE(tip, nullptr);
  EXPECT_FALSE(vx_is_window_visible(tip));
  char text[] = "Soft Volume";
  // The window and the id, here bar and 0, together name the tool. Later requests must give the
  // same pair to find it.
  VxToolInfo ti{TTF_SUBCLASS, bar, 0, {0, 0, 159, 18}, text};
  EXPECT_EQ(vx_send_message(tip, TTM_ADDTOOL, 0, reinterpret_cast<intptr_t>(&ti)), 1);
  EXPECT_EQ(vx_send_message(tip, TTM_GETTOOLCOUNT, 0, 0), 1);
  char out[64] = {};
  // The same pair with a different text pointer: for TTM_GETTEXT that pointer is the buffer to
  // fill.
  VxToolInfo q{0, bar, 0, {}, out};
  vx_send_message(tip, TTM_GETTEXT, sizeof out, reinterpret_cast<intptr_t>(&q));
  EXPECT_STREQ(out, "Soft Volume");
  char jp[] = "ソフトヴォリューム";
  ti.text = jp;
  // The tool is found by its pair and takes the new text, so no second one is added and a single
  // delete brings the count to 0.
  vx_send_message(tip, TTM_UPDATETIPTEXT, 0, reinterpret_cast<intptr_t>(&ti));
  vx_send_message(tip, TTM_GETTEXT, sizeof out, reinterpret_cast<intptr_t>(&q));
  EXPECT_STREQ(out, "ソフトヴォリューム");
  vx_send_message(tip, TTM_DELTOOL, 0, reinterpret_cast<intptr_t>(&ti));
  EXPECT_EQ(vx_send_message(tip, TTM_GETTOOLCOUNT, 0, 0), 0);
}

}  // namespace

namespace {

// A second suite on the same base, for colours, wheel scrolling and fonts.
class ControlLookTest : public UiTest {};

TEST_F(ControlLookTest, ParentColoursAStaticThroughCtlColor) {
  hook() = [](vx_hwnd, uint32_t msg, uintptr_t wp, intptr_t lp, bool* handled) -> intptr_t {
    // Narrowed to id 0x200, so the other static keeps its default colours and serves as the
    // comparison.
    if (msg != WM_CTLCOLORSTATIC || vx_get_dlg_ctrl_id(reinterpret_cast<vx_hwnd>(lp)) != 0x200) return 0;
    auto dc = reinterpret_cast<vx_dc>(wp);
    vx_dc_set_text_color(dc, VX_RGB(0, 0, 255));
    vx_dc_set_bk_mode(dc, VX_TRANSPARENT);
    *handled = true;
    return 1;
  };
  vx_hwnd link = child("STATIC", "WWWWWWWW", SS_NOTIFY, 4, 80, 120, 20, 0x200);
  vx_hwnd plain = child("STATIC", "WWWWWWWW", 0, 4, 110, 120, 20, 0x201);
  auto blue_pixels = [](vx_hwnd h) {
    // Sized for the 120 by 20 statics created above; a change to their size has to be made here
    // too.
    std::vector<uint32_t> img(120 * 20);
    int32_t w, hh;
    vx_test_grab_rgb(h, img.data(), static_cast<int32_t>(img.size()), &w, &hh);
    // Control text may be smoothed: count clearly blue pixels.
    return std::count_if(img.begin(), img.end(), [](uint32_t c) {
      // The low byte is blue, the next green and the third red. Pure blue 0x0000FF counts, while
      // white and a half-blended 0x8080FF don't, because their red and green are 100 or more.
      return (c & 0xFF) > 160 && ((c >> 8) & 0xFF) < 100 && ((c >> 16) & 0xFF) < 100;
    });
  };
  EXPECT_GT(blue_pixels(link), 10);
  EXPECT_EQ(blue_pixels(plain), 0);
}

TEST_F(ControlLookTest, WheelOverTheWindowScrollsTheListItIsPassedTo) {
  vx_hwnd lb = child("LISTBOX", "", LBS_NOTIFY | WS_VSCROLL, 0, 19, 288, 100, 16400);
  for (int i = 0; i < 200; ++i) {
    std::string t = "track " + std::to_string(i);
    vx_send_message(lb, LB_ADDSTRING, 0, reinterpret_cast<intptr_t>(t.c_str()));
  }
  hook() = [](vx_hwnd h, uint32_t msg, uintptr_t wp, intptr_t lp, bool* handled) -> intptr_t {
    if (msg != WM_MOUSEWHEEL) return 0;
    *handled = true;
    // Passes the message on unchanged, so the list sees the same wheel distance and screen point
    // as the parent did.
    return vx_send_message(vx_get_dlg_item(h, 16400), msg, wp, lp);
  };
  EXPECT_EQ(vx_send_message(lb, LB_GETTOPINDEX, 0, 0), 0);
  VxPoint p{20, 40};
  // WM_MOUSEWHEEL carries its point in screen coordinates, unlike the button messages.
  vx_client_to_screen(top, &p);
  // The distance is in the high word, and a negative one scrolls towards the end of the list: here
  // three notches down.
  vx_send_message(top, WM_MOUSEWHEEL, VX_MAKEWPARAM(0, -WHEEL_DELTA * 3), VX_MAKELONG(p.x, p.y));
  EXPECT_GT(vx_send_message(lb, LB_GETTOPINDEX, 0, 0), 0);
  vx_send_message(lb, LB_SETTOPINDEX, 150, 0);
  // The list may stop short of 150 to keep its last page full, so the check asks for 100 or more
  // and not an exact line.
  EXPECT_GE(vx_send_message(lb, LB_GETTOPINDEX, 0, 0), 100);
}

TEST_F(ControlLookTest, FontsGoToControlsAndComeBack) {
  vx_hwnd lb = child("LISTBOX", "", 0, 0, 0, 100, 100, 1);
  vx_font f = vx_create_font("IPAGothic", 16, 0);
  vx_set_window_font(lb, f);
  EXPECT_EQ(vx_send_message(lb, WM_GETFONT, 0, 0), reinterpret_cast<intptr_t>(f));
  // The font is taken off the list before it is deleted, so the control isn't left holding a dead
  // handle. WM_GETFONT then answers 0, meaning the default font.
  vx_set_window_font(lb, nullptr);
  EXPECT_EQ(vx_send_message(lb, WM_GETFONT, 0, 0), 0);
  vx_delete_font(f);
}

}  // namespace
