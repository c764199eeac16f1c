// vxcli against damaged headers, special files, odd names and failing
// outputs: where a parsed size meets an allocation, a path meets open() and
// the output file is written.  Each test runs a copy of vxcli in a program
// folder of its own; the module tests add the input and stream modules.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "testing/fixtures.h"
#include "tools/vxcli/commands.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Bytes = std::vector<uint8_t>;

struct Outcome {
  int status = -1;   // exit status; -1 when killed by a signal or timed out
  long max_rss_kb = 0;
  std::string err;
};

// Runs `argv` with stderr captured and a deadline; the child's peak memory
// comes from wait4.  `before_wait` runs while the child is alive.
Outcome run_child(const std::vector<std::string>& argv, std::chrono::seconds limit = 60s,
              const std::function<void(pid_t)>& before_wait = nullptr) {
  Outcome r;
  const std::string err_path = vxtest::temp_dir("hostile_err") + "/err.txt";
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, args[0], &fa, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) return r;
  if (before_wait) before_wait(pid);
  const auto until = std::chrono::steady_clock::now() + limit;
  int status = 0;
  rusage usage{};
  while (::wait4(pid, &status, WNOHANG, &usage) == 0) {
    if (std::chrono::steady_clock::now() > until) {
      ::kill(pid, SIGKILL);
      ::wait4(pid, &status, 0, &usage);
      ADD_FAILURE() << argv[1] << " did not finish within the limit";
      break;
    }
    std::this_thread::sleep_for(2ms);
  }
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.max_rss_kb = usage.ru_maxrss;
  const Bytes e = vxtest::read_file(err_path);
  r.err.assign(e.begin(), e.end());
  return r;
}

void put16(Bytes& b, uint32_t v) { b.insert(b.end(), {uint8_t(v), uint8_t(v >> 8)}); }
void put32(Bytes& b, uint32_t v) { b.insert(b.end(), {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}); }

// A PCM WAVE from its raw format words (so that damaged ones can be written).
Bytes wave(uint16_t channels, uint32_t rate, uint16_t block_align, uint16_t bits, const Bytes& pcm,
           uint32_t data_claim = 0) {
  Bytes f = {'R', 'I', 'F', 'F'};
  put32(f, static_cast<uint32_t>(36 + pcm.size()));
  f.insert(f.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  put32(f, 16);
  put16(f, 1);
  put16(f, channels);
  put32(f, rate);
  put32(f, rate * block_align);
  put16(f, block_align);
  put16(f, bits);
  f.insert(f.end(), {'d', 'a', 't', 'a'});
  put32(f, data_claim ? data_claim : static_cast<uint32_t>(pcm.size()));
  f.insert(f.end(), pcm.begin(), pcm.end());
  return f;
}

// Makes `path` a sparse file of `size` bytes starting with `head`.
void write_sparse(const std::string& path, const Bytes& head, uint64_t size) {
  ASSERT_TRUE(vxtest::write_file(path, head));
  ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(size)), 0);
}

std::vector<std::string> folder_names(const std::string& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec)) names.push_back(e.path().filename());
  return names;
}

class HostileInput : public ::testing::Test {
 protected:
  // A private program folder with vxcli, its libraries and `modules`.
  static std::string make_program_folder(const std::vector<std::string>& modules) {
    const std::string folder = vxtest::temp_dir("hostile") + "/prog" + std::to_string(folders_++) + "/";
    fs::create_directories(folder);
    std::vector<std::string> files = {"vxcli", "libvxkernel.so", "libvxwaveout.so"};
    files.insert(files.end(), modules.begin(), modules.end());
    for (const std::string& f : files) {
      // VX_TEST_BIN_DIR runs the same cases against another build (an older one, to see them fail).
      const char* bin = std::getenv("VX_TEST_BIN_DIR");
      const std::string from = std::string(bin ? bin : VX_BIN_DIR) + "/" + f;
      if (!fs::exists(from)) return std::string();
      fs::copy_file(from, folder + f, fs::copy_options::overwrite_existing);
    }
    return folder;
  }
  void SetUp() override {
    dir = vxtest::temp_dir("hostile") + "/case" + std::to_string(folders_++) + "/";
    fs::create_directories(dir);
    if (builtins_only_.empty()) builtins_only_ = make_program_folder({});
    ASSERT_FALSE(builtins_only_.empty());
  }
  Outcome cli(const std::vector<std::string>& args, const std::string& folder = std::string()) {
    std::vector<std::string> argv = {(folder.empty() ? builtins_only_ : folder) + "vxcli"};
    argv.insert(argv.end(), args.begin(), args.end());
    return run_child(argv);
  }
  std::string dir;
  static inline std::string builtins_only_;
  static inline int folders_ = 0;
};

