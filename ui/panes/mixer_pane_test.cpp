// The stereo mixer's pane driven as a user would: its controls, choosing a
// mode, and a language switch while it is open.
#include "ui/panes/mixer_pane.h"

#include <gtest/gtest.h>

#include <vector>

#include "engine/builtin_effects.h"
#include "testing/fixtures.h"
#include "ui/panes/pane_test_util.h"

using namespace vxtest;
using namespace vx::effects;
using vx::panes::kMixerModeList;

namespace {

const std::vector<std::string> kJapanese = {"無効", "左チャンネル消音", "右チャンネル消音", "左右反転", "モノラル化"};
const std::vector<std::string> kEnglish = {"none", "Mute L Channel", "Mute R Channel", "Reverse L/R", "Mix mono"};

std::vector<std::string> items(vx_hwnd list) {
  std::vector<std::string> out;
  const intptr_t n = vx_send_message(list, CB_GETCOUNT, 0, 0);
  for (intptr_t i = 0; i < n; ++i) {
    std::string s(static_cast<size_t>(vx_send_message(list, CB_GETLBTEXTLEN, i, 0)) + 1, '\0');
    vx_send_message(list, CB_GETLBTEXT, i, reinterpret_cast<intptr_t>(s.data()));
    s.resize(s.size() - 1);
    out.push_back(s);
  }
  return out;
}

class MixerPaneTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ui_and_host_up(); }
  void SetUp() override {
    vx::mixer_entry(0, PM_SET_LANGUAGE, LANG_JAPANESE, 0);
    mixer_set_mode(MIX_SWAP);  // creation must return it to "none"
    pane = open_pane(vx::mixer_entry, &table);
    ASSERT_NE(pane, nullptr);
    list = vx_get_dlg_item(pane, kMixerModeList);
    label = vx_get_dlg_item(pane, 0);
    ASSERT_NE(list, nullptr);
    ASSERT_NE(label, nullptr);
  }
  void TearDown() override {
    vx_destroy_window(pane);
    vx_pump(0);
  }
  FunctionTable table{};
  vx_hwnd pane = nullptr, list = nullptr, label = nullptr;
};

TEST_F(MixerPaneTest, CreationLaysOutLabelAndListWithModeNone) {
  EXPECT_EQ(mixer_mode(), MIX_NONE);
  EXPECT_EQ(text_of(label), "ステレオミキサー");
  EXPECT_EQ(items(list), kJapanese);
  EXPECT_EQ(vx_send_message(list, CB_GETCURSEL, 0, 0), 0);
  const VxRect l = placed(pane, label);
  EXPECT_EQ(l.left, 12);
  EXPECT_EQ(l.top, 27);
  EXPECT_EQ(l.right - l.left, 128);
  EXPECT_EQ(l.bottom - l.top, 24);
  const VxRect c = placed(pane, list);
  EXPECT_EQ(c.left, 6);
  EXPECT_EQ(c.top, 59);
  EXPECT_EQ(c.right - c.left, 142);
}

// Each choice sets the mode at once, and the mode works on the next block.
TEST_F(MixerPaneTest, ChoosingAnEntrySetsTheMode) {
  AudioFormat f{};
  f.rate = 44100;
  f.bits = 16;
  f.channels = 2;
  const struct {
    int index;
    int16_t left, right;  // what a block of (100, -200) becomes
  } cases[] = {{1, 0, -200}, {2, 100, 0}, {3, -200, 100}, {4, -50, -50}, {0, 100, -200}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.index);
    ASSERT_EQ(vx_test_select(list, c.index), 1);
    EXPECT_EQ(mixer_mode(), c.index);
    int16_t pcm[2] = {100, -200};
    uint32_t frames = 1;
    table.dsp.dsp_process(pcm, &frames, 0, &f);
    EXPECT_EQ(pcm[0], c.left);
    EXPECT_EQ(pcm[1], c.right);
  }
}

TEST_F(MixerPaneTest, LanguageSwitchRefillsTheListKeepingItsSelection) {
  vx_test_select(list, 3);
  vx::mixer_entry(0, PM_SET_LANGUAGE, LANG_ENGLISH, 0);
  EXPECT_EQ(items(list), kEnglish);
  EXPECT_EQ(text_of(label), "Stereo Mixer");
  EXPECT_EQ(vx_send_message(list, CB_GETCURSEL, 0, 0), 3);
  EXPECT_EQ(text_of(list), "Reverse L/R");
  EXPECT_EQ(mixer_mode(), MIX_SWAP);  // a refill is not a choice

  vx_test_select(list, 4);
  vx::mixer_entry(0, PM_SET_LANGUAGE, LANG_JAPANESE, 0);
  EXPECT_EQ(items(list), kJapanese);
  EXPECT_EQ(text_of(list), "モノラル化");
  EXPECT_EQ(mixer_mode(), MIX_MONO);

  // A pane opened later starts in the language last set.
  vx::mixer_entry(0, PM_SET_LANGUAGE, LANG_ENGLISH, 0);
  vx_destroy_window(pane);
  pane = open_pane(vx::mixer_entry, &table);
  list = vx_get_dlg_item(pane, kMixerModeList);
  EXPECT_EQ(items(list), kEnglish);
  EXPECT_EQ(text_of(vx_get_dlg_item(pane, 0)), "Stereo Mixer");
  EXPECT_EQ(text_of(list), "none");
}

TEST_F(MixerPaneTest, LanguageSwitchWithoutAnOpenPaneIsHarmless) {
  vx_destroy_window(pane);
  pane = nullptr;
  EXPECT_EQ(vx::mixer_entry(0, PM_SET_LANGUAGE, LANG_ENGLISH, 0), 1);
  EXPECT_EQ(mixer_language(), LANG_ENGLISH);
}

// The picture is written where VX_PANE_SHOTS points (docs), else to a temp folder.
TEST_F(MixerPaneTest, GrabsAPicture) {
  vx_test_select(list, 4);
  vx_pump(20);
  const char* dir = std::getenv("VX_PANE_SHOTS");
  const std::string png = (dir ? std::string(dir) : temp_dir("mixer")) + "/mixer_pane.png";
  ASSERT_EQ(vx_test_grab_png(pane, png.c_str()), 1);
  EXPECT_GT(read_file(png).size(), 100u);
}

}  // namespace
