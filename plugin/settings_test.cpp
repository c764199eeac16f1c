#include "plugin/settings.h"

#include <gtest/gtest.h>

#include <cstring>

#include "testing/fixtures.h"

namespace {
using vx::settings::PlayerSettings;
using vx::settings::Store;

std::vector<uint8_t> record(uint32_t id, uint32_t size, uint8_t fill) {
  std::vector<uint8_t> r(size >= 8 ? size : 8, fill);
  for (int i = 0; i < 4; ++i) r[i] = (id >> (8 * i)) & 0xFF;
  for (int i = 0; i < 4; ++i) r[4 + i] = (size >> (8 * i)) & 0xFF;
  return r;
}

std::string write_store(const std::vector<std::vector<uint8_t>>& records) {
  std::vector<uint8_t> file;
  for (auto& r : records) file.insert(file.end(), r.begin(), r.end());
  std::string path = vxtest::temp_dir("settings") + "/vxplay.dat";
  vxtest::write_file(path, file);
  return path;
}

const uint32_t kMpa = VX_ID('m', 'p', 'a', '0');
const uint32_t kKsch = VX_ID('k', 's', 'c', 'h');

TEST(Settings, MissingFileGivesDefaults) {
  Store s;
  s.read(vxtest::temp_dir("none") + "/vxplay.dat");
  EXPECT_EQ(s.player.repeat, 2u) << "List";
  EXPECT_EQ(s.player.options, 0x104u);
  EXPECT_EQ(s.player.language, 0u);
  uint8_t buf[4096];
  EXPECT_EQ(s.find(kMpa, buf, sizeof buf), 0);
}

TEST(Settings, PluginRecordOnlyAndFirstDuplicateWins) {
  Store s;
  s.read(write_store({record(kMpa, 12, 0xAA), record(kMpa, 16, 0xBB), record(kKsch, 9, 0xCC)}));
  EXPECT_EQ(s.player.repeat, 2u) << "no player record: defaults";
  uint8_t buf[4096] = {};
  ASSERT_EQ(s.find(kMpa, buf, sizeof buf), 1);
  EXPECT_EQ(buf[4], 12) << "the first record with the id";
  EXPECT_EQ(buf[8], 0xAA);
  ASSERT_EQ(s.find(kKsch, buf, sizeof buf), 1);
  EXPECT_EQ(buf[8], 0xCC);
}

TEST(Settings, DamagedSizesEndTheWalk) {
  struct Case { const char* what; std::vector<std::vector<uint8_t>> records; size_t cap; int found; } cases[] = {
      {"size below 8 stops before a later record", {record(kKsch, 4, 0), record(kMpa, 8, 0)}, 4096, 0},
      {"size zero does not loop", {record(kKsch, 0, 0), record(kMpa, 8, 0)}, 4096, 0},
      {"size past the end", {record(kKsch, 8, 0), []{ auto r = record(kMpa, 12, 1); r.resize(10); return r; }()}, 4096, 0},
      {"larger than the destination", {record(kMpa, 5000, 0)}, 4096, 0},
      {"exactly the destination's size", {record(kMpa, 4096, 0)}, 4096, 1},
      {"exactly up to the end of the file", {record(kKsch, 8, 0), record(kMpa, 12, 0)}, 4096, 1},
      {"a sound record after a sound one", {record(kKsch, 8, 0), record(kMpa, 8, 0)}, 4096, 1},
      {"a truncated header at the end is ignored", {record(kMpa, 8, 0), {1, 2, 3}}, 4096, 1},
  };
  for (auto& c : cases) {
    Store s;
    s.read(write_store(c.records));
    std::vector<uint8_t> buf(c.cap);
    EXPECT_EQ(s.find(kMpa, buf.data(), buf.size()), c.found) << c.what;
  }
  // A size of 7 is below the header even where the 7 bytes on would read as
  // a sound record (id 00 'x' 'y' 'z', size 8): the walk ends there.
  const uint32_t hidden = VX_ID(0, 'x', 'y', 'z');
  Store s;
  s.read(write_store({record(kKsch, 7, 0), {'x', 'y', 'z', 8, 0, 0, 0, 0}}));
  uint8_t buf[16];
  EXPECT_EQ(s.find(hidden, buf, sizeof buf), 0);
}

TEST(Settings, PlayerRecordRoundTripAndLimits) {
  Store s;
  s.player.options = 0x11D;
  s.player.x = -5;  // written as 0
  s.player.y = 300;
  s.player.language = 1;
  s.player.effect_count = 3;
  s.player.effect_selected = 2;
  std::strcpy(s.player.font, "IPAGothic");
  s.player.output_id = VX_ID('W', 'O', 'U', 'T');
  s.player.repeat = 3;
  s.player.playing_list = 4;
  s.player.cursor = 17;
  s.player.folder = "/home/user/Music";
  std::string path = vxtest::temp_dir("rt") + "/vxplay.dat";
  auto blob_a = record(kKsch, 12, 7);
  auto blob_b = record(kMpa, 8, 0);
  ASSERT_TRUE(s.write({blob_a, blob_b}, path));

  auto bytes = vxtest::read_file(path);
  ASSERT_EQ(bytes.size(), 12u + 8u + 0x5Cu + 16u + vx::settings::kPlayer2Size);
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 12), blob_a) << "plug-in blobs first, in order";
  EXPECT_EQ(std::memcmp(&bytes[20], "vxp1", 4), 0) << "then the player's record";
  EXPECT_EQ(bytes[24], 0x5C + 16);
  EXPECT_EQ(bytes[20 + 0x10], 1);           // language in bits 0-3
  EXPECT_EQ(bytes[20 + 0x12], 0x23);        // effects 3, selected 2 in bits 16-23

  Store r;
  r.read(path);
  EXPECT_EQ(r.player.options, 0x11Du);
  EXPECT_EQ(r.player.x, 0);
  EXPECT_EQ(r.player.y, 300);
  EXPECT_EQ(r.player.language, 1u);
  EXPECT_EQ(r.player.effect_count, 3u);
  EXPECT_EQ(r.player.effect_selected, 2u);
  EXPECT_STREQ(r.player.font, "IPAGothic");
  EXPECT_EQ(r.player.output_id, VX_ID('W', 'O', 'U', 'T'));
  EXPECT_EQ(r.player.repeat, 3u);
  EXPECT_EQ(r.player.playing_list, 4u);
  EXPECT_EQ(r.player.cursor, 17u);
  EXPECT_EQ(r.player.folder, "/home/user/Music");

  // A language index of 2 or more becomes Japanese.
  PlayerSettings p;
  p.language = 7;
  auto rec = Store::encode_player(p);
  Store l;
  l.read(write_store({rec}));
  EXPECT_EQ(l.player.language, 0u);
}

