// What the main window publishes for main_window_hooks.h: filled at WM_CREATE
// and cleared at WM_DESTROY.  Only ui/main_window.cpp writes it.
#pragma once
#include "ui/main_window_hooks.h"

namespace vx::ui {

struct MainWindowAccess {
  vx_hwnd hwnd = nullptr;
  PlayControl* control = nullptr;
  playlist::Model* model = nullptr;
  settings::PlayerSettings* settings = nullptr;
  const char* program_folder = "";
  int language = 0;
  int effect_index = 0;
  int priority_index = 1;
  bool layered = false;
  void (*set_language)(int language) = nullptr;
  void (*set_effect_index)(int index) = nullptr;
  void (*set_priority_index)(int index) = nullptr;
  void (*toggle_always_on_top)() = nullptr;
  void (*toggle_transparent)() = nullptr;
};

MainWindowAccess& main_window_access();

// Gives a window the layered style with a constant alpha of 128 (half
// transparent), or takes it away.
void apply_layered(vx_hwnd w, bool on);
void apply_layered_to_docked(bool on);

}  // namespace vx::ui
