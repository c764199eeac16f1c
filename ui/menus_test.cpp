// The context menu, the command table and the keyboard on the real main
// window, offscreen: the menu's items and ids in both languages, check marks,
// the CD Audio submenu against a CD test plug-in, the keys in the main and the
// playlist window, Plugin Setting and Help with stand-in openers, and a key
// raised in the effect pane heard in a conversion.
#include "ui/menus.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/play_control.h"
#include "platform/kernel/vxkernel.h"
#include "platform/ui/vxui.h"
#include "platform/ui/vxui_test.h"
#include "playlist/model.h"
#include "playlist/playlist_window_main.h"
#include "plugin/manager.h"
#include "plugin/settings.h"
#include "testing/fixtures.h"
#include "testing/pipe_speaker.h"
#include "ui/accelerators.h"
#include "ui/aux_hookup.h"
#include "ui/aux_windows.h"
#include "ui/commands.h"
#include "ui/dsp_window.h"
#include "ui/help.h"
#include "ui/main_window.h"
#include "ui/main_window_hooks.h"

namespace {
using namespace vx;
using namespace vx::ui;

const std::string kPluginDir = VX_BIN_DIR "/../testplugins/";

struct Boxes {
  std::vector<std::string> seen;
  static int32_t hook(void* ctx, vx_hwnd, const char* text, const char* caption, uint32_t type) {
    static_cast<Boxes*>(ctx)->seen.push_back(std::string(text) + "|" + (caption ? caption : ""));
    return (type & 0xF) == MB_YESNO ? IDYES : IDOK;
  }
};

// One menu item as the user sees it: its text and id (0 for a separator, -1
// for a submenu), greyed or not.
struct Seen {
  std::string text;
  long id;
  bool operator==(const Seen& o) const { return text == o.text && id == o.id; }
};
std::ostream& operator<<(std::ostream& os, const Seen& s) { return os << "{\"" << s.text << "\", " << s.id << "}"; }

std::vector<Seen> items_of(vx_menu m) {
  std::vector<Seen> out;
  for (int i = 0; i < vx_get_menu_item_count(m); ++i) {
    char text[256] = {};
    vx_get_menu_string(m, static_cast<uint32_t>(i), text, sizeof text, MF_BYPOSITION);
    const uint32_t id = vx_get_menu_item_id(m, i);
    const bool sub = vx_get_sub_menu(m, i) != nullptr;
    out.push_back({text, sub ? -1L : static_cast<long>(id)});
  }
  return out;
}

class MenusTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ASSERT_TRUE(vx_ui_init());
    ASSERT_TRUE(register_main_window_class());
  }
  void SetUp() override {
    dir_ = vxtest::temp_dir("menus") + "/";
    prog_ = dir_ + "prog/";
    mkdir(prog_.c_str(), 0700);
    vxk_set_program_folder(prog_.c_str());
    speaker_ = std::make_unique<vxtest::PipeSpeaker>(vxtest::route_alsa_to_pipe(dir_));
    vx_test_set_message_box_hook(Boxes::hook, &boxes_);
    unsetenv("TP_LOG");
  }
  void TearDown() override {
    close_main();
    main_window_hooks() = MainWindowHooks{};
    vx_test_set_message_box_hook(nullptr, nullptr);
    speaker_.reset();
    vxk_set_program_folder(nullptr);
    unsetenv("TP_A");
    unsetenv("TP_LOG");
  }
  // The CD test plug-in, answering `tracks` to the track count.
  void install_cd_plugin(int tracks) {
    setenv("TP_A", ("id=tpcd;kinds=8001;init=8001;ext=cda;name=CD Test;short=CD;cd=" + std::to_string(tracks)).c_str(), 1);
    ASSERT_TRUE(vxtest::write_file(prog_ + "tp_a.vxi", vxtest::read_file(kPluginDir + "tp_a.vxi")));
  }
  void open_main() {
    install_aux_windows();
    playlist::install_playlist_window();
    install_menus();
    main_ = create_main_window(MainWindowOptions{});
    ASSERT_NE(main_, nullptr);
    vx_show_window(main_, SW_SHOWNORMAL);
    vx_set_window_pos(main_, nullptr, 200, 200, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    vx_pump(0);
  }
  void close_main() {
    if (main_ && vx_is_window(main_)) vx_destroy_window(main_);
    main_ = nullptr;
    vx_pump(0);
  }
  void command(uint32_t id) {
    vx_send_message(main_, WM_COMMAND, id, 0);
    vx_pump(0);
  }
  // The main window's right button message (the menu opens at button down).
  void right_click() {
    vx_send_message(main_, WM_RBUTTONDOWN, 0, VX_MAKELONG(40, 30));
    vx_send_message(main_, WM_RBUTTONUP, 0, VX_MAKELONG(40, 30));
    vx_pump(0);
  }
  // A right click on the main window, dismissing the menu at once.
  void open_and_dismiss() {
    vx_test_pick_menu(0);
    right_click();
  }
  // A right click on the main window and the choice of `id` in the menu it
  // opens, which posts the command as a user's choice does.
  void choose(uint32_t id) {
    vx_test_pick_menu(id);
    right_click();
  }
  // A new installation opens the playlist window at start; open it when not.
  playlist::PlaylistWindow* open_playlist() {
    playlist::PlaylistWindow* pl = playlist::main_playlist_window();
    if (!pl || !pl->is_open()) command(512);
    return playlist::main_playlist_window();
  }
  bool checked(uint32_t id) { return (vx_get_menu_state(context_menu(), id, MF_BYCOMMAND) & MF_CHECKED) != 0; }
  vx_menu top_sub(int position) { return vx_get_sub_menu(context_menu(), position); }

  std::string dir_, prog_;
  vx_hwnd main_ = nullptr;
  Boxes boxes_;
  std::unique_ptr<vxtest::PipeSpeaker> speaker_;
};

