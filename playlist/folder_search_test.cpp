// Folder Search, the open dialog and CD track entries against the real plug-in
// manager with test modules: an MP3 input, an input whose extensions are
// stream type names only (PK_NO_FILTER), and optionally a CD input.
#include "playlist/folder_search.h"

#include <sys/stat.h>

#include <string>
#include <vector>

#include "platform/kernel/vxkernel.h"
#include "platform/ui/ui_test_util.h"
#include "engine/builtins.h"
#include "playlist/cd_tracks.h"
#include "playlist/manager_catalog.h"
#include "playlist/open_dialog.h"
#include "playlist/model_test_util.h"
#include "plugin/manager.h"
#include "testing/fixtures.h"

namespace vx::playlist {
namespace {

using fakes::paths;

const std::string kPluginDir = VX_BIN_DIR "/../testplugins/";

class FolderSearchTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { vxtest::ui_up(); }
  void SetUp() override {
    program_ = vxtest::temp_dir("plsearch") + "/";
    vxk_set_program_folder(program_.c_str());
    unsetenv("TP_LOG");
    setenv("TP_A", "id=tpmp;ext=mp3", 1);
    setenv("TP_B", "id=tpst;kinds=401;init=401;ext=aac", 1);  // a stream type name only
    install("tp_a.vxi");
    install("tp_b.vxi");
    music_ = vxtest::temp_dir("plmusic");
  }
  void TearDown() override {
    vx_test_set_folder_dialog_hook(nullptr, nullptr);
    vx_test_set_file_dialog_hook(nullptr, nullptr);
    vx::plugins_reset();
    vxk_set_program_folder(nullptr);
    for (const char* v : {"TP_A", "TP_B", "TP_C"}) unsetenv(v);
  }
  void install(const char* module) {
    ASSERT_TRUE(vxtest::write_file(program_ + module, vxtest::read_file(kPluginDir + module)));
  }
  void load() {
    vx::LoadOptions o(vx::engine_plugin_services());
    o.language = 1;
    ASSERT_GT(vx::plugins_load(o), 0);
    model_.make_default_lists();
  }
  void touch(const std::string& path) { ASSERT_TRUE(vxtest::write_file(path, "x", 1)); }

  std::string program_, music_;
  ManagerCatalog catalog_;
  Model model_{catalog_};
};

// Files whose extension a plug-in declares for files are added; other files,
// stream type names, and folders (even one named like a file) are skipped.
TEST_F(FolderSearchTest, ScanAddsPlayableFilesOnly) {
  load();
  touch(music_ + "/a.mp3");
  touch(music_ + "/b.txt");
  touch(music_ + "/d.aac");
  touch(music_ + "/noext");
  ASSERT_EQ(mkdir((music_ + "/c.mp3").c_str(), 0700), 0);
  touch(music_ + "/c.mp3/inner.mp3");  // subfolders are not entered
  EXPECT_EQ(scan_folder(model_, music_.c_str()), 1);
  EXPECT_EQ(paths(model_.displayed()), (std::vector<std::string>{music_ + "/a.mp3"}));
  // A trailing separator is not doubled.
  model_.clear_list(0);
  EXPECT_EQ(scan_folder(model_, (music_ + "/").c_str()), 1);
  EXPECT_EQ(paths(model_.displayed()), (std::vector<std::string>{music_ + "/a.mp3"}));
  EXPECT_EQ(scan_folder(model_, (music_ + "/missing").c_str()), 0);
}

// Files enter sorted by name with case folded, whatever order the folder
// gives them in (readdir's order is a hash's).
TEST_F(FolderSearchTest, ScanAddsFilesSortedByName) {
  load();
  for (const char* name : {"b.mp3", "10.mp3", "C.mp3", "a.mp3", "2.mp3", "B.mp3"}) touch(music_ + "/" + name);
  EXPECT_EQ(scan_folder(model_, music_.c_str()), 1);
  std::vector<std::string> expected;
  for (const char* name : {"10.mp3", "2.mp3", "a.mp3", "B.mp3", "b.mp3", "C.mp3"}) expected.push_back(music_ + "/" + name);
  EXPECT_EQ(paths(model_.displayed()), expected);
}

int32_t choose_folder(void* ctx, const char* title, const char* initial, char* path, int32_t size) {
  auto* seen = static_cast<std::vector<std::string>*>(ctx);
  seen->push_back(std::string(title) + "|" + initial);
  snprintf(path, static_cast<size_t>(size), "%s", seen->front().c_str());
  return 1;
}

TEST_F(FolderSearchTest, FolderSearchTitlesPreselectsAndRemembersTheFolder) {
  load();
  touch(music_ + "/a.mp3");
  std::vector<std::string> seen{music_};  // first entry: the folder to choose
  vx_test_set_folder_dialog_hook(choose_folder, &seen);
  std::string last = "/old";
  folder_search(model_, nullptr, 1, &last);
  folder_search(model_, nullptr, 0, &last);
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[1], "Music Files Folder|/old");
  EXPECT_EQ(seen[2], "音楽ファイルのフォルダ|" + music_);
  EXPECT_EQ(last, music_);
  EXPECT_EQ(model_.displayed().count, 2);
}

