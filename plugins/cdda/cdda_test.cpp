// The CD input against disc images made here from known PCM: libcdio opens a
// BIN/CUE image like a drive, so the whole path from the track-count query to
// paranoia's reads runs without a drive.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "plugin/vx_plugin.h"
#include "plugins/cdda/cdda_test_util.h"
#include "plugins/cdda/disc.h"
#include "plugins/cdda/entry.h"
#include "platform/ui/vxui.h"
#include "testing/fixtures.h"

namespace fs = std::filesystem;
using vx::cdda::track_of_entry;

namespace {

using vxtest::cdda::DiscImage;
using vxtest::cdda::kFramesPerSector;

struct Module {
  void* handle = dlopen(VX_BIN_DIR "/inp_cdda.vxi", RTLD_NOW | RTLD_LOCAL);
  vx_entry_fn entry = handle ? reinterpret_cast<vx_entry_fn>(dlsym(handle, VX_ENTRY_NAME)) : nullptr;
  FunctionTable table{};
  ~Module() {
    if (handle) dlclose(handle);
  }
  int32_t msg(uint32_t m, const void* a2 = nullptr, const void* a3 = nullptr, void* inst = nullptr) {
    return entry(reinterpret_cast<uintptr_t>(inst), m, reinterpret_cast<uintptr_t>(a2), reinterpret_cast<uintptr_t>(a3));
  }
  // Points the plug-in at `device` with `mode` through its settings blob.
  void configure(const std::string& device, int32_t mode = 0) {
    std::vector<uint8_t> blob(8 + 260, 0);
    auto* b = reinterpret_cast<SettingsBlob*>(blob.data());
    b->id = VX_ID('c', 'd', 'd', 'a');
    b->size = uint32_t(blob.size());
    std::memcpy(b->payload, device.c_str(), device.size() + 1);
    std::memcpy(b->payload + 256, &mode, 4);
    ASSERT_EQ(msg(PM_SET_SETTINGS, b), 1);
  }
  int tracks() {
    int n = 12345;
    msg(PM_GET_CD_TRACKS, &n);
    return n;
  }
};

class Cdda : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(m.handle, nullptr) << dlerror();
    ASSERT_NE(m.entry, nullptr);
    PluginInfo info{};
    ASSERT_EQ(m.msg(PM_QUERY_INFO, &info), 1);
    EXPECT_EQ(info.kinds, uint32_t(PK_INPUT | PK_CD));
    ASSERT_EQ(m.msg(PM_INIT, &m.table), int32_t(PK_INPUT | PK_CD));
  }

  // Opens the player's entry for `track` and reads it to the end.
  std::vector<uint8_t> decode(int track, AudioFormat* format = nullptr, uint64_t seek_to = 0) {
    OpenRequest req{};
    req.source = SOURCE_FILE;
    const std::string path = "/opt/vxplay/track0" + std::to_string(track) + ".cda";
    req.path = TextRef{path.c_str(), TEXT_ANSI};
    void* inst = nullptr;
    if (!m.table.input.in_open(&inst, &req)) return {};
    AudioFormat f{};
    m.msg(PM_GET_FORMAT, &f, nullptr, inst);
    if (format) *format = f;
    if (seek_to) {
      EXPECT_EQ(m.table.input.in_seek(inst, uint32_t(seek_to), 0), seek_to);
    }
    std::vector<uint8_t> out, buffer(f.max_decode_bytes);
    uint32_t result[2];
    for (int calls = 0; calls < 100000; ++calls) {
      const int32_t end = m.table.input.in_decode(inst, buffer.data(), result);
      EXPECT_LE(result[0], f.max_decode_bytes);
      out.insert(out.end(), buffer.begin(), buffer.begin() + result[0]);
      if (end) break;
    }
    m.table.input.in_close(inst);
    return out;
  }

  Module m;
};

