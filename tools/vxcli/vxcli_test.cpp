// vxcli end to end.  Each test runs a copy of vxcli in a program folder of its
// own (with the platform libraries beside it and no plug-in modules), so only
// the built-in plug-ins load and no settings file of the build is touched.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "testing/fixtures.h"
#include "plugin/vx_plugin.h"
#include "tools/vxcli/commands.h"
#include "tools/vxcli/options.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string g_folder;  // the private program folder
std::string g_cli;

// The payload of the first "data" chunk of a RIFF WAVE file.
std::vector<uint8_t> wave_data(const std::vector<uint8_t>& file) {
  size_t p = 12;
  while (p + 8 <= file.size()) {
    uint32_t size;
    std::memcpy(&size, &file[p + 4], 4);
    if (std::memcmp(&file[p], "data", 4) == 0) {
      const size_t end = std::min(file.size(), p + 8 + size);
      return std::vector<uint8_t>(file.begin() + p + 8, file.begin() + end);
    }
    p += 8 + size + (size & 1);
  }
  return {};
}

int cli(const std::vector<std::string>& args, std::string* out = nullptr, std::string* err = nullptr) {
  std::vector<std::string> argv = {g_cli};
  argv.insert(argv.end(), args.begin(), args.end());
  return vxtest::run(argv, out, err);
}

class VxcliTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    g_folder = vxtest::temp_dir("vxcli") + "/prog/";
    fs::create_directories(g_folder);
    for (const char* f : {"vxcli", "libvxkernel.so", "libvxwaveout.so"})
      fs::copy_file(std::string(VX_BIN_DIR) + "/" + f, g_folder + f, fs::copy_options::overwrite_existing);
    g_cli = g_folder + "vxcli";
  }
  void SetUp() override { dir = vxtest::temp_dir("vxcli") + "/"; }
  std::string dir;
};

