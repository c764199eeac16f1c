#include "playlist/model.h"

#include <gtest/gtest.h>

#include <set>

#include "playlist/model_test_util.h"
#include "testing/fixtures.h"

namespace {
using namespace vx::playlist;
using fakes::FakeCatalog;
using fakes::RecordingView;
using Paths = std::vector<std::string>;

struct ModelTest : ::testing::Test {
  FakeCatalog catalog;
  RecordingView view;
  Model model{catalog, &view};

  void SetUp() override { model.make_default_lists(); }
  // Fills the displayed list with the given paths (titles from file names).
  void fill(const Paths& ps) {
    for (auto& p : ps) ASSERT_TRUE(model.append_item(model.displayed_index(), p, nullptr, false));
  }
  void fill_titled(const std::vector<std::pair<std::string, std::string>>& entries) {
    for (auto& [path, title] : entries) model.append_item(model.displayed_index(), path, title.c_str(), false);
  }
  Playlist& shown() { return model.displayed(); }
  std::string cursor_path() { return shown().cursor ? shown().cursor->path : "(none)"; }
};

// Worked by hand from the recurrence for seed 0 (first draw):
// t = 0x65AC9365, u = 0x0B5926CA ^ 0x05AC9365 = 0x0EF5B5AF,
// v = 0x32D649B2 ^ 0x65AC9365 = 0x577ADAD7,
// s = 0x77ADAD78 ^ 0x0AEF5B5A ^ 0x65AC9365 = 0x18EE6547; the rest likewise.
TEST(RandomSource, FirstTenDrawsFollowTheRecurrence) {
  struct Case {
    uint32_t seed;
    uint32_t draws[10];
  } cases[] = {
      {0, {0x18EE6547, 0x70F5FD54, 0x69FA478C, 0x2AC28AE2, 0x11319377, 0x2B8CD841, 0x4499FA7A, 0x6328B7B5,
           0x4EC6DE6F, 0x7AB4B16B}},
      {12345, {0x0C7585CA, 0x6FF38688, 0x7CB8F7B6, 0x1C9739BC, 0x2BE89E77, 0x6EFBDC31, 0x71DF0A43, 0x48EC2120,
               0x14321951, 0x793116D9}},
  };
  for (auto& c : cases) {
    RandomSource r;
    r.seed(c.seed);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(r.next(), c.draws[i]) << "seed " << c.seed << " draw " << i;
  }
  RandomSource r;
  r.seed(0xFFFFFFFF);
  for (int i = 0; i < 1000; ++i) ASSERT_LT(r.next(), 0x80000000u);
}

TEST_F(ModelTest, StartsWithFiveNamedLists) {
  ASSERT_EQ(model.list_count(), 5);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(model.list(i).name, "List 0" + std::to_string(i + 1));
  EXPECT_EQ(model.displayed_index(), 0);
  EXPECT_EQ(model.playing_index(), 0);
}

TEST_F(ModelTest, ShuffleOfTwoExchangesAndOfThreeRotates) {
  std::set<Paths> seen;
  for (uint32_t seed = 0; seed < 64; ++seed) {
    model.random().seed(seed * 7919u);
    model.clear_list(0);
    fill({"/a.mp3", "/b.mp3"});
    model.shuffle();
    EXPECT_EQ(fakes::paths(shown()), (Paths{"/b.mp3", "/a.mp3"})) << seed;

    model.clear_list(0);
    fill({"/a.mp3", "/b.mp3", "/c.mp3"});
    Item* cursor = shown().at(1);
    shown().cursor = cursor;
    model.shuffle();
    Paths got = fakes::paths(shown());
    EXPECT_TRUE(got == (Paths{"/b.mp3", "/c.mp3", "/a.mp3"}) || got == (Paths{"/c.mp3", "/a.mp3", "/b.mp3"}))
        << seed << ": " << got[0] << got[1] << got[2];
    EXPECT_EQ(shown().cursor, cursor) << "the cursor keeps its item";
    EXPECT_TRUE(fakes::ring_ok(shown()));
    seen.insert(got);
  }
  EXPECT_EQ(seen.size(), 2u) << "both rotations occur";
  EXPECT_EQ(view.calls.back(), "refill");
}

TEST_F(ModelTest, ShuffleIsASingleCycle) {
  model.random().seed(42);
  Paths original;
  for (int i = 0; i < 50; ++i) original.push_back("/f" + std::to_string(i) + ".mp3");
  fill(original);
  model.shuffle();
  Paths got = fakes::paths(shown());
  for (size_t i = 0; i < got.size(); ++i) EXPECT_NE(got[i], original[i]) << "position " << i;
  EXPECT_EQ(std::set<std::string>(got.begin(), got.end()).size(), original.size());
}

TEST_F(ModelTest, SortsStablyByTitleOrPath) {
  fill_titled({{"/3.mp3", "b"}, {"/1.mp3", "a"}, {"/2.mp3", "b"}, {"/0.mp3", "a"}, {"/4.mp3", "b"}});
  Item* playing = shown().at(2);  // "/2.mp3"
  shown().playing = playing;
  shown().cursor = shown().at(3);  // "/0.mp3"
  model.sort_by_title();
  EXPECT_EQ(fakes::paths(shown()), (Paths{"/1.mp3", "/0.mp3", "/3.mp3", "/2.mp3", "/4.mp3"}))
      << "equal titles keep their order";
  EXPECT_EQ(shown().playing, playing);
  EXPECT_EQ(shown().cursor->path, "/0.mp3");
  EXPECT_TRUE(fakes::ring_ok(shown()));

  model.sort_by_path();
  EXPECT_EQ(fakes::paths(shown()), (Paths{"/0.mp3", "/1.mp3", "/2.mp3", "/3.mp3", "/4.mp3"}));
  EXPECT_EQ(model.displayed_cursor_index(), 0);

  model.clear_list(0);
  fill_titled({{"/z.mp3", "same"}, {"/y.mp3", "same"}, {"/x.mp3", "same"}});
  model.sort_by_title();
  EXPECT_EQ(fakes::paths(shown()), (Paths{"/z.mp3", "/y.mp3", "/x.mp3"}));
}

TEST_F(ModelTest, DuplicateRemovalKeepsFirstPathAndIgnoresTitles) {
  fill_titled({{"c:/a.mp3", "one"},
               {"C:/A.mp3", "two"},
               {"c:/a.mp3", "three"},
               {"/b.mp3", "x"},
               {"/b.mp3", "x"},
               {"c:/a.mp3", "one"}});
  shown().cursor = shown().at(2);  // a later "c:/a.mp3": moves on to "/b.mp3", then past its copy
  model.remove_duplicates();
  EXPECT_EQ(fakes::paths(shown()), (Paths{"c:/a.mp3", "C:/A.mp3", "/b.mp3"}));
  EXPECT_EQ(fakes::titles(shown()), (Paths{"one", "two", "x"}));
  EXPECT_EQ(cursor_path(), "/b.mp3");
  EXPECT_TRUE(fakes::ring_ok(shown()));
  EXPECT_FALSE(shown().advanced());
}

TEST_F(ModelTest, RemovingThePlayingDuplicateSetsTheAdvancedFlag) {
  fill({"/a.mp3", "/b.mp3", "/a.mp3", "/b.mp3"});
  shown().cursor = shown().at(3);
  std::string path;
  model.take_cursor_path(&path);
  model.remove_duplicates();
  EXPECT_EQ(shown().removed_path, "/b.mp3");
  EXPECT_EQ(cursor_path(), "/a.mp3") << "the successor of the last item is the head";
  EXPECT_EQ(model.advance(), 0) << "the list ends here";
}

// Remove item answers the line to select and keeps the ring whole.
TEST_F(ModelTest, RemoveItemAnswersTheLineToSelect) {
  struct Case {
    Paths before;
    int cursor;
    int index;
    int result;
    Paths after;
    std::string cursor_after;
  } cases[] = {
      {{"/a.mp3", "/b.mp3", "/c.mp3"}, 0, 2, 1, {"/a.mp3", "/b.mp3"}, "/a.mp3"},          // last line
      {{"/a.mp3", "/b.mp3", "/c.mp3"}, 0, 0, 0, {"/b.mp3", "/c.mp3"}, "/b.mp3"},          // head and cursor
      {{"/a.mp3", "/b.mp3", "/c.mp3"}, 1, -1, 1, {"/a.mp3", "/c.mp3"}, "/c.mp3"},         // the cursor item
      {{"/a.mp3", "/b.mp3", "/c.mp3"}, 2, -1, 1, {"/a.mp3", "/b.mp3"}, "/a.mp3"},         // cursor on last
      {{"/a.mp3"}, 0, 0, 0, {}, "(none)"},                                                // only item
      {{"/a.mp3"}, 0, -1, 0, {}, "(none)"},
      {{"/a.mp3", "/b.mp3"}, 0, 2, 0, {"/a.mp3", "/b.mp3"}, "/a.mp3"},                    // past the end
      {{}, 0, 0, 0, {}, "(none)"},
  };
  for (auto& c : cases) {
    model.clear_list(0);
    fill(c.before);
    if (!c.before.empty()) shown().cursor = shown().at(c.cursor);
    EXPECT_EQ(model.remove_item(c.index), c.result) << c.before.size() << " items, index " << c.index;
    EXPECT_EQ(fakes::paths(shown()), c.after);
    EXPECT_EQ(cursor_path(), c.cursor_after);
    EXPECT_TRUE(fakes::ring_ok(shown()));
  }
}

// The playing item is removed while it plays (repeat mode none).
TEST_F(ModelTest, RemovingThePlayingItemThenNextOrTrackEnd) {
  for (bool track_end : {false, true}) {
    model.clear_list(0);
    model.clear_advanced_flag();
    fill({"/a.mp3", "/b.mp3", "/c.mp3", "/d.mp3"});
    shown().cursor = shown().at(1);
    std::string path;
    ASSERT_EQ(model.take_cursor_path(&path), 1);
    ASSERT_EQ(path, "/b.mp3");
    EXPECT_EQ(model.remove_item(1), 1);
    EXPECT_TRUE(shown().advanced());
    EXPECT_EQ(shown().removed_path, "/b.mp3");
    // The end of a track clears the flag first; the Next command does not.
    if (track_end) model.clear_advanced_flag();
    EXPECT_EQ(model.advance(), 1);
    model.take_cursor_path(&path);
    EXPECT_EQ(path, track_end ? "/d.mp3" : "/c.mp3");
    EXPECT_FALSE(shown().advanced());
  }
}

TEST_F(ModelTest, AReleasedPlayingItemIsNeverTakenForANewOne) {
  fill({"/a.mp3", "/b.mp3"});
  std::string path;
  model.take_cursor_path(&path);  // "/a.mp3" plays
  model.remove_item(0);
  model.clear_advanced_flag();
  // New items may reuse the released memory; removing one must not look like
  // removing the playing item.
  for (int i = 0; i < 8; ++i) fill({"/n" + std::to_string(i) + ".mp3"});
  while (shown().count > 1) {
    model.remove_item(1);
    ASSERT_FALSE(shown().advanced());
  }
}

TEST_F(ModelTest, AdvanceWrapsAndStepBackClearsTheFlag) {
  fill({"/a.mp3", "/b.mp3"});
  EXPECT_EQ(model.advance(), 1);
  EXPECT_EQ(model.advance(), 0) << "wrapped to the head";
  model.cursor_to_last();
  EXPECT_EQ(cursor_path(), "/b.mp3");
  EXPECT_EQ(model.advance(), 0);
  EXPECT_EQ(cursor_path(), "/a.mp3") << "Cursor to last then Advance restarts from the head";
  shown().removed_path = "/x.mp3";
  model.step_back();
  EXPECT_EQ(cursor_path(), "/b.mp3");
  EXPECT_FALSE(shown().advanced());
  model.clear_list(0);
  EXPECT_EQ(model.advance(), 0);
  std::string path = "stale";
  EXPECT_EQ(model.take_cursor_path(&path), 0);
  EXPECT_EQ(path, "");
}

TEST_F(ModelTest, AddListAtEndNamesByNewCount) {
  for (int target : {9, 99}) {
    model.set_list_count(target);
    view.calls.clear();
    model.add_list_at_end();
    EXPECT_EQ(model.list(target).name, "List " + std::to_string(target + 1));
    EXPECT_EQ(model.displayed_index(), target);
    EXPECT_EQ(view.calls, (Paths{"name " + std::to_string(target) + " List " + std::to_string(target + 1),
                                 "show " + std::to_string(target)}));
  }
  model.set_list_count(5);
  model.add_list_at_end();
  EXPECT_EQ(model.list(5).name, "List 06");
  model.set_list_count(511);
  model.add_list_at_end();
  EXPECT_EQ(model.list_count(), 511);
}

TEST_F(ModelTest, DeleteLastListKeepsThreeAndMovesDisplayedAndPlaying) {
  model.show_list(4);
  fill({"/a.mp3"});
  model.take_position(0);  // list 4 plays
  view.calls.clear();
  model.delete_last_list();
  EXPECT_EQ(model.list_count(), 4);
  EXPECT_EQ(model.displayed_index(), 3);
  EXPECT_EQ(model.playing_index(), 3) << "the playing list follows the displayed list";
  EXPECT_EQ(view.calls, (Paths{"unname 4", "show 3"}));
  model.delete_last_list();
  model.delete_last_list();
  EXPECT_EQ(model.list_count(), 3);
  EXPECT_EQ(model.index_of_playing_list(), 2);
}

TEST_F(ModelTest, SetListCountReportsAFreedDisplayedList) {
  model.show_list(4);
  EXPECT_EQ(model.set_list_count(3), 0);
  EXPECT_EQ(model.displayed_index(), 2);
  EXPECT_EQ(model.set_list_count(8), 1);
  EXPECT_EQ(model.list(7).name, "");
  EXPECT_EQ(model.set_list_count(1000), 1);
  EXPECT_EQ(model.list_count(), 511);
  model.set_list_count(0);
  EXPECT_EQ(model.index_of_playing_list(), 0);
  EXPECT_EQ(model.add_path("/a.mp3"), 0);
}

TEST_F(ModelTest, AddPathEntersTracksAndRefusesWhatNoPluginPlays) {
  catalog.tracks["cue"] = 3;
  catalog.tracks["bad"] = -1;
  struct Case {
    std::string path;
    int result;
    Paths added;
  } cases[] = {
      {"/music/live.cue", 1, {"*001/music/live.cue", "*002/music/live.cue", "*003/music/live.cue"}},
      {"/music/song.MP3", 1, {"/music/song.MP3"}},
      {"/music/broken.bad", 1, {}},
      {"/music/notes.txt", 0, {}},
      {"/music/noext", 0, {}},
      {"/" + std::string(300, 'x') + ".mp3", 0, {}},
      {"/missing.m3u", 0, {}},
  };
  for (auto& c : cases) {
    model.clear_list(0);
    view.calls.clear();
    EXPECT_EQ(model.add_path(c.path.c_str()), c.result) << c.path;
    EXPECT_EQ(fakes::paths(shown()), c.added) << c.path;
    EXPECT_EQ(view.calls.size(), c.added.size()) << "one view line per entry";
  }
  model.clear_list(0);
  catalog.tracks["cue"] = 5000;
  model.add_path("/big.cue");
  EXPECT_EQ(shown().count, 999) << "three digits address at most 999 tracks";
  EXPECT_EQ(shown().last()->path, "*999/big.cue");
}

TEST_F(ModelTest, TitlesComeFromTagsThenTheFileName) {
  catalog.titles["/m/tagged.mp3"] = "Artist - Song";
  fill({"/m/tagged.mp3", "/m/plain.mp3", "noslash.mp3"});
  EXPECT_EQ(fakes::titles(shown()), (Paths{"Artist - Song", "plain.mp3", "noslash.mp3"}));
  std::string long_title(300, 't');
  model.append_item(0, "/m/x.mp3", long_title.c_str(), false);
  EXPECT_EQ(shown().last()->title.size(), kTextMax);
  EXPECT_FALSE(model.append_item(0, std::string(260, 'p'), "t", false));
  EXPECT_TRUE(model.append_item(0, std::string(259, 'p'), "t", false));
  EXPECT_FALSE(model.append_item(0, "", "t", false));
}

TEST_F(ModelTest, SwapWithNextMovesItemsAndHead) {
  fill({"/a.mp3", "/b.mp3"});
  model.swap_with_next(0);
  EXPECT_EQ(fakes::paths(shown()), (Paths{"/b.mp3", "/a.mp3"}));
  model.clear_list(0);
  fill({"/a.mp3", "/b.mp3", "/c.mp3", "/d.mp3"});
  model.swap_with_next(0);
  EXPECT_EQ(fakes::paths(shown()), (Paths{"/b.mp3", "/a.mp3", "/c.mp3", "/d.mp3"}));
  model.swap_with_next(2);
  EXPECT_EQ(fakes::paths(shown()), (Paths{"/b.mp3", "/a.mp3", "/d.mp3", "/c.mp3"}));
  model.swap_with_next(3);
  model.swap_with_next(-1);
  EXPECT_EQ(fakes::paths(shown()), (Paths{"/b.mp3", "/a.mp3", "/d.mp3", "/c.mp3"}));
  EXPECT_TRUE(fakes::ring_ok(shown()));
  EXPECT_EQ(cursor_path(), "/a.mp3") << "the cursor moves with its item";
}

TEST_F(ModelTest, CopyListKeepsTitlesAndFeedsTheViewOnlyForTheDisplayedList) {
  catalog.titles["/b.mp3"] = "Tagged";
  fill_titled({{"/a.mp3", "Kept"}, {"/b.mp3", ""}});
  view.calls.clear();
  model.copy_list_to(1, 0);
  EXPECT_EQ(fakes::titles(model.list(1)), (Paths{"Kept", "Tagged"}));
  EXPECT_TRUE(view.calls.empty());
  model.show_list(1);
  view.calls.clear();
  model.copy_list_to(1, 0);
  EXPECT_EQ(view.calls, (Paths{"append /a.mp3", "append /b.mp3"}));
  model.copy_list_to(1, 1);
  EXPECT_EQ(model.list(1).count, 4);
}

TEST_F(ModelTest, NextNonEmptyListWrapsAndEndsWithThePlayingList) {
  model.show_list(3);
  fill({"/x.mp3"});
  model.show_list(1);
  fill({"/y.mp3", "/z.mp3"});
  model.take_position(1);  // list 1 plays
  EXPECT_EQ(model.next_non_empty_list(), 1);
  EXPECT_EQ(model.playing_index(), 3);
  EXPECT_EQ(model.next_non_empty_list(), 1);
  EXPECT_EQ(model.playing_index(), 1) << "wrapped past list 4 and list 0";
  EXPECT_EQ(model.playing_cursor_index(), 0) << "the cursor goes to the head";
  model.clear_list(3);
  EXPECT_EQ(model.next_non_empty_list(), 1);
  EXPECT_EQ(model.playing_index(), 1) << "the playing list itself is the last candidate";
  model.clear_list(1);
  EXPECT_EQ(model.next_non_empty_list(), 0);
}

TEST_F(ModelTest, TakeSelectionAndPlayingTitleNeedTheOpenWindow) {
  fill({"/a.mp3", "/b.mp3", "/c.mp3"});
  model.show_list(2);
  view.selected = 1;
  view.open = false;
  model.take_selection();
  EXPECT_EQ(model.playing_index(), 0);
  view.open = true;
  model.show_list(0);
  model.take_selection();
  EXPECT_EQ(model.playing_cursor_index(), 1);

  view.calls.clear();
  model.set_playing_title("New Title");
  EXPECT_EQ(shown().at(1)->title, "New Title");
  EXPECT_EQ(view.calls, (Paths{"replace 1 New Title", "select 1"}));
  view.calls.clear();
  model.set_playing_title("New Title");
  EXPECT_TRUE(view.calls.empty()) << "an unchanged title is left alone";
  view.open = false;
  model.set_playing_title("Other");
  EXPECT_EQ(shown().at(1)->title, "New Title");
}

TEST_F(ModelTest, TakePositionAndShowListFollowTheSelector) {
  fill({"/a.mp3", "/b.mp3"});
  shown().removed_path = "/gone.mp3";
  model.take_position(1);
  EXPECT_FALSE(shown().advanced());
  EXPECT_EQ(model.playing_cursor_index(), 1);
  view.calls.clear();
  std::string path;
  model.take_cursor_path(&path);
  EXPECT_EQ(view.calls, (Paths{"select 1"}));

  view.choice = 3;
  model.show_list(-1);
  EXPECT_EQ(model.displayed_index(), 3);
  model.show_adjacent_list(+1);
  model.show_adjacent_list(+1);
  EXPECT_EQ(model.displayed_index(), 4) << "no list after the last";
  view.choice = -1;
  model.show_list(-1);
  EXPECT_EQ(model.displayed_index(), 0);
  model.show_adjacent_list(-1);
  EXPECT_EQ(model.displayed_index(), 0);
  EXPECT_EQ(model.index_of_cursor(2), -1);
}

TEST_F(ModelTest, StartUpWithoutStoreMakesDefaultsAndShowsTheSavedList) {
  std::string missing = vxtest::temp_dir("pl-start") + "/vxplay.vxl";
  struct Case {
    uint32_t saved_list;
    int shown;
  } cases[] = {{0, 0}, {3, 3}, {4, 4}, {5, 0}, {0xFFFFFFFF, 0}};
  for (auto& c : cases) {
    Model m(catalog, &view);
    m.load_lists_at_start(c.saved_list, 7, missing);
    ASSERT_EQ(m.list_count(), 5);
    EXPECT_EQ(m.list(4).name, "List 05");
    EXPECT_EQ(m.displayed_index(), c.shown) << c.saved_list;
    EXPECT_EQ(m.playing_index(), c.shown) << c.saved_list;
  }
}

}  // namespace