TEST(CddaEntry, TrackNumberFromTheEntryName) {
  struct Case { const char* path; int track; };
  const Case cases[] = {{"/opt/vxplay/track01.cda", 1}, {"track99.cda", 99}, {"/a/TRACK07.CDA", 7},
                        {"/a/track00.cda", 0},          {"/a/track1.cda", 0}, {"/a/xtrack01.cda", 0},
                        {"/a/track01.cda.mp3", 0},      {"/a/track0a.cda", 0}, {nullptr, 0}};
  for (const Case& c : cases) EXPECT_EQ(track_of_entry(c.path), c.track) << (c.path ? c.path : "null");
}

TEST_F(Cdda, TrackCountAnswersTracksNoDiscOrNoDrive) {
  DiscImage disc;
  m.configure(disc.cue());
  EXPECT_EQ(m.tracks(), 3);
  // A data track is not counted: the disc's audio tracks keep numbers 1 and 2.
  DiscImage enhanced(true, "MODE1/2352");
  m.configure(enhanced.cue());
  EXPECT_EQ(m.tracks(), 2);
  m.configure(disc.dir + "/no-such-drive");
  EXPECT_EQ(m.tracks(), vx::cdda::kNoDrive);
  // A file that is not a disc image is no drive either.
  m.configure(disc.dir + "/disc.bin");
  EXPECT_EQ(m.tracks(), vx::cdda::kNoDrive);
}

TEST_F(Cdda, EveryReadModeGivesTheTracksExactPcm) {
  DiscImage disc;
  for (int32_t mode : {0, 1, 2}) {
    m.configure(disc.cue(), mode);
    for (int t = 1; t <= 3; ++t) {
      AudioFormat f{};
      const std::vector<uint8_t> pcm = decode(t, &f);
      EXPECT_EQ(pcm, disc.pcm[size_t(t - 1)]) << "mode " << mode << " track " << t;
      EXPECT_EQ(f.rate, 44100u);
      EXPECT_EQ(f.bits, 16);
      EXPECT_EQ(f.channels, 2);
      EXPECT_EQ(f.frames_low, disc.sectors[size_t(t - 1)] * kFramesPerSector);
      EXPECT_EQ(f.duration, f.frames_low / 44100);
    }
  }
}

TEST_F(Cdda, SeekLandsOnTheExactFrame) {
  DiscImage disc;
  m.configure(disc.cue());
  const uint64_t frame = 230 * kFramesPerSector / 2 + 101;  // mid-sector on purpose
  const std::vector<uint8_t> pcm = decode(2, nullptr, frame);
  const std::vector<uint8_t>& want = disc.pcm[1];
  ASSERT_EQ(pcm.size(), want.size() - frame * 4);
  EXPECT_TRUE(std::equal(pcm.begin(), pcm.end(), want.begin() + long(frame * 4)));
}

TEST_F(Cdda, EntriesBeyondTheDiscAndOtherFilesDoNotOpen) {
  DiscImage disc;
  m.configure(disc.cue());
  EXPECT_TRUE(decode(4).empty());
  OpenRequest req{};
  req.source = SOURCE_FILE;
  req.path = TextRef{"/music/song.mp3", TEXT_ANSI};
  void* inst = nullptr;
  EXPECT_EQ(m.table.input.in_open(&inst, &req), 0);
  req.source = SOURCE_STREAM;  // a container never hands over CD audio
  req.path = TextRef{"/opt/vxplay/track01.cda", TEXT_ANSI};
  EXPECT_EQ(m.table.input.in_open(&inst, &req), 0);
}

