#include "playlist/manager_catalog.h"

#include <gtest/gtest.h>

#include "engine/builtins.h"
#include "platform/kernel/vxkernel.h"
#include "playlist/model.h"
#include "plugin/manager.h"
#include "testing/fixtures.h"

namespace {
using namespace vx::playlist;

// With only the built-in plug-ins loaded, WAVE files are playable, plain ones
// (no tracks), and get their file name as title.
TEST(ManagerCatalog, AddsFilesTheBuiltinsDeclare) {
  std::string folder = vxtest::temp_dir("pl-manager") + "/";
  vxk_set_program_folder(folder.c_str());
  vx::LoadOptions options(vx::engine_plugin_services());
  vx::plugins_load(options);

  ManagerCatalog catalog;
  EXPECT_TRUE(catalog.playable("/m/a.WAV"));
  EXPECT_FALSE(catalog.playable("/m/a.zzz"));
  EXPECT_FALSE(catalog.playable("/m/noext"));
  int32_t tracks = -1;
  EXPECT_EQ(catalog.count_subtracks("/m/a.wav", &tracks), kTrackMarker);
  EXPECT_EQ(tracks, 0);
  EXPECT_EQ(catalog.count_subtracks("/m/a.zzz", &tracks), 0);

  std::string wav = vxtest::write_sine_wave(folder + "tone.wav", vxtest::WaveSpec{}, 0.05);
  Model model(catalog);
  model.make_default_lists();
  EXPECT_EQ(model.add_path(wav.c_str()), 1);
  EXPECT_EQ(model.add_path((folder + "x.zzz").c_str()), 0);
  ASSERT_EQ(model.displayed().count, 1);
  EXPECT_EQ(model.displayed().head->title, "tone.wav");

  vx::plugins_reset();
  vxk_set_program_folder(nullptr);
}

}  // namespace