// The whole menu in both languages: the top level in its order and every
// submenu with its ids (the plug-in lists of the built-ins and the CD plug-in).
TEST_F(MenusTest, ItemsAndIdsInBothLanguages) {
  install_cd_plugin(2);
  open_main();
  struct Language {
    uint32_t command;
    std::vector<Seen> top, repeat, effect, output, window, plugin, priority, other, language, cd;
  };
  const Language languages[] = {
      {1793,
       {{"PlayList ON/OFF", 512}, {"Folder Search", 513}, {"CD Audio", -1}, {"FileInfo", 514}, {"", 0},
        {"Repeat", -1}, {"Effect", -1}, {"Output", -1}, {"", 0}, {"Window Setting", -1},
        {"Plugin Setting", -1}, {"Thread Priority", -1}, {"Other Setting", -1}, {"", 0},
        {"Language", -1}, {"Help", 551}, {"About", 552}},
       {{"none", 1024}, {"Single", 1025}, {"List", 1026}, {"All", 1027}},
       {{"none", 1280}, {"Stereo Mixer", 1281}, {"Soft Volume", 1282}},
       {{"Save To File - WAVE Convert", 4096}, {"Playback - WaveOut (Standard)", 4097}},
       {{"Always OnTop", 516}, {"Transparent Window", 517}, {"Window Scale", -1}},
       {{"tp_a.vxi -- CD Test Plugin", 4352}, {"internal -- RIFF Wave Plugin", 4353},
        {"internal -- Liner PCM Plugin", 4354}, {"internal -- DSP Mixer Plugin", 4355},
        {"internal -- DSP Soft Volume Plugin", 4356}, {"internal -- WaveOut Device Plugin", 4357}},
       {{"Low", 1536}, {"Normal", 1537}, {"High", 1538}, {"Critical", 1539}},
       {{"Displayed Title by List", 528}, {"Overwrite is checked.", 529}},
       {{"Japanese", 1792}, {"English", 1793}},
       {{"All Entry", 4608}, {"Track01", 4609}, {"Track02", 4610}}},
      {1792,
       {{"プレイリスト ON/OFF", 512}, {"フォルダ検索", 513}, {"音楽ＣＤ", -1}, {"ファイル情報", 514}, {"", 0},
        {"リピート再生", -1}, {"エフェクト", -1}, {"出力選択", -1}, {"", 0}, {"ウインドウ設定", -1},
        {"プラグイン設定", -1}, {"スレッド優先度", -1}, {"その他設定", -1}, {"", 0},
        {"Language", -1}, {"ヘルプ", 551}, {"ソフト情報", 552}},
       {{"なし", 1024}, {"単曲", 1025}, {"リスト", 1026}, {"全体", 1027}},
       {{"未接続", 1280}, {"ステレオミキサー", 1281}, {"ソフトヴォリューム", 1282}},
       {{"ファイル保存 - WAVEファイルに変換", 4096}, {"再生 - WaveOut (標準)", 4097}},
       {{"常に手前に表示", 516}, {"ウインドウの透明化", 517}, {"ウインドウの拡大", -1}},
       {{"tp_a.vxi -- CD Test プラグイン", 4352}, {"internal -- RIFF Wave プラグイン", 4353},
        {"internal -- Liner PCM プラグイン", 4354}, {"internal -- DSP Mixer プラグイン", 4355},
        {"internal -- DSP Soft Volume プラグイン", 4356}, {"internal -- WaveOut Device プラグイン", 4357}},
       {{"低い", 1536}, {"通常", 1537}, {"高い", 1538}, {"超高", 1539}},
       {{"リストで曲タイトル表示", 528}, {"上書きの確認をする", 529}},
       {{"Japanese", 1792}, {"English", 1793}},
       {{"全て登録する", 4608}, {"Track01", 4609}, {"Track02", 4610}}},
  };
  for (const Language& l : languages) {
    command(l.command);
    open_and_dismiss();
    SCOPED_TRACE(l.command);
    EXPECT_EQ(items_of(context_menu()), l.top);
    EXPECT_EQ(items_of(top_sub(5)), l.repeat);
    EXPECT_EQ(items_of(top_sub(9)), l.window);
    EXPECT_EQ(items_of(top_sub(11)), l.priority);
    EXPECT_EQ(items_of(top_sub(12)), l.other);
    EXPECT_EQ(items_of(top_sub(14)), l.language);
    EXPECT_EQ(items_of(top_sub(2)), l.cd);
    EXPECT_EQ(items_of(top_sub(6)), l.effect);
    EXPECT_EQ(items_of(top_sub(7)), l.output);
    EXPECT_EQ(items_of(top_sub(10)), l.plugin);
  }
}


