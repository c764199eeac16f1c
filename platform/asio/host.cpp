// The host calls on the current driver, and the driver list that stands in
// for the registry.
#include <dlfcn.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "platform/asio/vxasio.h"
#include "platform/kernel/vxkernel.h"

namespace vxasio {
namespace {

// The current driver; set and used by the player's threads, one call at a time.
std::atomic<Driver*> g_current{nullptr};

// Carriage return is in the set so that a list with CRLF line ends parses like one with LF. An
// all-blank string returns early, because the length arithmetic below needs a first kept
// character.
std::string trim(const std::string& s) {
  const size_t b = s.find_first_not_of(" \t\r");
  if (b == std::string::npos) return "";
  return s.substr(b, s.find_last_not_of(" \t\r") - b + 1);
}

}  // namespace

// Entries keep the order of the text, and a line that yields no usable file is skipped without an
// error. The folder is put before relative file names as it stands, so it must end in a slash:
// "/x/" and "a.so" give "/x/a.so".
std::vector<DriverEntry> parse_driver_list(const std::string& text, const std::string& folder) {
  std::vector<DriverEntry> list;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = trim(text.substr(start, end - start));
    // For a last line without a newline, end is the text size, so start passes it and the loop
    // ends.
    start = end + 1;
    // The first equals sign splits the line, so a file name may contain one but a driver name
    // cannot.
    const size_t eq = line.find('=');
    if (line.empty() || line[0] == '#' || eq == std::string::npos) continue;
    DriverEntry e;
    e.name = trim(line.substr(0, eq));
    e.class_id = trim(line.substr(eq + 1));
    if (e.class_id.empty()) continue;
    e.path = e.class_id[0] == '/' ? e.class_id : folder + e.class_id;
    if (e.name.empty()) e.name = e.class_id;
    // Listed only when the class id names an existing file, as the
    // registry's in-process server entry must.
    if (!vxk_path_exists(e.path.c_str()) || vxk_path_is_dir(e.path.c_str())) continue;
    list.push_back(std::move(e));
  }
  return list;
}

// A null list_path means the default list in the program folder. A list that cannot be read gives
// an empty result, the same as a list without drivers.
std::vector<DriverEntry> read_driver_list(const char* list_path) {
  const std::string folder = vxk_program_folder();
  const std::string path = list_path ? std::string(list_path) : folder + kDriverListName;
  size_t size = 0;
  void* data = vxk_file_read_all(path.c_str(), 1 << 20, &size);
  if (!data) return {};
  std::string text(static_cast<const char*>(data), size);
  std::free(data);
  std::string base = folder;
  if (list_path) {
    const size_t slash = path.rfind('/');
    // Relative entries follow the list file: "conf/list" gives "conf/", and a bare "list" gives
    // "./".
    base = slash == std::string::npos ? std::string("./") : path.substr(0, slash + 1);
  }
  return parse_driver_list(text, base);
}

// Answers 1 on success and also when the entry already holds an object, so repeated calls load
// nothing twice. The entry is changed only once both module and object exist.
int create_driver(DriverEntry* entry) {
  if (!entry) return 0;
  if (entry->object) return 1;
  // RTLD_NOW makes a module with unresolved functions fail here instead of during a later call;
  // RTLD_LOCAL keeps its symbols from satisfying those of modules loaded afterwards.
  void* module = dlopen(entry->path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!module) return 0;
  auto factory = reinterpret_cast<vxasio_create_driver_fn>(dlsym(module, VXASIO_FACTORY_NAME));
  Driver* d = factory ? factory(entry->class_id.c_str()) : nullptr;
  if (!d) {
    dlclose(module);
    return 0;
  }
  entry->object = d;
  entry->module_ = module;
  return 1;
}

// The order matters: the current pointer is cleared first so that host calls stop reaching the
// object, and the module is closed last because the code of release() lives in it. Cleared fields
// make a second call harmless.
void release_driver(DriverEntry* entry) {
  if (!entry) return;
  if (entry->object) {
    if (g_current.load() == entry->object) g_current.store(nullptr);
    entry->object->release();
    entry->object = nullptr;
  }
  if (entry->module_) dlclose(entry->module_);
  entry->module_ = nullptr;
}

}  // namespace vxasio

using vxasio::g_current;

extern "C" {

// Takes no reference; the driver must outlive its time as the current one.
void vxasio_set_current(vxasio::Driver* driver) { g_current.store(driver); }
vxasio::Driver* vxasio_current(void) { return g_current.load(); }

// Expands to several statements and declares d for the expression to use, so it has to be the
// whole body of a function.
#define VXASIO_CALL(expr)                            \
  vxasio::Driver* d = g_current.load();              \
  if (!d) return ASE_NOT_PRESENT;                    \
  return expr

// Here the driver's init answers nonzero for success, unlike the ASE codes. With a null info the
// driver is still initialised, but name, version and error text are not reported.
int32_t ASIOInit(AsioDriverInfo* info) {
  vxasio::Driver* d = g_current.load();
  if (!d) return ASE_NOT_PRESENT;
  if (!d->init(info ? info->sys_ref : nullptr)) {
    if (info) d->get_error_message(info->error_message);
    return ASE_NOT_PRESENT;
  }
  if (info) {
    d->get_driver_name(info->name);
    info->name[sizeof info->name - 1] = 0;
    info->driver_version = d->get_driver_version();
    info->error_message[0] = 0;
  }
  return ASE_OK;
}
// The driver ends its use; the object stays until it is released.
int32_t ASIOExit(void) {
  // Taking the pointer out first makes a second ASIOExit, or any later host call, answer
  // ASE_NOT_PRESENT until a driver is set again.
  vxasio::Driver* d = g_current.exchange(nullptr);
  if (!d) return ASE_NOT_PRESENT;
  d->stop();
  d->dispose_buffers();
  return ASE_OK;
}
int32_t ASIOStart(void) { VXASIO_CALL(d->start()); }
int32_t ASIOStop(void) { VXASIO_CALL(d->stop()); }
int32_t ASIOGetChannels(int32_t* inputs, int32_t* outputs) { VXASIO_CALL(d->get_channels(inputs, outputs)); }
int32_t ASIOGetLatencies(int32_t* in, int32_t* out) { VXASIO_CALL(d->get_latencies(in, out)); }
int32_t ASIOGetBufferSize(int32_t* min, int32_t* max, int32_t* preferred, int32_t* granularity) {
  VXASIO_CALL(d->get_buffer_size(min, max, preferred, granularity));
}
int32_t ASIOCanSampleRate(double rate) { VXASIO_CALL(d->can_sample_rate(rate)); }
int32_t ASIOGetSampleRate(double* rate) { VXASIO_CALL(d->get_sample_rate(rate)); }
int32_t ASIOSetSampleRate(double rate) { VXASIO_CALL(d->set_sample_rate(rate)); }
int32_t ASIOGetChannelInfo(AsioChannelInfo* info) { VXASIO_CALL(d->get_channel_info(info)); }
int32_t ASIOCreateBuffers(AsioBufferInfo* infos, int32_t count, int32_t size, const AsioCallbacks* callbacks) {
  VXASIO_CALL(d->create_buffers(infos, count, size, callbacks));
}
int32_t ASIODisposeBuffers(void) { VXASIO_CALL(d->dispose_buffers()); }
int32_t ASIOControlPanel(void) { VXASIO_CALL(d->control_panel()); }
int32_t ASIOOutputReady(void) { VXASIO_CALL(d->output_ready()); }

}  // extern "C"
