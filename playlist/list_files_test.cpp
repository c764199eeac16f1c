#include "playlist/list_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "playlist/list_text.h"
#include "playlist/model_test_util.h"
#include "testing/fixtures.h"

namespace {
using namespace vx::playlist;
using Bytes = std::vector<uint8_t>;
using Paths = std::vector<std::string>;

void put32(Bytes& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void put(Bytes& b, std::string_view s) { b.insert(b.end(), s.begin(), s.end()); }

// A store image laid out field by field: magic, count, sizes, 32-byte names, blocks.
Bytes store_image(const std::vector<std::pair<std::string, std::string>>& lists, uint32_t count_field = 0) {
  Bytes b;
  put(b, "VXL-");
  put32(b, count_field ? count_field : static_cast<uint32_t>(lists.size()));
  for (auto& l : lists) put32(b, static_cast<uint32_t>(l.second.size() + 1));
  for (auto& l : lists) {
    std::string name = l.first;
    name.resize(32, '\0');
    put(b, name);
  }
  for (auto& l : lists) {
    put(b, l.second);
    b.push_back(0);
  }
  return b;
}

struct ListFilesTest : ::testing::Test {
  fakes::FakeCatalog catalog;
  fakes::RecordingView view;
  Model model{catalog, &view};
  std::string dir = vxtest::temp_dir("pl-files");
  void SetUp() override { model.make_default_lists(); }
  std::string file(const std::string& name, const Bytes& bytes) {
    std::string path = dir + "/" + name;
    vxtest::write_file(path, bytes);
    return path;
  }
};

TEST_F(ListFilesTest, StoreIsWrittenByteForByte) {
  model.set_list_count(2);
  model.set_list_name(1, "Rock");
  model.append_item(0, "C:\\a.mp3", "Song", false);
  model.append_item(0, "/b.mp3", "", false);
  const std::string path = dir + "/vxplay.vxl";
  ASSERT_EQ(write_store(model, path), 1);
  EXPECT_EQ(vxtest::read_file(path),
            store_image({{"List 01", "#EXTINF:0,Song\r\nC:\\a.mp3\r\n/b.mp3\r\n"}, {"Rock", ""}}))
      << "an empty list is a block of one NUL";
  EXPECT_EQ(write_store(model, dir + "/no/such/folder/x.vxl"), 0);
}

TEST_F(ListFilesTest, StoreReadsBackEveryListAndName) {
  model.set_list_count(4);
  model.set_list_name(2, std::string(40, 'n'));  // stored as 31 bytes
  model.append_item(0, "/m/a.mp3", "A title", false);
  model.append_item(0, "*003/m/live.cue", "Live 3", false);
  model.append_item(3, "/m/x.mp3", "X", false);
  const std::string path = dir + "/round.vxl";
  ASSERT_EQ(write_store(model, path), 1);

  fakes::RecordingView view2;
  Model back(catalog, &view2);
  back.make_default_lists();
  EXPECT_EQ(read_store(back, path), StoreRead::kUsed);
  ASSERT_EQ(back.list_count(), 4);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(back.list(i).name, model.list(i).name);
    EXPECT_EQ(fakes::paths(back.list(i)), fakes::paths(model.list(i)));
    EXPECT_EQ(fakes::titles(back.list(i)), fakes::titles(model.list(i)));
  }
  EXPECT_EQ(back.list(2).name, std::string(31, 'n'));
  EXPECT_EQ(back.displayed_index(), 0);
  EXPECT_EQ(back.playing_index(), 0);
  EXPECT_EQ(view2.calls, (Paths{"reset_names", "remove_all", "name 0 List 01", "remove_all", "name 1 List 02",
                                "remove_all", "name 2 " + std::string(31, 'n'), "remove_all", "name 3 List 04",
                                "show 0"}));
}

TEST_F(ListFilesTest, UnusableStoresChangeNothing) {
  struct Case {
    const char* what;
    Bytes bytes;
    int result;
  } cases[] = {
      {"short", Bytes{'V', 'X', 'L', '-', 1, 0, 0}, -1},
      {"empty", Bytes{}, -1},
      {"wrong magic", [] { Bytes b = store_image({{"L", "/a.mp3"}}); b[0] = 'W'; return b; }(), 1},
      {"no lists", store_image({}), 1},
      {"header past the end", store_image({{"L", "/a.mp3"}}, 1000), 1},
      {"huge count", store_image({{"L", "/a.mp3"}}, 0xFFFFFFFF), 1},
  };
  for (auto& c : cases) {
    model.make_default_lists();
    model.append_item(0, "/keep.mp3", "", false);
    std::string path = file("bad.vxl", c.bytes);
    EXPECT_EQ(read_store_file(model, path), c.result) << c.what;
    EXPECT_EQ(model.list_count(), 5) << c.what;
    EXPECT_EQ(fakes::paths(model.list(0)), (Paths{"/keep.mp3"})) << c.what;
  }
  EXPECT_EQ(read_store_file(model, dir + "/missing.vxl"), -1);
  // A FIFO by the store's or a list's name is refused at once, not waited on.
  const std::string fifo_store = dir + "/fifo.vxl", fifo_list = dir + "/fifo.m3u";
  ASSERT_EQ(::mkfifo(fifo_store.c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo(fifo_list.c_str(), 0600), 0);
  EXPECT_EQ(read_store_file(model, fifo_store), -1);
  EXPECT_EQ(read_text_list(model, fifo_list), -1);
  EXPECT_EQ(fakes::paths(model.list(0)), (Paths{"/keep.mp3"}));
}

TEST_F(ListFilesTest, DamagedStoresAreReadAsFarAsTheyAreSound) {
  // Block 0 claims more bytes than remain and its text has no NUL; list 1's
  // name fills its 32 bytes without a NUL.
  Bytes b = store_image({{"First", "/a.mp3\r\n/b.mp3"}, {std::string(32, 'N'), ""}});
  b[8] = 0xFF;
  b[9] = 0xFF;
  b.pop_back();  // the last block's NUL
  b.pop_back();  // and block 0's NUL
  EXPECT_EQ(read_store_file(model, file("past.vxl", b)), 1);
  ASSERT_EQ(model.list_count(), 2);
  EXPECT_EQ(fakes::paths(model.list(0)), (Paths{"/a.mp3", "/b.mp3"}));
  EXPECT_EQ(model.list(1).name, std::string(31, 'N'));
  EXPECT_EQ(model.list(1).count, 0);

  // 600 lists with a whole header: the first 511 are read.
  std::vector<std::pair<std::string, std::string>> many;
  for (int i = 0; i < 600; ++i) many.push_back({"L" + std::to_string(i), "/f" + std::to_string(i) + ".mp3"});
  EXPECT_EQ(read_store_file(model, file("many.vxl", store_image(many))), 1);
  ASSERT_EQ(model.list_count(), kMaxLists);
  EXPECT_EQ(model.list(510).name, "L510");
  EXPECT_EQ(fakes::paths(model.list(510)), (Paths{"/f510.mp3"}));
}

TEST_F(ListFilesTest, StartUpTakesSavedIndexesFromTheStore) {
  std::string path = file("vxplay.vxl", store_image({{"A", ""}, {"B", "/1.mp3\r\n/2.mp3\r\n/3.mp3\r\n"}}));
  struct Case {
    uint32_t list, item;
    int shown, cursor;
  } cases[] = {{1, 0, 1, 0}, {1, 2, 1, 2}, {1, 4, 1, 1}, {2, 1, 0, -1}, {0, 9, 0, -1}};
  for (auto& c : cases) {
    Model m(catalog, &view);
    m.load_lists_at_start(c.list, c.item, path);
    ASSERT_EQ(m.list_count(), 2);
    EXPECT_EQ(m.displayed_index(), c.shown);
    EXPECT_EQ(m.index_of_cursor(c.shown), c.cursor) << "saved item " << c.item << " wraps around the list";
  }
  Model m(catalog, &view);
  m.load_lists_at_start(0, 0, file("zero.vxl", store_image({})));
  EXPECT_EQ(m.list_count(), 5) << "a store without lists leaves the defaults";
}

TEST_F(ListFilesTest, ExitWritesTheStoreThenFreesEverything) {
  model.append_item(2, "/z.mp3", "Z", false);
  const std::string path = dir + "/exit.vxl";
  vxtest::write_file(path, Bytes{'o', 'l', 'd'});
  EXPECT_EQ(model.save_lists_at_exit(path), 1);
  EXPECT_EQ(model.list_count(), 0);
  Model back(catalog);
  EXPECT_EQ(read_store(back, path), StoreRead::kUsed);
  EXPECT_EQ(fakes::paths(back.list(2)), (Paths{"/z.mp3"}));
  // The replace leaves no temporary file behind.
  int files = 0;
  for (auto& e : std::filesystem::directory_iterator(dir)) files += e.path().filename().string().rfind("exit", 0) == 0;
  EXPECT_EQ(files, 1);
}

TEST_F(ListFilesTest, TextListsWriteAndReadBack) {
  model.append_item(0, "/m/a.mp3", "Song", false);
  model.append_item(0, "/m/b.mp3", "", false);
  const std::string path = dir + "/out.m3u";
  ASSERT_EQ(write_text_list(model, path), 1);
  const std::string want = "#EXTINF:0,Song\r\n/m/a.mp3\r\n/m/b.mp3\r\n";
  EXPECT_EQ(vxtest::read_file(path), Bytes(want.begin(), want.end()));

  model.show_list(1);
  view.calls.clear();
  EXPECT_EQ(open_list_file(model, path.c_str()), 1);
  EXPECT_EQ(fakes::paths(model.list(1)), (Paths{"/m/a.mp3", "/m/b.mp3"}));
  EXPECT_EQ(fakes::titles(model.list(1)), (Paths{"Song", "b.mp3"}));
  EXPECT_EQ(view.calls.back(), "refill");
  EXPECT_EQ(write_text_list(model, dir + "/no/such/out.m3u"), 0);
}

TEST_F(ListFilesTest, ListFilesAreRecognisedByExtension) {
  std::string text = "sub/a.mp3\nb.mp3";
  Bytes body(text.begin(), text.end());
  file("l.M3U", body);
  file("l.dmp", body);
  file("l.spl", body);
  file("empty.m3u", {});
  struct Case {
    std::string name;
    int result;
    size_t entries;
  } cases[] = {
      {"l.M3U", 1, 2}, {"l.dmp", 1, 2}, {"l.spl", 1, 2}, {"empty.m3u", -1, 0},
      {"gone.m3u", -1, 0}, {"song.mp3", 0, 0}, {"noext", -1, 0},
  };
  for (auto& c : cases) {
    model.clear_list(0);
    std::string path = dir + "/" + c.name;
    EXPECT_EQ(open_list_file(model, path.c_str()), c.result) << c.name;
    EXPECT_EQ(static_cast<size_t>(model.list(0).count), c.entries) << c.name;
  }
  EXPECT_EQ(model.list(0).count, 0);
  model.clear_list(0);
  std::string path = dir + "/l.spl";
  EXPECT_EQ(model.add_path(path.c_str()), 0) << "a list file adds no media entry of its own";
  EXPECT_EQ(fakes::paths(model.list(0)), (Paths{dir + "/sub/a.mp3", dir + "/b.mp3"}));
}

TEST_F(ListFilesTest, AddingAStoreReplacesAllLists) {
  std::string path = file("drop.vxl", store_image({{"One", "/1.mp3"}, {"Two", ""}, {"Three", "/3.mp3"}}));
  model.show_list(4);
  EXPECT_EQ(model.add_path(path.c_str()), 0);
  EXPECT_EQ(model.list_count(), 3);
  EXPECT_EQ(model.displayed_index(), 0);
  EXPECT_EQ(model.list(2).name, "Three");
}

TEST_F(ListFilesTest, SaveListFollowsTheFilterNotTheTypedExtension) {
  struct Case {
    std::string typed;
    int filter;
    std::string target;
  } cases[] = {
      {"mylists", kSaveStore, "mylists.vxl"}, {"a.m3u", kSaveStore, "a.m3u"},
      {"list", kSaveText, "list.m3u"},        {"x.vxl", kSaveText, "x.vxl"},
      {"some.dir/list", kSaveStore, "some.dir/list.vxl"},
  };
  for (auto& c : cases) EXPECT_EQ(save_list_target(c.typed, c.filter), c.target) << c.typed;

  model.append_item(0, "/a.mp3", "", false);
  ASSERT_EQ(save_list(model, dir + "/a.m3u", kSaveStore), 1);
  Bytes stored = vxtest::read_file(dir + "/a.m3u");
  EXPECT_EQ(Bytes(stored.begin(), stored.begin() + 4), (Bytes{'V', 'X', 'L', '-'}));
  ASSERT_EQ(save_list(model, dir + "/plain", kSaveText), 1);
  EXPECT_EQ(vxtest::read_file(dir + "/plain.m3u").size(), std::string("/a.mp3\r\n").size());
}

}  // namespace