// Repeat choices need a device output: with a file writer "All" leaves none.
TEST_F(MenusTest, RepeatChoiceWithAFileWriterLeavesNone) {
  open_main();
  int writer = -1, device = -1;
  for (int i = 0; plugin_query(2, static_cast<uintptr_t>(i), nullptr); ++i)
    (plugin_query(5, static_cast<uintptr_t>(i), nullptr) == 1 ? device : writer) = i;
  ASSERT_GE(writer, 0);
  ASSERT_GE(device, 0);
  choose(CMD_OUTPUT_FIRST + writer);
  EXPECT_EQ(current_output_position(), writer);
  choose(CMD_REPEAT_FIRST + 3);
  EXPECT_EQ(main_play_control()->repeat(), 0u);
  open_and_dismiss();
  EXPECT_TRUE(checked(CMD_REPEAT_FIRST));
  EXPECT_FALSE(checked(CMD_REPEAT_FIRST + 3));
  EXPECT_TRUE(checked(CMD_OUTPUT_FIRST + writer));
  // A device output takes the choice, and the check mark moves with it.
  choose(CMD_OUTPUT_FIRST + device);
  choose(CMD_REPEAT_FIRST + 3);
  EXPECT_EQ(main_play_control()->repeat(), 3u);
  open_and_dismiss();
  EXPECT_FALSE(checked(CMD_REPEAT_FIRST));
  EXPECT_TRUE(checked(CMD_REPEAT_FIRST + 3));
  EXPECT_FALSE(checked(CMD_OUTPUT_FIRST + writer));
  EXPECT_TRUE(checked(CMD_OUTPUT_FIRST + device));
  // The other groups and toggles follow the state at each opening.
  choose(CMD_PRIORITY_FIRST + 2);
  EXPECT_EQ(main_priority_index(), 2);
  choose(CMD_LIST_TITLES);
  choose(CMD_ASK_OVERWRITE);
  open_and_dismiss();
  EXPECT_TRUE(checked(CMD_PRIORITY_FIRST + 2));
  EXPECT_FALSE(checked(CMD_PRIORITY_FIRST + 1));
  EXPECT_EQ(checked(CMD_LIST_TITLES), (main_settings()->options & settings::OPT_LIST_TITLES) != 0);
  EXPECT_TRUE(checked(CMD_ASK_OVERWRITE));
  EXPECT_TRUE(checked(1280));  // effect none
}

