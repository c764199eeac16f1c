// Labels, positions and menus of the playlist window in both languages
// (index 0 Japanese, 1 English).
#pragma once
#include <cstdint>

namespace vx::playlist::window_text {

// The five buttons of the row under the lines: x and width by language, 26 high.
struct RowButton {
  uint16_t id;
  const char* text[2];
  int16_t x[2];
  int16_t width[2];
};
inline constexpr RowButton kRowButtons[] = {
    {16401, {"↑", "Up"}, {2, 2}, {32, 52}},
    {16402, {"↓", "Down"}, {38, 60}, {32, 52}},
    {16403, {"消去", "Remove"}, {74, 118}, {68, 64}},
    {16405, {"タグ", "Tag"}, {146, 188}, {68, 46}},
    {16406, {"リスト", "List"}, {218, 240}, {68, 46}},
};

struct MenuText {
  uint16_t id;
  const char* text[2];
};

// The item menu (right click on a line).
inline constexpr MenuText kItemMenu[] = {
    {16401, {"１つ上へ", "Up"}},
    {16402, {"１つ下へ", "Down"}},
    {16403, {"アイテム消去", "Remove"}},
    {16405, {"mp3Infp 呼び出し", "TagInfo"}},
};

// The list menu (the List button): three submenus, a separator, four items.
inline constexpr const char* kClearMenu[2] = {"リスト消去", "List Clear"};
inline constexpr MenuText kClearItems[] = {
    {16978, {"全アイテムを消去", "All Item Clear"}},
    {16979, {"重複アイテムを消去", "Duplication Clear"}},
};
inline constexpr const char* kSortMenu[2] = {"リスト並び替え", "List Sort"};
inline constexpr MenuText kSortItems[] = {
    {16980, {"タイトル順", "Title Sort"}},
    {16981, {"パス順", "Path Sort"}},
    {16982, {"シャッフル", "Shuffle"}},
};
inline constexpr const char* kCopyMenu[2] = {"リストコピー先", "List Copy To"};
inline constexpr MenuText kListItems[] = {
    {16929, {"全てのリストアイテム消去", "All List Item Clear"}},
    {16930, {"リスト構造の最後に追加", "Add List Tree(last)"}},
    {16931, {"リスト構造の最後を削除", "Delete List Tree(last)"}},
    {16913, {"リストの保存", "Save List"}},
};
// Position of the "List Copy To" submenu in the list menu.
inline constexpr uint32_t kCopyMenuPosition = 2;

}  // namespace vx::playlist::window_text
