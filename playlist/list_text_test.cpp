#include "playlist/list_text.h"

#include <gtest/gtest.h>

#include "platform/kernel/vxkernel.h"
#include "playlist/mbtext.h"
#include "playlist/model_test_util.h"

namespace {
using namespace vx::playlist;
using Paths = std::vector<std::string>;

struct ListTextTest : ::testing::Test {
  fakes::FakeCatalog catalog;
  fakes::RecordingView view;
  Model model{catalog, &view};
  void SetUp() override { model.make_default_lists(); }
  void TearDown() override { vxk_set_codepage(nullptr); }
  Playlist& shown() { return model.displayed(); }
};

TEST_F(ListTextTest, BuildsExtinfLinesOnlyForTitledItems) {
  EXPECT_EQ(build_list_text(shown()), "");
  model.append_item(0, "C:\\a.mp3", "Song", false);
  model.append_item(0, "/m/b.mp3", "", false);
  model.append_item(0, "*002/m/live.cue", "Live", false);
  EXPECT_EQ(build_list_text(shown()),
            "#EXTINF:0,Song\r\nC:\\a.mp3\r\n"
            "/m/b.mp3\r\n"
            "#EXTINF:0,Live\r\n*002/m/live.cue\r\n");
}

TEST_F(ListTextTest, EveryLineEndReadsTheSame) {
  const Paths want{"/l/a.mp3", "/l/b.mp3", "/l/c.mp3"};
  for (const char* end : {"\r\n", "\n", "\r", "\n\r"}) {
    std::string text = std::string("a.mp3") + end + "b.mp3" + end + "c.mp3";  // no end after the last
    parse_list_text(model, text, "/l/list.m3u");
    EXPECT_EQ(fakes::paths(shown()), want) << "line end " << (end[0] == '\r' ? "CR" : "LF") << end[1];
    parse_list_text(model, text + end, "/l/list.m3u");
    EXPECT_EQ(fakes::paths(shown()), want);
  }
  // CR CR and LF LF are two line ends with a blank line between: skipped.
  parse_list_text(model, "a.mp3\r\r\n\nb.mp3\r\n\r\n\r\n", "/l/list.m3u");
  EXPECT_EQ(fakes::paths(shown()), (Paths{"/l/a.mp3", "/l/b.mp3"}));
}

TEST_F(ListTextTest, ExtinfLinesGiveTheNextEntrysTitle) {
  catalog.titles["/l/tagged.mp3"] = "From Tags";
  struct Case {
    std::string line;
    std::string title;  // title of the entry "tagged.mp3" that follows
  } cases[] = {
      {"#EXTINF:,X", "X"},
      {"#EXTINF:,", "From Tags"},                    // 9 characters: ignored
      {"#EXTINF:312,Artist - Title", "Artist - Title"},
      {"#EXTINF:0,a,b", "a,b"},                      // after the first comma
      {"#EXTINF:0,", ""},                            // an empty title stays empty
      {"#EXTINF:1234", "From Tags"},                 // no comma
      {"#extinf:0,lower", "From Tags"},              // case matters
      {"#EXTM3U", "From Tags"},
      {"#EXTINF:0," + std::string(300, 'T'), std::string(255, 'T')},
  };
  for (auto& c : cases) {
    parse_list_text(model, c.line + "\r\ntagged.mp3\r\n", "/l/x.m3u");
    ASSERT_EQ(shown().count, 1) << c.line;
    EXPECT_EQ(shown().head->title, c.title) << c.line;
  }
  // Other "#" lines keep a pending title; it applies to one entry only.
  parse_list_text(model, "#EXTINF:5,Kept\n#comment\nplain.mp3\nnext.mp3\n", "/l/x.m3u");
  EXPECT_EQ(fakes::titles(shown()), (Paths{"Kept", "next.mp3"}));
}

TEST_F(ListTextTest, RelativeEntriesJoinTheListFolder) {
  struct Case {
    std::string source, line, path;
  } cases[] = {
      {"/lists/x.m3u", "a/b.mp3", "/lists/a/b.mp3"},
      {"/lists/x.m3u", "C:\\x.mp3", "C:\\x.mp3"},   // drive letter: kept
      {"/lists/x.m3u", "/x.mp3", "/x.mp3"},         // absolute
      {"/lists/x.m3u", "*002/live.cue", "*002/live.cue"},
      {"/lists/x.m3u", "\\x.mp3", "/lists/\\x.mp3"},
      {"x.m3u", "a.mp3", "a.mp3"},                  // no folder
  };
  for (auto& c : cases) {
    parse_list_text(model, c.line, c.source.c_str());
    EXPECT_EQ(fakes::paths(shown()), (Paths{c.path})) << c.line;
  }
}

TEST_F(ListTextTest, TooLongEntriesAreRefusedAndTextEndsAtNul) {
  std::string folder = "/" + std::string(250, 'f') + "/";
  std::string source = folder + "list.m3u";
  parse_list_text(model, "#EXTINF:0,Lost\r\n0123456789.mp3\r\nok.mp3\r\n/abs.mp3", source.c_str());
  EXPECT_EQ(fakes::paths(shown()), (Paths{folder + "ok.mp3", "/abs.mp3"}));
  EXPECT_EQ(shown().head->title, "ok.mp3") << "the refused entry's title is not passed on";

  parse_list_text(model, std::string_view("/a.mp3\n/b.mp3\0/c.mp3\n", 21), "/x.m3u");
  EXPECT_EQ(fakes::paths(shown()), (Paths{"/a.mp3", "/b.mp3"}));
}

TEST_F(ListTextTest, ParsingReplacesTheListWithoutLineByLineViewCalls) {
  model.append_item(0, "/old.mp3", "Old", false);
  model.take_cursor_path(nullptr);
  view.calls.clear();
  parse_list_text(model, "/a.mp3\n/b.mp3\n", "/x.m3u");
  EXPECT_EQ(view.calls, (Paths{"remove_all"}));
  EXPECT_EQ(fakes::paths(shown()), (Paths{"/a.mp3", "/b.mp3"}));
  EXPECT_EQ(shown().cursor, shown().head);
  EXPECT_TRUE(fakes::ring_ok(shown()));
}

TEST(CutLength, NeverSplitsACharacter) {
  struct Case {
    const char* codepage;
    std::string text;
    size_t max, cut;
  } cases[] = {
      {"UTF-8", "abc", 5, 3},
      {"UTF-8", "ab\xE3\x81\x82", 4, 2},          // a three-byte character does not fit
      {"UTF-8", "ab\xE3\x81\x82z", 5, 5},
      {"SHIFT_JIS", "a\x95\x5C\x95\x5C", 4, 3},   // two-byte characters (trail 0x5C)
      {"SHIFT_JIS", "a\x95\x5C\x95\x5C", 3, 3},
      {"SHIFT_JIS", "ab\x95\x5C", 3, 2},
  };
  for (auto& c : cases) {
    vxk_set_codepage(c.codepage);
    EXPECT_EQ(cut_length(c.text, c.max), c.cut) << c.codepage << " " << c.max;
  }
  vxk_set_codepage(nullptr);
}

TEST_F(ListTextTest, ShiftJisFolderIsSplitAtItsRealSeparator) {
  vxk_set_codepage("SHIFT_JIS");
  // "\x95\x2F" is not a valid pair, but a lead byte still hides the byte after
  // it: the folder ends at the last real "/".
  std::string source = "/music/\x95/list.m3u";
  parse_list_text(model, "a.mp3", source.c_str());
  EXPECT_EQ(fakes::paths(shown()), (Paths{"/music/a.mp3"}));
}

}  // namespace
