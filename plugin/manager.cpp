// The plug-in manager: discovery, the version check, registration by kind,
// the extension table, the open-file filter and the exit sequence.
#include "plugin/manager.h"

#include <strings.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/kernel/vxkernel.h"
#include "plugin/settings.h"
#include "plugin/text.h"

namespace vx {
namespace {

constexpr uint32_t kMainKinds = PK_INPUT | PK_OUTPUT | PK_DSP | PK_STREAM;
constexpr size_t kListFileMax = 1u << 20;  // a list file is a few lines; more is not read
// Extension entries kept for the built-ins ("wav" and "L_PCM" today), so that
// modules registering many extensions cannot leave WAVE files without a reader.
constexpr int kBuiltinExtensions = 4;

// Module-level state: one manager per process.  clear_state() resets it field
// by field: a new field needs its line there.
struct Manager {
  std::array<PluginRecord, kMaxPlugins> records{};
  int count = 0;
  std::array<int, kMaxPlugins> inputs{}, outputs{}, effects{};
  int input_count = 0, output_count = 0, effect_count = 0;
  int current_input = -1;
  int current_output = -1;
  int current_output_position = 0;
  int default_output_position = 0;
  int cd_input = -1;
  int multitrack = 0;
  std::array<ExtensionEntry, kMaxExtensions> extensions{};
  int extension_count = 0;  // entries before the terminator
};

// Constant-initialised: no start-up code writes the 20 KB of zeros, so pages
// of it that no record reaches are never touched.  (The filter text is apart:
// a std::string is not constant-initialisable under every compiler.)
constinit Manager g;
std::string g_filter;  // NUL separators included, both final NULs included

// Version-check texts, Japanese first.
constexpr const char* kMismatchText[2] = {"プラグインのバージョンが一致しません。",
                                          "Plugin version is not matching."};
constexpr const char* kPartialText[2] = {"部分的に一致しないバージョンです。",
                                         "It is a partially conflicting version."};

uint32_t get32(const uint8_t* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

void terminate_extensions() {
  ExtensionEntry& end = g.extensions[g.extension_count];
  std::memset(&end, 0, sizeof end);
  end.plugin = -1;
}

// Back to the state of a fresh Manager.  Part by part instead of assigning a
// temporary: that would build the whole state on the stack and write every
// page of it.  Records, index lists and extension entries beyond their counts
// (the terminator aside) are never written, so they are still default.
void clear_state() {
  for (int i = 0; i < g.count; ++i) {
    vxk_module_free(g.records[i].module);
    g.records[i] = PluginRecord{};
  }
  for (int i = 0; i < g.input_count; ++i) g.inputs[i] = 0;
  for (int i = 0; i < g.output_count; ++i) g.outputs[i] = 0;
  for (int i = 0; i < g.effect_count; ++i) g.effects[i] = 0;
  for (int i = 0; i <= g.extension_count && i < kMaxExtensions; ++i) g.extensions[i] = ExtensionEntry{};
  g.count = g.input_count = g.output_count = g.effect_count = 0;
  g.current_input = g.current_output = -1;
  g.current_output_position = g.default_output_position = 0;
  g.cd_input = -1;
  g.multitrack = 0;
  g.extension_count = 0;
  g_filter.clear();
  g_filter.shrink_to_fit();
  terminate_extensions();
}

// Text answered through a TextRef (names, labels, extension lists).
std::string ask_text(vx_entry_fn entry, uint32_t msg, size_t cap = 512) {
  TextRef ref{nullptr, TEXT_ANSI};
  if (!entry || !entry(0, msg, reinterpret_cast<uintptr_t>(&ref), 0) || !ref.text) return {};
  return text::to_display(ref, cap);
}

// Splits a colon-separated list and appends one entry per item.  Items that
// are empty or longer than 7 characters cannot be matched by a name and are
// left out, as are items beyond the table's room.
void register_extensions(const std::string& list, int record, uint32_t flags, bool loading_builtins) {
  size_t start = 0;
  while (start <= list.size()) {
    size_t colon = list.find(':', start);
    if (colon == std::string::npos) colon = list.size();
    const size_t len = colon - start;
    // External modules leave room for the built-ins' entries (and the terminator).
    const int room = kMaxExtensions - 1 - (loading_builtins ? 0 : kBuiltinExtensions);
    if (len > 0 && len < sizeof(ExtensionEntry::text) && g.extension_count < room) {
      ExtensionEntry& e = g.extensions[g.extension_count++];
      std::memset(e.text, 0, sizeof e.text);
      std::memcpy(e.text, list.data() + start, len);
      e.plugin = record;
      e.flags = flags;
      terminate_extensions();
    }
    start = colon + 1;
  }
}

struct LoadContext {
  const LoadOptions* options;
  UiHost* ui;
  int language;
};

void show(const LoadContext& ctx, const char* const texts[2], const std::string& caption) {
  ctx.ui->message_box(texts[ctx.language ? 1 : 0], caption.c_str());
}

// The version check and PM_INIT.  Returns the kinds served, 0 when rejected.
uint32_t check_and_init(const LoadContext& ctx, vx_entry_fn entry, const std::string& caption,
                        PluginInfo* info, FunctionTable* table) {
  *info = PluginInfo{};
  if (!entry(0, PM_QUERY_INFO, reinterpret_cast<uintptr_t>(info), 0) ||
      (info->version >> 24) != VX_VERSION_MAGIC) {
    show(ctx, kMismatchText, caption);
    return 0;
  }
  const uint32_t v = info->version;
  uint32_t mismatch = 0;
  if ((info->kinds & PK_INPUT) && (v & 0xF) != 2) mismatch |= PK_INPUT;
  if ((info->kinds & PK_DSP) && ((v >> 4) & 0xF) != 1) mismatch |= PK_DSP;
  if ((info->kinds & PK_OUTPUT) && ((v >> 8) & 0xF) != 1) mismatch |= PK_OUTPUT;
  if ((info->kinds & PK_STREAM) && ((v >> 12) & 0xF) != 1) mismatch |= PK_STREAM;
  if (!(info->kinds & ~mismatch & kMainKinds)) {
    show(ctx, kMismatchText, caption);
    return 0;
  }
  *table = FunctionTable{};
  HostServices host{};
  host.magic = VX_HOST_MAGIC;
  if (ctx.options->services->host_services) ctx.options->services->host_services(&host, ctx.options->main_window);
  const int32_t result = entry(0, PM_INIT, reinterpret_cast<uintptr_t>(table), reinterpret_cast<uintptr_t>(&host));
  if (!result) return 0;
  const uint32_t served = static_cast<uint32_t>(result) & ~mismatch;
  if (mismatch) show(ctx, kPartialText, caption);
  if (!(served & kMainKinds)) {
    // Nothing usable is left; the plug-in was initialised, so it is told to exit.
    entry(0, PM_EXIT, 0, 0);
    return 0;
  }
  return served;
}

// Loads one plug-in by its listed name (or a "*.vxi" file found in the
// program folder: `found_path` is then its full path).  True when it loaded.
bool load_one(const LoadContext& ctx, const std::string& name, const std::string& found_path) {
  if (g.count >= kMaxPlugins) return false;
  if (name.size() >= sizeof(PluginRecord::name)) return false;  // no room for the name

  vxk_module* module = nullptr;
  vx_entry_fn entry = nullptr;
  const bool builtin_form = name.size() >= 3 && name[0] == '!' && name[1] == '!' &&
                            name[2] >= '0' && name[2] <= '9';
  std::string caption;
  if (builtin_form) {
    if (name.size() != 3) return false;
    const PluginServices* services = ctx.options->services;
    entry = services->builtin ? services->builtin(name[2] - '0') : nullptr;
    if (!entry) return false;
    caption = name;
  } else {
    std::string path = found_path.empty() ? name : found_path;
    // A relative path with a folder part is looked for in the program folder first.
    if (found_path.empty() && !path.empty() && path[0] != '/' && path.find('/') != std::string::npos) {
      module = vxk_module_load((std::string(vxk_program_folder()) + path).c_str());
    }
    if (!module) module = vxk_module_load(path.c_str());
    if (!module) return false;
    entry = reinterpret_cast<vx_entry_fn>(vxk_module_symbol(module, VX_ENTRY_NAME));
    // A module is loaded once: the system maps a library named twice (by any
    // path that resolves to it) only once, so an entry already recorded means
    // a duplicate line, which would otherwise fill the tables.
    bool loaded_before = false;
    for (int i = 0; i < g.count && entry; ++i) loaded_before = loaded_before || g.records[i].entry == entry;
    if (!entry || loaded_before) {
      vxk_module_free(module);
      return false;
    }
    caption = path;
  }

  PluginInfo info;
  FunctionTable table;
  const uint32_t served = check_and_init(ctx, entry, caption, &info, &table);
  if (!served) {
    vxk_module_free(module);
    return false;
  }

  const int index = g.count;
  PluginRecord& rec = g.records[index];
  rec = PluginRecord{};
  rec.module = module;
  std::snprintf(rec.name, sizeof rec.name, "%s", builtin_form ? "internal" : name.c_str());
  rec.info = info;
  rec.info.kinds = served;
  rec.entry = entry;

  if (served & PK_INPUT) {
    rec.input = table.input;
    if (!rec.input.in_entry) rec.input.in_entry = entry;
    if (served & PK_CD) g.cd_input = index;
    if (served & PK_MULTITRACK) ++g.multitrack;
    g.inputs[g.input_count++] = index;
    register_extensions(ask_text(entry, PM_GET_EXTENSIONS, 4096), index, served & (PK_INPUT | PK_NO_FILTER),
                        builtin_form);
  }
  if (served & PK_OUTPUT) {
    g.outputs[g.output_count++] = index;
    rec.output = table.output;
    if (!rec.output.out_entry) rec.output.out_entry = entry;
  }
  if (served & PK_DSP) {
    g.effects[g.effect_count++] = index;
    rec.dsp = table.dsp;
    if (!rec.dsp.dsp_entry) rec.dsp.dsp_entry = entry;
  }
  if (served & PK_STREAM) {
    rec.stream = table.stream;
    if (!rec.stream.st_entry) rec.stream.st_entry = entry;
    register_extensions(ask_text(entry, PM_GET_EXTENSIONS, 4096), index, PK_STREAM, builtin_form);
  }

  if (ctx.options->store) {
    std::vector<uint8_t> blob(VX_SETTINGS_MAX, 0);
    if (ctx.options->store->find(info.id, blob.data(), blob.size())) {
      entry(0, PM_SET_SETTINGS, reinterpret_cast<uintptr_t>(blob.data()), 0);
    }
  }
  g.count = index + 1;
  return true;
}

// The module names of the list file: the rest of every line that starts
// with exactly "Plugin=".  Lines starting with ";" are comments.
std::vector<std::string> list_file_names(const char* data, size_t size) {
  std::vector<std::string> names;
  size_t pos = 0;
  while (pos < size) {
    size_t end = pos;
    while (end < size && data[end] != '\n') ++end;
    std::string line(data + pos, end - pos);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // A NUL inside a line ends it: a module name cannot hold one.
    line.resize(std::strlen(line.c_str()));
    if (!line.empty() && line[0] != ';' && line.compare(0, 7, "Plugin=") == 0) names.push_back(line.substr(7));
    pos = end + 1;
  }
  return names;
}

int collect_vxi(void* ctx, const char* name, int is_dir) {
  if (!is_dir && vxk_wildcard_match(kModulePattern, name)) static_cast<std::vector<std::string>*>(ctx)->push_back(name);
  return 0;
}

// Appends "*.<text><sep>" for each entry of [first, last), the last separator
// replaced by `final_sep`.
void append_patterns(std::string* out, int first, int last, char sep, const std::string& final_sep) {
  for (int i = first; i < last; ++i) {
    *out += "*.";
    *out += g.extensions[i].text;
    if (i + 1 < last) {
      *out += sep;
    } else {
      *out += final_sep;
    }
  }
}

// The open-file filter; separators are written as NUL directly, so a "?" in
// a plug-in's name stays a "?".  A section that would not fit in the filter's
// 2048 bytes is left out whole, so the text stays well formed.
void build_filter() {
  static const char kPlaylist[] = "PlayList (*.m3u,*.dmp,*.spl)\0*.m3u;*.dmp;*.spl\0";
  const size_t playlist_len = sizeof kPlaylist - 1;  // both NULs, without the literal's own
  std::string f = std::string("All Support Files") + '\0';
  for (int i = 0; i < g.extension_count; ++i) {
    if (g.extensions[i].flags & PK_NO_FILTER) continue;
    std::string item = std::string("*.") + g.extensions[i].text + ";";
    if (f.size() + item.size() + 6 + playlist_len + 1 > kFilterMax) break;
    f += item;
  }
  f += "*.m3u";
  f += '\0';
  for (int r = 0; r < g.count; ++r) {
    if (!(g.records[r].info.kinds & (PK_INPUT | PK_STREAM))) continue;
    int first = 0;
    while (first < g.extension_count && g.extensions[first].plugin != r) ++first;
    if (first == g.extension_count) continue;  // registered no extension: no section
    int last = first;
    while (last < g.extension_count && g.extensions[last].plugin == r) ++last;
    if (g.extensions[first].flags & PK_NO_FILTER) continue;
    std::string section = ask_text(g.records[r].entry, PM_GET_NAME) + " plugin (";
    append_patterns(&section, first, last, ',', std::string(")") + '\0');
    append_patterns(&section, first, last, ';', std::string(1, '\0'));
    if (f.size() + section.size() + playlist_len + 1 > kFilterMax) continue;
    f += section;
  }
  f.append(kPlaylist, playlist_len);
  f += '\0';
  g_filter = std::move(f);
}

}  // namespace

const char* version_mismatch_text(int language) { return kMismatchText[language ? 1 : 0]; }
const char* partial_version_text(int language) { return kPartialText[language ? 1 : 0]; }

bool listed_module_names(std::vector<std::string>* names) {
  size_t size = 0;
  void* data = vxk_file_read_all((std::string(vxk_data_folder()) + kListFileName).c_str(), kListFileMax, &size);
  if (!data) return false;
  *names = list_file_names(static_cast<const char*>(data), size);
  std::free(data);
  return true;
}

std::vector<std::string> folder_module_names() {
  std::vector<std::string> names;
  vxk_dir_list(vxk_program_folder(), collect_vxi, &names);
  return names;
}

std::vector<std::string> module_names(bool* from_list) {
  std::vector<std::string> names;
  *from_list = listed_module_names(&names);
  if (!*from_list) names = folder_module_names();
  return names;
}

int plugins_load(const LoadOptions& options) {
  clear_state();
  LoadContext ctx{&options, options.ui ? options.ui : default_ui_host(), options.language};

  const std::string folder = vxk_program_folder();
  bool from_list = options.names_from_list;
  std::vector<std::string> listed;
  if (!options.names) listed = module_names(&from_list);
  const std::vector<std::string>& names = options.names ? *options.names : listed;
  for (const std::string& name : names) {
    // Room is kept for the five built-ins.
    if (g.count >= kMaxExternal) break;
    if (options.only && std::find(options.only->begin(), options.only->end(), name) == options.only->end()) continue;
    load_one(ctx, name, from_list ? std::string() : folder + name);
  }
  for (const char* builtin : {"!!1", "!!2", "!!3", "!!4", "!!0"}) load_one(ctx, builtin, std::string());

  build_filter();
  g.current_input = g.input_count ? g.inputs[0] : -1;
  g.current_output = g.output_count ? g.outputs[0] : -1;
  g.current_output_position = 0;
  g.default_output_position = 0;
  for (int p = 0; p < g.output_count; ++p) {
    if (g.records[g.outputs[p]].info.id == VX_ID('W', 'O', 'U', 'T')) {
      g.current_output = g.outputs[p];
      g.current_output_position = p;
      g.default_output_position = p;
      break;
    }
  }
  plugins_set_language(options.language);
  return g.count;
}

namespace {

bool unload(const settings::Store* store, const std::string& settings_path, bool unmap) {
  bool written = false;
  if (store) {
    std::vector<std::vector<uint8_t>> blobs;
    std::vector<uint32_t> loaded_ids;
    for (int i = 0; i < g.count; ++i) {
      loaded_ids.push_back(g.records[i].info.id);
      std::vector<uint8_t> blob(VX_SETTINGS_MAX, 0);
      if (!g.records[i].entry(0, PM_GET_SETTINGS, reinterpret_cast<uintptr_t>(blob.data()), 0)) continue;
      const uint32_t blob_size = get32(blob.data() + 4);
      if (blob_size < 8 || blob_size > VX_SETTINGS_MAX) continue;  // not a record the file can hold
      blob.resize(blob_size);
      blobs.push_back(std::move(blob));
    }
    // Records of plug-ins that did not load this run (a device output that
    // found no device, a module removed for a while) are kept, so their
    // settings come back with them.
    const std::vector<uint8_t>& saved = store->buffer;
    std::vector<uint32_t> carried;
    for (size_t off = 0; saved.size() - off >= 8;) {
      const uint32_t id = get32(&saved[off]);
      const uint32_t rec_size = get32(&saved[off + 4]);
      if (rec_size < 8 || rec_size > saved.size() - off) break;
      const bool known = std::find(loaded_ids.begin(), loaded_ids.end(), id) != loaded_ids.end() ||
                         std::find(carried.begin(), carried.end(), id) != carried.end();
      if (id != settings::kPlayerId && !known && rec_size <= VX_SETTINGS_MAX) {
        carried.push_back(id);
        blobs.emplace_back(saved.begin() + off, saved.begin() + off + rec_size);
      }
      off += rec_size;
    }
    written = store->write(blobs, settings_path);
  }
  for (int i = 0; i < g.count; ++i) {
    g.records[i].entry(0, PM_EXIT, 0, 0);
    if (unmap) {
      vxk_module_free(g.records[i].module);
    } else if (g.records[i].module) {
      // Held until the exit, never freed: the handles stay reachable.
      static auto* left_mapped = new std::vector<vxk_module*>;
      left_mapped->push_back(g.records[i].module);
    }
    g.records[i].module = nullptr;
  }
  clear_state();
  return written;
}

}  // namespace

bool plugins_unload(const settings::Store* store, const std::string& settings_path) {
  return unload(store, settings_path, true);
}

bool plugins_unload_at_exit(const settings::Store* store, const std::string& settings_path) {
  return unload(store, settings_path, false);
}

void plugins_reset() { clear_state(); }

void plugins_set_language(int language) {
  for (int i = 0; i < g.count; ++i) g.records[i].entry(0, PM_SET_LANGUAGE, static_cast<uintptr_t>(language), 0);
}

int plugin_count() { return g.count; }
const PluginRecord* plugin_record(int index) { return index >= 0 && index < g.count ? &g.records[index] : nullptr; }
int input_count() { return g.input_count; }
int input_record(int p) { return p >= 0 && p < g.input_count ? g.inputs[p] : -1; }
int output_count() { return g.output_count; }
int output_record(int p) { return p >= 0 && p < g.output_count ? g.outputs[p] : -1; }
int effect_count() { return g.effect_count; }
int effect_record(int p) { return p >= 0 && p < g.effect_count ? g.effects[p] : -1; }
int cd_input() { return g.cd_input; }
int multitrack_count() { return g.multitrack; }
int current_input() { return g.current_input; }
void set_current_input(int record_index) {
  if (record_index >= 0 && record_index < g.count) g.current_input = record_index;
}
int current_output() { return g.current_output; }
int current_output_position() { return g.current_output_position; }
int default_output_position() { return g.default_output_position; }
const ExtensionEntry* extension_table() { return g.extensions.data(); }

const char* open_filter(size_t* size) {
  if (g_filter.empty()) g_filter.assign("\0\0", 2);
  if (size) *size = g_filter.size();
  return g_filter.data();
}

int find_plugin_for(const char* name, uint32_t* flags) {
  if (!name) return -1;
  const char* dot = vxk_path_last_dot(name);
  if (!dot) return -1;
  for (int i = 0; i < g.extension_count; ++i) {
    if (strcasecmp(g.extensions[i].text, dot + 1) == 0) {
      if (flags) *flags = g.extensions[i].flags;
      return g.extensions[i].plugin;
    }
  }
  return -1;
}

int64_t plugin_query(int selector, uintptr_t argument, std::string* out) {
  auto set = [out](std::string s) {
    if (out) *out = std::move(s);
  };
  const bool in_outputs = argument < static_cast<uintptr_t>(g.output_count);
  switch (selector) {
    case 1:
      if (argument >= static_cast<uintptr_t>(g.count)) return 0;
      set(std::string(g.records[argument].name) + " -- " + ask_text(g.records[argument].entry, PM_GET_NAME));
      return 1;
    case 2:
      if (!in_outputs) return 0;
      set(ask_text(g.records[g.outputs[argument]].entry, PM_GET_SHORT_NAME));
      return 1;
    case 3: {
      if (g.cd_input < 0) return -1;
      int tracks = 0, unused = 0;
      g.records[g.cd_input].entry(0, PM_GET_CD_TRACKS, reinterpret_cast<uintptr_t>(&tracks),
                                  reinterpret_cast<uintptr_t>(&unused));
      return tracks;
    }
    case 5:
      if (!in_outputs) return -1;
      return (g.records[g.outputs[argument]].info.kinds & PK_DEVICE) ? 1 : 0;
    case 6:
      return g.default_output_position;
    case 7:
      for (int p = 0; p < g.output_count; ++p) {
        if (g.records[g.outputs[p]].info.id == static_cast<uint32_t>(argument)) return p;
      }
      return g.default_output_position;
    case 8:
      return in_outputs ? g.records[g.outputs[argument]].info.id : 0;
    case 33:
      if (argument >= static_cast<uintptr_t>(g.effect_count)) return 0;
      set(ask_text(g.records[g.effects[argument]].entry, PM_GET_SHORT_NAME));
      return 1;
    case 37:
      return g.effect_count;
    default:
      return 0;
  }
}

void select_output(uint32_t* position) {
  if (!position) return;
  if (*position >= static_cast<uint32_t>(g.output_count)) *position = 0;
  g.current_output_position = static_cast<int>(*position);
  g.current_output = g.output_count ? g.outputs[*position] : -1;
}

int count_subtracks(const char* path, int* count) {
  const int record = find_plugin_for(path, nullptr);
  if (record < 0) return 0;
  int tracks = 0;
  if (g.multitrack > 0) {
    TextRef ref{path, TEXT_ANSI};
    tracks = g.records[record].entry(0, PM_GET_SUBTRACKS, reinterpret_cast<uintptr_t>(&ref), 0);
  }
  if (count) *count = tracks;
  return '*';
}

}  // namespace vx
