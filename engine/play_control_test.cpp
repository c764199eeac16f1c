// The play control over the real engine and plug-in manager with only the
// built-ins loaded: output 0 is the WAVE writer (a file output), output 1 the
// ALSA device output, whose "default" PCM is routed to ALSA's null PCM here
// (it takes data as fast as it comes, so tracks end quickly).
#include "engine/play_control.h"

#include <gtest/gtest.h>
#include <csignal>
#include <sys/resource.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "engine/builtins.h"
#include "engine/engine.h"
#include "platform/kernel/vxkernel.h"
#include "playlist/manager_catalog.h"
#include "playlist/model_test_util.h"
#include "plugin/manager.h"
#include "testing/fixtures.h"

namespace {
using namespace vx;
using playlist::fakes::RecordingView;

constexpr int kIdYes = 6, kIdNo = 7;
constexpr uint32_t kFileOut = 0, kDeviceOut = 1;

// Records what the play control does to the main window; answers questions
// from a script (Yes when the script runs out).
struct Host : PlayHost {
  std::vector<std::string> boxes;    // "text|caption"
  std::vector<int> answers;
  std::vector<std::string> titles;   // display titles, one per started track
  std::vector<std::pair<uint32_t, uint32_t>> moves;
  bool timer = false, seek = false;
  int drags_ended = 0;

  int message_box(const char* text, const char* caption, uint32_t type) override {
    boxes.push_back(std::string(text) + "|" + caption);
    if (type != 0x04) return 1;
    if (answers.empty()) return kIdYes;
    int a = answers.front();
    answers.erase(answers.begin());
    return a;
  }
  void start_end_timer() override { timer = true; }
  void kill_end_timer() override { timer = false; }
  void set_seek_enabled(bool on) override { seek = on; }
  void show_title(const char* t) override { titles.push_back(t); }
  void end_knob_drag() override { ++drags_ended; }
  void output_moved(uint32_t from, uint32_t to) override { moves.emplace_back(from, to); }
};

class PlayControlTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    g_dir = vxtest::temp_dir("playctl") + "/";
    const std::string conf = g_dir + "asound.conf";
    const std::string text = "pcm.!default { type null }\n";
    ASSERT_TRUE(vxtest::write_file(conf, text.data(), text.size()));
    setenv("ALSA_CONFIG_PATH", conf.c_str(), 1);
    mkdir((g_dir + "prog").c_str(), 0700);
    vxk_set_program_folder((g_dir + "prog/").c_str());
    LoadOptions load(engine_plugin_services());
    plugins_load(load);
    ASSERT_EQ(output_count(), 2);
    ASSERT_EQ(plugin_query(5, kFileOut, nullptr), 0);
    ASSERT_EQ(plugin_query(5, kDeviceOut, nullptr), 1);
    ASSERT_TRUE(engine_startup(manager_catalog(), nullptr));
  }
  static void TearDownTestSuite() {
    engine_shutdown();
    plugins_unload(nullptr);
    vxk_set_program_folder(nullptr);
  }
  void SetUp() override {
    model.make_default_lists();
    control.select_output_position(kDeviceOut);
  }
  void TearDown() override { control.stop_all(true); }

  // A short sine WAVE in the test folder.
  std::string wave(const std::string& name, double seconds = 0.05) {
    return vxtest::write_sine_wave(g_dir + name, {}, seconds);
  }
  void fill(int list, const std::vector<std::string>& paths) {
    for (auto& p : paths) ASSERT_TRUE(model.append_item(list, p, nullptr, false));
  }
  // Waits for the track to end (bounded), then runs one end-timer tick.
  void finish_track() {
    for (int i = 0; i < 1000 && engine_query(QUERY_PLAYING, nullptr); ++i) vxk_sleep(5);
    ASSERT_FALSE(engine_query(QUERY_PLAYING, nullptr)) << "track did not end";
    control.on_end_timer();
  }

  static std::string g_dir;
  playlist::ManagerCatalog catalog;
  RecordingView view;
  playlist::Model model{catalog, &view};
  Host host;
  PlayControl control{model, host};
};
std::string PlayControlTest::g_dir;

