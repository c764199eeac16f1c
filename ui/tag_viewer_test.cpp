// The tag viewer bridge with stand-in viewer libraries copied into a private
// program folder under the names the bridge looks for.
#include "ui/tag_viewer.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/kernel/vxkernel.h"
#include "platform/ui/ui_test_util.h"
#include "platform/ui/vxui_test.h"
#include "testing/fixtures.h"

using namespace vx::ui;

namespace {

struct Selection final : TagSelection {
  bool has = false;
  std::string path;
  bool selected_path(std::string* out) override {
    if (has) *out = path;
    return has;
  }
};

int32_t record_box(void* ctx, vx_hwnd owner, const char* text, const char* caption, uint32_t type) {
  auto* boxes = static_cast<std::vector<std::string>*>(ctx);
  boxes->push_back(std::string(caption) + ": " + text + (type == MB_OK ? "" : " (not OK)"));
  return IDOK;
}

// What a copy of the stand-in library in the program folder was handed.
struct Received {
  int calls = 0;
  void* owner = nullptr;
  std::string path;
  uint32_t page = 0;
};
Received received(const std::string& file) {
  Received r;
  vxk_module* m = vxk_module_load(file.c_str());  // the same module the bridge holds
  if (!m) return r;
  r.calls = reinterpret_cast<int (*)()>(vxk_module_symbol(m, "tv_calls"))();
  r.owner = reinterpret_cast<void* (*)()>(vxk_module_symbol(m, "tv_owner"))();
  r.path = reinterpret_cast<const char* (*)()>(vxk_module_symbol(m, "tv_path"))();
  r.page = reinterpret_cast<uint32_t (*)()>(vxk_module_symbol(m, "tv_page"))();
  vxk_module_free(m);
  return r;
}

class TagViewerTest : public vxtest::UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    folder = vxtest::temp_dir("tagview") + "/";
    vxk_set_program_folder(folder.c_str());
    vx_test_set_message_box_hook(record_box, &boxes);
  }
  void TearDown() override {
    release_tag_viewer();
    vx_test_set_message_box_hook(nullptr, nullptr);
    vxk_set_program_folder(nullptr);
    UiTest::TearDown();
  }
  // A private copy, so every name is its own module with its own record.
  std::string install(const char* built, const char* as) {
    const std::string to = folder + as;
    std::filesystem::remove(to);  // a new file, never one rewritten under a loaded module
    std::filesystem::copy_file(std::string(VX_TESTVIEWER_DIR) + "/" + built, to);
    return to;
  }
  std::string folder;
  std::vector<std::string> boxes;
  Selection sel;
};

TEST_F(TagViewerTest, WithoutAViewerEveryPressShowsTheMessage) {
  sel.has = true;
  sel.path = "/music/a.mp3";
  EXPECT_EQ(view_tags(top, sel, 1), 0);
  EXPECT_EQ(view_tags(top, sel, 1), 0);
  EXPECT_EQ(view_tags(top, sel, 0), 0);
  EXPECT_FALSE(tag_viewer_bound());
  EXPECT_EQ(boxes, (std::vector<std::string>{"Error: mp3infp not found.", "Error: mp3infp not found.",
                                             "エラー: mp3infp がみつかりません。"}));
}

// The held path goes over as it is, the multi-track marker and track number
// included; with no line selected the message comes instead.
TEST_F(TagViewerTest, BoundViewerGetsTheOwnerAndTheHeldPath) {
  const std::string lib = install("tv_viewer.so", "mp3infp.so");
  sel.has = true;
  sel.path = "*002/music/live set.cue";
  EXPECT_EQ(view_tags(top, sel, 1), 1);
  EXPECT_TRUE(tag_viewer_bound());
  EXPECT_TRUE(boxes.empty());
  Received r = received(lib);
  EXPECT_EQ(r.calls, 1);
  EXPECT_EQ(r.owner, static_cast<void*>(top));
  EXPECT_EQ(r.path, "*002/music/live set.cue");
  EXPECT_EQ(r.page, 0u);

  sel.has = false;
  EXPECT_EQ(view_tags(top, sel, 1), 0);
  EXPECT_EQ(boxes, std::vector<std::string>{"Error: mp3infp not found."});
  EXPECT_EQ(received(lib).calls, 1);
}

TEST_F(TagViewerTest, TaginfoComesFirstAndOneWithoutTheEntryIsNotUsed) {
  const std::string first = install("tv_viewer.so", "taginfo.so");
  const std::string second = install("tv_viewer.so", "mp3infp.so");
  sel.has = true;
  sel.path = "/music/b.mp3";
  EXPECT_EQ(view_tags(top, sel, 1), 1);
  EXPECT_EQ(received(first).calls, 1);
  EXPECT_EQ(received(second).calls, 0);
  release_tag_viewer();

  // A taginfo.so without the entry is loaded, found wanting and dropped: no
  // call, the message, and a fresh attempt the next time.
  install("tv_noentry.so", "taginfo.so");
  EXPECT_EQ(view_tags(top, sel, 1), 0);
  EXPECT_FALSE(tag_viewer_bound());
  EXPECT_EQ(boxes.size(), 1u);
  std::filesystem::remove(folder + "taginfo.so");
  EXPECT_EQ(view_tags(top, sel, 1), 1);
  EXPECT_EQ(received(second).calls, 1);
}

}  // namespace
