// The CD input inside the player: the real plug-in manager loads inp_cdda from
// a program folder whose settings point it at a disc image, the CD track count
// reaches the player, and All Entry lists the disc's tracks under the
// program folder with their CD-Text titles.
#include <gtest/gtest.h>

#include <string>

#include "engine/builtins.h"
#include "platform/kernel/vxkernel.h"
#include "playlist/cd_tracks.h"
#include "playlist/manager_catalog.h"
#include "playlist/model.h"
#include "plugin/manager.h"
#include "plugin/settings.h"
#include "plugins/cdda/cdda_test_util.h"
#include "testing/fixtures.h"

namespace {

TEST(CddaPlayer, AllEntryListsTheDiscsTracksWithTheirTitles) {
  vxtest::cdda::DiscImage disc;
  const std::string program = vxtest::temp_dir("cddaprog") + "/";
  for (const char* f : {"inp_cdda.vxi", "vxcdda_cdio.so"})
    ASSERT_TRUE(vxtest::write_file(program + f, vxtest::read_file(std::string(VX_BIN_DIR "/") + f)));
  ASSERT_TRUE(vxtest::write_file(program + "vxplay.dat", vxtest::cdda::settings_blob(disc.cue())));
  vxk_set_program_folder(program.c_str());
  vx::settings::Store store;
  store.read(program + "vxplay.dat");
  vx::LoadOptions load(vx::engine_plugin_services());
  load.store = &store;
  ASSERT_GT(vx::plugins_load(load), 0);

  EXPECT_EQ(vx::playlist::cd_track_count(), 3);  // the CD Audio menu: All Entry and three tracks
  vx::playlist::ManagerCatalog catalog;
  vx::playlist::Model model(catalog);
  model.make_default_lists();
  vx::playlist::enter_cd_tracks(model, 0);
  const vx::playlist::Playlist& list = model.displayed();
  ASSERT_EQ(list.count, 3);
  for (int k = 1; k <= 3; ++k) {
    const vx::playlist::Item* item = list.at(k - 1);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->path, program + "track0" + std::to_string(k) + ".cda");
    EXPECT_NE(item->title.find("Song " + std::to_string(k)), std::string::npos) << item->title;
  }
  vx::plugins_reset();
  vxk_set_program_folder(nullptr);
}

}  // namespace
