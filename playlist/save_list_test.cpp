// Save List through the real save dialog (names typed as a user would) and the
// landed readers reading back what it wrote.
#include "playlist/save_list.h"

#include <signal.h>
#include <sys/resource.h>

#include <string>
#include <vector>

#include "platform/ui/ui_test_util.h"
#include "playlist/list_files.h"
#include "playlist/model_test_util.h"
#include "testing/fixtures.h"

namespace vx::playlist {
namespace {

using fakes::FakeCatalog;
using fakes::paths;
using fakes::titles;

const char* g_typed = nullptr;
uint32_t g_filter = 0;  // the filter chosen before typing, 0: the preselected one

// Chooses the filter and types the name into the open dialog from a timer, as
// a user would.
intptr_t owner_proc(vx_hwnd h, uint32_t msg, uintptr_t wp, intptr_t lp) {
  if (msg == WM_TIMER && wp == 7 && (!g_filter || !g_typed || vx_test_choose_file_filter(g_filter)) &&
      vx_test_answer_file_dialog(g_typed))
    vx_kill_timer(h, 7);
  return vx_def_window_proc(h, msg, wp, lp);
}

struct Seen {
  std::string filter, name;
  uint32_t filter_index = 0;
  uint32_t choose = 0;
  std::string answer;
};

int32_t scripted_save(void* ctx, int32_t kind, VxFileDialog* dlg) {
  auto* s = static_cast<Seen*>(ctx);
  if (kind != 1) return 0;
  s->filter.clear();
  for (const char* p = dlg->filter; *p; p += strlen(p) + 1) s->filter += std::string(p) + "|";
  s->name = dlg->buffer;
  s->filter_index = dlg->filter_index;
  dlg->filter_index = s->choose;
  const char* one = s->answer.c_str();
  return vx_file_dialog_answer(dlg, &one, 1);
}

struct Box {
  std::vector<std::string> seen;
};
int32_t record_box(void* ctx, vx_hwnd, const char* text, const char* caption, uint32_t) {
  static_cast<Box*>(ctx)->seen.push_back(std::string(caption) + "|" + text);
  return IDOK;
}

class SaveListTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    vxtest::ui_up();
    VxClass c{};
    c.name = "SaveOwner";
    c.proc = owner_proc;
    vx_register_class(&c);
  }
  void SetUp() override {
    owner_ = vx_create_window(0, "SaveOwner", "-Playlist", WS_POPUP | WS_VISIBLE, 0, 0, 288, 232, nullptr, 0, nullptr);
    dir_ = vxtest::temp_dir("savelist");
    model_.make_default_lists();
    model_.append_item(0, "/m/a.mp3", "Song A", false);
    model_.append_item(0, "/m/b.mp3", "", false);
    model_.append_item(2, "/m/c.mp3", "Song C", false);
    model_.set_list_name(2, "Mine");
  }
  void TearDown() override {
    vx_test_set_file_dialog_hook(nullptr, nullptr);
    vx_test_set_message_box_hook(nullptr, nullptr);
    vx_destroy_window(owner_);
    vx_pump(0);
  }
  int save_typed(const std::string& name, uint32_t filter = 0) {
    g_typed = name.c_str();
    g_filter = filter;
    vx_set_timer(owner_, 7, 20);
    return save_list_dialog(model_, owner_, 1);
  }
  // The store at `path` read into a fresh model, compared list by list.
  void expect_store_holds_all(const std::string& path) {
    Model back(catalog_);
    ASSERT_EQ(read_store(back, path), StoreRead::kUsed);
    ASSERT_EQ(back.list_count(), model_.list_count());
    for (int i = 0; i < back.list_count(); ++i) {
      EXPECT_EQ(back.list(i).name, model_.list(i).name);
      EXPECT_EQ(paths(back.list(i)), paths(model_.list(i)));
    }
    EXPECT_EQ(titles(back.list(0)), (std::vector<std::string>{"Song A", "b.mp3"}));  // an empty title is made anew
  }

  FakeCatalog catalog_;
  Model model_{catalog_};
  vx_hwnd owner_ = nullptr;
  std::string dir_;
};