TEST_F(PlayControlTest, RepeatModesChooseTheNextTrack) {
  struct Case {
    uint32_t mode;
    std::vector<std::vector<std::string>> lists;  // lists 0.. of the table
    int ends;                                     // track ends to run
    std::vector<std::string> played;              // display titles in order
    bool running_after;
  };
  const std::string a = wave("a.wav"), b = wave("b.wav"), c = wave("c.wav");
  const Case cases[] = {
      {REPEAT_SINGLE, {{a, b}}, 2, {"a.wav", "a.wav", "a.wav"}, true},
      {REPEAT_LIST, {{a, b}}, 2, {"a.wav", "b.wav", "a.wav"}, true},
      {REPEAT_NONE, {{a, b}}, 2, {"a.wav", "b.wav"}, false},
      // All: on to the next list that holds items, skipping empty ones, round the table.
      {REPEAT_ALL, {{a}, {}, {b, c}}, 3, {"a.wav", "b.wav", "c.wav", "a.wav"}, true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE("repeat mode " + std::to_string(k.mode));
    model.make_default_lists();
    for (size_t i = 0; i < k.lists.size(); ++i) fill(static_cast<int>(i), k.lists[i]);
    host = Host{};
    control.set_repeat(k.mode);
    control.play(false);
    for (int i = 0; i < k.ends; ++i) finish_track();
    EXPECT_EQ(host.titles, k.played);
    EXPECT_EQ(host.timer, k.running_after);
    EXPECT_EQ(control.timer_running(), k.running_after);
    EXPECT_TRUE(host.boxes.empty());
    EXPECT_EQ(host.drags_ended, k.ends);  // every end lets go of a held knob
    control.stop_all(true);
  }
}

TEST_F(PlayControlTest, FileOutputAsksOncePerRunAndForgetsAtTheEnd) {
  // A converted file is named after its input; the writer runs as fast as it can.
  const std::string a = wave("conv_a.wav"), b = wave("conv_b.wav");
  fill(0, {a, b});
  control.set_repeat(REPEAT_NONE);  // the menu allows only none with a file output
  control.select_output_position(kFileOut);
  model.step_back();  // cursor on the last item: play(1) still starts from the first
  control.play(true);
  ASSERT_EQ(host.boxes, std::vector<std::string>{"出力先はファイルです。よろしいですか？|" + a});
  EXPECT_EQ(control.confirmation(), CONFIRM_AGREED);
  EXPECT_FALSE(host.seek);  // never a seek bar while writing a file
  finish_track();
  EXPECT_EQ(host.boxes.size(), 1u);  // the second track is not asked again
  finish_track();
  EXPECT_EQ(host.titles, (std::vector<std::string>{"conv_a.wav", "conv_b.wav"}));
  EXPECT_FALSE(control.timer_running());
  EXPECT_EQ(control.confirmation(), CONFIRM_NOT_ASKED);  // the end of the list forgets it
  EXPECT_GT(vxtest::read_file(a + ".wav").size(), 44u);
  EXPECT_GT(vxtest::read_file(b + ".wav").size(), 44u);
}

TEST_F(PlayControlTest, AFailedWriteEndsTheConversionRunWithAMessage) {
  const std::string a = wave("full_a.wav", 0.3), b = wave("full_b.wav", 0.3);
  ASSERT_TRUE(vxtest::write_file(a + ".wav", "old", 3));
  fill(0, {a, b});
  control.set_repeat(REPEAT_NONE);
  control.set_language(1);
  control.select_output_position(kFileOut);
  // Files may grow to 4 KB only, as on a full disk (tests run as root).
  struct sigaction ignore {}, old {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGXFSZ, &ignore, &old);
  rlimit saved{};
  getrlimit(RLIMIT_FSIZE, &saved);
  rlimit limited = saved;
  limited.rlim_cur = 4096;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
  control.play(false);
  for (int i = 0; i < 1000 && engine_query(QUERY_PLAYING, nullptr); ++i) vxk_sleep(5);
  setrlimit(RLIMIT_FSIZE, &saved);
  sigaction(SIGXFSZ, &old, nullptr);
  control.on_end_timer();
  ASSERT_EQ(host.boxes.size(), 2u);
  EXPECT_EQ(host.boxes[1], "Can not write output file.|" + a + ".wav");
  EXPECT_FALSE(control.timer_running()) << "the run ends";
  EXPECT_EQ(vxtest::read_file(a + ".wav").size(), 3u) << "the old target is kept";
  EXPECT_FALSE(vxk_path_exists((b + ".wav").c_str())) << "the next item is not converted";
}

TEST_F(PlayControlTest, NoToTheFileQuestionPlaysOnTheDeviceOutput) {
  fill(0, {wave("n.wav", 0.3)});
  control.select_output_position(kFileOut);
  control.set_language(1);
  host.answers = {kIdNo};
  control.play(false);
  ASSERT_EQ(host.boxes.size(), 1u);
  EXPECT_EQ(host.boxes[0].substr(0, 23), "Output is a file.  OK ?");
  EXPECT_EQ(control.output_position(), kDeviceOut);
  EXPECT_EQ(current_output_position(), static_cast<int>(kDeviceOut));
  ASSERT_FALSE(host.moves.empty());
  EXPECT_EQ(host.moves.back().second, kDeviceOut);
  EXPECT_TRUE(host.timer);
  EXPECT_TRUE(host.seek);  // a WAVE of known length on a device output
  EXPECT_FALSE(vxk_path_exists((g_dir + "n.wav.wav").c_str()));
}

TEST_F(PlayControlTest, FailedStartsReportOnceStopAndAskAgainNextTime) {
  control.set_language(1);
  const std::string missing = g_dir + "missing.wav";
  const std::string blocked = wave("blocked.wav");
  mkdir((blocked + ".wav").c_str(), 0700);  // the target name is taken by a folder
  const std::string unknown = g_dir + "notes.xyz";
  vxtest::write_file(unknown, "x", 1);
  struct Case {
    std::string path;
    uint32_t output;
    std::string box;  // the failure's message box, "text|caption"
  };
  const Case cases[] = {
      {missing, kDeviceOut, "Can not open select file.|" + missing},
      {unknown, kDeviceOut, "Can not open select file.|" + unknown},
      {blocked, kFileOut, "Can not open output file.|Setting"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.path);
    model.make_default_lists();
    fill(0, {k.path});
    host = Host{};
    control.select_output_position(k.output);
    control.play(false);
    ASSERT_FALSE(host.boxes.empty());
    EXPECT_EQ(host.boxes.back(), k.box);
    EXPECT_FALSE(host.timer);
    EXPECT_FALSE(control.timer_running());
    EXPECT_EQ(control.confirmation(), CONFIRM_NOT_ASKED);
    EXPECT_EQ(model.playing().cursor->path, k.path);  // the cursor stays on the failed item
    if (k.output == kFileOut) {
      control.play(false);  // asks "Output is a file.  OK ?" again
      ASSERT_EQ(host.boxes.size(), 4u);
      EXPECT_EQ(host.boxes[2].substr(0, 23), "Output is a file.  OK ?");
    }
  }
}

TEST_F(PlayControlTest, UnknownLengthKeepsTheSeekBarDisabled) {
  // A WAVE whose data chunk is shorter than one frame: it opens, but its
  // length in frames is 0, which the engine reports as unknown.
  std::vector<uint8_t> bytes = vxtest::make_wave({}, {0, 0});
  const std::string path = g_dir + "unknown_length.wav";
  vxtest::write_file(path, bytes);
  fill(0, {path});
  control.play(false);
  ASSERT_TRUE(host.boxes.empty()) << host.boxes[0];
  EXPECT_FALSE(engine_query(QUERY_LENGTH_KNOWN, nullptr));
  EXPECT_FALSE(host.seek);
  EXPECT_FALSE(control.seek_enabled());

  model.make_default_lists();
  fill(0, {wave("known.wav", 0.3)});
  control.play(false);
  EXPECT_TRUE(host.seek);
  control.stop_all(false);
  EXPECT_FALSE(host.seek);  // every stop hides it
}

TEST_F(PlayControlTest, OverwriteQuestionOnlyWithTheOptionAndNoCancels) {
  const std::string in = wave("ow.wav");
  vxtest::write_file(in + ".wav", "old", 3);
  fill(0, {in});
  control.select_output_position(kFileOut);
  control.set_ask_overwrite(true);
  host.answers = {kIdYes, kIdNo};
  control.play(false);
  ASSERT_EQ(host.boxes.size(), 2u);
  EXPECT_EQ(host.boxes[1], "ファイルが存在します。上書きしますか？|" + in + ".wav");
  EXPECT_FALSE(host.timer);
  EXPECT_EQ(vxtest::read_file(in + ".wav").size(), 3u);  // kept

  control.set_ask_overwrite(false);  // without the option the file is replaced silently
  control.play(false);
  EXPECT_EQ(host.boxes.size(), 2u);
  finish_track();
  EXPECT_GT(vxtest::read_file(in + ".wav").size(), 44u);
}

TEST_F(PlayControlTest, PlayingTitleGoesToTheListItem) {
  const std::string p = wave("titled.wav", 0.3);
  fill(0, {p});
  control.play(false);
  EXPECT_EQ(host.titles, std::vector<std::string>{"titled.wav"});
  EXPECT_EQ(model.playing().cursor->title, "titled.wav");
}

TEST(OutputTarget, NamedAfterTheInput) {
  struct Case { const char* in; const char* out; };
  const Case cases[] = {
      {"/m/a.wav", "/m/a.wav.wav"},  // same extension: appended
      {"/m/b.mp3", "/m/b.wav"},
      {"/m/c.tar.mp3", "/m/c.tar.wav"},
      {"/m/noext", ""},
      {"/m.d/noext", ""},  // a dot in a folder name is not the file's
      {"/m/曲.mp3", "/m/曲.wav"},
  };
  for (const Case& c : cases) EXPECT_EQ(output_target(c.in, "wav"), c.out) << c.in;
}

}  // namespace
