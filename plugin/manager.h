// The plug-in manager: finds the plug-in modules at start-up, loads and checks
// each one, registers it under the kinds it serves, adds the five built-in
// plug-ins, builds the extension table and the open-file filter, chooses the
// default output, and at exit saves every plug-in's settings and unloads them.
//
// One manager per process (module-level state).  Every call runs on the
// user-interface thread; the tables are filled by plugins_load and stay
// unchanged until plugins_unload, so other threads may read the records of
// plug-ins they were handed.  plugins_unload (or plugins_reset) empties the
// manager, so tests can load again.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "plugin/ui_host.h"
#include "plugin/vx_plugin.h"

struct vxk_module;

namespace vx {
namespace settings { struct Store; }

constexpr int kMaxPlugins = 32;       // records, the five built-ins included
constexpr int kMaxExternal = kMaxPlugins - 5;
constexpr int kMaxExtensions = 64;    // entries, the terminator included
constexpr size_t kFilterMax = 2048;   // bytes of the open-file filter, both final NULs included
constexpr const char* kListFileName = "vxplay.ini";
constexpr const char* kModulePattern = "*.vxi";

// One loaded plug-in.  Index in the record table = load order.
struct PluginRecord {
  vxk_module* module = nullptr;  // none for a built-in
  char name[256] = {};           // the module name as listed or found, or "internal"
  PluginInfo info{};             // kinds = the kinds finally served
  vx_entry_fn entry = nullptr;
  InputTable input{};            // copied only for the kinds served; others stay zero
  OutputTable output{};
  DspTable dsp{};
  StreamTable stream{};
};

// One extension-table entry; plugin == -1 marks the end of the table.
struct ExtensionEntry {
  char text[8];    // extension or stream type name without dot, at most 7 characters
  int32_t plugin;  // record index
  uint32_t flags;  // inputs: kinds & (PK_INPUT | PK_NO_FILTER); stream plug-ins: PK_STREAM
};

// What the player lends the manager from the layers above it: its built-in
// plug-ins and the services handed to every plug-in at PM_INIT.  The engine
// provides the player's own (engine_plugin_services() in engine/builtins.h);
// the manager includes nothing above plugin/.
struct PluginServices {
  // The entry of the built-in named "!!<digit>" (digit 0-9); null for a digit
  // that names none.  Null function: no built-ins at all.
  vx_entry_fn (*builtin)(int digit) = nullptr;
  // Fills the HostServices of one plug-in's PM_INIT (the file stream's slots
  // and the main-window function).  Null: the plug-in gets the magic word
  // and null slots only.
  void (*host_services)(HostServices* host, vx_main_window_fn main_window) = nullptr;
};

struct LoadOptions {
  // The built-ins and host services; required, so that a caller cannot
  // forget them and silently load a player without its built-in plug-ins.
  explicit LoadOptions(const PluginServices& services) : services(&services) {}
  const PluginServices* services;
  // Saved settings, already read by the caller (Store::read); each plug-in
  // whose id has a record gets PM_SET_SETTINGS with it.  Null: no saved blobs.
  const settings::Store* store = nullptr;
  // Message boxes of the version check.  Null: default_ui_host() (stderr).
  UiHost* ui = nullptr;
  // Returns the main window; handed to every plug-in in HostServices.  May be null.
  vx_main_window_fn main_window = nullptr;
  // Language of the version-check messages and of the PM_SET_LANGUAGE sent
  // to every plug-in once all are loaded: 0 Japanese, 1 English.
  int language = 0;
  // When given: only the external modules with these names (entries of
  // module_names()) are loaded, in their usual order; the built-ins always
  // are.  A command that knows what it needs starts without the rest.
  const std::vector<std::string>* only = nullptr;
  // The external module names as module_names() answered them, with its
  // `*from_list`, when the caller asked already: the list file is then not
  // read and the folder not listed a second time.  Null: plugins_load asks.
  const std::vector<std::string>* names = nullptr;
  bool names_from_list = false;
};

// Start-up: clears the manager, then loads the modules named by the "Plugin="
// lines of "vxplay.ini" in the player's data folder (vxk_data_folder(): the program
// folder when writable), or, without a readable list file, every "*.vxi" file
// of the program folder in directory order;
// then the built-ins "!!1", "!!2", "!!3", "!!4", "!!0".  Builds the filter,
// makes the first input current, the output with id "WOUT" (else the first)
// current and its position the default output position, and sends
// PM_SET_LANGUAGE to every plug-in.  Returns the number of records.
// Starting the playback engine is the caller's next step.
int plugins_load(const LoadOptions& options);

// The external module names plugins_load reads, in load order: the "Plugin="
// lines of the list file (`*from_list` true) or the program folder's "*.vxi"
// file names (false).
std::vector<std::string> module_names(bool* from_list);
// The two halves of module_names: the list file's names (false, `names`
// untouched, when there is no list file) and the program folder's.
bool listed_module_names(std::vector<std::string>* names);
std::vector<std::string> folder_module_names();

// Exit (after playback has stopped): when `store` is given, asks every plug-in
// for PM_GET_SETTINGS in load order and writes the settings file through
// store->write (`settings_path` empty = the program folder's "vxplay.dat");
// saved records of plug-ins that did not load this run are carried over.
// Then PM_EXIT and unload for every record in load order, and the manager is
// empty again.  Shutting the engine down is the caller's next step.
// Returns true when the settings file was written (false also when no store).
bool plugins_unload(const settings::Store* store, const std::string& settings_path = std::string());
// As plugins_unload, for a process that ends right after: the same settings
// and PM_EXIT sequence, but the modules stay mapped, since the process's exit
// unmaps them anyway (their static destructors then run at that exit).
bool plugins_unload_at_exit(const settings::Store* store, const std::string& settings_path = std::string());

// Empties the manager without sending anything (tests; after a failed start).
// Modules still loaded are unloaded.
void plugins_reset();

// Sends PM_SET_LANGUAGE (0 Japanese, 1 English) to every plug-in.
void plugins_set_language(int language);

// ---- records and kind lists (positions count from 0 in load order) ----
int plugin_count();
const PluginRecord* plugin_record(int index);  // null when out of range
int input_count();
int input_record(int position);                // record index, -1 when out of range
int output_count();
int output_record(int position);
int effect_count();
int effect_record(int position);
int cd_input();                                // record index of the last PK_CD input, -1 none
int multitrack_count();                        // inputs with PK_MULTITRACK

int current_input();                           // record index, -1 when no input
void set_current_input(int record_index);      // the engine remembers the decoder it opened
int current_output();                          // record index, -1 when no output
int current_output_position();                 // position in the output list
int default_output_position();

// The extension table, ended by an entry whose plugin is -1.
const ExtensionEntry* extension_table();

// The open-file filter: pairs of description and pattern, each ended by NUL,
// the whole ended by a second NUL.  `*size` (when given) receives the bytes
// including both final NULs.
const char* open_filter(size_t* size = nullptr);

// The record index for the text after the last "." of `name` (multibyte
// aware), compared case-insensitively with the table in order; -1 when the
// name has no dot or no entry matches.  `flags` (may be null) receives the
// entry's flags.  Look up a stream type name as "." + name.
int find_plugin_for(const char* name, uint32_t* flags);

// The player's questions about plug-ins, by selector:
//   1  record index      -> *out = name + " -- " + PM_GET_NAME text; 1 (0 out of range)
//   2  output position   -> *out = PM_GET_SHORT_NAME text; 1 (0 out of range)
//   3  -                 -> the CD input's track count (PM_GET_CD_TRACKS), -1 without CD input
//   5  output position   -> 1 PK_DEVICE, 0 not, -1 out of range
//   6  -                 -> the default output position
//   7  id                -> position of the output with that id, else the default position
//   8  output position   -> that output's id, 0 out of range
//   33 effect position   -> *out = PM_GET_SHORT_NAME text; 1 (0 out of range)
//   37 -                 -> the number of effects
//   other                -> 0
// `out` may be null for selectors without text.
int64_t plugin_query(int selector, uintptr_t argument, std::string* out);

// The current output becomes the output at *position; a position beyond the
// list selects 0 and writes 0 back.
void select_output(uint32_t* position);

// For adding a file to a playlist: 0 when no plug-in handles the path (the
// playlist refuses it).  Otherwise stores in *count the PM_GET_SUBTRACKS answer
// of that plug-in when any input has PK_MULTITRACK, else 0, and answers '*',
// the prefix of multi-track entries.
int count_subtracks(const char* path, int* count);

// The message texts of the version check, by language (0 Japanese, 1 English).
const char* version_mismatch_text(int language);   // "Plugin version is not matching."
const char* partial_version_text(int language);    // "It is a partially conflicting version."

}  // namespace vx