// Entries are joined to the folder with one separator, the root included.
TEST_F(FolderSearchTest, FolderPrefixHasOneSeparator) {
  struct Case {
    const char* folder;
    const char* prefix;
  };
  for (Case c : {Case{"/", "/"}, Case{"/music", "/music/"}, Case{"/music/", "/music/"}, Case{"/a b/ü", "/a b/ü/"}})
    EXPECT_EQ(folder_prefix(c.folder), c.prefix) << c.folder;
}

struct OpenScript {
  std::vector<std::string> chosen;
  std::string initial, filter;
};
int32_t choose_files(void* ctx, int32_t kind, VxFileDialog* dlg) {
  auto* s = static_cast<OpenScript*>(ctx);
  if (kind != 0 || s->chosen.empty()) return 0;
  s->initial = dlg->initial_folder;
  s->filter.clear();
  for (const char* f = dlg->filter; f && *f; f += strlen(f) + 1) s->filter += std::string(f) + "|";
  EXPECT_TRUE(dlg->flags & VX_OFN_MULTI);
  std::vector<const char*> p;
  for (const std::string& c : s->chosen) p.push_back(c.c_str());
  return vx_file_dialog_answer(dlg, p.data(), static_cast<int32_t>(p.size()));
}

TEST_F(FolderSearchTest, OpenDialogAddsChosenFilesPlaysAndKeepsTheFolder) {
  load();
  OpenScript s;
  vx_test_set_file_dialog_hook(choose_files, &s);
  int plays = 0;
  auto play = [&] { ++plays; };
  struct Case {
    std::vector<std::string> chosen;
    std::string last;
    std::vector<std::string> added;
  };
  const std::vector<Case> cases = {
      {{"/music/x.mp3"}, "/music", {"/music/x.mp3"}},
      {{"/music/a.mp3", "/music/b.txt", "/music/c.mp3"}, "/music", {"/music/a.mp3", "/music/c.mp3"}},
      {{"/x.mp3"}, "/", {"/x.mp3"}},
      {{"/a.mp3", "/b.mp3"}, "/", {"/a.mp3", "/b.mp3"}},
  };
  std::string last = "/start";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.chosen[0]);
    model_.clear_list(0);
    model_.append_item(0, "/before.mp3", nullptr, false);
    s.chosen = c.chosen;
    const std::string before = last;
    open_files(model_, nullptr, &last, play);
    EXPECT_EQ(s.initial, before);
    EXPECT_EQ(last, c.last);
    std::vector<std::string> want{"/before.mp3"};
    want.insert(want.end(), c.added.begin(), c.added.end());
    EXPECT_EQ(paths(model_.displayed()), want);
    // The cursor went to the first added entry, which plays.
    std::string cursor;
    model_.take_cursor_path(&cursor);
    EXPECT_EQ(cursor, c.added[0]);
  }
  EXPECT_EQ(plays, 4);
  EXPECT_NE(s.filter.find("*.mp3"), std::string::npos);  // the manager's filter
  s.chosen.clear();  // cancelled: nothing, no playback
  open_files(model_, nullptr, &last, play);
  EXPECT_EQ(plays, 4);
}

TEST_F(FolderSearchTest, CdTracksAreEnteredUnderTheProgramFolder) {
  setenv("TP_C", "id=tpcd;kinds=8001;init=8001;ext=cda;cd=3", 1);
  install("tp_c.vxi");
  load();
  EXPECT_EQ(cd_track_count(), 3);
  enter_cd_tracks(model_, 0);
  EXPECT_EQ(paths(model_.displayed()), (std::vector<std::string>{program_ + "track01.cda", program_ + "track02.cda",
                                                                   program_ + "track03.cda"}));
  enter_cd_tracks(model_, 12);
  EXPECT_EQ(paths(model_.displayed()).back(), program_ + "track12.cda");
}

TEST_F(FolderSearchTest, WithoutACdInputAllEntryAddsNothing) {
  load();
  EXPECT_EQ(cd_track_count(), -1);
  enter_cd_tracks(model_, 0);
  EXPECT_EQ(model_.displayed().count, 0);
}

}  // namespace
}  // namespace vx::playlist