TEST_F(Cdda, CdTextBecomesTitlesAndTags) {
  DiscImage disc;
  m.configure(disc.cue());
  TagRequest tags{};
  tags.mask = 0xFF;
  ASSERT_NE(m.msg(PM_READ_FILE_TAGS, "/opt/vxplay/track02.cda", &tags), 0);
  EXPECT_STREQ(tags.title.text, "Song 2");
  EXPECT_STREQ(tags.artist.text, "Singer 2");
  EXPECT_STREQ(tags.album.text, "Test Disc");
  EXPECT_EQ(tags.title.type, uint32_t(TEXT_UTF8));

  OpenRequest req{};
  req.source = SOURCE_FILE;
  req.path = TextRef{"/opt/vxplay/track03.cda", TEXT_ANSI};
  void* inst = nullptr;
  ASSERT_EQ(m.table.input.in_open(&inst, &req), 1);
  TextRef t{};
  ASSERT_EQ(m.msg(PM_GET_TITLE, &t, nullptr, inst), 1);
  EXPECT_STREQ(static_cast<const char*>(t.text), "Song 3");
  ASSERT_EQ(m.msg(PM_GET_ARTIST, &t, nullptr, inst), 1);
  EXPECT_STREQ(static_cast<const char*>(t.text), "Singer 3");
  m.table.input.in_close(inst);

  // Without CD-Text the player keeps the entry's own name.
  DiscImage plain(false);
  m.configure(plain.cue());
  TagRequest none{};
  none.mask = 0xFF;
  EXPECT_EQ(m.msg(PM_READ_FILE_TAGS, "/opt/vxplay/track02.cda", &none), 0);
}

TEST_F(Cdda, SettingsRoundTripAndDamagedBlobsStayTerminated) {
  m.configure("/dev/sr1", 2);
  std::vector<uint8_t> out(VX_SETTINGS_MAX, 0);
  auto* b = reinterpret_cast<SettingsBlob*>(out.data());
  ASSERT_NE(m.msg(PM_GET_SETTINGS, b), 0);
  EXPECT_EQ(b->id, VX_ID('c', 'd', 'd', 'a'));
  ASSERT_EQ(b->size, 268u);
  EXPECT_STREQ(reinterpret_cast<const char*>(b->payload), "/dev/sr1");
  int32_t mode = 0;
  std::memcpy(&mode, b->payload + 256, 4);
  EXPECT_EQ(mode, 2);

  // A payload without a terminator and with a bad mode: the path is cut, the
  // mode reads as the default, nothing is read past the blob.
  std::vector<uint8_t> bad(8 + 260, 'A');
  auto* d = reinterpret_cast<SettingsBlob*>(bad.data());
  d->id = VX_ID('c', 'd', 'd', 'a');
  d->size = uint32_t(bad.size());
  ASSERT_EQ(m.msg(PM_SET_SETTINGS, d), 1);
  ASSERT_NE(m.msg(PM_GET_SETTINGS, b), 0);
  EXPECT_EQ(std::strlen(reinterpret_cast<const char*>(b->payload)), 255u);
  EXPECT_EQ(m.tracks(), vx::cdda::kNoDrive);
}

// The whole chain as a user meets it: vxcli in a program folder of its own
// whose settings point the CD input at the image; the player's entry for
// track 2 decodes to exactly that track and shows its CD-Text title.
TEST(CddaProgram, TrackEntryDecodesThroughTheHost) {
  DiscImage disc;
  const std::string folder = disc.dir + "/prog/";
  fs::create_directories(folder);
  for (const auto& e : fs::directory_iterator(VX_BIN_DIR)) {
    const std::string name = e.path().filename().string();
    if (name == "vxcli" || name == "inp_cdda.vxi" || name.find(".so") != std::string::npos)
      fs::copy_file(e.path(), folder + name, fs::copy_options::overwrite_existing);
  }
  std::vector<uint8_t> blob(8 + 260, 0);
  const uint32_t id = VX_ID('c', 'd', 'd', 'a'), size = uint32_t(blob.size());
  std::memcpy(&blob[0], &id, 4);
  std::memcpy(&blob[4], &size, 4);
  std::memcpy(&blob[8], disc.cue().c_str(), disc.cue().size() + 1);
  ASSERT_TRUE(vxtest::write_file(folder + "vxplay.dat", blob.data(), blob.size()));

  const std::string entry = folder + "track02.cda", out = disc.dir + "/t2.wav";
  std::string text, err;
  ASSERT_EQ(vxtest::run({folder + "vxcli", "decode", entry, out}, &text, &err), 0) << err;
  const std::vector<uint8_t> wave = vxtest::read_file(out);
  ASSERT_GT(wave.size(), 44u);
  // The file ends in the data chunk: its header, then exactly the track.
  const size_t data = wave.size() - disc.pcm[1].size();
  ASSERT_GE(data, 8u);
  EXPECT_EQ(std::memcmp(&wave[data - 8], "data", 4), 0);
  EXPECT_TRUE(std::equal(disc.pcm[1].begin(), disc.pcm[1].end(), wave.begin() + long(data)));
  ASSERT_EQ(vxtest::run({folder + "vxcli", "info", entry, "--lang", "en"}, &text, &err), 0) << err;
  EXPECT_NE(text.find("Song 2"), std::string::npos) << text;
}