TEST_F(VxcliTest, DecodeOfWaveGivesIdenticalSamples) {
  struct Case {
    const char* name;
    vxtest::WaveSpec wave;
  };
  const Case cases[] = {
      {"s16_stereo", {44100, 16, 2, false, false, 0}},
      {"u8_mono", {22050, 8, 1, false, false, 0}},
      {"s24_stereo", {48000, 24, 2, false, false, 0}},
      {"f32_stereo", {44100, 32, 2, true, true, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string in = vxtest::write_sine_wave(dir + c.name + ".wav", c.wave, 1.37);
    const std::string out = dir + c.name + "_out.wav";
    std::string err;
    ASSERT_EQ(cli({"decode", in, out}, nullptr, &err), 0) << err;
    const std::vector<uint8_t> want = wave_data(vxtest::read_file(in));
    ASSERT_FALSE(want.empty());
    EXPECT_TRUE(wave_data(vxtest::read_file(out)) == want);
  }
}

TEST_F(VxcliTest, SeekBarDecodesFromThatPosition) {
  vxtest::WaveSpec wave;
  const std::string in = vxtest::write_sine_wave(dir + "in.wav", wave, 2.0);  // 88200 frames
  const std::string out = dir + "half.wav";
  ASSERT_EQ(cli({"decode", in, out, "--seek-bar", "25"}), 0);
  const std::vector<uint8_t> all = wave_data(vxtest::read_file(in));
  const std::vector<uint8_t> half(all.begin() + all.size() / 2, all.end());
  EXPECT_TRUE(wave_data(vxtest::read_file(out)) == half);
}

TEST_F(VxcliTest, InfoDescribesWave) {
  vxtest::WaveSpec wave;
  wave.rate = 48000;
  wave.channels = 1;
  const std::string in = vxtest::write_sine_wave(dir + "mono.wav", wave, 0.5);
  std::string out;
  ASSERT_EQ(cli({"info", in, "--lang", "en"}, &out), 0);
  for (const char* line : {"stream: L_PCM\n", "rate: 48000\n", "bits: 16\n", "channels: 1\n",
                           "frames: 24000\n", "title: \n", "info: SamplingRate = 48000 [Hz]\n"})
    EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
  EXPECT_EQ(out.rfind("plugin: ", 0), 0u);
  EXPECT_NE(out.find(" -- "), std::string::npos);
}

TEST_F(VxcliTest, FailuresPrintThePlayersMessageAndExitWithTheCode) {
  const std::string junk = dir + "junk.wav";
  ASSERT_TRUE(vxtest::write_file(junk, "not a wave file at all", 22));
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* message;
  };
  const Case cases[] = {
      {{"info", dir + "song.xyz", "--lang", "en"}, 1, "Can not open select file."},
      {{"decode", dir + "song.xyz", dir + "o.wav", "--lang", "ja"}, 1, "指定ファイルを開けませんでした。"},
      {{"decode", junk, dir + "o.wav", "--lang", "en"}, 2, "Can not open select file."},
      {{"decode", vxtest::write_sine_wave(dir + "ok.wav", {}, 0.1), dir + "no/such/folder/o.wav", "--lang", "en"},
       4,
       "Setting: Can not open output file."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[1]);
    std::string err;
    EXPECT_EQ(cli(c.args, nullptr, &err), c.status);
    EXPECT_NE(err.find(c.message), std::string::npos) << err;
  }
  // Usage errors are told apart from start errors.
  EXPECT_EQ(cli({"decode", dir + "ok.wav"}), 64);
  EXPECT_EQ(cli({"decode", dir + "ok.wav", dir + "o.wav", "--effect", "none"}), 64);
  EXPECT_EQ(cli({"decode", dir + "ok.wav", dir + "o.wav", "--output", "ZZZZ"}), 64);
  EXPECT_EQ(cli({"play", dir + "ok.wav", "--seek-bar", "50"}), 64);
}

TEST_F(VxcliTest, SettingsAreWrittenOnlyWhenAsked) {
  const std::string in = vxtest::write_sine_wave(dir + "s.wav", {}, 0.1);
  const std::string settings = g_folder + "vxplay.dat";
  fs::remove(settings);
  ASSERT_EQ(cli({"decode", in, dir + "o.wav", "--effect", "volu"}), 0);
  EXPECT_FALSE(fs::exists(settings));
  ASSERT_EQ(cli({"info", in, "--save-settings"}), 0);
  EXPECT_TRUE(fs::exists(settings));
  fs::remove(settings);
}

// play through ALSA: "default" is a file PCM writing into a named pipe that
// this test reads at about real time, so playback lasts as long as the sound.
class VxcliPlayTest : public VxcliTest {
 protected:
  void SetUp() override {
    VxcliTest::SetUp();
    fifo = dir + "speaker.raw";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string conf = dir + "asound.conf";
    const std::string text =
        "pcm.!default { type file slave.pcm { type null } file \"" + fifo + "\" format \"raw\" }\n";
    ASSERT_TRUE(vxtest::write_file(conf, text.data(), text.size()));
    ::setenv("ALSA_CONFIG_PATH", conf.c_str(), 1);
    reader = std::thread([this] {
      const int fd = ::open(fifo.c_str(), O_RDONLY);
      if (fd < 0) return;
      uint8_t chunk[1764];
      for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n <= 0) break;
        received.insert(received.end(), chunk, chunk + n);
        received_bytes.store(received.size());
        std::this_thread::sleep_for(10ms);  // 176.4 kB/s: 16-bit stereo at 44.1 kHz
      }
      ::close(fd);
    });
  }
  void TearDown() override {
    if (reader.joinable()) {
      // Unblock a reader whose writer never came.
      const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
      if (fd >= 0) ::close(fd);
      reader.join();
    }
    ::unsetenv("ALSA_CONFIG_PATH");
  }
  std::string fifo;
  std::thread reader;
  std::vector<uint8_t> received;           // the reader thread's until it is joined
  std::atomic<size_t> received_bytes{0};
};

TEST_F(VxcliPlayTest, PlaysToTheDeviceAndInterruptStopsCleanly) {
  const std::string in = vxtest::write_sine_wave(dir + "long.wav", {}, 10.0);
  const std::vector<std::string> args = {g_cli, "play", in};
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid;
  ASSERT_EQ(posix_spawn(&pid, g_cli.c_str(), nullptr, nullptr, argv.data(), environ), 0);
  // Interrupted once the speaker hears it, however long the start took.
  const auto heard = std::chrono::steady_clock::now() + 30s;
  while (received_bytes.load() == 0 && std::chrono::steady_clock::now() < heard) std::this_thread::sleep_for(1ms);
  ASSERT_EQ(::kill(pid, SIGINT), 0);
  const auto t0 = std::chrono::steady_clock::now();
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 5s);  // the rest of the ten seconds never plays
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), vxcli::kInterrupted);
  reader.join();
  // Some, but far from all, of the ten seconds were played, in order.
  const std::vector<uint8_t> all = wave_data(vxtest::read_file(in));
  ASSERT_GT(received.size(), 0u);
  EXPECT_LT(received.size(), all.size() / 2);
  EXPECT_TRUE(std::equal(received.begin(), received.end(), all.begin()));
}