TEST_F(SaveListTest, RealDialogWritesUnderEachFilter) {
  // No extension typed: ".vxl" is added.
  ASSERT_EQ(save_typed(dir_ + "/mylists"), 1);
  expect_store_holds_all(dir_ + "/mylists.vxl");
  // The format follows the filter, not the typed extension.
  ASSERT_EQ(save_typed(dir_ + "/a.m3u"), 1);
  expect_store_holds_all(dir_ + "/a.m3u");
  // Under the second filter the displayed list is written as text.
  model_.show_list(2);
  ASSERT_EQ(save_typed(dir_ + "/shown", 2), 1);
  std::vector<uint8_t> text = vxtest::read_file(dir_ + "/shown.m3u");
  EXPECT_EQ(std::string(text.begin(), text.end()), "#EXTINF:0,Song C\r\n/m/c.mp3\r\n");
  // Cancel writes nothing.
  g_typed = nullptr;
  vx_set_timer(owner_, 7, 20);
  EXPECT_EQ(save_list_dialog(model_, owner_, 1), 0);
}

TEST_F(SaveListTest, SecondFilterWritesTheDisplayedListAsText) {
  Seen seen;
  seen.choose = 2;
  vx_test_set_file_dialog_hook(scripted_save, &seen);
  model_.show_list(2);
  struct Case {
    std::string typed, written;
  };
  for (const Case& c : {Case{dir_ + "/one", dir_ + "/one.m3u"}, Case{dir_ + "/two.vxl", dir_ + "/two.vxl"}}) {
    seen.answer = c.typed;
    ASSERT_EQ(save_list_dialog(model_, owner_, 1), 1);
    EXPECT_EQ(seen.name, "list");  // the name field starts as "list"
    EXPECT_EQ(seen.filter_index, 1u);
    EXPECT_EQ(seen.filter, "vx-List Files(*.vxl)|*.vxl|List Files(*.m3u)|*.m3u|");
    std::vector<uint8_t> bytes = vxtest::read_file(c.written);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "#EXTINF:0,Song C\r\n/m/c.mp3\r\n");
    model_.show_list(0);
    ASSERT_EQ(read_text_list(model_, c.written), 1);
    EXPECT_EQ(paths(model_.list(0)), (std::vector<std::string>{"/m/c.mp3"}));
    model_.show_list(2);
  }
}

// A write that fails keeps the old file and is told to the user.  Tests run as
// root, so the failures come from a path under a regular file and a file-size
// limit rather than from permissions.
TEST_F(SaveListTest, FailedWriteKeepsTheOldFileAndIsReported) {
  Box box;
  vx_test_set_message_box_hook(record_box, &box);
  Seen seen;
  seen.choose = 1;
  vx_test_set_file_dialog_hook(scripted_save, &seen);
  ASSERT_TRUE(vxtest::write_file(dir_ + "/plain", "x", 1));
  seen.answer = dir_ + "/plain/lists";
  EXPECT_EQ(save_list_dialog(model_, owner_, 1), -1);
  ASSERT_EQ(box.seen.size(), 1u);
  EXPECT_EQ(box.seen[0], dir_ + "/plain/lists.vxl|Can not write the list file.");

  const std::string old = dir_ + "/old.vxl";
  ASSERT_TRUE(vxtest::write_file(old, "VXL-old", 7));
  seen.answer = old;
  struct rlimit saved;
  getrlimit(RLIMIT_FSIZE, &saved);
  struct rlimit small = saved;
  small.rlim_cur = 16;  // the store needs 8 + 36 * 5 bytes at least
  signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const int result = save_list_dialog(model_, owner_, 0);
  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, SIG_DFL);
  EXPECT_EQ(result, -1);
  std::vector<uint8_t> kept = vxtest::read_file(old);
  EXPECT_EQ(std::string(kept.begin(), kept.end()), "VXL-old");
  ASSERT_EQ(box.seen.size(), 2u);
  EXPECT_EQ(box.seen[1], old + "|リストファイルを書き込めませんでした。");
}

}  // namespace
}  // namespace vx::playlist