TEST(Settings, FolderLengthIsTrustedOnlyAsFarAsTheRecord) {
  PlayerSettings p;
  p.folder = "/abc";
  auto rec = Store::encode_player(p);
  rec[0x58] = 200;  // claims 200 bytes, record carries 4
  PlayerSettings out;
  ASSERT_TRUE(Store::decode_player(rec.data(), rec.size(), &out));
  EXPECT_EQ(out.folder, "/abc");
  EXPECT_FALSE(Store::decode_player(rec.data(), 0x5B, &out)) << "shorter than the fixed part";
  EXPECT_TRUE(Store::decode_player(rec.data(), 0x5C, &out)) << "the fixed part alone";
  EXPECT_EQ(out.folder, "");

  // A folder longer than the record's 260-byte field keeps 259 bytes and its
  // terminator, written and read back.
  p.folder = "/" + std::string(299, 'a');
  rec = Store::encode_player(p);
  ASSERT_EQ(rec.size(), 0x5Cu + 259u);
  EXPECT_EQ(rec[0x58], 259 & 0xFF);
  EXPECT_EQ(rec[0x59], 259 >> 8);
  ASSERT_TRUE(Store::decode_player(rec.data(), rec.size(), &out));
  EXPECT_EQ(out.folder, p.folder.substr(0, 259));
  // A record that claims and carries 299 bytes is read up to the same limit.
  rec.resize(0x5C + 299, 'b');
  rec[0x58] = 299 & 0xFF;
  rec[0x59] = 299 >> 8;
  ASSERT_TRUE(Store::decode_player(rec.data(), rec.size(), &out));
  EXPECT_EQ(out.folder.size(), 259u);
}

