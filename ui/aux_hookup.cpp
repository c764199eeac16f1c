#include "ui/aux_hookup.h"

#include "ui/aux_windows.h"
#include "ui/dsp_window.h"
#include "ui/main_window.h"
#include "ui/main_window_hooks.h"
#include "ui/tag_viewer.h"
#include "ui/title_bar.h"

namespace vx::ui {
namespace {

// Hooks set before ours, called first: several parts register classes and
// release windows at the same steps.
void (*g_next_register)(vx_hwnd) = nullptr;
void (*g_next_exit)(vx_hwnd) = nullptr;

void register_classes(vx_hwnd main) {
  if (g_next_register) g_next_register(main);
  register_aux_classes();
  set_title_bar_display(main_display());
  register_effect_pane_class();
  EffectPaneHooks hooks;
  hooks.main = main;
  // The main window keeps the effect index (menu check marks, the settings
  // record) and selects it in the engine, which names the pane back.
  hooks.select = [](int n) { set_main_effect_index(n); };
  hooks.dock = [](vx_hwnd h) { register_docked_window(h, DOCK_BELOW, nullptr, nullptr); };
  hooks.snap = [](vx_hwnd h) { dock_test_snap(h); };
  hooks.docked = [](vx_hwnd h) { return is_docked(h); };
  hooks.undock = [](vx_hwnd h) { unregister_docked_window(h); };
  set_effect_pane_hooks(std::move(hooks));
}

void open_pane(vx_hwnd, int index) { open_effect_pane(index); }

void before_exit(vx_hwnd main) {
  if (g_next_exit) g_next_exit(main);
  if (aux_window()) vx_destroy_window(aux_window());
  // The window goes; the effect choice stays as saved.
  if (effect_pane_window()) vx_destroy_window(effect_pane_window());
  set_title_bar_display(nullptr);
  release_tag_viewer();
}

bool command(vx_hwnd main, uint32_t id) {
  if (id == CMD_FILE_INFO || id == CMD_ABOUT) {
    open_aux_window(main, id == CMD_ABOUT ? AUX_ABOUT : AUX_FILE_INFO, main_language());
    return true;
  }
  if (id >= CMD_EFFECT_FIRST && id <= CMD_EFFECT_LAST) {
    open_effect_pane(static_cast<int>(id - CMD_EFFECT_FIRST));
    return true;
  }
  if (id >= CMD_PLUGIN_SETTING_FIRST && id <= CMD_PLUGIN_SETTING_LAST) {
    open_plugin_settings(main, static_cast<int>(id - CMD_PLUGIN_SETTING_FIRST), main_language());
    return true;
  }
  return false;
}

}  // namespace

void install_aux_windows() {
  MainWindowHooks& h = main_window_hooks();
  if (h.register_classes != register_classes) {
    g_next_register = h.register_classes;
    h.register_classes = register_classes;
  }
  if (h.before_exit != before_exit) {
    g_next_exit = h.before_exit;
    h.before_exit = before_exit;
  }
  h.open_effect_pane = open_pane;
  // The engine names the chosen effect's pane through the main window's display sink.
  h.effect_pane_chosen = effect_pane_chosen;
  add_command_handler(command);
}

}  // namespace vx::ui
