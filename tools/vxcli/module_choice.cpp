#include "tools/vxcli/module_choice.h"

#include <strings.h>
#include <sys/stat.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "platform/kernel/vxkernel.h"
#include "plugin/manager.h"

namespace vxcli {
namespace {

constexpr const char* kHeader = "vxcli modules 1";
constexpr size_t kRecordMax = 1u << 20;
constexpr uint32_t kWaveId = VX_ID('W', 'A', 'V', 'E');
// Extension entries external modules may fill (the manager keeps room for the
// built-ins' entries and the terminator); a record that reached it is not used,
// since a smaller load could register entries a full one had to drop.
constexpr int kExternalRoom = vx::kMaxExtensions - 1 - 4;

struct Entry {
  std::string text;
  uint32_t flags = 0;
};

struct Module {
  std::string name;
  std::string identity;  // size, modification time and inode of the file
  uint32_t kinds = 0;    // served; 0: refused or not loaded (such a module is always tried)
  uint32_t id = 0;
  std::vector<Entry> entries;
};

std::string record_path() { return std::string(vxk_data_folder()) + kModuleRecordName; }

// Without iostreams: this runs before every command, and a first stream
// sets up the C++ locale, which costs more than the rest of the choice.
std::string file_identity(const std::string& name) {
  struct stat st;
  if (::stat((std::string(vxk_program_folder()) + name).c_str(), &st) != 0) return "-";
  // "size:seconds.nanoseconds:inode" in decimal, by to_chars: thirteen
  // snprintf calls were a twentieth of an information query's instructions.
  std::string text;
  text.reserve(72);
  auto add = [&text](auto value, char separator) {
    char digits[24];  // the longest 64-bit decimal is 20 digits
    text.append(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
    if (separator) text += separator;
  };
  add(static_cast<long long>(st.st_size), ':');
  add(static_cast<long long>(st.st_mtim.tv_sec), '.');
  add(static_cast<long>(st.st_mtim.tv_nsec), ':');
  add(static_cast<unsigned long long>(st.st_ino), 0);
  return text;
}

// One line per module: name, identity, kinds, id, then "text/flags" entries,
// fields separated by tabs.  Names of the folder never hold a tab or newline
// that matters here: such a name simply makes the record not match.
std::string serialise(const std::vector<Module>& modules) {
  std::string s = std::string(kHeader) + '\n';
  for (const Module& m : modules) {
    s += m.name + '\t' + m.identity + '\t' + std::to_string(m.kinds) + '\t' + std::to_string(m.id);
    for (const Entry& e : m.entries) s += '\t' + e.text + '/' + std::to_string(e.flags);
    s += '\n';
  }
  return s;
}

// A decimal field as strtoul reads it, the whole field taken.
bool parse_number(std::string_view field, uint32_t* value) {
  const std::string digits(field);  // short: no allocation
  char* end = nullptr;
  *value = static_cast<uint32_t>(std::strtoul(digits.c_str(), &end, 10));
  return *end == '\0';
}

// The fields are looked at in place (string views); only what a Module keeps
// is copied out.
bool parse(const std::string& text, std::vector<Module>* out) {
  const std::string_view all(text);
  size_t pos = 0;
  // The next line without its newline; false at the end of the text.
  auto next_line = [&](std::string_view* line) {
    if (pos >= all.size()) return false;
    size_t end = all.find('\n', pos);
    if (end == std::string_view::npos) end = all.size();
    *line = all.substr(pos, end - pos);
    pos = end + 1;
    return true;
  };
  std::string_view line;
  if (!next_line(&line) || line != kHeader) return false;
  while (next_line(&line)) {
    // Fields up to the tab after each; the last runs to the end of the line.
    size_t start = 0;
    auto next_field = [&](std::string_view* field) {
      if (start > line.size()) return false;
      size_t tab = line.find('\t', start);
      if (tab == std::string_view::npos) tab = line.size();
      *field = line.substr(start, tab - start);
      start = tab + 1;
      return true;
    };
    std::string_view name, identity, kinds, id;
    if (!next_field(&name) || !next_field(&identity) || !next_field(&kinds) || !next_field(&id)) return false;
    Module m;
    m.name = name;
    m.identity = identity;
    if (!parse_number(kinds, &m.kinds) || !parse_number(id, &m.id)) return false;
    std::string_view entry;
    while (next_field(&entry)) {
      const size_t slash = entry.rfind('/');
      if (slash == std::string_view::npos || slash == 0) return false;
      Entry e{std::string(entry.substr(0, slash)), 0};
      if (!parse_number(entry.substr(slash + 1), &e.flags)) return false;
      m.entries.push_back(std::move(e));
    }
    out->push_back(std::move(m));
  }
  return true;
}

std::string read_record() {
  size_t size = 0;
  void* data = vxk_file_read_all(record_path().c_str(), kRecordMax, &size);
  if (!data) return {};
  std::string text(static_cast<const char*>(data), size);
  std::free(data);
  return text;
}

// The record, when it lists exactly `names` with their files unchanged.
bool current_record(const std::vector<std::string>& names, std::vector<Module>* modules) {
  if (!parse(read_record(), modules) || modules->size() != names.size()) return false;
  for (size_t i = 0; i < names.size(); ++i) {
    if ((*modules)[i].name != names[i] || (*modules)[i].identity != file_identity(names[i])) return false;
  }
  return true;
}

}  // namespace

bool choose_modules(const Options& o, const std::vector<std::string>& names, bool from_list,
                    std::vector<std::string>* chosen, std::vector<uint32_t>* kinds) {
  chosen->clear();
  kinds->clear();
  // Playback picks among the device outputs, and saving settings asks every module.
  if (from_list || o.command == Command::Play || o.save_settings) return false;
  std::vector<Module> modules;
  if (!current_record(names, &modules)) return false;
  size_t entries = 0;
  for (const Module& m : modules) entries += m.entries.size();
  if (entries >= static_cast<size_t>(kExternalRoom)) return false;

  // The file's extension as the manager looks it up: the first entry, in load
  // order, with the text after the last dot.
  const char* dot = vxk_path_last_dot(o.file.c_str());
  const Module* decoder = nullptr;
  for (const Module& m : modules) {
    for (const Entry& e : m.entries) {
      if (!decoder && dot && strcasecmp(e.text.c_str(), dot + 1) == 0) {
        // A container names its decoder only once probed: all must load.
        if (e.flags & PK_STREAM) return false;
        decoder = &m;
      }
    }
  }
  // Refused modules are tried again: they may serve this time, as in a full load.
  for (const Module& m : modules) {
    if (&m == decoder || m.kinds == 0) {
      chosen->push_back(m.name);
      kinds->push_back(m.kinds);
    }
  }
  // The effect and output named on the command line; an external module
  // holding one of the built-ins' ids comes first, as in a full load.
  auto add_by_id = [&](uint32_t id, uint32_t kind) {
    for (const Module& m : modules) {
      if (m.id == id && (m.kinds & kind)) {
        chosen->push_back(m.name);
        kinds->push_back(m.kinds);
        return true;
      }
    }
    return false;
  };
  if (o.effect_id && !add_by_id(o.effect_id, PK_DSP)) return false;
  if (o.command == Command::Decode) {
    const uint32_t output = o.output_id ? o.output_id : kWaveId;
    if (!add_by_id(output, PK_OUTPUT) && output != kWaveId) return false;
  }
  return true;
}

bool loaded_as_recorded(const std::vector<std::string>& chosen, const std::vector<uint32_t>& kinds) {
  for (size_t i = 0; i < chosen.size(); ++i) {
    if (kinds[i] == 0) continue;
    bool same = false;
    for (int r = 0; r < vx::plugin_count(); ++r) {
      const vx::PluginRecord* rec = vx::plugin_record(r);
      same = same || (rec->module && chosen[i] == rec->name && rec->info.kinds == kinds[i]);
    }
    if (!same) return false;
  }
  return true;
}

void record_modules(const std::vector<std::string>& names, bool from_list) {
  if (from_list) return;
  std::vector<Module> modules;
  for (const std::string& name : names) {
    Module m;
    m.name = name;
    m.identity = file_identity(name);
    for (int r = 0; r < vx::plugin_count(); ++r) {
      const vx::PluginRecord* rec = vx::plugin_record(r);
      if (!rec->module || name != rec->name) continue;
      m.kinds = rec->info.kinds;
      m.id = rec->info.id;
      for (const vx::ExtensionEntry* e = vx::extension_table(); e->plugin >= 0; ++e) {
        if (e->plugin == r) m.entries.push_back(Entry{e->text, e->flags});
      }
    }
    modules.push_back(std::move(m));
  }
  const std::string text = serialise(modules);
  if (text == read_record()) return;
  vxk_file* f = vxk_file_create_replacing(record_path().c_str());
  if (!f) return;  // a read-only data folder: every run loads all, as before
  if (vxk_file_write(f, text.data(), static_cast<uint32_t>(text.size())) == text.size()) {
    vxk_file_commit(f);
  } else {
    vxk_file_close(f);
  }
}

}  // namespace vxcli
