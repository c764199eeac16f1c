#include "tools/vxcli/module_choice.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>
#include <system_error>

#include "platform/kernel/vxkernel.h"
#include "plugin/manager.h"

namespace vxcli {
namespace {

constexpr std::string_view kHeader = "vxcli modules 2";
// The second line: the program folder's stamp when the record's module names
// were listed (see folder_stamp).  It sits at a fixed place and has a fixed
// width, so that a run can bring it up to date in place.
constexpr std::string_view kStampLabel = "folder\t";
constexpr size_t kStampOffset = kHeader.size() + 1 + kStampLabel.size();
constexpr size_t kStampWidth = 20 + 1 + 9 + 1 + 20 + 1 + 9 + 1 + 20 + 1 + 20;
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

int64_t nanoseconds(const timespec& t) { return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec; }

// `value` in `width` decimal digits, leading zeros included.
void put_fixed(char* p, uint64_t value, int width) {
  for (int i = width - 1; i >= 0; --i) {
    p[i] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
}

// The program folder's stamp: its modification and change times
// ("seconds.nanoseconds" each), inode and device, in fixed-width decimals
// separated by ':'.  Adding, removing or renaming a file in the folder sets
// both times to the present, so while the stamp stays the same the folder
// holds the same names.  A stamp is given only once it is settled: its latest
// time lies far enough behind the clock (read before the look) that a later
// change cannot get the same time.  Times come from a clock updated once a
// tick (10 ms at most) and may be cut to the file system's granularity:
// 20 ms covers a tick and the 10 ms of exFAT; without nanoseconds (whole or
// even seconds: FAT, HFS+, some network servers) 3 s.  Dashes throughout
// when there is no settled stamp.
std::string folder_stamp() {
  std::string stamp(kStampWidth, '-');
  timespec now{};
  struct stat st;
  if (clock_gettime(CLOCK_REALTIME, &now) != 0 || ::stat(vxk_program_folder(), &st) != 0) return stamp;
  const timespec& m = st.st_mtim;
  const timespec& c = st.st_ctim;
  if (m.tv_sec < 0 || c.tv_sec < 0) return stamp;
  const int64_t margin = m.tv_nsec == 0 && c.tv_nsec == 0 ? 3000000000 : 20000000;
  if (std::max(nanoseconds(m), nanoseconds(c)) > nanoseconds(now) - margin) return stamp;
  char* p = stamp.data();
  put_fixed(p, static_cast<uint64_t>(m.tv_sec), 20);
  p[20] = '.';
  put_fixed(p + 21, static_cast<uint64_t>(m.tv_nsec), 9);
  p[30] = ':';
  put_fixed(p + 31, static_cast<uint64_t>(c.tv_sec), 20);
  p[51] = '.';
  put_fixed(p + 52, static_cast<uint64_t>(c.tv_nsec), 9);
  p[61] = ':';
  put_fixed(p + 62, static_cast<uint64_t>(st.st_ino), 20);
  p[82] = ':';
  put_fixed(p + 83, static_cast<uint64_t>(st.st_dev), 20);
  return stamp;
}

bool settled(std::string_view stamp) { return !stamp.empty() && stamp[0] != '-'; }

// The identity of the program folder's file `name` written to `text`:
// "size:seconds.nanoseconds:inode" in decimal, or "-" when it is not there.
// Without iostreams or snprintf: this runs for every module before every
// command (a first stream sets up the C++ locale, which costs more than the
// rest of the choice; thirteen snprintf calls were a twentieth of an
// information query's instructions).  `path` is scratch for the file's path.
constexpr size_t kIdentityMax = 72;  // four 64-bit decimals (20 digits each at most) and three separators
size_t write_identity(std::string* path, std::string_view name, char (&text)[kIdentityMax]) {
  path->assign(vxk_program_folder()).append(name);
  struct stat st;
  if (::stat(path->c_str(), &st) != 0) {
    text[0] = '-';
    return 1;
  }
  char* p = text;
  char* const end = text + kIdentityMax;
  auto add = [&p, end](auto value, char separator) {
    p = std::to_chars(p, end, value).ptr;
    if (separator) *p++ = separator;
  };
  add(static_cast<long long>(st.st_size), ':');
  add(static_cast<long long>(st.st_mtim.tv_sec), '.');
  add(static_cast<long>(st.st_mtim.tv_nsec), ':');
  add(static_cast<unsigned long long>(st.st_ino), 0);
  return static_cast<size_t>(p - text);
}

std::string file_identity(const std::string& name) {
  std::string path;
  char text[kIdentityMax];
  return std::string(text, write_identity(&path, name, text));
}

// One line per module: name, identity, kinds, id, then "text/flags" entries,
// fields separated by tabs.  Names of the folder never hold a tab or newline
// that matters here: such a name simply makes the record not match.
std::string serialise(const std::vector<Module>& modules, const std::string& stamp) {
  std::string s = std::string(kHeader) + '\n' + std::string(kStampLabel) + stamp + '\n';
  for (const Module& m : modules) {
    s += m.name + '\t' + m.identity + '\t' + std::to_string(m.kinds) + '\t' + std::to_string(m.id);
    for (const Entry& e : m.entries) s += '\t' + e.text + '/' + std::to_string(e.flags);
    s += '\n';
  }
  return s;
}

// A decimal field, the whole field taken (the record writes plain digits:
// anything else does not match, and all modules load).
bool parse_number(std::string_view field, uint32_t* value) {
  const char* const end = field.data() + field.size();
  const auto r = std::from_chars(field.data(), end, *value);
  return r.ec == std::errc() && r.ptr == end;
}

// The record as read: views into its text, which outlives them.  Every
// module's entries sit together in one list, so that reading a record of a
// dozen modules allocates twice, not once per name, identity and entry.
struct RecordedEntry {
  std::string_view text;
  uint32_t flags = 0;
};
struct Recorded {
  std::string_view name;
  std::string_view identity;
  uint32_t kinds = 0;
  uint32_t id = 0;
  size_t first_entry = 0;  // in the entry list
  size_t entry_count = 0;
};

// The record's stamp of the folder; empty when `all` is no record.
std::string_view recorded_stamp(std::string_view all) {
  if (all.size() < kStampOffset + kStampWidth + 1 || all.substr(0, kHeader.size()) != kHeader ||
      all[kHeader.size()] != '\n' || all.substr(kHeader.size() + 1, kStampLabel.size()) != kStampLabel ||
      all[kStampOffset + kStampWidth] != '\n')
    return {};
  return all.substr(kStampOffset, kStampWidth);
}

bool parse(std::string_view all, std::vector<Recorded>* out, std::vector<RecordedEntry>* entries) {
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
  if (recorded_stamp(all).empty()) return false;
  pos = kStampOffset + kStampWidth + 1;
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
    std::string_view kinds, id;
    Recorded m;
    if (!next_field(&m.name) || !next_field(&m.identity) || !next_field(&kinds) || !next_field(&id)) return false;
    if (!parse_number(kinds, &m.kinds) || !parse_number(id, &m.id)) return false;
    m.first_entry = entries->size();
    std::string_view entry;
    while (next_field(&entry)) {
      const size_t slash = entry.rfind('/');
      if (slash == std::string_view::npos || slash == 0) return false;
      RecordedEntry e{entry.substr(0, slash), 0};
      if (!parse_number(entry.substr(slash + 1), &e.flags)) return false;
      entries->push_back(e);
    }
    m.entry_count = entries->size() - m.first_entry;
    out->push_back(m);
  }
  return true;
}

// The record's bytes (`*size` of them); null when there is none.
FileData read_record_data(size_t* size) {
  *size = 0;
  return FileData(static_cast<char*>(vxk_file_read_all(record_path().c_str(), kRecordMax, size)));
}

std::string read_record() {
  size_t size = 0;
  const FileData data = read_record_data(&size);
  return data ? std::string(data.get(), size) : std::string();
}

// The record in `text`, when it lists exactly `names` with their files unchanged.
bool current_record(std::string_view text, const std::vector<std::string>& names, std::vector<Recorded>* modules,
                    std::vector<RecordedEntry>* entries) {
  modules->reserve(names.size());
  entries->reserve(kExternalRoom);
  if (!parse(text, modules, entries) || modules->size() != names.size()) return false;
  std::string path;
  path.reserve(256);
  char identity[kIdentityMax];
  for (size_t i = 0; i < names.size(); ++i) {
    const Recorded& m = (*modules)[i];
    if (m.name != names[i] ||
        m.identity != std::string_view(identity, write_identity(&path, names[i], identity)))
      return false;
  }
  return true;
}

// Writes `stamp` over the record's stamp, in place: the file keeps its name,
// so the folder holding it does not change.  A reader meanwhile may see a mix
// of the two stamps, which matches no folder: that run lists the folder.
void update_stamp(const std::string& stamp) {
  const int fd = ::open(record_path().c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return;
  // Only over a record of this form (another run may have replaced the file).
  char head[kStampOffset];
  struct stat st;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::pread(fd, head, sizeof head, 0) == sizeof head &&
      std::string_view(head, kHeader.size()) == kHeader &&
      std::string_view(head + kHeader.size() + 1, kStampLabel.size()) == kStampLabel) {
    [[maybe_unused]] const ssize_t written = ::pwrite(fd, stamp.data(), stamp.size(), kStampOffset);
  }
  ::close(fd);
}

// strcasecmp of an entry's text with `extension`: the text up to a zero byte,
// as a C string of it would be.
bool same_extension(std::string_view text, const char* extension) {
  text = text.substr(0, text.find('\0'));
  return std::strlen(extension) == text.size() && strncasecmp(text.data(), extension, text.size()) == 0;
}

}  // namespace

std::vector<std::string> folder_modules(FolderRecord* record) {
  record->data = read_record_data(&record->size);
  record->stamp = folder_stamp();
  if (record->data && settled(record->stamp)) {
    const std::string_view text(record->data.get(), record->size);
    std::vector<Recorded> modules;
    std::vector<RecordedEntry> entries;
    if (recorded_stamp(text) == record->stamp && parse(text, &modules, &entries)) {
      std::vector<std::string> names;
      names.reserve(modules.size());
      for (const Recorded& m : modules) names.emplace_back(m.name);
      return names;
    }
  }
  return vx::folder_module_names();
}

bool choose_modules(const Options& o, const std::vector<std::string>& names, bool from_list,
                    const FolderRecord& record, std::vector<std::string>* chosen, std::vector<uint32_t>* kinds) {
  chosen->clear();
  kinds->clear();
  // Playback picks among the device outputs, and saving settings asks every module.
  if (from_list || o.command == Command::Play || o.save_settings) return false;
  if (!record.data) return false;
  const std::string_view text(record.data.get(), record.size);
  std::vector<Recorded> modules;
  std::vector<RecordedEntry> entries;
  if (!current_record(text, names, &modules, &entries)) return false;
  // The record describes the folder as it is (the names were listed): a stamp
  // it lacks, or one from before the folder last changed (writing the record
  // into it does that), is brought up to date for the next runs.
  if (settled(record.stamp) && recorded_stamp(text) != record.stamp) update_stamp(record.stamp);
  if (entries.size() >= static_cast<size_t>(kExternalRoom)) return false;

  // The file's extension as the manager looks it up: the first entry, in load
  // order, with the text after the last dot.
  const char* dot = vxk_path_last_dot(o.file.c_str());
  const Recorded* decoder = nullptr;
  for (const Recorded& m : modules) {
    for (size_t i = m.first_entry; i < m.first_entry + m.entry_count; ++i) {
      const RecordedEntry& e = entries[i];
      if (!decoder && dot && same_extension(e.text, dot + 1)) {
        // A container names its decoder only once probed: all must load.
        if (e.flags & PK_STREAM) return false;
        decoder = &m;
      }
    }
  }
  // Refused modules are tried again: they may serve this time, as in a full load.
  for (const Recorded& m : modules) {
    if (&m == decoder || m.kinds == 0) {
      chosen->emplace_back(m.name);
      kinds->push_back(m.kinds);
    }
  }
  // The effect and output named on the command line; an external module
  // holding one of the built-ins' ids comes first, as in a full load.
  auto add_by_id = [&](uint32_t id, uint32_t kind) {
    for (const Recorded& m : modules) {
      if (m.id == id && (m.kinds & kind)) {
        chosen->emplace_back(m.name);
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

void record_modules(const std::vector<std::string>& names, bool from_list, const FolderRecord& record) {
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
  const std::string text = serialise(modules, record.stamp.empty() ? std::string(kStampWidth, '-') : record.stamp);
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