TEST_F(HostileInput, AnOutputThatIsTheInputIsRefusedAndTheInputKept) {
  const std::string in = vxtest::write_sine_wave(dir + "a.wav", {}, 0.2);
  const Bytes original = vxtest::read_file(in);
  fs::create_symlink(in, dir + "link.wav");
  for (const std::string& out : {in, dir + "link.wav", dir + "./a.wav"}) {
    const Outcome r = cli({"decode", in, out, "--lang", "en"});
    EXPECT_EQ(r.status, 4) << out;
    EXPECT_NE(r.err.find("Can not open output file."), std::string::npos) << r.err;
    EXPECT_EQ(vxtest::read_file(in), original) << out;
  }
}

// Writes that fail part-way (a file-size limit stands in for a full disk, as
// tests run as root) and outputs that cannot be created.
TEST_F(HostileInput, FailedWritesExitNonZeroAndKeepTheOldOutput) {
  const std::string in = vxtest::write_sine_wave(dir + "in.wav", {}, 1.0);  // 176 kB of audio
  const std::string out = dir + "out.wav";
  ASSERT_TRUE(vxtest::write_file(out, "old", 3));
  struct sigaction ignore {}, old {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGXFSZ, &ignore, &old);  // inherited: writes past the limit fail with EFBIG
  rlimit saved{};
  getrlimit(RLIMIT_FSIZE, &saved);
  rlimit limited = saved;
  limited.rlim_cur = 64 << 10;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
  const Outcome full = cli({"decode", in, out});
  setrlimit(RLIMIT_FSIZE, &saved);
  sigaction(SIGXFSZ, &old, nullptr);
  EXPECT_EQ(full.status, vxcli::kWriteFailed);
  EXPECT_NE(full.err.find("could not be written"), std::string::npos) << full.err;
  EXPECT_EQ(vxtest::read_file(out).size(), 3u) << "the old output is kept";
  EXPECT_EQ(folder_names(dir).size(), 2u) << "no temporary file is left";

  ASSERT_TRUE(vxtest::write_file(dir + "regular", "x", 1));
  for (const std::string& target : {dir + "regular/o.wav", std::string("/dev/full"), dir}) {
    const Outcome r = cli({"decode", in, target});
    EXPECT_EQ(r.status, 4) << target;
  }
  EXPECT_TRUE(fs::is_character_file("/dev/full"));
}

// A file that yields no audio at all is a refusal (exit 65), not an empty
// success: nothing is written and an existing output stays.
TEST_F(HostileInput, AFileWithoutAudioIsRefusedAndWritesNothing) {
  const std::string cut = dir + "cut.wav";
  ASSERT_TRUE(vxtest::write_file(cut, wave(2, 44100, 4, 16, {}, 88200)));  // ends right after "data"
  const Outcome fresh = cli({"decode", cut, dir + "fresh.wav"});
  EXPECT_EQ(fresh.status, vxcli::kNoAudio);
  EXPECT_NE(fresh.err.find("no audio"), std::string::npos) << fresh.err;
  EXPECT_FALSE(fs::exists(dir + "fresh.wav"));
  ASSERT_TRUE(vxtest::write_file(dir + "kept.wav", "old", 3));
  EXPECT_EQ(cli({"decode", cut, dir + "kept.wav"}).status, vxcli::kNoAudio);
  EXPECT_EQ(vxtest::read_file(dir + "kept.wav").size(), 3u);
}

