#include "tools/vxcli/options.h"

#include <cstdlib>

#include "plugin/vx_plugin.h"

namespace vxcli {

uint32_t parse_id(const std::string& text) {
  if (text.size() != 4) return 0;
  return VX_ID(text[0], text[1], text[2], text[3]);
}

const char* usage_text() {
  return "usage: vxcli info FILE\n"
         "       vxcli decode FILE OUT [--output ID]\n"
         "       vxcli play FILE [--output ID]\n"
         "options: --effect ID  --effect-settings LIST  --seek-bar N (0-49)  --lang en|ja  --save-settings\n";
}

bool parse_options(const std::vector<std::string>& args, Options* o, std::string* error) {
  *o = Options{};
  std::vector<std::string> positional;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    auto value = [&](std::string* v) {
      if (i + 1 >= args.size()) {
        *error = a + " needs a value";
        return false;
      }
      *v = args[++i];
      return true;
    };
    std::string v;
    if (a == "--output" || a == "--effect") {
      if (!value(&v)) return false;
      const uint32_t id = parse_id(v);
      if (!id) {
        *error = a + ": an id has four characters";
        return false;
      }
      (a == "--output" ? o->output_id : o->effect_id) = id;
    } else if (a == "--effect-settings") {
      if (!value(&o->effect_settings)) return false;
      o->has_effect_settings = true;
    } else if (a == "--seek-bar") {
      if (!value(&v)) return false;
      char* end = nullptr;
      const long n = std::strtol(v.c_str(), &end, 10);
      if (v.empty() || *end || n < 0 || n > 49) {
        *error = "--seek-bar takes 0 to 49";
        return false;
      }
      o->seek_bar = static_cast<int>(n);
    } else if (a == "--lang") {
      if (!value(&v)) return false;
      if (v == "en")
        o->language = LANG_ENGLISH;
      else if (v == "ja")
        o->language = LANG_JAPANESE;
      else {
        *error = "--lang takes en or ja";
        return false;
      }
    } else if (a == "--save-settings") {
      o->save_settings = true;
    } else if (a.size() > 2 && a.compare(0, 2, "--") == 0) {
      *error = "unknown option " + a;
      return false;
    } else {
      positional.push_back(a);
    }
  }
  if (positional.empty()) {
    *error = "no command";
    return false;
  }
  const std::string& cmd = positional[0];
  size_t wanted;
  if (cmd == "info") {
    o->command = Command::Info;
    wanted = 2;
  } else if (cmd == "decode") {
    o->command = Command::Decode;
    wanted = 3;
  } else if (cmd == "play") {
    o->command = Command::Play;
    wanted = 2;
  } else {
    *error = "unknown command " + cmd;
    return false;
  }
  if (positional.size() != wanted) {
    *error = "wrong number of arguments for " + cmd;
    return false;
  }
  o->file = positional[1];
  if (wanted == 3) o->out = positional[2];
  return true;
}

}  // namespace vxcli
