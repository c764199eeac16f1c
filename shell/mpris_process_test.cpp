// The remote control on the session bus with the real player: a private
// dbus-daemon, vxplay started on it offscreen (a copy of the program in a
// fresh program folder, a private runtime folder, ALSA's "default" routed to a
// pipe read at real time) and driven with gdbus as a desktop would.  Without a
// session bus the player starts and plays as before.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/kernel/vxkernel.h"
#include "plugin/settings.h"
#include "shell/mpris_hookup.h"
#include "shell/mpris_test_util.h"
#include "testing/fixtures.h"
#include "testing/pipe_speaker.h"
#include "testing/player_process_test_util.h"

namespace {
namespace fs = std::filesystem;
using vxtest::eventually_ms;
using vxtest::kMprisPlayer;
using vxtest::kMprisRoot;
using vxtest::mpris_call;
using vxtest::mpris_get;
using vxtest::wait_exit;

// A copy of the program in `dir`/prog/ with the build's libraries and plug-ins.
std::string make_program_folder(const std::string& dir) {
  const std::string prog = dir + "/prog/";
  fs::create_directories(prog);
  fs::copy_file(VX_BIN_DIR "/vxplay", prog + "vxplay");
  for (const auto& e : fs::directory_iterator(VX_BIN_DIR)) {
    const std::string ext = e.path().extension().string();
    if (ext == ".so" || ext == ".vxi") fs::create_symlink(e.path(), prog + e.path().filename().string());
  }
  return prog;
}

pid_t spawn_player(const std::string& prog, const std::string& dir, const std::vector<std::string>& args) {
  return vxtest::spawn_player(prog, dir, args, dir + "/err.txt");
}

// The number in an int64 reply ("(<int64 20000000>,)"), -1 when none.
int64_t number_in(const std::string& reply) {
  const size_t at = reply.find("int64 ");
  return at == std::string::npos ? -1 : std::strtoll(reply.c_str() + at + 6, nullptr, 10);
}
int64_t position_us() { return number_in(mpris_get(kMprisPlayer, "Position")); }
std::string status() { return mpris_get(kMprisPlayer, "PlaybackStatus"); }
bool status_is(const char* s) { return status() == std::string("(<'") + s + "'>,)\n"; }
std::string metadata() { return mpris_get(kMprisPlayer, "Metadata"); }
bool title_is(const std::string& t) { return metadata().find("'xesam:title': <'" + t + "'>") != std::string::npos; }
std::string track_id() {
  const std::string md = metadata(), key = "objectpath '";
  const size_t at = md.find(key);
  if (at == std::string::npos) return {};
  const size_t from = at + key.size(), to = md.find('\'', from);
  return to == std::string::npos ? std::string() : md.substr(from, to - from);
}
// A method of the Player interface; true when it answered without an error.
bool player(const std::string& method, const std::vector<std::string>& args = {}, std::string* out = nullptr) {
  std::string text;
  const bool ok = mpris_call(std::string(kMprisPlayer) + "." + method, args, &text) == 0;
  if (out) *out = text;
  return ok;
}

class MprisProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = vxtest::temp_dir("mpris");
    prog_ = make_program_folder(dir_);
    const std::string rt = dir_ + "/rt";
    mkdir(rt.c_str(), 0700);
    setenv("XDG_RUNTIME_DIR", rt.c_str(), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    speaker_ = std::make_unique<vxtest::PipeSpeaker>(vxtest::route_alsa_to_pipe(dir_));
  }
  void TearDown() override {
    if (player_ > 0 && wait_exit(player_, 0) == -1) {
      kill(player_, SIGKILL);
      waitpid(player_, nullptr, 0);
    }
    speaker_.reset();
    unsetenv("XDG_RUNTIME_DIR");
  }
  // Sound keeps flowing: more than half a second of it within 30 s.
  bool flowing() {
    const uint64_t start = speaker_->bytes();
    return eventually_ms([&] { return speaker_->bytes() - start > 88200; });
  }

  std::string dir_, prog_;
  std::unique_ptr<vxtest::PipeSpeaker> speaker_;
  pid_t player_ = -1;
};