TEST_F(HostileInput, InterruptMidDecodeExits128PlusTheSignalAndRemovesThePartialFile) {
  // 2 GiB of (sparse) audio: the conversion runs long enough to be interrupted.
  const std::string in = dir + "long.wav";
  write_sparse(in, wave(2, 44100, 4, 16, {}, 0x7FFFFF00u), 0x7FFFFF00ull + 44);
  const std::string out_dir = dir + "out/";
  fs::create_directories(out_dir);
  const std::string out = out_dir + "o.wav";
  ASSERT_TRUE(vxtest::write_file(out, "old", 3));
  for (const int signal_number : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(signal_number);
    bool signalled = false;
    const Outcome r = run_child({builtins_only_ + "vxcli", "decode", in, out}, 60s, [&](pid_t pid) {
      // Interrupt once audio is going into the output: a file of the child's
      // in the output folder (it has no name there yet) holds data.
      const std::string fds = "/proc/" + std::to_string(pid) + "/fd/";
      const auto until = std::chrono::steady_clock::now() + 20s;
      while (!signalled && std::chrono::steady_clock::now() < until) {
        for (const std::string& fd : folder_names(fds)) {
          std::error_code gone;  // the descriptor may close meanwhile
          const std::string file = fs::read_symlink(fds + fd, gone).string();
          struct stat st;
          if (!gone && file.rfind(out_dir, 0) == 0 && file != out && ::stat((fds + fd).c_str(), &st) == 0 &&
              st.st_size > 0)
            signalled = ::kill(pid, signal_number) == 0;
        }
        std::this_thread::sleep_for(1ms);
      }
    });
    ASSERT_TRUE(signalled);
    EXPECT_EQ(r.status, 128 + signal_number);
    EXPECT_EQ(folder_names(out_dir), std::vector<std::string>{"o.wav"}) << "the partial file is removed";
    EXPECT_EQ(vxtest::read_file(out).size(), 3u) << "the old output is kept";
  }
}

TEST_F(HostileInput, AnOutputPathTooLongForTheSystemIsRefusedNotCut) {
  const std::string in = vxtest::write_sine_wave(dir + "in.wav", {}, 0.1);
  // Folders so deep that the first 4095 bytes of the path name a file that
  // could be created: a cut path would write there.
  std::string deep = dir.substr(0, dir.size() - 1);
  while (deep.size() + 201 < 4095 - 64) deep += "/" + std::string(200, 'd');
  fs::create_directories(deep);
  const std::string out = deep + "/" + std::string(4095 - deep.size() - 1, 'o') + "-and-more.wav";
  const Outcome r = cli({"decode", in, out});
  EXPECT_EQ(r.status, 4);
  EXPECT_TRUE(fs::is_empty(deep)) << "no file under a cut name";
}

// A 16 KB WAVE claiming 9 channels in a 65,535-byte block at 4000 Hz: its
// buffers must be sized by the audio it holds, not by its header.
TEST_F(HostileInput, WideFramesInASmallFileAllocateLittle) {
  const std::string in = dir + "wide.wav";
  ASSERT_TRUE(vxtest::write_file(in, wave(9, 4000, 65535, 16, Bytes(16000, 0x11))));
  const Outcome info = cli({"info", in});
  EXPECT_EQ(info.status, 0) << info.err;
  const Outcome decode = cli({"decode", in, dir + "o.wav"});
  EXPECT_EQ(decode.status, 3) << "a frame the player's buffers cannot carry: " << decode.err;
  for (const Outcome* r : {&info, &decode}) EXPECT_LT(r->max_rss_kb, 160 * 1024);
}