// The CD Audio submenu by the track count the plug-in answers.
TEST_F(MenusTest, CdAudioSubmenuFollowsTheTrackCount) {
  struct Case {
    int tracks;  // answered by the plug-in; -1: no CD plug-in installed
    size_t items;
    const char* first;
    uint32_t first_id;
    bool greyed;
  };
  const Case cases[] = {
      {12, 13, "All Entry", 4608, false},
      {-2, 1, "no drive", 4609, true},
      {0, 1, "no track", 4609, true},
      {-1, 1, "no pulgin", 4609, true},
      {-5, 1, "All Entry", 4608, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tracks);
    if (c.tracks != -1) install_cd_plugin(c.tracks);
    open_main();
    command(CMD_LANGUAGE_FIRST + 1);
    open_and_dismiss();
    const std::vector<Seen> cd = items_of(cd_audio_menu());
    ASSERT_EQ(cd.size(), c.items);
    EXPECT_EQ(cd[0].text, c.first);
    EXPECT_EQ(cd[0].id, static_cast<long>(c.first_id));
    EXPECT_EQ((vx_get_menu_state(cd_audio_menu(), 0, MF_BYPOSITION) & MF_GRAYED) != 0, c.greyed);
    if (c.items == 13) {
      EXPECT_EQ(cd[12].text, "Track12");
      EXPECT_EQ(cd[12].id, 4620);
    }
    close_main();
    main_window_hooks() = MainWindowHooks{};
    plugins_reset();
    unlink((prog_ + "tp_a.vxi").c_str());
  }
}

// A language switch empties the filled CD submenu; the next opening asks the
// plug-in again and fills it in the new language.
TEST_F(MenusTest, LanguageSwitchEmptiesTheCdSubmenuAndTheNextOpeningAsksAgain) {
  const std::string log = dir_ + "tp.log";
  setenv("TP_LOG", log.c_str(), 1);
  install_cd_plugin(3);
  open_main();
  auto queries = [&] {
    const std::vector<uint8_t> b = vxtest::read_file(log);
    const std::string text(b.begin(), b.end());
    const std::string line = "tpcd " + [] { char h[8]; std::snprintf(h, sizeof h, "%x", PM_GET_CD_TRACKS); return std::string(h); }() + "\n";
    size_t n = 0;
    for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) ++n;
    return n;
  };
  command(CMD_LANGUAGE_FIRST + 1);
  open_and_dismiss();
  ASSERT_EQ(vx_get_menu_item_count(cd_audio_menu()), 4);
  const size_t asked = queries();
  EXPECT_GE(asked, 1u);
  command(CMD_LANGUAGE_FIRST + 0);
  EXPECT_EQ(vx_get_menu_item_count(cd_audio_menu()), 0);
  open_and_dismiss();
  EXPECT_EQ(queries(), asked + 1);
  ASSERT_EQ(vx_get_menu_item_count(cd_audio_menu()), 4);
  EXPECT_EQ(items_of(cd_audio_menu())[0].text, "全て登録する");
}