TEST_F(MprisProcessTest, TheDesktopDrivesThePlayer) {
  vxtest::PrivateBus bus(dir_);
  ASSERT_TRUE(bus.ready());
  // Three one-minute tracks in a list file, which the player opens as its
  // list; Play starts its first item.
  std::string list;
  for (const char* name : {"a", "b", "c"})
    list += vxtest::write_sine_wave(dir_ + "/" + name + ".wav", {}, 60.0) + "\n";
  ASSERT_TRUE(vxtest::write_file(dir_ + "/three.m3u", list.data(), list.size()));
  player_ = spawn_player(prog_, dir_, {dir_ + "/three.m3u"});
  ASSERT_GT(player_, 0);
  ASSERT_TRUE(eventually_ms([] { return mpris_get(kMprisPlayer, "CanPlay") == "(<true>,)\n"; }));
  const vxtest::SignalLog signals(dir_ + "/signals.txt");
  ASSERT_TRUE(eventually_ms([&] { return !signals.text().empty(); }));  // listening
  EXPECT_TRUE(status_is("Stopped"));
  ASSERT_TRUE(player("Play"));
  ASSERT_TRUE(eventually_ms([] { return status_is("Playing") && title_is("a.wav"); })) << status() << metadata();
  ASSERT_TRUE(flowing());

  // The player as the desktop sees it.
  EXPECT_EQ(mpris_get(kMprisRoot, "Identity"), "(<'vxplay'>,)\n");
  EXPECT_EQ(mpris_get(kMprisRoot, "DesktopEntry"), "(<'vxplay'>,)\n");
  EXPECT_EQ(mpris_get(kMprisRoot, "HasTrackList"), "(<false>,)\n");
  EXPECT_EQ(mpris_get(kMprisRoot, "SupportedUriSchemes"), "(<['file']>,)\n");
  EXPECT_EQ(mpris_get(kMprisPlayer, "CanSeek"), "(<true>,)\n");
  EXPECT_EQ(mpris_get(kMprisPlayer, "Rate"), "(<1.0>,)\n");
  const std::string md = metadata();
  EXPECT_NE(md.find("'mpris:length': <int64 60000000>"), std::string::npos) << md;
  EXPECT_NE(md.find("'xesam:url': <'file://" + dir_ + "/a.wav'>"), std::string::npos) << md;
  EXPECT_EQ(track_id().rfind("/org/mpris/MediaPlayer2/vxplay/track/", 0), 0u) << md;

  // PlayPause toggles pause; Play on a paused track resumes it where it was.
  ASSERT_TRUE(player("PlayPause"));
  ASSERT_TRUE(eventually_ms([] { return status_is("Paused"); })) << status();
  ASSERT_TRUE(player("PlayPause"));
  ASSERT_TRUE(eventually_ms([] { return status_is("Playing"); })) << status();
  ASSERT_TRUE(player("Pause"));
  ASSERT_TRUE(eventually_ms([] { return status_is("Paused"); })) << status();
  const int64_t paused_at = position_us();
  ASSERT_TRUE(player("Play"));
  ASSERT_TRUE(eventually_ms([] { return status_is("Playing"); })) << status();
  EXPECT_TRUE(title_is("a.wav"));
  EXPECT_GE(position_us(), paused_at) << "Play restarted the track";

  // Seek moves by an offset; SetPosition goes to a time of the current track
  // and ignores a stale track id.
  ASSERT_TRUE(player("Seek", {"int64 30000000"}));
  ASSERT_TRUE(eventually_ms([] { return position_us() >= 30000000; })) << position_us();
  EXPECT_TRUE(eventually_ms([&] { return signals.has("org.mpris.MediaPlayer2.Player.Seeked (int64 3"); }))
      << signals.text();
  const std::string id = track_id();
  ASSERT_TRUE(player("SetPosition", {"objectpath '" + id + "'", "int64 10000000"}));
  ASSERT_TRUE(player("SetPosition", {"objectpath '/org/mpris/MediaPlayer2/vxplay/track/999'", "int64 2000000"}));
  // Requests run in order: once the pause is seen, both positions were handled.
  ASSERT_TRUE(player("Pause"));
  ASSERT_TRUE(eventually_ms([] { return status_is("Paused"); })) << status();
  ASSERT_TRUE(eventually_ms([] {
    const int64_t p = position_us();
    return p >= 10000000 && p < 25000000;
  })) << position_us();
  ASSERT_TRUE(player("PlayPause"));
  ASSERT_TRUE(eventually_ms([] { return status_is("Playing"); })) << status();
  EXPECT_TRUE(title_is("a.wav"));

  // Next and Previous move along the list; the metadata follows with a new id.
  ASSERT_TRUE(player("Next"));
  ASSERT_TRUE(eventually_ms([] { return title_is("b.wav"); })) << metadata();
  EXPECT_NE(track_id(), id);
  // Status and track changes went out as PropertiesChanged.
  EXPECT_TRUE(eventually_ms([&] { return signals.has("'xesam:title': <'b.wav'>"); })) << signals.text();
  EXPECT_TRUE(signals.has("'PlaybackStatus': <'Paused'>")) << signals.text();
  EXPECT_TRUE(status_is("Playing"));
  ASSERT_TRUE(player("Previous"));
  ASSERT_TRUE(eventually_ms([] { return title_is("a.wav"); })) << metadata();

  // OpenUri: a file:// URI, percent-encoded, is added and plays; other schemes,
  // missing files and malformed URIs are refused with errors.
  struct Refusal {
    const char* uri;
    const char* error;
  };
  const Refusal refusals[] = {
      {"http://example.com/a.wav", "NotSupported"},
      {"file://otherhost/a.wav", "NotSupported"},
      {"file:///no/such/file.wav", "FileNotFound"},
      {"file:///tmp/a%2", "InvalidArgs"},
      {"a.wav", "InvalidArgs"},
  };
  for (const Refusal& r : refusals) {
    std::string out;
    EXPECT_FALSE(player("OpenUri", {r.uri}, &out)) << r.uri;
    EXPECT_NE(out.find(r.error), std::string::npos) << r.uri << ": " << out;
  }
  const std::string spaced = vxtest::write_sine_wave(dir_ + "/d e.wav", {}, 60.0);
  ASSERT_TRUE(player("OpenUri", {"file://" + dir_ + "/d%20%65.wav"}));
  ASSERT_TRUE(eventually_ms([] { return title_is("d e.wav"); })) << metadata();

  // LoopStatus sets the repeat mode; the player saves it at exit.
  EXPECT_EQ(mpris_get(kMprisPlayer, "LoopStatus"), "(<'Playlist'>,)\n");  // a new installation: List
  std::string out;
  ASSERT_EQ(mpris_call("org.freedesktop.DBus.Properties.Set", {kMprisPlayer, "LoopStatus", "<'Track'>"}, &out), 0) << out;
  EXPECT_EQ(mpris_get(kMprisPlayer, "LoopStatus"), "(<'Track'>,)\n");
  EXPECT_NE(mpris_call("org.freedesktop.DBus.Properties.Set", {kMprisPlayer, "LoopStatus", "<'Sometimes'>"}, &out), 0);
  EXPECT_NE(mpris_call("org.freedesktop.DBus.Properties.Set", {kMprisPlayer, "Volume", "<0.5>"}, &out), 0);
  EXPECT_NE(out.find("PropertyReadOnly"), std::string::npos) << out;

  // Stop: no track any more.
  ASSERT_TRUE(player("Stop"));
  ASSERT_TRUE(eventually_ms([] { return status_is("Stopped"); })) << status();
  EXPECT_EQ(track_id(), "/org/mpris/MediaPlayer2/TrackList/NoTrack");
  EXPECT_EQ(position_us(), 0);
  // PlayPause from stopped starts playing again.
  ASSERT_TRUE(player("PlayPause"));
  ASSERT_TRUE(eventually_ms([] { return status_is("Playing"); })) << status();

  ASSERT_EQ(mpris_call(std::string(kMprisRoot) + ".Quit", {}, &out), 0) << out;
  ASSERT_EQ(wait_exit(player_, 30000), 0) << vxtest::player_errors(dir_ + "/err.txt");
  player_ = -1;
  vx::settings::Store saved;
  saved.read(prog_ + "vxplay.dat");
  EXPECT_EQ(saved.player.repeat, 1u) << "LoopStatus Track is repeat Single";
}

