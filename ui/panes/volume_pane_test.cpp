// The soft volume's pane driven as a user would: its controls, scroll moves,
// "Reset", and the clip label fed from a playback thread.
#include "ui/panes/volume_pane.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "engine/builtin_effects.h"
#include "testing/fixtures.h"
#include "ui/panes/pane_test_util.h"

using namespace vxtest;
using namespace vx::effects;
using namespace vx::panes;

#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define VX_PANES_TSAN 1
#endif
#endif
#if defined(__SANITIZE_THREAD__) || defined(VX_PANES_TSAN)
// Qt's libraries are not built with ThreadSanitizer: the widget toolkit hands
// painting work to its own pooled threads and synchronises them where the tool
// cannot see, so their releases look like races.  Only Qt's frames are ignored.
extern "C" const char* __tsan_default_suppressions() {
  return "race:libQt6Core.so\nrace:libQt6Gui.so\nrace:QMetaObject::invokeMethodImpl\n";
}
#endif

namespace {

AudioFormat stereo16() {
  AudioFormat f{};
  f.rate = 44100;
  f.bits = 16;
  f.channels = 2;
  return f;
}

// Pumps the UI thread until the control shows `want`; the bound is only there
// to end a failing test, far beyond what a loaded machine needs.
std::string wait_for_text(vx_hwnd h, const std::string& want) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  std::string got = text_of(h);
  while (got != want && std::chrono::steady_clock::now() < until) {
    vx_pump(5);
    got = text_of(h);
  }
  return got;
}

class VolumePaneTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ui_and_host_up(); }
  void SetUp() override { open(); }
  void TearDown() override {
    if (pane) vx_destroy_window(pane);
    vx_pump(0);
  }
  void open() {
    pane = open_pane(vx::volume_entry, &table);
    ASSERT_NE(pane, nullptr);
    scroll = vx_get_dlg_item(pane, kVolumeScrollBar);
    percent = vx_get_dlg_item(pane, kVolumePercentLabel);
    clip = vx_get_dlg_item(pane, kVolumeClipLabel);
    reset = vx_get_dlg_item(pane, kVolumeResetButton);
    ASSERT_TRUE(scroll && percent && clip && reset);
  }
  // One block of 16-bit stereo at full scale: two clips above 100 %.
  static int32_t loud_block(const DspTable& dsp) {
    int16_t pcm[2] = {30000, -30000};
    uint32_t frames = 1;
    const AudioFormat f = stereo16();
    return dsp.dsp_process(pcm, &frames, 0, &f);
  }
  int32_t loud_block() { return loud_block(table.dsp); }
  int position() { return static_cast<int>(vx_send_message(scroll, SBM_GETPOS, 0, 0)); }

  FunctionTable table{};
  vx_hwnd pane = nullptr, scroll = nullptr, percent = nullptr, clip = nullptr, reset = nullptr;
};

TEST_F(VolumePaneTest, CreationLaysOutTheControlsAndResets) {
  const struct {
    uint32_t id;
    int x, y, w, h;
    const char* text;
  } controls[] = {
      {0, 12, 23, 104, 22, "DSP Volume"},
      {kVolumePercentLabel, 104, 23, 80, 22, "100%"},
      {kVolumeClipLabel, 12, 75, 128, 22, "Clip 0"},
      {kVolumeResetButton, 80, 99, 64, 26, "Reset"},
      {kVolumeScrollBar, 6, 45, 144, 20, ""},
  };
  for (const auto& c : controls) {
    SCOPED_TRACE(c.id);
    vx_hwnd h = vx_get_dlg_item(pane, c.id);
    ASSERT_NE(h, nullptr);
    const VxRect r = placed(pane, h);
    EXPECT_EQ(r.left, c.x);
    EXPECT_EQ(r.top, c.y);
    EXPECT_EQ(r.right - r.left, c.w);
    EXPECT_EQ(r.bottom - r.top, c.h);
    EXPECT_EQ(text_of(h), c.text);
  }
  int32_t lo = -1, hi = -1;
  vx_send_message(scroll, SBM_GETRANGE, reinterpret_cast<uintptr_t>(&lo), reinterpret_cast<intptr_t>(&hi));
  EXPECT_EQ(lo, 0);
  EXPECT_EQ(hi, 40);
  EXPECT_EQ(position(), 20);
  EXPECT_EQ(volume_percent(), 100);

  // Opening the pane again (choosing the effect again) returns to 100 % and clip 0.
  vx_test_scroll(scroll, SB_PAGERIGHT, 0);
  loud_block();
  ASSERT_GT(volume_clip_count(), 0u);
  vx_destroy_window(pane);
  open();
  EXPECT_EQ(volume_percent(), 100);
  EXPECT_EQ(volume_clip_count(), 0u);
  EXPECT_EQ(position(), 20);
  EXPECT_EQ(text_of(percent), "100%");
  EXPECT_EQ(text_of(clip), "Clip 0");
}

