// Which plug-in modules a command needs.  Mapping and initialising every module
// of the program folder costs more than an information query or a short
// conversion itself, so vxcli keeps a record of what a full load found (each
// module's file identity, the kinds it served, its id and its extension-table
// entries) and, while that record still describes the folder, loads only the
// module that the file's extension resolves to and the effect or output named
// on the command line.  Anything the record cannot answer exactly loads all.
// The record also keeps the folder's stamp: while the folder has it, the
// folder is not listed again (a listing costs more than the stamp's one stat).
#pragma once
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "tools/vxcli/options.h"

namespace vxcli {

// The record's file in the data folder.
constexpr const char* kModuleRecordName = "vxcli.modules";

struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};
using FileData = std::unique_ptr<char, FreeDeleter>;

// The record as a command found it at its start, and the program folder's
// stamp then (the record keeps the stamp of the folder its names were listed
// from: while the folder's stamp is the same, its names are too).
struct FolderRecord {
  FileData data;  // the record's bytes; null when there is none
  size_t size = 0;
  std::string stamp;  // the folder's stamp; dashes when not settled, empty when not looked at
};

// The program folder's "*.vxi" names in load order, as
// vx::folder_module_names() lists them: the record's names when it holds the
// folder's present stamp, else the folder's listing.  Fills `record`.
std::vector<std::string> folder_modules(FolderRecord* record);

// The module names (entries of `names`, the folder's modules in load order)
// the command needs; false when all must load: no record or a stale one, a
// list file, playback on a device, saved settings, a container file, an id
// the record does not know, or a full extension table.
// `kinds` receives, per chosen module, the kinds it served when recorded (0:
// it was refused then).  A record that describes the folder but holds an
// older stamp gets the present one.
bool choose_modules(const Options& o, const std::vector<std::string>& names, bool from_list,
                    const FolderRecord& record, std::vector<std::string>* chosen, std::vector<uint32_t>* kinds);

// After loading the chosen modules: true when each one that served when
// recorded is loaded and serves the same kinds again.
bool loaded_as_recorded(const std::vector<std::string>& chosen, const std::vector<uint32_t>& kinds);

// After a full load of the folder's modules: writes the record when the one on
// disk does not describe them (atomically: concurrent runs never read half).
void record_modules(const std::vector<std::string>& names, bool from_list, const FolderRecord& record);

}  // namespace vxcli