TEST(VxcliOptions, ParsesTheFixedInterface) {
  vxcli::Options o;
  std::string error;
  ASSERT_TRUE(vxcli::parse_options({"decode", "a.mp3", "b.wav", "--output", "WAVE", "--effect", "volu",
                                    "--seek-bar", "49", "--lang", "en", "--save-settings"},
                                   &o, &error))
      << error;
  EXPECT_EQ(o.command, vxcli::Command::Decode);
  EXPECT_EQ(o.out, "b.wav");
  EXPECT_EQ(o.output_id, VX_ID('W', 'A', 'V', 'E'));
  EXPECT_EQ(o.effect_id, VX_ID('v', 'o', 'l', 'u'));
  EXPECT_EQ(o.seek_bar, 49);
  EXPECT_EQ(o.language, 1);
  EXPECT_TRUE(o.save_settings);
  for (const std::vector<std::string>& bad :
       std::vector<std::vector<std::string>>{{"play"}, {"info", "a", "b"}, {"decode", "a"}, {"play", "a", "--lang", "fr"},
                                             {"play", "a", "--seek-bar", "-1"}, {"play", "a", "--output", "WAV"},
                                             {"play", "a", "--bogus"}, {"convert", "a"}})
    EXPECT_FALSE(vxcli::parse_options(bad, &o, &error)) << bad[0];
}

}  // namespace

// Each shipped effect runs end to end on a 16-bit stereo WAVE, its mode set
// through the module's settings hook; a setting out of range is refused.
TEST(VxcliEffects, EachEffectRunsEndToEnd) {
  const std::string folder = vxtest::temp_dir("vxcli-fx") + "/prog/";
  fs::create_directories(folder);
  for (const char* f : {"vxcli", "libvxkernel.so", "libvxwaveout.so", "dsp_keyspeed.vxi", "dsp_vocalcut.vxi",
                        "dsp_vocoder.vxi"}) {
    if (!fs::exists(std::string(VX_BIN_DIR) + "/" + f)) GTEST_SKIP() << f << " is not built";
    fs::copy_file(std::string(VX_BIN_DIR) + "/" + f, folder + f, fs::copy_options::overwrite_existing);
  }
  const std::string dir = vxtest::temp_dir("vxcli-fx") + "/";
  const std::string in = dir + "in.wav";
  ASSERT_FALSE(vxtest::write_sine_wave(in, vxtest::WaveSpec{44100, 16, 2, false, false, 0}, 2.0).empty());
  const auto in_data = wave_data(vxtest::read_file(in));
  struct Case { const char* id; const char* settings; } cases[] = {
      {"ksch", "mode=1,semitones=5"}, {"ksch", "mode=3,speed=12"}, {"canc", "method=1,level=5"},
      {"voco", "volume=150"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.id) + " " + c.settings);
    const std::string out = dir + c.id + "-out.wav";
    std::string err;
    ASSERT_EQ(vxtest::run({folder + "vxcli", "decode", in, out, "--effect", c.id, "--effect-settings", c.settings},
                          nullptr, &err), 0) << err;
    const auto out_data = wave_data(vxtest::read_file(out));
    EXPECT_GT(out_data.size(), in_data.size() / 4) << "the effect delivered audio";
    EXPECT_NE(out_data, in_data) << "the effect changed the samples";
  }
  std::string err;
  EXPECT_EQ(vxtest::run({folder + "vxcli", "decode", in, dir + "bad.wav", "--effect", "canc", "--effect-settings",
                         "level=99"}, nullptr, &err), vxcli::kUsageError);
  EXPECT_NE(err.find("does not take the settings"), std::string::npos) << err;
}
