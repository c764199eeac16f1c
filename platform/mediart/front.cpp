// libvxmediart.so: the light front of the media runtime.  It exports the
// creation functions and maps the FFmpeg back end (libvxmediart_ffmpeg.so,
// which alone links libavformat, libavcodec and libswresample) at the first
// creation call, so loading the runtime costs a few pages, not the ~28 MB and
// ~90 ms that mapping the FFmpeg libraries takes.
#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "platform/mediart/vxmediart.h"

#define MR_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// The folder this module was loaded from, with a trailing "/": the back end
// lives beside it.
std::string own_folder() {
  Dl_info info{};
  if (!dladdr(reinterpret_cast<void*>(&own_folder), &info) || !info.dli_fname) return "./";
  std::string path = info.dli_fname;
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string("./") : path.substr(0, slash + 1);
}

struct Backend {
  MRCreateSyncReaderFn reader = nullptr;
  MRCreateWriterFn writer = nullptr;
  MRCreateProfileManagerFn profiles = nullptr;
  MRCreateDecoderFn decoder = nullptr;
};

// Mapped once and kept for the process: FFmpeg's libraries are not made to be
// unmapped while any of their objects might live.
const Backend* backend() {
  static std::once_flag once;
  static Backend b;
  static bool ok = false;
  std::call_once(once, [] {
    void* h = dlopen((own_folder() + MR_BACKEND_NAME).c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!h) return;
    b.reader = reinterpret_cast<MRCreateSyncReaderFn>(dlsym(h, "mrb_create_sync_reader"));
    b.writer = reinterpret_cast<MRCreateWriterFn>(dlsym(h, "mrb_create_writer"));
    b.profiles = reinterpret_cast<MRCreateProfileManagerFn>(dlsym(h, "mrb_create_profile_manager"));
    b.decoder = reinterpret_cast<MRCreateDecoderFn>(dlsym(h, "mrb_create_decoder"));
    ok = b.reader && b.writer && b.profiles && b.decoder;
    if (!ok) dlclose(h);
  });
  return ok ? &b : nullptr;
}

bool file_in(const std::string& folder, const char* name) {
  if (folder.empty()) return false;
  std::string p = folder;
  if (p.back() != '/') p += '/';
  return access((p + name).c_str(), R_OK) == 0;
}

// Whether the dynamic loader would find `soname`: the folders of
// LD_LIBRARY_PATH, the folder the build found it in, then the system's.
bool library_present(const char* soname) {
  if (const char* env = std::getenv("LD_LIBRARY_PATH")) {  // NOLINT(concurrency-mt-unsafe): the player never sets it
    std::string list = env;
    size_t start = 0;
    while (start <= list.size()) {
      const size_t end = std::min(list.find(':', start), list.size());
      if (file_in(list.substr(start, end - start), soname)) return true;
      start = end + 1;
    }
  }
  static const char* const kSystem[] = {MR_FFMPEG_DIR, "/lib/x86_64-linux-gnu", "/usr/lib/x86_64-linux-gnu",
                                        "/lib64", "/usr/lib64", "/lib", "/usr/lib", "/usr/local/lib"};
  for (const char* d : kSystem)
    if (file_in(d, soname)) return true;
  return false;
}

}  // namespace

MR_EXPORT int32_t MRRuntimeAvailable(void) {
  if (!file_in(own_folder(), MR_BACKEND_NAME)) return 0;
  // MR_FFMPEG_LIBS: the sonames the back end links, ':'-separated (from the build).
  const std::string libs = MR_FFMPEG_LIBS;
  size_t start = 0;
  while (start < libs.size()) {
    const size_t end = std::min(libs.find(':', start), libs.size());
    if (!library_present(libs.substr(start, end - start).c_str())) return 0;
    start = end + 1;
  }
  return 1;
}

MR_EXPORT mr::HRESULT WMCreateSyncReader(mr::IUnknown* certificate, uint32_t rights, mr::IWMSyncReader** reader) {
  if (!reader) return mr::E_POINTER;
  *reader = nullptr;
  const Backend* b = backend();
  return b ? b->reader(certificate, rights, reader) : mr::NS_E_RUNTIME_MISSING;
}

MR_EXPORT mr::HRESULT WMCreateWriter(mr::IUnknown* certificate, mr::IWMWriter** writer) {
  if (!writer) return mr::E_POINTER;
  *writer = nullptr;
  const Backend* b = backend();
  return b ? b->writer(certificate, writer) : mr::NS_E_RUNTIME_MISSING;
}

MR_EXPORT mr::HRESULT WMCreateProfileManager(mr::IWMProfileManager** manager) {
  if (!manager) return mr::E_POINTER;
  *manager = nullptr;
  const Backend* b = backend();
  return b ? b->profiles(manager) : mr::NS_E_RUNTIME_MISSING;
}

MR_EXPORT mr::HRESULT MRCreateDecoder(mr::IMRDecoder** decoder) {
  if (!decoder) return mr::E_POINTER;
  *decoder = nullptr;
  const Backend* b = backend();
  return b ? b->decoder(decoder) : mr::NS_E_RUNTIME_MISSING;
}