// The player's second record: written after the first, read back; a file
// from before it (the first record only) reads as before and is written back
// with its first record byte for byte, the second one appended.
TEST(Settings, SecondPlayerRecordAndFilesFromBeforeIt) {
  PlayerSettings p;
  p.options = 0x10D;
  p.x = 12;
  p.repeat = 1;
  p.folder = "/music";
  const std::vector<uint8_t> v1 = Store::encode_player(p);
  const std::string old_path = write_store({record(kMpa, 12, 5), v1});
  Store s;
  s.read(old_path);
  EXPECT_EQ(s.player2.window_scale, 0u) << "no second record: follow the desktop";
  EXPECT_EQ(Store::encode_player(s.player), v1);

  const std::string path = vxtest::temp_dir("v2") + "/vxplay.dat";
  ASSERT_TRUE(s.write({}, path));
  auto bytes = vxtest::read_file(path);
  ASSERT_EQ(bytes.size(), v1.size() + 16u);
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + v1.size()), v1) << "the first record unchanged";
  const uint8_t v2[16] = {'v', 'x', 'p', '2', 16, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(std::memcmp(&bytes[v1.size()], v2, 16), 0) << "then id, size 16, version 1, scale 0";

  s.player2.window_scale = 3;
  ASSERT_TRUE(s.write({}, path));
  Store r;
  r.read(path);
  EXPECT_EQ(r.player2.window_scale, 3u);
  EXPECT_EQ(r.player.repeat, 1u);
}

TEST(Settings, DamagedSecondRecordIsIgnored) {
  const uint32_t kV2 = vx::settings::kPlayer2Id;
  auto v2 = [&](uint32_t size, uint32_t version, uint32_t scale) {
    auto r = record(kV2, size, 0);
    for (int i = 0; i < 4 && 8 + i < static_cast<int>(r.size()); ++i) r[8 + i] = (version >> (8 * i)) & 0xFF;
    for (int i = 0; i < 4 && 12 + i < static_cast<int>(r.size()); ++i) r[12 + i] = (scale >> (8 * i)) & 0xFF;
    return r;
  };
  const std::vector<uint8_t> v1 = Store::encode_player(PlayerSettings{});
  struct Case { const char* what; std::vector<std::vector<uint8_t>> records; uint32_t scale; } cases[] = {
      {"sound", {v1, v2(16, 1, 2)}, 2},
      {"before the first record", {v2(16, 1, 1), v1}, 1},
      {"a later, longer version", {v1, v2(24, 2, 3)}, 3},
      {"too short", {v1, v2(12, 1, 2)}, 0},
      {"version 0", {v1, v2(16, 0, 2)}, 0},
      {"scale out of range", {v1, v2(16, 1, 4)}, 0},
      {"runs past the end", {v1, [&] { auto r = v2(16, 1, 2); r.resize(14); return r; }()}, 0},
  };
  for (auto& c : cases) {
    Store s;
    s.read(write_store(c.records));
    EXPECT_EQ(s.player2.window_scale, c.scale) << c.what;
    EXPECT_EQ(s.player.repeat, 2u) << c.what << ": the first record still read";
  }
}

// Blobs are stored up to the contract's 4096 bytes, header included.
TEST(Settings, BlobsUpToTheLimitAreWrittenLargerOnesLeftOut) {
  Store s;
  const std::string path = vxtest::temp_dir("limit") + "/vxplay.dat";
  ASSERT_TRUE(s.write({record(kMpa, VX_SETTINGS_MAX, 1), record(kKsch, VX_SETTINGS_MAX + 1, 2)}, path));
  Store r;
  r.read(path);
  std::vector<uint8_t> buf(8192);
  EXPECT_EQ(r.find(kMpa, buf.data(), buf.size()), 1);
  EXPECT_EQ(r.find(kKsch, buf.data(), buf.size()), 0);
}

TEST(Settings, FailedWriteKeepsTheOldFile) {
  std::string dir = vxtest::temp_dir("keep");
  std::string path = dir + "/vxplay.dat";
  Store s;
  s.player.repeat = 1;
  ASSERT_TRUE(s.write({}, path));
  auto before = vxtest::read_file(path);
  // A blob whose size word lies is left out instead of corrupting the walk.
  auto liar = record(kMpa, 8, 0);
  liar[4] = 200;
  ASSERT_TRUE(s.write({liar}, path));
  EXPECT_EQ(vxtest::read_file(path), before);
  EXPECT_FALSE(s.write({}, dir + "/missing-folder/vxplay.dat"));
  EXPECT_EQ(vxtest::read_file(path), before);
}

}  // namespace
