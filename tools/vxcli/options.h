// The command line of vxcli:
//   vxcli info FILE
//   vxcli decode FILE OUT [--output ID]
//   vxcli play FILE [--output ID]
// with the common options --effect ID, --seek-bar N (0 to 49), --lang en|ja
// and --save-settings.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace vxcli {

enum class Command { Info, Decode, Play };

struct Options {
  Command command = Command::Info;
  std::string file;
  std::string out;          // decode only
  uint32_t output_id = 0;   // 0: the command's default output
  // Settings for the chosen effect ("name=value,..."), applied through the
  // effect module's settings hook as its panel would apply them.
  std::string effect_settings;
  bool has_effect_settings = false;
  uint32_t effect_id = 0;   // 0: the saved effect choice is not applied; none
  int seek_bar = -1;        // -1: no seek
  int language = -1;        // -1: the saved language
  bool save_settings = false;
};

// Parses argv[1..]; false with a reason in *error.
bool parse_options(const std::vector<std::string>& args, Options* options, std::string* error);

// A four-character id ("WAVE") as the little-endian word of the contract; 0
// when the text is not four characters.
uint32_t parse_id(const std::string& text);

const char* usage_text();

}  // namespace vxcli
