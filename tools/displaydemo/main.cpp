// vxdisplaydemo: a 160 x 96 borderless window showing the player's display
// while a file plays through the engine, so the display can be seen (and
// captured) before the main window exists.
//
//   vxdisplaydemo FILE [--output ID] [--lang en|ja] [--grab OUT.png --after MS]
//
// With --grab the window image is written to OUT.png MS milliseconds after the
// start and the program ends; otherwise it runs until the track ends.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/builtins.h"
#include "engine/engine.h"
#include "platform/kernel/vxkernel.h"
#include "platform/ui/vxui.h"
#include "platform/ui/vxui_test.h"
#include "plugin/manager.h"
#include "plugin/settings.h"
#include "plugin/text.h"
#include "resources/resources.h"
#include "ui/display.h"
#include "ui/display_view.h"
#include "ui/vxui_text.h"

namespace {

vx::ui::Display g_display;
vx_surface g_window_surface = nullptr;
vx_hwnd g_window = nullptr;
std::string g_grab;
uint32_t g_grab_after_ms = 0;
constexpr uintptr_t kTimerEnd = 1, kTimerGrab = 2;

intptr_t demo_proc(vx_hwnd hwnd, uint32_t msg, uintptr_t wparam, intptr_t lparam) {
  switch (msg) {
    case WM_PAINT: {
      VxPaint ps;
      vx_dc dc = vx_begin_paint(hwnd, &ps);
      // The playback thread draws; the UI thread only copies the finished image.
      g_display.copy_window(vx_surface_pixels(g_window_surface));
      uint32_t* colours = vx_surface_colors(g_window_surface);
      const auto& pal = g_display.palette();
      for (int i = 0; i < 256; ++i) colours[i] = (uint32_t{pal[i].r} << 16) | (pal[i].g << 8) | pal[i].b;
      vx_dc_draw_surface(dc, 0, 0, vx::ui::Display::kWindowW, vx::ui::Display::kWindowH, g_window_surface, 0, 0);
      vx_end_paint(hwnd, &ps);
      return 0;
    }
    case WM_TIMER:
      if (wparam == kTimerGrab) {
        vx_update_window(hwnd);
        int ok = vx_test_grab_png(hwnd, g_grab.c_str());
        std::fprintf(ok ? stdout : stderr, ok ? "wrote %s\n" : "could not write %s\n", g_grab.c_str());
        vx_quit(ok ? 0 : 1);
      } else if (wparam == kTimerEnd && !vx::engine_query(vx::QUERY_PLAYING, nullptr)) {
        vx_quit(0);
      }
      return 0;
    case WM_DESTROY:
      vx_quit(0);
      return 0;
  }
  return vx_def_window_proc(hwnd, msg, wparam, lparam);
}

int usage() {
  std::fprintf(stderr, "usage: vxdisplaydemo FILE [--output ID] [--lang en|ja] [--grab OUT.png --after MS]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string file, output;
  int language = 0;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--output" && i + 1 < argc) output = argv[++i];
    else if (a == "--lang" && i + 1 < argc) language = std::strcmp(argv[++i], "en") == 0 ? 1 : 0;
    else if (a == "--grab" && i + 1 < argc) g_grab = argv[++i];
    else if (a == "--after" && i + 1 < argc) g_grab_after_ms = static_cast<uint32_t>(std::atoi(argv[++i]));
    else if (file.empty() && a.rfind("--", 0) != 0) file = a;
    else return usage();
  }
  if (file.empty()) return usage();
  if (!vx_ui_init()) {
    std::fprintf(stderr, "vxdisplaydemo: no window system\n");
    return 1;
  }

  vx::settings::Store store;
  store.read();
  vx::LoadOptions load(vx::engine_plugin_services());
  load.store = &store;
  load.language = language;
  load.main_window = [] { return g_window; };
  vx::plugins_load(load);
  if (!output.empty() && output.size() == 4) {
    uint32_t position = static_cast<uint32_t>(
        vx::plugin_query(7, VX_ID(output[0], output[1], output[2], output[3]), nullptr));
    vx::select_output(&position);
  }

  vx::ui::VxuiTextDrawer text;
  g_display.build(vx_skin_bmp, vx_skin_bmp_size, vx_icon_small_bmp, vx_icon_small_bmp_size, &text);
  g_window_surface = vx_surface_create(vx::ui::Display::kWindowW, vx::ui::Display::kWindowH);

  VxClass cls{};
  cls.name = "vxdisplaydemo";
  cls.proc = demo_proc;
  cls.background = VX_BG_NONE;
  vx_register_class(&cls);
  g_window = vx_create_window(0, "vxdisplaydemo", "vxplay", WS_POPUP | WS_VISIBLE, 100, 100,
                              vx::ui::Display::kWindowW, vx::ui::Display::kWindowH, nullptr, 0, nullptr);
  if (!g_window) return 1;
  g_display.invalidate = [](const vx::ui::Rect& r) {
    VxRect rect{r.left, r.top, r.right, r.bottom};
    vx_invalidate_rect(g_window, &rect, 0);
  };

  vx::ui::DisplayView view(&g_display);
  vx::engine_startup(vx::manager_catalog(), &view);
  int status = 0;
  if (!vx::engine_start(file.c_str(), nullptr)) {
    status = vx::engine_last_error();
    std::fprintf(stderr, "vxdisplaydemo: cannot play %s (start error %d)\n", file.c_str(), status);
  } else {
    std::string title;
    // The title the play control would show: the decoder's title, else the file name.
    TextRef title_ref{nullptr, 0};
    if (vx::engine_query(vx::QUERY_TITLE, &title_ref) && title_ref.text) title = vx::text::to_display(title_ref);
    if (title.empty()) title = vx::text::file_name_of(file.c_str());
    g_display.set_title(title.c_str());
    g_display.set_seek_state(0);
    vx_invalidate_rect(g_window, nullptr, 0);
    vx_set_timer(g_window, kTimerEnd, 100);
    if (!g_grab.empty()) vx_set_timer(g_window, kTimerGrab, g_grab_after_ms ? g_grab_after_ms : 1000);
    status = vx_run_loop();
  }
  vx::engine_stop();
  vx::engine_shutdown();
  vx_destroy_window(g_window);
  vx_surface_destroy(g_window_surface);
  vx::plugins_unload(nullptr);
  return status;
}
