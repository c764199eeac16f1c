#include "ui/main_window.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "engine/builtins.h"
#include "engine/engine.h"
#include "engine/play_control.h"
#include "platform/kernel/vxkernel.h"
#include "playlist/manager_catalog.h"
#include "playlist/model.h"
#include "plugin/manager.h"
#include "plugin/settings.h"
#include "resources/resources.h"
#include "ui/display.h"
#include "ui/display_view.h"
#include "ui/main_window_access.h"
#include "ui/vxui_text.h"

namespace vx::ui {
namespace {

constexpr int kButtonNone = -1;
constexpr int kSeekBar = 9;
constexpr int kMinimiseLimitY = 26;  // a double click above this line minimises
constexpr size_t kDropNameMax = 260;

// Skin hit areas in client pixels, right and bottom exclusive, tested in this
// order (the main window's skin area table).
struct Area {
  int16_t left, right, top, bottom;
  int8_t button;
};
constexpr Area kAreas[] = {
    {108, 128, 46, 66, 4},  // back
    {132, 152, 46, 66, 5},  // next
    {86, 102, 46, 55, 7},   // playlist
    {86, 102, 57, 66, 8},   // minimise
    {60, 80, 69, 89, 1},    // play
    {84, 104, 69, 89, 2},   // pause
    {108, 128, 69, 89, 3},  // stop
    {132, 152, 69, 89, 6},  // open
    {21, 76, 62, 66, 9},    // seek bar
    {9, 25, 69, 85, 0},     // power
};

// Message boxes of the plug-in manager's version check: no owner.
class BoxUiHost final : public UiHost {
 public:
  void message_box(const char* text, const char* caption) override { vx_message_box(nullptr, text, caption, MB_OK); }
};

// The play control's calls into this window.
class Host final : public PlayHost {
 public:
  int message_box(const char* text, const char* caption, uint32_t type) override;
  void start_end_timer() override;
  void kill_end_timer() override;
  void set_seek_enabled(bool on) override;
  void clear_display() override;
  void show_title(const char* title) override;
  void end_knob_drag() override;
  void output_moved(uint32_t old_position, uint32_t new_position) override;
};

// Runtime state of the one main window.
struct Main {
  vx_hwnd hwnd = nullptr;
  settings::Store store;
  settings::PlayerSettings& s = store.player;
  std::string program_folder;
  int effect_index = 0;
  int priority_index = 1;
  bool layered = false;
  vx_font font = nullptr;
  Display display;
  VxuiTextDrawer text;
  DisplayView view{&display};
  vx_surface window_image = nullptr;
  BoxUiHost ui_host;
  playlist::ManagerCatalog catalog;
  playlist::Model model{catalog};
  Host host;
  PlayControl control{model, host};
  bool engine_started = false;
  // Play-control questions open (their modal loops run other commands); a
  // close asked for meanwhile waits until they return.
  int modal_depth = 0;
  bool close_pending = false;
  bool file_given = false;
  // Mouse state.
  int pressed = kButtonNone;
  bool button_down = false;
  bool press_on_button = false;
  bool seeking = false;
  VxPoint press{0, 0};
};

Main* g = nullptr;
MainWindowOptions g_options;

// ---- the play control's host

int Host::message_box(const char* text, const char* caption, uint32_t type) {
  ++g->modal_depth;
  const int answer = vx_message_box(g->hwnd, text, caption, type);
  if (--g->modal_depth == 0 && g->close_pending) {
    // The play control is still on the stack: close once it has returned.
    g->close_pending = false;
    vx_post_message(g->hwnd, WM_COMMAND, CMD_EXIT, 0);
  }
  return answer;
}
void Host::start_end_timer() { vx_set_timer(g->hwnd, kEndTimerId, kEndTimerMs); }
void Host::kill_end_timer() { vx_kill_timer(g->hwnd, kEndTimerId); }
void Host::set_seek_enabled(bool on) { g->display.set_seek_state(on ? 0 : -1); }
void Host::clear_display() {
  g->display.reset();
  g->display.set_title("");
  vx_invalidate_rect(g->hwnd, nullptr, 0);
}
void Host::show_title(const char* title) {
  g->display.set_title(title);
  vx_invalidate_rect(g->hwnd, nullptr, 0);
}
void Host::end_knob_drag() {
  if (!g->seeking) return;
  g->seeking = false;
  g->button_down = false;
  g->press_on_button = false;
  g->pressed = kButtonNone;
  vx_release_capture();
  engine_request_seek(g->display.set_seek_state(0));
}
void Host::output_moved(uint32_t old_position, uint32_t new_position) {
  if (main_window_hooks().output_moved) main_window_hooks().output_moved(old_position, new_position);
}

// ---- window settings

void set_topmost(bool on) {
  if (on) {
    vx_set_window_pos(g->hwnd, VX_HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  } else {
    vx_set_window_pos(g->hwnd, VX_HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    vx_set_window_pos(g->hwnd, VX_HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    vx_set_window_pos(g->hwnd, VX_HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  }
}

void toggle_always_on_top() {
  if (!g) return;
  const bool on = (g->s.options & settings::OPT_ALWAYS_ON_TOP) == 0;
  if (on) {
    g->s.options |= settings::OPT_ALWAYS_ON_TOP;
    set_topmost(true);
  } else {
    set_topmost(false);
    g->s.options &= ~settings::OPT_ALWAYS_ON_TOP;
  }
}

void apply_transparency(bool on) {
  apply_layered(g->hwnd, on);
  apply_layered_to_docked(on);
  notify_transparency(on);
}

void toggle_transparent() {
  if (!g || !g->layered) return;
  g->s.options ^= settings::OPT_TRANSPARENT;
  apply_transparency((g->s.options & settings::OPT_TRANSPARENT) != 0);
}

void set_language(int language) {
  if (!g) return;
  language = language == 1 ? 1 : 0;
  g->s.language = static_cast<uint32_t>(language);
  main_window_access().language = language;
  g->control.set_language(language);
  plugins_set_language(language);
  if (main_window_hooks().language_changed) main_window_hooks().language_changed(language);
}

void set_effect_index(int index) {
  if (!g) return;
  g->effect_index = index;
  main_window_access().effect_index = index;
  engine_select_effect(index);
}

void set_priority_index(int index) {
  if (!g || index < 0 || index > 3) return;
  g->priority_index = index;
  main_window_access().priority_index = index;
  engine_set_priority(index);
}

// ---- painting

void paint(vx_hwnd hwnd) {
  VxPaint ps;
  vx_dc dc = vx_begin_paint(hwnd, &ps);
  // The playback thread draws into the display; this thread only copies it out.
  g->display.copy_window(vx_surface_pixels(g->window_image));
  uint32_t* colours = vx_surface_colors(g->window_image);
  const auto& pal = g->display.palette();
  for (int i = 0; i < 256; ++i) colours[i] = VX_RGB(pal[i].r, pal[i].g, pal[i].b);
  vx_dc_draw_surface(dc, 0, 0, kMainWidth, kMainHeight, g->window_image, 0, 0);
  vx_end_paint(hwnd, &ps);
}

void redraw() { vx_invalidate_rect(g->hwnd, nullptr, 0); }

void draw_pressed(int button, bool pressed) {
  if (button < 0 || button > 8) return;  // the seek bar has no button image
  g->display.draw_button(button, pressed);
  redraw();
}

// ---- start-up and exit

void place_at_saved_position() {
  // No further right or down than keeps the whole window on the screen, and
  // never beyond the top-left corner (a damaged record could hold anything).
  const int screen_w = vx_get_system_metrics(SM_CXSCREEN), screen_h = vx_get_system_metrics(SM_CYSCREEN);
  int x = std::min<int>(g->s.x, screen_w - kMainWidth);
  int y = std::min<int>(g->s.y, screen_h - kMainHeight);
  x = std::max(x, 0);
  y = std::max(y, 0);
  vx_set_window_pos(g->hwnd, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
}

void open_handed_over_file();

void on_create(vx_hwnd hwnd) {
  g = new Main;
  // 1. The window; effect none; priority Normal; nothing confirmed.
  g->hwnd = hwnd;
  // Set before the playback thread exists, which calls it from then on.
  g->display.invalidate = [](const Rect& r) {
    VxRect rect{r.left, r.top, r.right, r.bottom};
    vx_invalidate_rect(g->hwnd, &rect, 0);  // safe from the playback thread
  };
  g->file_given = g_options.file_given;
  g->control.reset_confirmation();
  // 2. The program folder.
  g->program_folder = vxk_program_folder();
  // 3. Optional window effects.
  g->layered = g_options.probe_layered && g_options.probe_layered();
  // 4. Defaults, then the saved settings and the plug-ins.
  g->s = settings::PlayerSettings{};
  g->store.read();
  vx_set_window_scale(static_cast<int32_t>(g->store.player2.window_scale));  // before any placement
  // 5. The language (the settings file limits it to 0 and 1).
  const int language = g->s.language == 1 ? 1 : 0;
  g->s.language = static_cast<uint32_t>(language);
  LoadOptions load(engine_plugin_services());
  load.store = &g->store;
  load.ui = &g->ui_host;
  load.main_window = [] { return g ? g->hwnd : nullptr; };
  load.language = language;
  plugins_load(load);
  g->control.set_language(language);
  g->engine_started = engine_startup(manager_catalog(), &g->view);

  MainWindowAccess& access = main_window_access();
  access = MainWindowAccess{};
  access.hwnd = hwnd;
  access.control = &g->control;
  access.model = &g->model;
  access.settings = &g->s;
  access.program_folder = g->program_folder.c_str();
  access.language = language;
  access.layered = g->layered;
  access.set_language = set_language;
  access.set_effect_index = set_effect_index;
  access.set_priority_index = set_priority_index;
  access.toggle_always_on_top = toggle_always_on_top;
  access.toggle_transparent = toggle_transparent;

  // 6. The saved position, pulled onto the screen.
  place_at_saved_position();
  // 7, 12, 13. The other windows' classes and the playlist menus.
  if (main_window_hooks().register_classes) main_window_hooks().register_classes(hwnd);
  // 8. The saved font (16 pixels high), else the system font.
  if (g->s.font[0]) {
    g->font = vx_create_font(g->s.font, 16, 0);
    g->text.set_font(g->font);
  }
  // 9. Transparency needs layered windows.
  if (!g->layered) g->s.options &= ~settings::OPT_TRANSPARENT;
  // 10. The display and its skin.
  g->display.build(vx_skin_bmp, vx_skin_bmp_size, vx_icon_small_bmp, vx_icon_small_bmp_size, &g->text);
  g->window_image = vx_surface_create(kMainWidth, kMainHeight);
  // 11. The playlists, with the saved playing list and cursor.
  g->model.load_lists_at_start(g->s.playing_list, g->s.cursor);
  // 14. Window settings.
  if ((g->s.options & settings::OPT_PLAYLIST_OPEN) && main_window_hooks().toggle_playlist)
    main_window_hooks().toggle_playlist(hwnd);
  if (g->s.options & settings::OPT_ALWAYS_ON_TOP) {
    g->s.options &= ~settings::OPT_ALWAYS_ON_TOP;
    toggle_always_on_top();
  }
  if (g->s.options & settings::OPT_TRANSPARENT) apply_transparency(true);
  g->control.set_ask_overwrite((g->s.options & settings::OPT_OVERWRITE) != 0);
  // 15. Repeat mode and the output with the saved id (else the default output).
  g->control.set_repeat(g->s.repeat);
  g->control.select_output_position(static_cast<uint32_t>(plugin_query(7, g->s.output_id, nullptr)));
  uint32_t position = g->control.output_position();
  select_output(&position);
  // 16. The saved effect, when the effect plug-ins are still the same in number.
  if (g->s.effect_count == static_cast<uint32_t>(effect_count()) && g->s.effect_selected > 0 &&
      static_cast<int>(g->s.effect_selected) <= effect_count()) {
    set_effect_index(static_cast<int>(g->s.effect_selected));
    if (main_window_hooks().open_effect_pane) main_window_hooks().open_effect_pane(hwnd, g->effect_index);
  }
  // 18. A file from the command line.
  if (g->file_given) open_handed_over_file();
}

void on_destroy() {
  // 1. Stop playback.
  g->control.stop_all(false);
  // 2-4. The settings record.
  VxRect r;
  if (vx_get_window_rect(g->hwnd, &r)) {
    // A window partly beyond the left or top screen edge is saved at 0.
    g->s.x = static_cast<int16_t>(std::clamp<int32_t>(r.left, 0, 0x7FFF));
    g->s.y = static_cast<int16_t>(std::clamp<int32_t>(r.top, 0, 0x7FFF));
  }
  g->s.language = static_cast<uint32_t>(main_window_access().language) & 0xF;
  g->s.effect_count = static_cast<uint32_t>(effect_count()) & 0xF;
  g->s.effect_selected = static_cast<uint32_t>(g->effect_index) & 0xF;
  g->s.output_id = static_cast<uint32_t>(plugin_query(8, static_cast<uintptr_t>(current_output_position()), nullptr));
  g->s.repeat = g->control.repeat();
  g->s.playing_list = static_cast<uint32_t>(g->model.index_of_playing_list());
  g->s.cursor = static_cast<uint32_t>(g->model.playing_cursor_index());
  g->store.player2.window_scale = static_cast<uint32_t>(vx_get_window_scale());
  // 5. Settings file written, plug-ins unloaded, playback thread ended.
  plugins_unload(&g->store);
  if (g->engine_started) engine_shutdown();
  // 6. Display, menus and windows of the other parts, playlists, effects, font.
  if (main_window_hooks().before_exit) main_window_hooks().before_exit(g->hwnd);
  g->display.invalidate = nullptr;
  vx_surface_destroy(g->window_image);
  g->model.save_lists_at_exit();
  if (g_options.release_effects) g_options.release_effects();
  if (g->font) vx_delete_font(g->font);
  main_window_access() = MainWindowAccess{};
  delete g;
  g = nullptr;
  // 7. End the message loop.
  vx_quit(0);
}

// ---- commands

// Destroys the main window (the program ends), but not from inside a question
// of the play control, whose frames would outlive the window's state.
void close_main() {
  if (g->modal_depth > 0) {
    g->close_pending = true;
    return;
  }
  vx_destroy_window(g->hwnd);
}

bool read_handover(char* path, size_t size) {
  return g_options.handover_read && g_options.handover_read(path, size);
}

void open_handed_over_file() {
  char path[512] = {};
  if (!read_handover(path, sizeof path)) return;
  g->model.take_selection();
  if (g->model.add_path(path)) {
    g->model.cursor_to_last();
    g->control.play(false);
  }
}

bool command(uint32_t id) {
  PlayControl& c = g->control;
  playlist::Model& m = g->model;
  switch (id) {
    case CMD_PLAYLIST:
      if (main_window_hooks().toggle_playlist) main_window_hooks().toggle_playlist(g->hwnd);
      return true;
    case CMD_HANDOVER: {
      char path[512] = {};
      if (!read_handover(path, sizeof path)) return true;
      m.take_selection();
      if (m.add_path(path)) m.cursor_to_last();
      c.play(false);
      return true;
    }
    case CMD_PLAY:
      c.stop_all(false);
      m.take_selection();
      c.play(false);
      return true;
    case CMD_STOP:
      c.stop_all(true);
      return true;
    case CMD_PAUSE:
      engine_toggle_pause();
      return true;
    case CMD_NEXT:
      c.stop_all(false);
      m.advance();
      c.play(false);
      return true;
    case CMD_BACK:
      c.stop_all(false);
      m.step_back();
      c.play(false);
      return true;
    case CMD_LIST_LEFT:
      m.show_adjacent_list(-1);
      return true;
    case CMD_LIST_RIGHT:
      m.show_adjacent_list(1);
      return true;
    case CMD_EXIT:
      close_main();
      return true;
    default:
      return run_command_handlers(g->hwnd, id);
  }
}

// The action of a skin button released over it.
void button_action(int button) {
  PlayControl& c = g->control;
  playlist::Model& m = g->model;
  switch (button) {
    case 0:  // power: the program ends with its window
      close_main();
      break;
    case 1:  // play: with a file output the whole playing list is converted from its first item
      m.take_selection();
      c.play(true);
      break;
    case 2:
      engine_toggle_pause();
      break;
    case 3:
      c.stop_all(true);
      break;
    case 4:
      c.stop_all(false);
      m.step_back();
      c.play(false);
      break;
    case 5:
      c.stop_all(false);
      m.advance();
      c.play(false);
      break;
    case 6:
      if (main_window_hooks().open_dialog) main_window_hooks().open_dialog(g->hwnd);
      break;
    case 7:
      if (main_window_hooks().toggle_playlist) main_window_hooks().toggle_playlist(g->hwnd);
      break;
    case 8:
      vx_show_window(g->hwnd, SW_MINIMIZE);
      break;
    default:
      break;
  }
}

// ---- mouse

void on_button_down(int32_t x, int32_t y) {
  g->press = VxPoint{x, y};
  const int hit = hit_test(x, y, g->control.seek_enabled());
  g->press_on_button = hit != kButtonNone;
  if (hit == kSeekBar) {
    g->seeking = true;
    g->display.set_seek_state(1);
    g->display.drag_knob(x);
  }
  if (hit != kButtonNone) {
    draw_pressed(hit, true);
    g->pressed = hit;
  }
  g->button_down = true;
  vx_set_capture(g->hwnd);
}

void on_mouse_move(int32_t x, int32_t y) {
  if (!g->button_down) return;
  if (!g->press_on_button) {
    VxRect r;
    if (!vx_get_window_rect(g->hwnd, &r)) return;
    vx_set_window_pos(g->hwnd, nullptr, r.left + x - g->press.x, r.top + y - g->press.y, 0, 0,
                      SWP_NOSIZE | SWP_NOZORDER);
    move_docked_windows();
    notify_main_moved();
    return;
  }
  if (g->seeking) {
    g->display.drag_knob(x);  // knob position x - 21, limited to 0..49
    redraw();
    return;
  }
  const int hit = hit_test(x, y, g->control.seek_enabled());
  if (hit != g->pressed) {
    draw_pressed(hit, true);
    draw_pressed(g->pressed, false);
    g->pressed = hit;
  }
}

void on_button_up(int32_t x, int32_t y) {
  if (!g->button_down) return;
  g->button_down = false;
  vx_release_capture();
  if (!g->press_on_button) return;
  g->press_on_button = false;
  if (g->seeking) {
    g->seeking = false;
    g->pressed = kButtonNone;
    engine_request_seek(g->display.set_seek_state(0));
    return;
  }
  // The button under the pointer now runs, not the one pressed first.
  const int hit = hit_test(x, y, g->control.seek_enabled());
  draw_pressed(g->pressed, false);
  draw_pressed(hit, false);
  g->pressed = kButtonNone;
  if (hit != kButtonNone && hit != kSeekBar) button_action(hit);
}

// ---- drops

void on_drop(vx_hdrop drop) {
  const uint32_t count = vx_drag_query_file(drop, 0xFFFFFFFFu, nullptr, 0);
  g->model.take_selection();
  bool first = true;
  for (uint32_t i = 0; i < count; ++i) {
    // Names longer than the player's 260-byte paths are skipped, never cut.
    if (vx_drag_query_file(drop, i, nullptr, 0) >= kDropNameMax) continue;
    char name[kDropNameMax] = {};
    vx_drag_query_file(drop, i, name, sizeof name);
    const int added = g->model.add_path(name);
    if (first) {
      if (added) g->model.cursor_to_last();
      first = false;
    }
  }
  vx_drag_finish(drop);
  g->control.play(false);
}

intptr_t main_proc(vx_hwnd hwnd, uint32_t msg, uintptr_t wparam, intptr_t lparam) {
  if (!g && msg != WM_CREATE) return vx_def_window_proc(hwnd, msg, wparam, lparam);
  switch (msg) {
    case WM_CREATE:
      on_create(hwnd);
      return 0;
    case WM_DESTROY:
      on_destroy();
      return 0;
    case WM_PAINT:
      paint(hwnd);
      return 0;
    case WM_ERASEBKGND:
      return 1;
    case WM_WINDOWPOSCHANGED:
    case WM_NCCALCSIZE:
      return 0;
    case WM_COMMAND:
      command(VX_LOWORD(wparam));
      return 0;
    case WM_CLOSE:  // a close request from the desktop
      close_main();
      return 0;
    case WM_TIMER:
      if (wparam == kEndTimerId) g->control.on_end_timer();
      return 0;
    case WM_LBUTTONDOWN:
      on_button_down(VX_GET_X(lparam), VX_GET_Y(lparam));
      return 0;
    case WM_MOUSEMOVE:
      on_mouse_move(VX_GET_X(lparam), VX_GET_Y(lparam));
      return 0;
    case WM_LBUTTONUP:
      on_button_up(VX_GET_X(lparam), VX_GET_Y(lparam));
      return 0;
    case WM_LBUTTONDBLCLK:
      if (VX_GET_Y(lparam) < kMinimiseLimitY) vx_show_window(hwnd, SW_MINIMIZE);
      return 0;
    case WM_RBUTTONDOWN: {
      VxPoint p{VX_GET_X(lparam), VX_GET_Y(lparam)};
      vx_client_to_screen(hwnd, &p);
      if (main_window_hooks().context_menu) {
        main_window_hooks().context_menu(hwnd, p.x, p.y);
      } else {
        // Until the context menu exists: an empty one.
        vx_menu menu = vx_create_popup_menu();
        vx_track_popup_menu(menu, TPM_LEFTALIGN | TPM_RIGHTBUTTON, p.x, p.y, hwnd);
        vx_destroy_menu(menu);
      }
      return 0;
    }
    case WM_DROPFILES:
      on_drop(reinterpret_cast<vx_hdrop>(wparam));
      return 0;
    default:
      return vx_def_window_proc(hwnd, msg, wparam, lparam);
  }
}

}  // namespace

int hit_test(int32_t x, int32_t y, bool seek_active) {
  for (const Area& a : kAreas) {
    if (a.button == kSeekBar && !seek_active) continue;
    if (x >= a.left && x < a.right && y >= a.top && y < a.bottom) return a.button;
  }
  return kButtonNone;
}

const Display* main_display() { return g ? &g->display : nullptr; }

bool register_main_window_class() {
  VxClass cls{};
  cls.name = kMainClass;
  cls.proc = main_proc;
  cls.style = CS_DBLCLKS;
  cls.background = VX_BG_NONE;
  // The small icon "_S_ICO": the program's 16 x 16 icon image (kept for the run).
  static vx_icon small_icon = nullptr;
  if (!small_icon) {
    vx_register_resource(VX_RES_ICON, "_S_ICO", vx_icon_small_bmp, vx_icon_small_bmp_size);
    small_icon = vx_load_icon("_S_ICO");
  }
  cls.small_icon = small_icon;
  // vx_unregister_class keeps the class and answers whether it exists.
  return vx_register_class(&cls) || vx_unregister_class(kMainClass);
}

vx_hwnd create_main_window(const MainWindowOptions& options) {
  g_options = options;
  return vx_create_window(WS_EX_ACCEPTFILES, kMainClass, kMainTitle,
                          WS_POPUP | WS_BORDER | WS_SYSMENU | WS_CLIPCHILDREN, VX_CW_USEDEFAULT, VX_CW_USEDEFAULT,
                          kMainWidth, kMainHeight, nullptr, 0, nullptr);
}

}  // namespace vx::ui