// Over 4 GiB the whole length counts: a WAVE whose format and data chunks
// sit behind a 4 GiB chunk is read, not cut to its size modulo 4 GiB.
TEST_F(HostileInput, ChunksBeyondFourGibAreReached) {
  const Bytes pcm = vxtest::sine_pcm(8000, 16, 1, 2000);
  Bytes head = {'R', 'I', 'F', 'F', 0xFF, 0xFF, 0xFF, 0xFF, 'W', 'A', 'V', 'E', 'J', 'U', 'N', 'K'};
  put32(head, 0xFFFFFFFEu);
  const std::string in = dir + "big.wav";
  write_sparse(in, head, 20ull + 0xFFFFFFFEu);
  const Bytes tail = wave(1, 8000, 2, 16, pcm);
  {
    const int fd = ::open(in.c_str(), O_WRONLY | O_APPEND);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, tail.data() + 12, tail.size() - 12), static_cast<ssize_t>(tail.size() - 12));
    ::close(fd);
  }
  const Outcome r = cli({"decode", in, dir + "o.wav"});
  ASSERT_EQ(r.status, 0) << r.err;
  const Bytes out = vxtest::read_file(dir + "o.wav");
  ASSERT_GT(out.size(), 68u);
  EXPECT_EQ(Bytes(out.begin() + 68, out.end()), pcm);
}

// FIFOs where the player expects files: in the program folder as the
// settings file and the plug-in list, and as the file to play.
TEST_F(HostileInput, FifosNeitherHangTheStartNorTheOpen) {
  const std::string folder = make_program_folder({});
  for (const char* name : {"vxplay.dat", "vxplay.ini"}) ASSERT_EQ(::mkfifo((folder + name).c_str(), 0600), 0);
  const std::string in = vxtest::write_sine_wave(dir + "in.wav", {}, 0.1);
  EXPECT_EQ(cli({"info", in}, folder).status, 0);
  ASSERT_EQ(::mkfifo((dir + "pipe.wav").c_str(), 0600), 0);
  EXPECT_EQ(cli({"info", dir + "pipe.wav"}, folder).status, 2);
}

// ---- with the input and stream modules ----

class HostileModules : public HostileInput {
 protected:
  void SetUp() override {
    HostileInput::SetUp();
    if (folder_.empty()) folder_ = make_program_folder({"inp_mpeg.vxi", "spl_flv.vxi", "spl_mp4.vxi", "spl_avi.vxi"});
    if (folder_.empty()) GTEST_SKIP() << "the modules are not built";
  }
  Outcome mcli(const std::vector<std::string>& args) { return cli(args, folder_); }
  static inline std::string folder_;
};

// ID3v2 texts in UTF-16 from both common taggers arrive whole (their 16-bit
// reads sit on aligned buffers: the sanitizer build checks alignment).
TEST_F(HostileModules, Utf16Id3v2TitlesFromLameAndFfmpeg) {
  if (!vxtest::have_tool("lame") || !vxtest::have_tool("ffmpeg")) GTEST_SKIP() << "lame or ffmpeg missing";
  const std::string wav = vxtest::write_sine_wave(dir + "s.wav", {}, 0.3);
  const std::string lame = vxtest::lame_encode(wav, dir + "lame.mp3",
                                               {"--id3v2-only", "--id3v2-utf16", "--tt", "題名テスト", "--ta", "歌い手"});
  ASSERT_FALSE(lame.empty());
  ASSERT_EQ(vxtest::run({"ffmpeg", "-y", "-v", "error", "-i", lame, "-c", "copy", "-id3v2_version", "3",
                         "-metadata", "title=題名テスト", "-metadata", "artist=歌い手", dir + "ff.mp3"}),
            0);
  for (const std::string& mp3 : {lame, dir + "ff.mp3"}) {
    std::string out;
    std::vector<std::string> argv = {folder_ + "vxcli", "info", mp3, "--lang", "en"};
    ASSERT_EQ(vxtest::run(argv, &out), 0) << mp3;
    EXPECT_NE(out.find("title: 題名テスト\n"), std::string::npos) << mp3 << "\n" << out;
    EXPECT_NE(out.find("artist: 歌い手\n"), std::string::npos) << mp3 << "\n" << out;
  }
}