TEST_F(VolumePaneTest, ScrollMovesStayWithinTheRange) {
  const struct {
    int code, thumb, start, want;
  } cases[] = {
      {SB_LINERIGHT, 0, 20, 21}, {SB_LINELEFT, 0, 20, 19},  {SB_LINELEFT, 0, 0, 0},
      {SB_LINERIGHT, 0, 40, 40}, {SB_PAGERIGHT, 0, 20, 23}, {SB_PAGELEFT, 0, 20, 17},
      {SB_PAGELEFT, 0, 2, 0},    {SB_PAGERIGHT, 0, 38, 40}, {SB_THUMBPOSITION, 33, 20, 33},
      {SB_THUMBPOSITION, 0, 20, 0}, {SB_THUMBTRACK, 40, 3, 40},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "code " << c.code << " from " << c.start);
    vx_send_message(scroll, SBM_SETPOS, static_cast<uintptr_t>(c.start), 1);
    ASSERT_EQ(vx_test_scroll(scroll, c.code, c.thumb), 1);
    EXPECT_EQ(position(), c.want);
    EXPECT_EQ(volume_position(), c.want);
    EXPECT_EQ(volume_percent(), c.want * 5);
    EXPECT_EQ(text_of(percent), std::to_string(c.want * 5) + "%  ");
  }
  vx_test_scroll(scroll, SB_THUMBPOSITION, 40);  // ends the drag left open above

  // A thumb position beyond the range (a message from elsewhere) is limited too.
  vx_send_message(pane, WM_HSCROLL, VX_MAKEWPARAM(SB_THUMBPOSITION, 0xFFFF), reinterpret_cast<intptr_t>(scroll));
  EXPECT_EQ(volume_percent(), 0);
  vx_send_message(pane, WM_HSCROLL, VX_MAKEWPARAM(SB_THUMBPOSITION, 99), reinterpret_cast<intptr_t>(scroll));
  EXPECT_EQ(volume_percent(), 200);
  EXPECT_EQ(text_of(percent), "200%  ");
}

TEST_F(VolumePaneTest, ResetReturnsToTheCreationState) {
  vx_test_scroll(scroll, SB_THUMBPOSITION, 40);
  EXPECT_EQ(loud_block(), 1);
  EXPECT_EQ(volume_clip_count(), 2u);
  EXPECT_EQ(wait_for_text(clip, "clip 2  "), "clip 2  ");
  ASSERT_EQ(vx_test_click(reset), 1);
  EXPECT_EQ(position(), 20);
  EXPECT_EQ(volume_percent(), 100);
  EXPECT_EQ(volume_clip_count(), 0u);
  EXPECT_EQ(text_of(percent), "100%");
  EXPECT_EQ(text_of(clip), "Clip 0");

  // The reset chooses the sample operation again: after a width the effect
  // cannot handle, a 16-bit block is scaled once "Reset" is pressed.
  vx_test_scroll(scroll, SB_PAGERIGHT, 0);
  AudioFormat odd = stereo16();
  odd.bits = 20;
  uint8_t junk[6] = {};
  uint32_t frames = 1;
  EXPECT_EQ(table.dsp.dsp_process(junk, &frames, 0, &odd), 0);
  EXPECT_EQ(loud_block(), 0);
  vx_test_click(reset);
  vx_test_scroll(scroll, SB_PAGERIGHT, 0);
  EXPECT_EQ(loud_block(), 1);
  EXPECT_EQ(wait_for_text(clip, "clip 2  "), "clip 2  ");
}

// The playback thread updates the clip label through the layer's queue while
// the user-interface thread keeps pumping; the pane may close meanwhile.
TEST_F(VolumePaneTest, ClipLabelFollowsThePlaybackThread) {
  vx_test_scroll(scroll, SB_THUMBPOSITION, 40);
  std::thread playback([this] {
    for (int i = 0; i < 200; ++i) loud_block();
  });
  while (volume_clip_count() < 400) vx_pump(1);
  playback.join();
  EXPECT_EQ(wait_for_text(clip, "clip 400  "), "clip 400  ");

  // Texts still queued from the playback thread when "Reset" is pressed must
  // not outlive the reset on the label.
  std::thread([this] {
    for (int i = 0; i < 20; ++i) loud_block();
  }).join();
  vx_test_click(reset);
  vx_test_scroll(scroll, SB_THUMBPOSITION, 40);
  vx_pump(20);
  EXPECT_EQ(volume_clip_count(), 0u);
  EXPECT_EQ(text_of(clip), "Clip 0");

  // The engine's reset between tracks may come from either thread.
  std::thread([this] { table.dsp.dsp_reset(); }).join();
  EXPECT_EQ(wait_for_text(clip, "Clip 0"), "Clip 0");

  // Closing and reopening the pane while blocks keep clipping, paced like
  // output buffers (far faster than real ones, yet not a tight loop).
  std::atomic_bool stop{false};
  std::thread busy([&stop, dsp = table.dsp] {  // its own copy: open() rewrites the table
    while (!stop.load()) {
      loud_block(dsp);
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  });
  for (int i = 0; i < 5; ++i) {
    vx_destroy_window(pane);
    vx_pump(2);
    open();
    vx_test_scroll(scroll, SB_THUMBPOSITION, 40);
    vx_pump(2);
  }
  // The last pane starts from "Clip 0"; the label must follow blocks that
  // clip after it opened, however late the busy thread gets to run.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (volume_clip_count() == 0 && std::chrono::steady_clock::now() < until) vx_pump(1);
  stop = true;
  busy.join();
  ASSERT_GT(volume_clip_count(), 0u);
  const std::string want = "clip " + std::to_string(volume_clip_count()) + "  ";
  EXPECT_EQ(wait_for_text(clip, want), want);
}

// The picture is written where VX_PANE_SHOTS points (docs), else to a temp folder.
TEST_F(VolumePaneTest, GrabsAPicture) {
  vx_test_scroll(scroll, SB_THUMBPOSITION, 30);
  loud_block();
  vx_pump(20);
  // Nothing queued by the creation reset may overwrite the count afterwards.
  EXPECT_EQ(text_of(clip), "clip 2  ");
  const char* dir = std::getenv("VX_PANE_SHOTS");
  const std::string png = (dir ? std::string(dir) : temp_dir("volume")) + "/volume_pane.png";
  ASSERT_EQ(vx_test_grab_png(pane, png.c_str()), 1);
  EXPECT_GT(read_file(png).size(), 100u);
}

}  // namespace
