/*
 * Builds the main window's context menu as one popup tree and keeps its handles in the file-level
 * state `g`. A build drops the old tree, fills the submenus from constant tables and plug-in
 * queries, hangs them under the top level in `kTop` order, then sets the check marks. An opening
 * builds the tree if there is none, refreshes the marks and the CD submenu, and only then tracks
 * the popup. `install_menus` ties this to the window's life through hooks: class registration
 * builds, exit destroys. It also registers the handler for the menu's commands.
 */
#include "ui/menus.h"

#include <atomic>
#include <cstdio>
#include <string>

#include "engine/play_control.h"
#include "platform/kernel/vxkernel.h"
#include "plugin/manager.h"
#include "plugin/settings.h"
#include "ui/accelerators.h"
#include "ui/commands.h"
#include "ui/main_window_hooks.h"

namespace vx::ui {
namespace {

// A text pair: [0] Japanese, [1] English.
struct Text {
  const char* t[2];
  // Any language value other than 1 reads the Japanese text, so an unexpected number cannot index
  // past the pair.
  const char* in(int language) const { return t[language == 1 ? 1 : 0]; }
};

// A command item of a fixed submenu.
struct Item {
  uint32_t id;
  Text text;
};

// The fixed submenus (the context menu's item tables).
constexpr Item kRepeatItems[] = {
    {CMD_REPEAT_FIRST + 0, {{"なし", "none"}}},
    {CMD_REPEAT_FIRST + 1, {{"単曲", "Single"}}},
    {CMD_REPEAT_FIRST + 2, {{"リスト", "List"}}},
    {CMD_REPEAT_FIRST + 3, {{"全体", "All"}}},
};
constexpr Item kWindowItems[] = {
    {CMD_ALWAYS_ON_TOP, {{"常に手前に表示", "Always OnTop"}}},
    {CMD_TRANSPARENT, {{"ウインドウの透明化", "Transparent Window"}}},
};
// Window Scale, after the Window Setting items: whole device pixels per skin
// pixel, or the desktop's own factor rounded.
constexpr Text kWindowScale = {{"ウインドウの拡大", "Window Scale"}};
// The id offset is the scale value that `set_menu_checks` marks: 0 follows the desktop, 2 is "2x".
// Rows may be reordered, but their offsets must stay.
constexpr Item kScaleItems[] = {
    {CMD_SCALE_FIRST + 1, {{"1倍", "1x"}}},
    {CMD_SCALE_FIRST + 2, {{"2倍", "2x"}}},
    {CMD_SCALE_FIRST + 3, {{"3倍", "3x"}}},
    {CMD_SCALE_FIRST + 0, {{"デスクトップに合わせる", "Follow the Desktop"}}},
};
constexpr Item kPriorityItems[] = {
    {CMD_PRIORITY_FIRST + 0, {{"低い", "Low"}}},
    {CMD_PRIORITY_FIRST + 1, {{"通常", "Normal"}}},
    {CMD_PRIORITY_FIRST + 2, {{"高い", "High"}}},
    {CMD_PRIORITY_FIRST + 3, {{"超高", "Critical"}}},
};
constexpr Item kOtherItems[] = {
    {CMD_LIST_TITLES, {{"リストで曲タイトル表示", "Displayed Title by List"}}},
    {CMD_ASK_OVERWRITE, {{"上書きの確認をする", "Overwrite is checked."}}},
};
constexpr Item kLanguageItems[] = {
    {CMD_LANGUAGE_FIRST + 0, {{"Japanese", "Japanese"}}},
    {CMD_LANGUAGE_FIRST + 1, {{"English", "English"}}},
};
constexpr uint32_t kEffectNone = 1280;
constexpr Text kEffectNoneText = {{"未接続", "none"}};
constexpr uint32_t kPluginSettingFirst = 4352;
constexpr Text kPlayback = {{"再生", "Playback"}};
constexpr Text kSaveToFile = {{"ファイル保存", "Save To File"}};
constexpr Text kPluginSuffix = {{" プラグイン", " Plugin"}};

// The top level, in its order: a command, a submenu or a separator.
enum Sub { NO_SUB = -1, SUB_CD, SUB_REPEAT, SUB_EFFECT, SUB_OUTPUT, SUB_WINDOW, SUB_PLUGIN, SUB_PRIORITY,
           SUB_OTHER, SUB_LANGUAGE, SUB_COUNT };
struct TopItem {
  uint32_t id;  // 0 with a submenu or a separator
  Sub sub;
  Text text;    // null texts: a separator
};
// Each submenu of `Sub` has exactly one row here. A new one needs a row too: `destroy_menus` frees
// only the top level, so a submenu not attached to it would be left behind.
constexpr TopItem kTop[] = {
    {512, NO_SUB, {{"プレイリスト ON/OFF", "PlayList ON/OFF"}}},
    {CMD_FOLDER_SEARCH, NO_SUB, {{"フォルダ検索", "Folder Search"}}},
    {0, SUB_CD, {{"音楽ＣＤ", "CD Audio"}}},
    {514, NO_SUB, {{"ファイル情報", "FileInfo"}}},
    {0, NO_SUB, {{nullptr, nullptr}}},
    {0, SUB_REPEAT, {{"リピート再生", "Repeat"}}},
    {0, SUB_EFFECT, {{"エフェクト", "Effect"}}},
    {0, SUB_OUTPUT, {{"出力選択", "Output"}}},
    {0, NO_SUB, {{nullptr, nullptr}}},
    {0, SUB_WINDOW, {{"ウインドウ設定", "Window Setting"}}},
    {0, SUB_PLUGIN, {{"プラグイン設定", "Plugin Setting"}}},
    {0, SUB_PRIORITY, {{"スレッド優先度", "Thread Priority"}}},
    {0, SUB_OTHER, {{"その他設定", "Other Setting"}}},
    {0, NO_SUB, {{nullptr, nullptr}}},
    {0, SUB_LANGUAGE, {{"Language", "Language"}}},
    {CMD_HELP, NO_SUB, {{"ヘルプ", "Help"}}},
    {552, NO_SUB, {{"ソフト情報", "About"}}},
};

// The CD Audio submenu's single greyed items by track count (-2 no drive,
// -1 no CD plug-in, 0 no track), and the first item of a filled one.
constexpr Text kNoDrive = {{"ドライブ無し", "no drive"}};
constexpr Text kNoPlugin = {{"プラグイン無し", "no pulgin"}};
constexpr Text kNoTrack = {{"トラック無し", "no track"}};
constexpr Text kAllEntry = {{"全て登録する", "All Entry"}};

// A CD query waits for one in progress in steps of 1 ms, at most 100 steps.
constexpr int kCdWaitSteps = 100;
constexpr uint32_t kCdWaitStepMs = 1;

// `top` doubles as the sign that a menu exists. The `sub` handles are plain references once
// attached, and must be cleared together with `top`.
struct Menus {
  vx_menu top = nullptr;
  vx_menu sub[SUB_COUNT] = {};
  // Language of the last build, held as 0 or 1. `fill_cd_menu` reads it so that items added at a
  // later opening match the rest of the menu.
  int language = 0;
  int cd_count = 0;  // the track count of the CD submenu's last build
  void (*next_register)(vx_hwnd) = nullptr;  // hooks set before ours
  void (*next_exit)(vx_hwnd) = nullptr;
};
Menus g;
// Raised around the track count query in `update_cd_menu`, so that an opening which finds a query
// under way can leave the submenu alone.
std::atomic<bool> g_cd_busy{false};

void append_items(vx_menu m, const Item* items, size_t n, int language) {
  for (size_t i = 0; i < n; ++i) vx_append_menu(m, MF_STRING, items[i].id, items[i].text.in(language));
}
// Takes the row count from the table's type, so a table can grow without a count to keep in step.
template <size_t N>
void append_items(vx_menu m, const Item (&items)[N], int language) {
  append_items(m, items, N, language);
}

// The plug-in manager's lists, asked with rising i until it answers 0.
void build_effect_menu(vx_menu m, int language) {
  vx_append_menu(m, MF_STRING, kEffectNone, kEffectNoneText.in(language));
  std::string name;
  // Effect i gets id 1281 + i. The limit of 255 makes 1535 the last possible id, one below the
  // priority group at 1536.
  for (uint32_t i = 0; i < 255 && plugin_query(33, i, &name); ++i)
    vx_append_menu(m, MF_STRING, kEffectNone + 1 + i, name.c_str());
}
void build_output_menu(vx_menu m, int language) {
  std::string name;
  // The list index is also the id offset, which `set_menu_checks` relies on to mark the current
  // output. With 256 entries the ids end at 4351, just below `kPluginSettingFirst`.
  for (uint32_t i = 0; i < 256 && plugin_query(2, i, &name); ++i) {
    // Query 5 answers 1 for an output that plays; any other answer labels it as a file writer.
    const Text& kind = plugin_query(5, i, nullptr) == 1 ? kPlayback : kSaveToFile;
    const std::string text = std::string(kind.in(language)) + " - " + name;
    vx_append_menu(m, MF_STRING, CMD_OUTPUT_FIRST + i, text.c_str());
  }
}
void build_plugin_menu(vx_menu m, int language) {
  std::string name;
  for (uint32_t i = 0; i < 256 && plugin_query(1, i, &name); ++i) {
    const std::string text = name + kPluginSuffix.in(language);
    vx_append_menu(m, MF_STRING, kPluginSettingFirst + i, text.c_str());
  }
}

void destroy_menus() {
  // The top level owns its submenus.
  if (g.top) vx_destroy_menu(g.top);
  g.top = nullptr;
  for (vx_menu& s : g.sub) s = nullptr;
  g.cd_count = 0;
}

void build_menus(int language) {
  destroy_menus();
  g.language = language == 1 ? 1 : 0;
  // All popups must exist before the filling below and the `kTop` loop, which both take their
  // handles from `g.sub`.
  for (vx_menu& s : g.sub) s = vx_create_popup_menu();
  append_items(g.sub[SUB_REPEAT], kRepeatItems, g.language);
  build_effect_menu(g.sub[SUB_EFFECT], g.language);
  build_output_menu(g.sub[SUB_OUTPUT], g.language);
  append_items(g.sub[SUB_WINDOW], kWindowItems, g.language);
  // This handle is not kept in `g`: the popup goes with its parent, and its marks are set by
  // command id through the top level.
  vx_menu scale = vx_create_popup_menu();
  for (const Item& it : kScaleItems) vx_append_menu(scale, MF_STRING | MFT_RADIOCHECK, it.id, it.text.in(g.language));
  vx_append_menu(g.sub[SUB_WINDOW], MF_POPUP, reinterpret_cast<uintptr_t>(scale), kWindowScale.in(g.language));
  append_items(g.sub[SUB_PRIORITY], kPriorityItems, g.language);
  build_plugin_menu(g.sub[SUB_PLUGIN], g.language);
  append_items(g.sub[SUB_LANGUAGE], kLanguageItems, g.language);
  append_items(g.sub[SUB_OTHER], kOtherItems, g.language);
  // The CD Audio submenu stays empty until the first opening.
  g.top = vx_create_popup_menu();
  // A submenu row wins over its id; a row with neither submenu nor id becomes a separator, so its
  // null texts are not used.
  for (const TopItem& t : kTop) {
    if (t.sub != NO_SUB) {
      vx_append_menu(g.top, MF_POPUP, reinterpret_cast<uintptr_t>(g.sub[t.sub]), t.text.in(g.language));
    } else if (t.id) {
      vx_append_menu(g.top, MF_STRING, t.id, t.text.in(g.language));
    } else {
      vx_append_menu(g.top, MF_SEPARATOR, 0, nullptr);
    }
  }
  // Runs last because it looks items up by command id from `g.top`, which reaches the submenus
  // only once they are attached.
  set_menu_checks();
}

// Checks `id` and unchecks the rest of its group first..last.
void check_one_of(vx_menu m, uint32_t first, uint32_t last, uint32_t id) {
  // Both ends are included. An `id` outside the range leaves the whole group unchecked.
  for (uint32_t i = first; i <= last; ++i) vx_check_menu_item(m, i, MF_BYCOMMAND | (i == id ? MF_CHECKED : 0));
}
void check(vx_menu m, uint32_t id, bool on) { vx_check_menu_item(m, id, MF_BYCOMMAND | (on ? MF_CHECKED : 0)); }

// Rebuilds the CD Audio submenu for `count` tracks.
void fill_cd_menu(int count) {
  vx_menu m = g.sub[SUB_CD];
  while (vx_get_menu_item_count(m) > 0) vx_delete_menu(m, 0, MF_BYPOSITION);
  const Text* single = count == -2 ? &kNoDrive : count == -1 ? &kNoPlugin : count == 0 ? &kNoTrack : nullptr;
  if (single) {
    vx_append_menu(m, MF_STRING | MF_GRAYED, CMD_CD_NONE, single->in(g.language));
  } else {
    // Other negative answers: "All Entry" alone.
    vx_append_menu(m, MF_STRING, CMD_CD_FIRST, kAllEntry.in(g.language));
    // A count of 2 adds Track01 and Track02 with ids `CMD_CD_FIRST` + 1 and + 2. A negative count
    // such as -5 skips the loop, and tracks whose id would pass `CMD_CD_LAST` are left out.
    for (int k = 1; k <= count && CMD_CD_FIRST + static_cast<uint32_t>(k) <= CMD_CD_LAST; ++k) {
      // Room for the largest int: 5 letters, 10 digits and the terminator make 16.
      char text[16];
      std::snprintf(text, sizeof text, "Track%02d", k);
      vx_append_menu(m, MF_STRING, CMD_CD_FIRST + static_cast<uint32_t>(k), text);
    }
  }
  g.cd_count = count;
}

// Steps 2-5 of an opening: the drive's track count, and the submenu rebuilt
// when it has no items or the count changed.
void update_cd_menu() {
  for (int step = 0; step < kCdWaitSteps && g_cd_busy.load(); ++step) vxk_sleep(kCdWaitStepMs);
  if (g_cd_busy.load()) return;  // still busy: shown as it stands
  g_cd_busy = true;
  // Back to a signed int, since the answers -1 and -2 have their own meaning in `fill_cd_menu`.
  const int count = static_cast<int>(plugin_query(3, 0, nullptr));
  g_cd_busy = false;
  // The item test matters after a rebuild, which empties the submenu and resets `cd_count` to 0.
  // If the drive then answers 0, the counts are equal, and without this test "no track" would not
  // be put in.
  if (vx_get_menu_item_count(g.sub[SUB_CD]) > 0 && count == g.cd_count) return;
  fill_cd_menu(count);
}

void register_classes(vx_hwnd main) {
  if (g.next_register) g.next_register(main);
  build_menus(main_language());
  apply_accelerators(main);
}

// The earlier exit hook runs while the menu and accelerators still exist; they are released after
// it.
void before_exit(vx_hwnd main) {
  if (g.next_exit) g.next_exit(main);
  release_accelerators();
  destroy_menus();
}

}  // namespace

// Does nothing without a menu. Each group's current index is added to the group's first id to find
// the item to mark; without settings the toggles show as off.
void set_menu_checks() {
  vx_menu m = g.top;
  if (!m) return;
  const settings::PlayerSettings* s = main_settings();
  const uint32_t flags = s ? s->options : 0;
  // Index 0 is "none", so the range is one longer than the effect list: two effects give 1280 to
  // 1282.
  check_one_of(m, kEffectNone, kEffectNone + static_cast<uint32_t>(effect_count()),
               kEffectNone + static_cast<uint32_t>(main_effect_index()));
  check(m, CMD_ALWAYS_ON_TOP, flags & settings::OPT_ALWAYS_ON_TOP);
  const PlayControl* c = main_play_control();
  check_one_of(m, CMD_REPEAT_FIRST, CMD_REPEAT_LAST, CMD_REPEAT_FIRST + (c ? c->repeat() : 0));
  check(m, CMD_LIST_TITLES, flags & settings::OPT_LIST_TITLES);
  check(m, CMD_ASK_OVERWRITE, flags & settings::OPT_OVERWRITE);
  check(m, CMD_TRANSPARENT, flags & settings::OPT_TRANSPARENT);
  check_one_of(m, CMD_SCALE_FIRST, CMD_SCALE_LAST, CMD_SCALE_FIRST + static_cast<uint32_t>(vx_get_window_scale()));
  // The range is taken from the items actually built, so two outputs cover offsets 0 and 1. An
  // empty list has nothing to mark.
  const int outputs = vx_get_menu_item_count(g.sub[SUB_OUTPUT]);
  if (outputs > 0)
    check_one_of(m, CMD_OUTPUT_FIRST, CMD_OUTPUT_FIRST + static_cast<uint32_t>(outputs - 1),
                 CMD_OUTPUT_FIRST + static_cast<uint32_t>(current_output_position()));
  check_one_of(m, CMD_PRIORITY_FIRST, CMD_PRIORITY_LAST, CMD_PRIORITY_FIRST + static_cast<uint32_t>(main_priority_index()));
  check_one_of(m, CMD_LANGUAGE_FIRST, CMD_LANGUAGE_LAST, CMD_LANGUAGE_FIRST + static_cast<uint32_t>(main_language()));
}

void rebuild_context_menu(int language) { build_menus(language); }

void show_context_menu(vx_hwnd main, int32_t screen_x, int32_t screen_y) {
  // Covers an opening with no tree present, before the first build or after `destroy_menus`.
  if (!g.top) build_menus(main_language());
  set_menu_checks();
  update_cd_menu();
  vx_track_popup_menu(g.top, TPM_LEFTALIGN | TPM_TOPALIGN | TPM_RIGHTBUTTON, screen_x, screen_y, main);
}

void install_menus() {
  MainWindowHooks& h = main_window_hooks();
  // The comparison keeps a repeated call from saving our own function as the next hook, which
  // would then call itself without end. The exit hook below is guarded the same way.
  if (h.register_classes != register_classes) {
    g.next_register = h.register_classes;
    h.register_classes = register_classes;
  }
  if (h.before_exit != before_exit) {
    g.next_exit = h.before_exit;
    h.before_exit = before_exit;
  }
  // Unlike the two hooks above, this one replaces whatever was set, without calling it.
  h.context_menu = show_context_menu;
  // Removed before being added so that a repeated install does not leave the handler registered
  // twice.
  remove_command_handler(run_menu_command);
  add_command_handler(run_menu_command);
}

vx_menu context_menu() { return g.top; }
vx_menu cd_audio_menu() { return g.sub[SUB_CD]; }

}  // namespace vx::ui
