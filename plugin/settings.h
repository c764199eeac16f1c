// The settings file "vxplay.dat" in the program folder: a sequence of tagged
// records (id, size including the 8-byte header, payload), one blob per
// plug-in plus the player's own records "vxp1" and "vxp2".  Read once at
// start-up, written whole at exit through an atomic replace.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "plugin/vx_plugin.h"

namespace vx::settings {

constexpr uint32_t kPlayerId = VX_ID('v', 'x', 'p', '1');
constexpr uint32_t kPlayerFixedSize = 0x5C;     // record size without the folder text
constexpr uint32_t kFolderMax = 260;            // folder text bytes the record may carry
constexpr const char* kFileName = "vxplay.dat";

// The player's second record, for settings that came after the layout of
// "vxp1" was fixed (that record keeps its layout byte for byte):
//   +0 id "vxp2", +4 size (16), +8 version (1), +12 window scale
//   (0 follow the desktop, 1 to 3 that many device pixels per skin pixel).
// It follows "vxp1" in the file; a file without it, or with a damaged one
// (too short, version 0, a value out of range), reads as the defaults.  A
// later version may grow the record: the fields known here are read from it.
constexpr uint32_t kPlayer2Id = VX_ID('v', 'x', 'p', '2');
constexpr uint32_t kPlayer2Size = 16;
constexpr uint32_t kPlayer2Version = 1;
constexpr uint32_t kWindowScaleMax = 3;

// Option flag bits of the player's record.
enum : uint32_t {
  OPT_ALWAYS_ON_TOP = 1u << 0,
  OPT_LIST_TITLES = 1u << 2,
  OPT_TRANSPARENT = 1u << 3,
  OPT_OVERWRITE = 1u << 4,
  OPT_PLAYLIST_OPEN = 1u << 8,
};

// The player's own record, in memory.
struct PlayerSettings {
  uint32_t options = 0x104;
  int16_t x = 0, y = 0;            // main window position
  uint32_t language = 0;           // packed bits 0-3: 0 Japanese, 1 English
  uint32_t effect_count = 0;       // packed bits 16-19: effects when saved
  uint32_t effect_selected = 0;    // packed bits 20-23: 1-based, 0 none
  char font[32] = {};              // display / playlist font face; empty = system font
  uint32_t output_id = 0;          // id of the selected output
  uint32_t repeat = 2;             // 0 none, 1 Single, 2 List, 3 All
  uint32_t playing_list = 0;       // table index of the playing list at exit
  uint32_t cursor = 0;             // cursor in that list at exit
  std::string folder;              // last folder of the folder search / open dialog
};

// The player's second record, in memory.
struct PlayerSettings2 {
  uint32_t window_scale = 0;       // 0 follow the desktop, 1..3
};

// Loaded records; `player` and `player2` start at their defaults and take the
// saved records.
struct Store {
  std::vector<uint8_t> buffer;     // the whole file as read at start-up
  PlayerSettings player;
  PlayerSettings2 player2;

  // Reads `path` (default: program folder + vxplay.dat).  A missing or damaged
  // file leaves defaults; the language is limited to 0 and 1.
  void read(const std::string& path = std::string());
  // Copies the first record with `id` (header included) into dest when it fits
  // in `capacity` bytes; 1 when found.  A record whose size is below 8, runs
  // past the end or exceeds the capacity ends the walk.
  int find(uint32_t id, void* dest, size_t capacity) const;
  // Writes the plug-in blobs (each a full record, in load order) then the
  // player's records "vxp1" and "vxp2", replacing the file atomically; true
  // when written.
  bool write(const std::vector<std::vector<uint8_t>>& plugin_blobs,
             const std::string& path = std::string()) const;

  static std::vector<uint8_t> encode_player(const PlayerSettings& p);
  static bool decode_player(const uint8_t* record, size_t size, PlayerSettings* out);
  static std::vector<uint8_t> encode_player2(const PlayerSettings2& p);
  // false (out untouched) for a damaged record.
  static bool decode_player2(const uint8_t* record, size_t size, PlayerSettings2* out);
};

std::string default_path();

}  // namespace vx::settings