// An AVI whose PCM format claims 65,529 channels of 32 bits at 4 Hz: one
// quarter-second block is 262,116 bytes, which once wrapped the engine's
// 32-bit buffer size and overflowed it.
TEST_F(HostileModules, AviWithAFrameTooWideIsRefused) {
  if (!vxtest::have_tool("ffmpeg")) GTEST_SKIP() << "ffmpeg missing";
  const std::string wav = vxtest::write_sine_wave(dir + "s.wav", {}, 0.5);
  // 32-bit PCM gets a 40-byte strf, so its bits-per-sample field is read.
  ASSERT_EQ(vxtest::run({"ffmpeg", "-y", "-v", "error", "-i", wav, "-c:a", "pcm_s32le", dir + "pcm.avi"}), 0);
  Bytes avi = vxtest::read_file(dir + "pcm.avi");
  const std::string needle = "strf";
  auto at = std::search(avi.begin(), avi.end(), needle.begin(), needle.end());
  ASSERT_NE(at, avi.end());
  const size_t p = static_cast<size_t>(at - avi.begin()) + 8;  // WAVEFORMATEX
  auto set16 = [&](size_t o, uint32_t v) { avi[p + o] = uint8_t(v), avi[p + o + 1] = uint8_t(v >> 8); };
  auto set32 = [&](size_t o, uint32_t v) { set16(o, v & 0xFFFF), set16(o + 2, v >> 16); };
  set16(0, 1);  // plain PCM
  set16(2, 65529);
  set32(4, 4);
  set32(8, 65529u * 4 * 4);
  set16(12, static_cast<uint16_t>(65529u * 4));
  set16(14, 32);
  ASSERT_TRUE(vxtest::write_file(dir + "wide.avi", avi));
  EXPECT_EQ(mcli({"info", dir + "wide.avi"}).status, 0) << "the container and the decoder take it";
  const Outcome r = mcli({"decode", dir + "wide.avi", dir + "o.wav"});
  EXPECT_EQ(r.status, 3) << "the engine refuses the format: " << r.err;
  EXPECT_FALSE(fs::exists(dir + "o.wav"));
}

// A sparse 64 MiB MP4 whose stsz says 2^32 - 1 samples of one byte and whose
// stsc puts them all in one chunk: its tables must not grow per claimed sample.
TEST_F(HostileModules, Mp4ClaimingASampleForEveryByteStaysSmall) {
  auto box = [](const char* type, const Bytes& body) {
    Bytes b;
    const uint32_t n = static_cast<uint32_t>(body.size() + 8);
    b.insert(b.end(), {uint8_t(n >> 24), uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n)});
    b.insert(b.end(), type, type + 4);
    b.insert(b.end(), body.begin(), body.end());
    return b;
  };
  auto be = [](std::initializer_list<uint32_t> words) {
    Bytes b;
    for (uint32_t w : words) b.insert(b.end(), {uint8_t(w >> 24), uint8_t(w >> 16), uint8_t(w >> 8), uint8_t(w)});
    return b;
  };
  auto cat = [](std::initializer_list<Bytes> parts) {
    Bytes b;
    for (const Bytes& p : parts) b.insert(b.end(), p.begin(), p.end());
    return b;
  };
  // mp4a: 6 reserved, data reference 1, 8 reserved, channels 2, bits 16, 4 zero, rate 44100 << 16.
  Bytes mp4a_body(28, 0);
  mp4a_body[7] = 1;
  mp4a_body[17] = 2;
  mp4a_body[19] = 16;
  mp4a_body[24] = 0xAC;
  mp4a_body[25] = 0x44;
  const Bytes esds = box("esds", Bytes{0, 0, 0, 0, 3, 25, 0, 1, 0, 4, 17, 0x6B, 0x15, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 6, 1, 2});
  const Bytes stsd = box("stsd", cat({be({0, 1}), box("mp4a", cat({mp4a_body, esds}))}));
  const uint32_t mdat_at = 8;
  const Bytes stbl = box("stbl", cat({stsd, box("stsc", be({0, 1, 1, 0xFFFFFFFFu, 1})),
                                      box("stsz", be({0, 1, 0xFFFFFFFFu})), box("stco", be({0, 1, mdat_at + 8}))}));
  const Bytes moov = box("moov", box("trak", box("mdia", box("minf", stbl))));
  const uint64_t size = 64ull << 20;
  Bytes head = be({static_cast<uint32_t>(size - moov.size()), 0x6D646174});  // "mdat" up to the moov
  const std::string in = dir + "claims.mp4";
  write_sparse(in, head, size - moov.size());
  {
    const int fd = ::open(in.c_str(), O_WRONLY | O_APPEND);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, moov.data(), moov.size()), static_cast<ssize_t>(moov.size()));
    ::close(fd);
  }
  const Outcome r = mcli({"info", in});
  EXPECT_LT(r.max_rss_kb, 160 * 1024) << "exit " << r.status << " " << r.err;
}