// The language switch relabels the playlist window and rebuilds the menu; a
// window already open keeps its texts until it is opened again.
TEST_F(MenusTest, LanguageSwitchRelabelsThePlaylistButOpenWindowsKeepTheirTexts) {
  open_main();
  command(CMD_LANGUAGE_FIRST + 1);
  playlist::PlaylistWindow* pl = open_playlist();
  ASSERT_TRUE(pl && pl->is_open());
  command(CMD_ABOUT);
  ASSERT_NE(aux_window(), nullptr);
  auto text = [](vx_hwnd h) {
    char buf[64] = {};
    vx_get_window_text(h, buf, sizeof buf);
    return std::string(buf);
  };
  vx_hwnd close = vx_get_dlg_item(aux_window(), kAboutCloseId);
  EXPECT_EQ(text(close), "Close");
  EXPECT_EQ(text(pl->control(playlist::kIdTag)), "Tag");
  command(CMD_LANGUAGE_FIRST + 0);
  EXPECT_EQ(main_language(), 0);
  EXPECT_EQ(text(close), "Close");
  EXPECT_EQ(text(pl->control(playlist::kIdTag)), "タグ");
  EXPECT_EQ(items_of(context_menu())[0].text, "プレイリスト ON/OFF");
}

// Every key of the keyboard table reaches the main window as its command,
// pressed in the main window and in the playlist window; while the list
// selector has the focus its name field keeps the editing keys.
std::vector<uint32_t> g_seen_commands;
vx_wndproc g_main_proc = nullptr;
intptr_t recording_proc(vx_hwnd h, uint32_t msg, uintptr_t wp, intptr_t lp) {
  if (msg == WM_COMMAND && VX_HIWORD(wp) == 1) {
    g_seen_commands.push_back(VX_LOWORD(wp));
    if (VX_LOWORD(wp) == 22288) return 0;  // the exit is only recorded
  }
  return vx_call_window_proc(g_main_proc, h, msg, wp, lp);
}

TEST_F(MenusTest, EveryKeyRunsItsCommandInTheMainAndThePlaylistWindow) {
  open_main();
  g_main_proc = reinterpret_cast<vx_wndproc>(
      vx_set_window_long(main_, GWLP_WNDPROC, reinterpret_cast<intptr_t>(recording_proc)));
  size_t count = 0;
  const KeyCommand* keys = key_table(&count);
  ASSERT_EQ(count, 10u);
  playlist::PlaylistWindow* pl = open_playlist();
  ASSERT_TRUE(pl && pl->is_open());
  for (vx_hwnd target : {main_, pl->hwnd(), pl->control(playlist::kIdList)}) {
    g_seen_commands.clear();
    std::vector<uint32_t> expected;
    for (size_t i = 0; i < count; ++i) {
      vx_set_focus(target);
      ASSERT_TRUE(vx_test_key(target, keys[i].key, keys[i].mods));
      vx_pump(0);
      expected.push_back(keys[i].command);
    }
    EXPECT_EQ(g_seen_commands, expected);
  }
  // Typing a list name: caret and list keys stay in the field.
  vx_hwnd selector = pl->control(playlist::kIdSelector);
  vx_set_foreground_window(pl->hwnd());
  vx_set_focus(selector);
  vx_pump(0);
  g_seen_commands.clear();
  for (uint32_t vk : {VK_LEFT, VK_RIGHT, VK_HOME, VK_END, VK_UP, VK_DOWN, VK_RETURN, VK_NEXT}) {
    ASSERT_TRUE(vx_test_key(selector, vk, 0));
    vx_pump(0);
  }
  EXPECT_EQ(g_seen_commands, (std::vector<uint32_t>{22273, 22276}));
  vx_set_focus(pl->control(playlist::kIdList));
  vx_pump(0);
  g_seen_commands.clear();
  ASSERT_TRUE(vx_test_key(pl->control(playlist::kIdList), VK_LEFT, 0));
  vx_pump(0);
  EXPECT_EQ(g_seen_commands, (std::vector<uint32_t>{22278}));
  vx_set_window_long(main_, GWLP_WNDPROC, reinterpret_cast<intptr_t>(g_main_proc));
}