// The MIME types on the bus are those of the desktop entry.
TEST(MprisMimeTypes, MatchTheDesktopEntry) {
  const std::vector<uint8_t> bytes = vxtest::read_file(VX_BIN_DIR "/../packaging/vxplay.desktop");
  ASSERT_FALSE(bytes.empty());
  std::istringstream in(std::string(bytes.begin(), bytes.end()));
  std::set<std::string> entry, bus;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("MimeType=", 0) != 0) continue;
    std::istringstream types(line.substr(9));
    for (std::string t; std::getline(types, t, ';');)
      if (!t.empty()) entry.insert(t);
  }
  for (const char* const* m = vx::shell::mpris_mime_types(); *m; ++m) bus.insert(*m);
  EXPECT_EQ(bus, entry);
}

// No session bus (an address where no bus listens, or none and no display to
// start one for): the player starts, plays and ends as always.
TEST_F(MprisProcessTest, WithoutASessionBusThePlayerRunsAsBefore) {
  const std::string wav = vxtest::write_sine_wave(dir_ + "/a.wav", {}, 60.0);
  const char* display = std::getenv("DISPLAY");
  const std::string saved_display = display ? display : "";
  unsetenv("DISPLAY");
  for (const bool unset : {false, true}) {
    if (unset) {
      unsetenv("DBUS_SESSION_BUS_ADDRESS");
    } else {
      setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + dir_ + "/no-bus-here").c_str(), 1);
    }
    player_ = spawn_player(prog_, dir_, {wav});
    ASSERT_GT(player_, 0);
    EXPECT_TRUE(flowing()) << (unset ? "no address" : "a dead address");
    EXPECT_EQ(wait_exit(player_, 0), -1) << "the player ended early";
    const pid_t end = spawn_player(prog_, dir_, {"-end"});
    EXPECT_EQ(wait_exit(end, 30000), 0);
    EXPECT_EQ(wait_exit(player_, 30000), 0);
    player_ = -1;
  }
  unsetenv("DBUS_SESSION_BUS_ADDRESS");
  if (!saved_display.empty()) setenv("DISPLAY", saved_display.c_str(), 1);
}

}  // namespace
