// The display driven by the real engine on its playback thread while the UI
// thread sets titles and copies the window image out, as the main window
// does.  Run in the ThreadSanitizer build as well: the surface is shared.
#include "ui/display_view.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "engine/builtins.h"
#include "engine/engine.h"
#include "platform/kernel/vxkernel.h"
#include "plugin/manager.h"
#include "resources/resources.h"
#include "testing/fixtures.h"

namespace {

class CountingText : public vx::ui::TextDrawer {
 public:
  int width(const char* text) override { return 6 * static_cast<int>(std::string(text).size()); }
  void draw(uint8_t*, int, int, int, int, int, int, int, const char*, uint8_t) override {}
};

TEST(DisplayView, EngineDrawsWhileTheUiThreadPaints) {
  // A program folder without modules: only the built-ins load.
  const std::string folder = vxtest::temp_dir("dv") + "/";
  vxk_set_program_folder(folder.c_str());
  vx::LoadOptions load(vx::engine_plugin_services());
  load.language = 1;
  vx::plugins_load(load);
  uint32_t position = static_cast<uint32_t>(vx::plugin_query(7, VX_ID('W', 'A', 'V', 'E'), nullptr));
  vx::select_output(&position);

  vx::ui::Display display;
  CountingText text;
  display.build(vx_skin_bmp, vx_skin_bmp_size, vx_icon_small_bmp, vx_icon_small_bmp_size, &text);
  std::atomic<int> invalidations{0};
  display.invalidate = [&](const vx::ui::Rect&) { invalidations.fetch_add(1, std::memory_order_relaxed); };
  vx::ui::DisplayView view(&display);
  ASSERT_TRUE(vx::engine_startup(vx::manager_catalog(), &view));

  const std::string in = folder + "in.wav";
  ASSERT_FALSE(vxtest::write_sine_wave(in, vxtest::WaveSpec{44100, 16, 2, false, false, 0}, 20.0).empty());
  const std::string out = folder + "out.wav";
  ASSERT_NE(vx::engine_start(in.c_str(), out.c_str()), 0) << vx::engine_last_error();
  display.set_seek_state(0);
  std::vector<uint8_t> image(vx::ui::Display::kWindowW * vx::ui::Display::kWindowH);
  int paints = 0;
  const uint64_t deadline = vxk_ticks_ms() + 20000;
  // The file output runs faster than real time: paint at least once, and on
  // for as long as the track plays.
  do {
    display.set_title(paints % 2 ? "a title long enough to scroll across the whole band" : "short");
    display.copy_window(image.data());
    ++paints;
  } while (vx::engine_query(vx::QUERY_PLAYING, nullptr) && vxk_ticks_ms() < deadline);
  vx::engine_stop();
  vx::engine_shutdown();
  vx::plugins_unload(nullptr);
  vxk_set_program_folder(nullptr);

  EXPECT_GT(invalidations.load(), 0) << "the playback thread drew the time or the scope";
  // The last frame drawn shows the time digits (white).
  display.copy_window(image.data());
  EXPECT_TRUE(std::any_of(image.begin(), image.end(), [](uint8_t p) { return p == 255; }));
}

}  // namespace