// Up and Down move the playlist window's selection; with the window closed
// Up does nothing (the window stays closed).
TEST_F(MenusTest, UpAndDownMoveTheSelectionOnlyWhileThePlaylistWindowIsOpen) {
  const std::string a = vxtest::write_sine_wave(dir_ + "a.wav", {}, 0.2);
  const std::string b = vxtest::write_sine_wave(dir_ + "b.wav", {}, 0.2);
  open_main();
  playlist::PlaylistWindow* pl = open_playlist();
  ASSERT_TRUE(pl && pl->is_open());
  main_playlist_model()->add_path(a.c_str());
  main_playlist_model()->add_path(b.c_str());
  pl->select_line(-1);
  const struct { uint32_t vk; int line; } steps[] = {
      {VK_DOWN, 0}, {VK_DOWN, 1}, {VK_DOWN, 1}, {VK_UP, 0}, {VK_UP, -1},
  };
  for (const auto& s : steps) {
    ASSERT_TRUE(vx_test_key(main_, s.vk, 0));
    vx_pump(0);
    EXPECT_EQ(pl->selected_line(), s.line) << s.vk;
  }
  command(512);
  ASSERT_FALSE(pl->is_open());
  ASSERT_TRUE(vx_test_key(main_, VK_UP, 0));
  vx_pump(0);
  EXPECT_FALSE(pl->is_open());
}

// Plugin Setting on a plug-in without a pane: the message, and no window.
TEST_F(MenusTest, PluginSettingWithoutAPaneShowsTheMessage) {
  install_cd_plugin(1);
  open_main();
  command(CMD_LANGUAGE_FIRST + 1);
  int cd = -1;
  std::string name;
  for (int i = 0; plugin_query(1, static_cast<uintptr_t>(i), &name); ++i)
    if (name.find("CD Test") != std::string::npos) cd = i;
  ASSERT_GE(cd, 0);
  choose(CMD_PLUGIN_SETTING_FIRST + cd);
  EXPECT_EQ(boxes_.seen, (std::vector<std::string>{"No Soupport Plugin.|Setting"}));
  EXPECT_EQ(aux_window(), nullptr);
}

// Rising zero crossings per second of the first channel of a 16-bit WAVE
// file's data chunk, over its middle half (away from the shifter's delay and
// the last block).
double pitch_hz(const std::string& path) {
  const std::vector<uint8_t> b = vxtest::read_file(path);
  auto u32 = [&](size_t at) { return static_cast<uint32_t>(b[at] | b[at + 1] << 8 | b[at + 2] << 16 | b[at + 3] << 24); };
  uint32_t channels = 0, rate = 0;
  for (size_t at = 12; at + 8 <= b.size();) {
    const uint32_t size = u32(at + 4);
    if (!std::memcmp(&b[at], "fmt ", 4) && at + 16 <= b.size()) {
      channels = b[at + 10] | b[at + 11] << 8;
      rate = u32(at + 12);
    } else if (!std::memcmp(&b[at], "data", 4) && channels) {
      const size_t frames = std::min<size_t>(size, b.size() - at - 8) / (2 * channels);
      auto sample = [&](size_t f) { return static_cast<int16_t>(b[at + 8 + f * 2 * channels] | b[at + 9 + f * 2 * channels] << 8); };
      size_t ups = 0;
      for (size_t f = frames / 4; f + 1 < 3 * frames / 4; ++f) ups += sample(f) < 0 && sample(f + 1) >= 0;
      return frames ? static_cast<double>(ups) * rate / static_cast<double>(frames / 2) : 0;
    }
    at += 8 + size + (size & 1);
  }
  return 0;
}

