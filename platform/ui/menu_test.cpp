// Pop-up menus and accelerators.
#include "platform/ui/ui_test_util.h"

using namespace vxtest;

namespace {

class MenuTest : public UiTest {
 protected:
  void TearDown() override {
    vx_set_accelerators(nullptr, nullptr);
    UiTest::TearDown();
  }
};

std::string item_text(vx_menu m, uint32_t item, uint32_t flags) {
  char buf[128] = {};
  vx_get_menu_string(m, item, buf, sizeof buf, flags);
  return buf;
}

// The list menu of the playlist window, in small.
vx_menu build_list_menu(vx_menu* names) {
  vx_menu clear = vx_create_popup_menu();
  vx_append_menu(clear, MF_STRING, 16978, "All Item Clear");
  vx_append_menu(clear, MF_STRING, 16979, "Duplication Clear");
  *names = vx_create_popup_menu();
  vx_append_menu(*names, MF_STRING, 18945, "List01");
  vx_append_menu(*names, MF_STRING, 18946, "List02");
  vx_menu top = vx_create_popup_menu();
  vx_append_menu(top, MF_POPUP, reinterpret_cast<uintptr_t>(clear), "List Clear");
  vx_append_menu(top, MF_POPUP, reinterpret_cast<uintptr_t>(*names), "List Copy To");
  vx_append_menu(top, MF_SEPARATOR, 0, nullptr);
  vx_append_menu(top, MF_STRING, 16913, "Save List");
  return top;
}

TEST_F(MenuTest, ItemsChecksGreyingRenameAndDeletion) {
  vx_menu names;
  vx_menu m = build_list_menu(&names);
  EXPECT_EQ(vx_get_menu_item_count(m), 4);
  EXPECT_EQ(vx_get_sub_menu(m, 1), names);
  EXPECT_EQ(vx_get_menu_item_id(m, 3), 16913u);
  EXPECT_EQ(vx_get_menu_item_id(m, 0), VX_MENU_NOT_FOUND);  // a submenu
  EXPECT_TRUE(vx_get_menu_state(m, 2, MF_BYPOSITION) & MF_SEPARATOR);

  // Check marks by command, found inside submenus; the answer is the old state.
  EXPECT_EQ(vx_check_menu_item(m, 16979, MF_BYCOMMAND | MF_CHECKED), MF_UNCHECKED);
  EXPECT_EQ(vx_check_menu_item(m, 16979, MF_BYCOMMAND | MF_UNCHECKED), MF_CHECKED);
  EXPECT_EQ(vx_check_menu_item(m, 12345, MF_CHECKED), VX_MENU_NOT_FOUND);
  vx_check_menu_item(m, 16913, MF_CHECKED);
  EXPECT_TRUE(vx_get_menu_state(m, 16913, MF_BYCOMMAND) & MF_CHECKED);
  EXPECT_EQ(vx_enable_menu_item(m, 16978, MF_GRAYED), MF_ENABLED);
  EXPECT_TRUE(vx_get_menu_state(m, 16978, MF_BYCOMMAND) & MF_GRAYED);

  // Rename the list-names item at a position, keeping its id.
  vx_modify_menu(names, 1, MF_BYPOSITION | MF_STRING, 18946, "Favourites");
  EXPECT_EQ(item_text(names, 18946, MF_BYCOMMAND), "Favourites");
  EXPECT_EQ(item_text(m, 1, MF_BYPOSITION), "List Copy To");
  vx_modify_menu(m, 1, MF_BYPOSITION | MF_STRING, 0, "リストコピー先");  // renaming a submenu keeps it
  EXPECT_EQ(vx_get_sub_menu(m, 1), names);
  EXPECT_EQ(item_text(m, 1, MF_BYPOSITION), "リストコピー先");

  vx_insert_menu(names, 0, MF_BYPOSITION | MF_STRING, 18947, "first");
  EXPECT_EQ(vx_get_menu_item_id(names, 0), 18947u);
  EXPECT_EQ(vx_delete_menu(m, 18947, MF_BYCOMMAND), 1);
  EXPECT_EQ(vx_get_menu_item_count(names), 2);
  EXPECT_EQ(vx_delete_menu(m, 18947, MF_BYCOMMAND), 0);
  vx_destroy_menu(m);  // with its submenus
}

TEST_F(MenuTest, ChoiceArrivesAsPostedCommandAndGreyedItemsCannotBeChosen) {
  vx_menu names;
  vx_menu m = build_list_menu(&names);
  vx_test_pick_menu(18946);
  EXPECT_EQ(vx_track_popup_menu(m, TPM_LEFTALIGN | TPM_TOPALIGN, 40, 40, top), 1);
  EXPECT_TRUE(commands(top).empty());  // posted, not sent
  vx_pump(0);
  EXPECT_EQ(commands(top), (std::vector<std::pair<uint32_t, uint32_t>>{{18946, 0}}));

  vx_enable_menu_item(m, 16913, MF_GRAYED);
  vx_test_pick_menu(16913);
  EXPECT_EQ(vx_track_popup_menu(m, TPM_RETURNCMD, 40, 40, top), 0);
  vx_test_pick_menu(16978);
  EXPECT_EQ(vx_track_popup_menu(m, TPM_RETURNCMD, 40, 40, top), 16978);
  vx_test_pick_menu(0);  // dismissed
  EXPECT_EQ(vx_track_popup_menu(m, 0, 40, 40, top), 0);
  vx_pump(0);
  EXPECT_EQ(commands(top).size(), 1u);
  vx_destroy_menu(m);
}

// A quit handled while no message loop runs (a main window destroyed between
// pumps, as in a test or before the loop starts) ends the next loop at once,
// and leaves every popup menu after it working.
TEST_F(MenuTest, QuitOutsideTheLoopEndsTheNextLoopAndLeavesMenusWorking) {
  vx_menu names;
  vx_menu m = build_list_menu(&names);
  vx_quit(3);
  vx_pump(0);
  vx_test_pick_menu(16978);
  EXPECT_EQ(vx_track_popup_menu(m, TPM_RETURNCMD, 40, 40, top), 16978);
  EXPECT_EQ(vx_run_loop(), 3);
  vx_test_pick_menu(16979);
  EXPECT_EQ(vx_track_popup_menu(m, TPM_RETURNCMD, 40, 40, top), 16979);
  vx_destroy_menu(m);
}

TEST_F(MenuTest, AcceleratorsReachTheMainWindowFromAnyWindow) {
  const VxAccel keys[] = {
      {FVIRTKEY, VK_RETURN, 22273}, {FVIRTKEY, VK_END, 22274},           {FVIRTKEY, VK_UP, 22280},
      {FVIRTKEY, VK_DOWN, 22281},   {FVIRTKEY | FCONTROL, VK_END, 22288},
  };
  vx_accel table = vx_create_accelerator_table(keys, 5);
  vx_set_accelerators(top, table);
  // Another top-level window with a list that has the focus, as the playlist window.
  vx_hwnd playlist = vx_create_window(0, "Rec", "-Playlist", WS_POPUP | WS_VISIBLE, 200, 10, 288, 232, top, 0, nullptr);
  vx_hwnd list = vx_create_window(0, "LISTBOX", "", WS_CHILD | WS_VISIBLE | LBS_NOTIFY, 0, 19, 288, 150, playlist, 16400, nullptr);
  vx_send_message(list, LB_ADDSTRING, 0, reinterpret_cast<intptr_t>("a"));
  vx_send_message(list, LB_ADDSTRING, 0, reinterpret_cast<intptr_t>("b"));
  vx_send_message(list, LB_SETCURSEL, 0, 0);
  log().clear();
  vx_test_key(list, VK_DOWN, 0);
  vx_test_key(playlist, VK_RETURN, 0);
  vx_test_key(list, VK_END, FCONTROL);
  vx_test_key(list, VK_END, 0);
  vx_test_key(list, VK_HOME, 0);  // not in the table: the list handles it
  EXPECT_EQ(commands(top), (std::vector<std::pair<uint32_t, uint32_t>>{{22281, 1}, {22273, 1}, {22288, 1}, {22274, 1}}));
  EXPECT_TRUE(commands(playlist).empty());
  EXPECT_EQ(vx_send_message(list, LB_GETCURSEL, 0, 0), 0);  // Down went to the main window, not the list

  vx_set_accelerators(nullptr, nullptr);
  vx_test_key(list, VK_RETURN, 0);
  EXPECT_EQ(commands(top).size(), 4u);
  vx_destroy_accelerator_table(table);
}

}  // namespace
