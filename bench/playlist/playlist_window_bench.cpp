// The playlist window on 100,000-entry lists (offscreen): opening the window
// on such a list, and switching the displayed list between two of them.  The
// time includes filling the list box and letting the window paint once.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "platform/ui/vxui.h"
#include "playlist/model.h"
#include "playlist/playlist_window.h"

namespace {
using namespace vx::playlist;

constexpr int kEntries = 100000;

class PlainCatalog : public Catalog {
 public:
  bool playable(const char*) override { return true; }
  int count_subtracks(const char*, int32_t* count) override {
    *count = 0;
    return kTrackMarker;
  }
  bool item_title(const char*, char*, size_t) override { return false; }
};

intptr_t main_proc(vx_hwnd h, uint32_t msg, uintptr_t wp, intptr_t lp) { return vx_def_window_proc(h, msg, wp, lp); }

struct Scene {
  PlainCatalog catalog;
  Model model{catalog};
  vx_hwnd main = nullptr;
  uint32_t flags = kFlagListTitles;
  std::unique_ptr<PlaylistWindow> window;

  Scene() {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    vx_ui_init();
    VxClass c{};
    c.name = "BenchMain";
    c.proc = main_proc;
    vx_register_class(&c);
    main = vx_create_window(0, "BenchMain", "-PLAYER!", WS_POPUP | WS_VISIBLE, 0, 0, 160, 96, nullptr, 0, nullptr);
    model.make_default_lists();
    for (int list = 0; list < 2; ++list)
      for (int i = 0; i < kEntries; ++i) {
        char path[96];
        std::snprintf(path, sizeof path, "/home/user/music/list %d/album %02d/track %06d.mp3", list, i % 89, i);
        model.append_item(list, path, nullptr, false);
      }
    PlaylistHost host;
    host.main = main;
    host.flags = &flags;
    window = std::make_unique<PlaylistWindow>(model, host, 1);
    model.set_view(window.get());
  }
};

// Kept to the end of the process: the window layer's application outlives
// every window only when nothing is torn down from a static destructor.
Scene& scene() {
  static Scene* s = new Scene;
  return *s;
}

void BM_OpenOn100kList(benchmark::State& state) {
  Scene& s = scene();
  s.model.show_list(0);
  for (auto _ : state) {
    s.window->open();
    vx_update_window(s.window->hwnd());
    vx_pump(0);
    state.PauseTiming();
    s.window->close();
    vx_pump(0);
    state.ResumeTiming();
  }
}

void BM_SwitchBetween100kLists(benchmark::State& state) {
  Scene& s = scene();
  s.window->open();
  int next = 1;
  for (auto _ : state) {
    s.model.show_list(next);
    vx_update_window(s.window->hwnd());
    vx_pump(0);
    next ^= 1;
  }
  s.window->close();
  vx_pump(0);
}

BENCHMARK(BM_OpenOn100kList)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SwitchBetween100kLists)->Unit(benchmark::kMillisecond);

}  // namespace