// The key/speed effect chosen in the menu and set through its pane's controls
// ("Key Shift Only", the semitone arrow three times) raises what a conversion
// through the WAVE writer holds by three semitones: 440 Hz becomes 523 Hz.
TEST_F(MenusTest, KeyRaisedInThePaneRaisesTheConvertedPitch) {
  ASSERT_EQ(symlink(VX_BIN_DIR "/dsp_keyspeed.vxi", (prog_ + "dsp_keyspeed.vxi").c_str()), 0);
  const std::string source = vxtest::write_sine_wave(dir_ + "a.wav", {}, 3.0);
  const std::string target = source + ".wav";
  open_main();
  command(CMD_LANGUAGE_FIRST + 1);
  int keyspeed = -1, writer = -1, device = -1;
  std::string name;
  for (int i = 0; plugin_query(33, static_cast<uintptr_t>(i), &name); ++i)
    if (name == "Key/Speed Changer") keyspeed = i;
  for (int i = 0; plugin_query(2, static_cast<uintptr_t>(i), nullptr); ++i)
    (plugin_query(5, static_cast<uintptr_t>(i), nullptr) == 1 ? device : writer) = i;
  ASSERT_GE(keyspeed, 0);
  ASSERT_GE(writer, 0);
  ASSERT_GE(device, 0);
  choose(CMD_OUTPUT_FIRST + device);
  choose(CMD_REPEAT_FIRST + 0);  // the list ends after its one item
  choose(1281 + keyspeed);
  vx_hwnd pane = effect_pane_window();
  ASSERT_NE(pane, nullptr);
  ASSERT_TRUE(vx_test_select(vx_get_dlg_item(pane, 0x5000), 3));  // "Key Shift Only"
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(vx_test_updown(vx_get_dlg_item(pane, 0x105), 1));
  char shown[16] = {};
  vx_get_window_text(vx_get_dlg_item(pane, 0x103), shown, sizeof shown);
  EXPECT_STREQ(shown, "+3 ");
  choose(CMD_OUTPUT_FIRST + writer);
  main_playlist_model()->add_path(source.c_str());
  command(22273);  // Enter: the confirmation is answered Yes
  EXPECT_EQ(boxes_.seen, (std::vector<std::string>{"Output is a file.  OK ?|" + source}));
  // The writer takes data as fast as it comes; the list's end stops the timer.
  for (int i = 0; i < 4000 && main_play_control()->timer_running(); ++i) vx_pump(5);
  ASSERT_FALSE(main_play_control()->timer_running());
  const double hz = pitch_hz(target);
  EXPECT_NEAR(hz, 440.0 * std::pow(2.0, 3.0 / 12.0), 3.0) << "untouched it would be 440";
}

// Help: the opener gets the help page's path as its one argument; a failing
// opener and a missing page give the message.
TEST_F(MenusTest, HelpOpensTheProgramFoldersPageAndReportsAFailingOpener) {
  const std::string bin = dir_ + "bin/";
  mkdir(bin.c_str(), 0700);
  const std::string seen = dir_ + "opener-args";
  const char* old_path = std::getenv("PATH");
  const std::string saved_path = old_path ? old_path : "";
  setenv("PATH", (bin + ":" + saved_path).c_str(), 1);
  open_main();
  command(CMD_LANGUAGE_FIRST + 1);
  struct Case {
    bool page;
    int opener_status;
    bool message;
  };
  const Case cases[] = {{true, 0, false}, {true, 4, true}, {false, 0, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.page) + " " + std::to_string(c.opener_status));
    unlink(seen.c_str());
    const std::string script = "#!/bin/sh\nprintf '%s|' \"$@\" > '" + seen + "'\nexit " +
                               std::to_string(c.opener_status) + "\n";
    ASSERT_TRUE(vxtest::write_file(bin + "xdg-open", script.data(), script.size()));
    chmod((bin + "xdg-open").c_str(), 0700);
    if (c.page) {
      ASSERT_TRUE(vxtest::write_file(prog_ + kHelpFileName, "<html></html>", 13));
    } else {
      unlink((prog_ + kHelpFileName).c_str());
    }
    boxes_.seen.clear();
    choose(CMD_HELP);
    if (c.page) {
      // The opener runs on by itself; wait for what it wrote (the file exists
      // as soon as its shell opens it, before the text is in) and for its report.
      for (int i = 0; i < 3000 && (vxtest::read_file(seen).empty() || (c.message && boxes_.seen.empty())); ++i)
        vx_pump(5);
      const std::vector<uint8_t> b = vxtest::read_file(seen);
      EXPECT_EQ(std::string(b.begin(), b.end()), prog_ + kHelpFileName + "|");
    }
    for (int i = 0; i < 20; ++i) vx_pump(5);  // a late report would show here
    EXPECT_EQ(boxes_.seen, c.message ? std::vector<std::string>{"Can not open select file.|Help File"}
                                     : std::vector<std::string>{});
  }
  setenv("PATH", saved_path.c_str(), 1);
}

}  // namespace
