// A configurable plug-in module for the manager's tests.  Its behaviour comes
// from the environment variable named by TP_ENV, read at PM_QUERY_INFO:
//   "id=tpaa;ver=28001112;kinds=1;init=1;ext=tpa:tpb;name=Alpha;short=A;sub=3;cd=2;settings=1"
// (hex for ver, kinds and init; every key optional).  When TP_LOG names a
// file, every message received is appended to it as "<id> <msg hex>" lines,
// with the payload word for PM_SET_SETTINGS and the index for PM_SET_LANGUAGE.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "plugin/vx_plugin.h"

namespace {

struct Config {
  std::string id = "tpxx";
  uint32_t version = VX_VERSION_INPUT;
  uint32_t kinds = PK_INPUT;
  uint32_t init = PK_INPUT;
  std::string ext = "tpx";
  std::string name = "Test";
  std::string short_name = "T";
  int subtracks = 0;
  int cd_tracks = 0;
  bool settings = false;
};

Config g_config;
uint32_t g_setting = 0;  // payload word of the settings blob

void read_config() {
  g_config = Config{};
  const char* env = std::getenv(TP_ENV);
  std::string s = env ? env : "";
  size_t pos = 0;
  while (pos < s.size()) {
    size_t end = s.find(';', pos);
    if (end == std::string::npos) end = s.size();
    std::string item = s.substr(pos, end - pos);
    size_t eq = item.find('=');
    if (eq != std::string::npos) {
      std::string key = item.substr(0, eq), value = item.substr(eq + 1);
      if (key == "id") g_config.id = value;
      if (key == "ver") g_config.version = std::strtoul(value.c_str(), nullptr, 16);
      if (key == "kinds") g_config.kinds = std::strtoul(value.c_str(), nullptr, 16);
      if (key == "init") g_config.init = std::strtoul(value.c_str(), nullptr, 16);
      if (key == "ext") g_config.ext = value;
      if (key == "name") g_config.name = value;
      if (key == "short") g_config.short_name = value;
      if (key == "sub") g_config.subtracks = std::atoi(value.c_str());
      if (key == "cd") g_config.cd_tracks = std::atoi(value.c_str());
      if (key == "settings") g_config.settings = value == "1";
    }
    pos = end + 1;
  }
  g_config.id.resize(4, ' ');
}

uint32_t id_word() { return VX_ID(g_config.id[0], g_config.id[1], g_config.id[2], g_config.id[3]); }

void log_message(uint32_t msg, long extra) {
  const char* path = std::getenv("TP_LOG");
  if (!path) return;
  if (FILE* f = std::fopen(path, "a")) {
    if (extra >= 0) {
      std::fprintf(f, "%s %x %lx\n", g_config.id.c_str(), msg, extra);
    } else {
      std::fprintf(f, "%s %x\n", g_config.id.c_str(), msg);
    }
    std::fclose(f);
  }
}

int32_t dummy_open(void**, const TextRef*) { return 0; }

int32_t set_text(uintptr_t a2, const std::string& s) {
  auto* ref = reinterpret_cast<TextRef*>(a2);
  if (!ref) return 0;
  *ref = TextRef{s.c_str(), TEXT_ANSI};
  return 1;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int32_t vx_plugin_message(uintptr_t a0, uint32_t msg, uintptr_t a2,
                                                                            uintptr_t a3) {
  if (msg == PM_QUERY_INFO) read_config();
  long extra = -1;
  if (msg == PM_SET_LANGUAGE) extra = static_cast<long>(a2);
  if (msg == PM_SET_SETTINGS && a2) {
    auto* blob = reinterpret_cast<const SettingsBlob*>(a2);
    uint32_t value = 0;
    std::memcpy(&value, blob->payload, blob->size >= 12 ? 4 : 0);
    extra = value;
  }
  log_message(msg, extra);
  switch (msg) {
    case PM_QUERY_INFO: {
      auto* info = reinterpret_cast<PluginInfo*>(a2);
      *info = PluginInfo{g_config.version, id_word(), g_config.kinds};
      return 1;
    }
    case PM_INIT: {
      auto* t = reinterpret_cast<FunctionTable*>(a2);
      t->input = InputTable{vx_plugin_message, nullptr, nullptr, nullptr, nullptr};
      t->output = OutputTable{vx_plugin_message, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
      t->dsp = DspTable{vx_plugin_message, nullptr, nullptr, nullptr, nullptr, nullptr};
      t->stream = StreamTable{vx_plugin_message, dummy_open, nullptr, nullptr, nullptr, nullptr, nullptr};
      g_setting = 0xA1B2C3D4u;
      // HostServices must carry the file stream.
      auto* host = reinterpret_cast<const HostServices*>(a3);
      if (!host || host->magic != VX_HOST_MAGIC || !host->file_stream.st_open) return 0;
      return static_cast<int32_t>(g_config.init);
    }
    case PM_EXIT:
    case PM_SET_LANGUAGE:
      return 1;
    case PM_GET_EXTENSIONS: return set_text(a2, g_config.ext);
    case PM_GET_NAME: return set_text(a2, g_config.name);
    case PM_GET_SHORT_NAME: return set_text(a2, g_config.short_name);
    case PM_GET_SUBTRACKS: return g_config.subtracks;
    case PM_GET_CD_TRACKS:
      *reinterpret_cast<int*>(a2) = g_config.cd_tracks;
      return 1;
    case PM_SET_SETTINGS: {
      auto* blob = reinterpret_cast<const SettingsBlob*>(a2);
      if (blob->size >= 12) std::memcpy(&g_setting, blob->payload, 4);
      return 1;
    }
    case PM_GET_SETTINGS: {
      if (!g_config.settings) return 0;
      auto* blob = reinterpret_cast<SettingsBlob*>(a2);
      blob->id = id_word();
      blob->size = 12;
      std::memcpy(blob->payload, &g_setting, 4);
      return 1;
    }
    default:
      (void)a0;
      return 0;
  }
}
