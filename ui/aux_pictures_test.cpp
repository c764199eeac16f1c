// Pictures of the auxiliary windows, the effect pane windows and the title
// bar in both languages, grabbed from the real window layer.  Runs only when
// VX_PICTURES_DIR names a folder (the docs/windows pictures are made so):
//   VX_PICTURES_DIR=$PWD/docs/windows build/tests/ui_aux_pictures_test
// With DISPLAY set (an X server such as Xvfb) it also shoots the screen with
// the real main window and its docked effect pane.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/ui/ui_test_util.h"
#include "platform/ui/vxui_test.h"
#include "resources/resources.h"
#include "ui/aux_test_util.h"
#include "ui/aux_hookup.h"
#include "ui/aux_windows.h"
#include "ui/display_view.h"
#include "ui/dsp_window.h"
#include "ui/main_window.h"
#include "ui/main_window_hooks.h"
#include "ui/panes/builtin_panes.h"
#include "ui/title_bar.h"

using namespace vxtest;
using namespace vx::ui;

namespace {

TEST(AuxPictures, EveryWindowInBothLanguages) {
  const char* dir = std::getenv("VX_PICTURES_DIR");
  if (!dir || !*dir) GTEST_SKIP() << "set VX_PICTURES_DIR to write the pictures";
  const std::string out = std::string(dir) + "/";
  const char* display_name = std::getenv("DISPLAY");
  const bool desktop = display_name && *display_name;
  // Qt reads this variable when its application object is made, so it is set before vx_ui_init().
  if (desktop) setenv("QT_QPA_PLATFORM", "xcb", 1);
  else ui_up();
  ASSERT_EQ(vx_ui_init(), 1);
  register_rec();
  ASSERT_EQ(register_aux_classes(), 1);
  ASSERT_EQ(register_effect_pane_class(), 1);
  // Japanese text needs a face with Japanese glyphs.
  EXPECT_NE(std::string(vx_font_face(vx_system_font())).find("IPA"), std::string::npos)
      << vx_font_face(vx_system_font());

  // Static, because the title bars are handed its address, and without a screen this test never
  // takes it back.
  static Display display;
  static DisplayView view(&display);
  display.build(vx_skin_bmp, vx_skin_bmp_size, vx_icon_small_bmp, vx_icon_small_bmp_size, nullptr);
  set_title_bar_display(&display);
  vx::panes::register_builtin_panes();
  program_folder_with({"inp_mpeg.vxi", "dsp_keyspeed.vxi", "dsp_vocalcut.vxi", "dsp_vocoder.vxi"});
  vx::LoadOptions load(vx::engine_plugin_services());
  load.language = 1;
  vx::plugins_load(load);
  static HeldOutputCatalog catalog;
  ASSERT_TRUE(vx::engine_startup(&catalog, &view));
  const std::string wav = std::string(vxk_program_folder()) + "tone.wav";
  // One second is enough: the held output never frees a buffer, so the track cannot run out before
  // its picture is taken.
  ASSERT_FALSE(write_sine_wave(wav, WaveSpec{44100, 16, 2, false, false, 0}, 1.0).empty());

  // A plain owner at 100,100, so each auxiliary window opens at 140,130.
  vx_hwnd main = vx_create_window(0, "Rec", "-PLAYER!", WS_POPUP | WS_VISIBLE, 100, 100, 160, 96, nullptr, 0, nullptr);
  EffectPaneHooks hooks;
  hooks.main = main;
  set_effect_pane_hooks(hooks);
  const char* tag[2] = {"ja", "en"};
  for (int language : {1, 0}) {
    vx::plugins_set_language(language);
    const std::string l = tag[language];
    vx_hwnd w = open_aux_window(main, AUX_ABOUT, language);
    EXPECT_EQ(vx_test_grab_png(w, (out + "about-" + l + ".png").c_str()), 1);
    // Has to go before the next one: open_aux_window() returns null while a window is open.
    vx_destroy_window(w);
    w = open_aux_window(main, AUX_FILE_INFO, language);
    EXPECT_EQ(vx_test_grab_png(w, (out + "fileinfo-stopped-" + l + ".png").c_str()), 1);
    vx_destroy_window(w);
    // The same window is taken a second time with a track playing; its text is made at opening, so
    // the engine starts first.
    ASSERT_NE(vx::engine_start(wav.c_str(), nullptr), 0);
    w = open_aux_window(main, AUX_FILE_INFO, language);
    EXPECT_EQ(vx_test_grab_png(w, (out + "fileinfo-" + l + ".png").c_str()), 1);
    vx_destroy_window(w);
    vx::engine_stop();
    for (int n = 1; n <= vx::effect_count(); ++n) {
      open_effect_pane(n);
      // Asks for the title in its active look, so the picture does not depend on which window has
      // the focus.
      vx_send_message(effect_pane_window(), WM_NCACTIVATE, 1, 0);
      EXPECT_EQ(vx_test_grab_png(effect_pane_window(), (out + "effect" + std::to_string(n) + "-" + l + ".png").c_str()), 1);
    }
    // 0 means no effect and closes the last pane before the language changes.
    open_effect_pane(0);
  }
  for (int i = 0; i < vx::plugin_count(); ++i)
    if (std::string(vx::plugin_record(i)->name).find("inp_mpeg") != std::string::npos) {
      // The 1 only picks the text of the no-settings message; the loop above left the plug-ins
      // themselves at language 0.
      vx_hwnd w = open_plugin_settings(main, i, 1);
      EXPECT_EQ(vx_test_grab_png(w, (out + "settings-mpeg.png").c_str()), 1);
      vx_destroy_window(w);
    }
  vx_destroy_window(main);
  // The engine reaches the plug-ins through the catalogue, so it stops before they are unloaded.
  vx::engine_shutdown();
  vx::plugins_unload(nullptr);
  if (!desktop) {
    vxk_set_program_folder(nullptr);
    return;
  }

  // The real main window with its docked effect pane (key/speed), as a user
  // sees them on the screen.
  install_aux_windows();
  ASSERT_TRUE(register_main_window_class());
  vx_hwnd player = create_main_window(MainWindowOptions{});
  ASSERT_NE(player, nullptr);
  vx_show_window(player, SW_SHOWNORMAL);
  vx_set_window_pos(player, nullptr, 40, 40, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  for (int n = 1; n <= vx::effect_count(); ++n) {
    std::string name;
    // The query counts from 0 and the commands from 1: effect 1 is asked for as 0 and chosen with
    // 1281.
    vx::plugin_query(33, static_cast<uintptr_t>(n - 1), &name);
    if (name.find("Key") != std::string::npos || name.find("キー") != std::string::npos)
      vx_send_message(player, WM_COMMAND, CMD_EFFECT_FIRST + static_cast<uint32_t>(n), 0);
  }
  // ffmpeg copies the screen, not the window, so pending painting has to be done first; the player
  // at 40,40 lies inside the 240x320 area.
  vx_pump(500);
  EXPECT_EQ(run({"ffmpeg", "-loglevel", "error", "-y", "-f", "x11grab", "-draw_mouse", "0", "-video_size", "240x320", "-i",
                 std::string(display_name) + "+0,0", "-frames:v", "1", out + "desktop-xvfb.png"}),
            0);
  vx_destroy_window(player);
  // Reset after the window is destroyed, since its exit still runs these hooks.
  main_window_hooks() = MainWindowHooks{};
  vxk_set_program_folder(nullptr);
}

}  // namespace