TEST_F(HostileModules, FlvOfFourGibOrMoreIsRefused) {
  // The FLV header and one MP3 audio tag, then a sparse hole to 4 GiB + 100.
  Bytes flv = {'F', 'L', 'V', 1, 4, 0, 0, 0, 9, 0, 0, 0, 0, 8, 0, 0, 5, 0, 0, 0, 0, 0, 0, 0, 0x2F, 0xFF, 0xFB, 0x90, 0x64};
  put32(flv, 0);
  const std::string in = dir + "big.flv";
  write_sparse(in, flv, (4ull << 30) + 100);
  EXPECT_EQ(mcli({"info", in}).status, 2);
}

// The ID3v1 tag of an MP3 of more than 4 GiB sits at its true end, and its
// frames run up to there.
TEST_F(HostileModules, Id3v1AtTheEndOfAnMp3BeyondFourGib) {
  if (!vxtest::have_tool("lame")) GTEST_SKIP() << "lame missing";
  const std::string wav = vxtest::write_sine_wave(dir + "s.wav", {}, 0.3);
  const std::string mp3 = vxtest::lame_encode(wav, dir + "s.mp3", {"--id3v2-only"});
  ASSERT_FALSE(mp3.empty());
  const std::string in = dir + "big.mp3";
  const uint64_t size = (4ull << 30) + 5000;
  write_sparse(in, vxtest::read_file(mp3), size - 128);
  Bytes tag(128, 0);
  std::memcpy(tag.data(), "TAGFar Title", 12);
  {
    const int fd = ::open(in.c_str(), O_WRONLY | O_APPEND);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, tag.data(), tag.size()), 128);
    ::close(fd);
  }
  std::string out;
  ASSERT_EQ(vxtest::run({folder_ + "vxcli", "info", in, "--lang", "en"}, &out), 0);
  EXPECT_NE(out.find("title: Far Title\n"), std::string::npos) << out;
  // And every frame is decoded, not the first 5,000 bytes' worth.
  ASSERT_EQ(mcli({"decode", mp3, dir + "plain.wav"}).status, 0);
  ASSERT_EQ(mcli({"decode", in, dir + "big.wav"}).status, 0);
  EXPECT_EQ(vxtest::read_file(dir + "big.wav"), vxtest::read_file(dir + "plain.wav"));
}

// 100,000 lines naming one module: it loads once, WAVE files keep their
// reader and the settings file gets one record for it.
TEST_F(HostileModules, APluginListNamingOneModuleOverAndOver) {
  const std::string folder = make_program_folder({"inp_mpeg.vxi"});
  std::string list;
  for (int i = 0; i < 100000; ++i) list += "Plugin=inp_mpeg.vxi\r\n";
  ASSERT_TRUE(vxtest::write_file(folder + "vxplay.ini", list.data(), list.size()));
  const std::string in = vxtest::write_sine_wave(dir + "in.wav", {}, 0.1);
  EXPECT_EQ(cli({"info", in, "--save-settings"}, folder).status, 0);
  const Bytes settings = vxtest::read_file(folder + "vxplay.dat");
  const std::string id = "mpa0";
  int records = 0;
  for (auto it = settings.begin(); (it = std::search(it, settings.end(), id.begin(), id.end())) != settings.end(); ++it)
    ++records;
  EXPECT_EQ(records, 1);
}

}  // namespace