// The settings window as a user works it: the drive field shows the setting,
// OK stores what was typed and chosen, Cancel keeps the old settings.
TEST_F(Cdda, SettingsPaneStoresTheDriveAndReadMode) {
  m.configure("/dev/sr0", 0);
  ASSERT_EQ(m.msg(PM_SET_LANGUAGE, reinterpret_cast<const void*>(uintptr_t(1))), 1);
  char title[VX_PANE_TITLE_SIZE] = {};
  SettingsPane pane{nullptr, title, 0, 0};
  ASSERT_EQ(m.msg(PM_GET_SETTINGS_PANE, &pane), 1);
  EXPECT_STREQ(title, "CD Audio Plugin");
  ASSERT_NE(pane.proc, nullptr);
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  ASSERT_EQ(vx_ui_init(), 1);
  VxClass cls{};
  cls.name = "CddaPaneTest";
  cls.proc = pane.proc;
  vx_register_class(&cls);

  auto settings = [&](std::string* device) {
    std::vector<uint8_t> out(VX_SETTINGS_MAX, 0);
    auto* b = reinterpret_cast<SettingsBlob*>(out.data());
    m.msg(PM_GET_SETTINGS, b);
    *device = reinterpret_cast<const char*>(b->payload);
    int32_t mode;
    std::memcpy(&mode, b->payload + 256, 4);
    return mode;
  };
  for (const uint32_t button : {0x4001u, 0x4000u}) {  // Cancel, then OK
    vx_hwnd w = vx_create_window(0, "CddaPaneTest", title, WS_POPUP, 0, 0, int32_t(pane.width),
                                 int32_t(pane.height), nullptr, 0, nullptr);
    ASSERT_NE(w, nullptr);
    char text[300] = {};
    vx_get_window_text(vx_get_dlg_item(w, 0x4011), text, sizeof text);
    EXPECT_STREQ(text, "/dev/sr0");
    vx_get_window_text(vx_get_dlg_item(w, 0x4010), text, sizeof text);
    EXPECT_STREQ(text, "Drive (empty: the default drive)");
    EXPECT_EQ(vx_send_dlg_item_message(w, 0x4013, CB_GETCOUNT, 0, 0), 3);
    EXPECT_EQ(vx_send_dlg_item_message(w, 0x4013, CB_GETCURSEL, 0, 0), 0);
    vx_set_window_text(vx_get_dlg_item(w, 0x4011), "/dev/sr3");
    vx_send_dlg_item_message(w, 0x4013, CB_SETCURSEL, 2, 0);
    vx_send_dlg_item_message(w, button, BM_CLICK, 0, 0);
    vx_pump(0);
    EXPECT_FALSE(vx_is_window(w));
    std::string device;
    const int32_t mode = settings(&device);
    if (button == 0x4001u) {
      EXPECT_EQ(device, "/dev/sr0");
      EXPECT_EQ(mode, 0);
    } else {
      EXPECT_EQ(device, "/dev/sr3");
      EXPECT_EQ(mode, 2);
    }
    m.configure("/dev/sr0", 0);
  }
}

}  // namespace
