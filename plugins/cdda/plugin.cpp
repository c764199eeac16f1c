// inp_cdda ("cdda"): the CD-audio input.  It answers the player's track-count
// query, and opens the player's CD track entries ("trackNN.cda" in the
// program folder, which need not exist as files) as audio track NN of the disc
// in the configured drive, read through libcdio with paranoia's correction.
// libcdio sits in a back end (vxcdda_cdio.so) loaded at the first disc query,
// so the player's start-up does not pay for it.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "plugin/vx_plugin.h"
#include <dlfcn.h>
#include <unistd.h>

#include "plugins/cdda/backend.h"
#include "plugins/cdda/entry.h"
#include "plugins/cdda/pane.h"
#include "plugins/cdda/reader.h"
#include "plugins/cdda/settings.h"

namespace vx::cdda {

// One object for the whole module, shared with the pane. It starts zeroed, which already means the
// default drive and kReadFull.
CddaSettings& settings() {
  static CddaSettings s{};
  return s;
}

namespace {

constexpr uint32_t kPluginId = VX_ID('c', 'd', 'd', 'a');
constexpr uint32_t kKinds = PK_INPUT | PK_CD;
constexpr uint32_t kSectorsPerDecode = 8;  // 4704 frames, about 107 ms
constexpr uint32_t kRate = 44100;
constexpr const char* kBackendFile = "vxcdda_cdio.so";

// The back end's path: beside this module.
std::string backend_path() {
  // dladdr on a function of this module yields the module's own file, and cutting after the last
  // slash leaves its folder. With no slash, npos + 1 wraps to 0 and the folder becomes empty; "./"
  // stays only when the lookup fails.
  Dl_info info{};
  std::string folder = "./";
  if (dladdr(reinterpret_cast<void*>(&backend_path), &info) && info.dli_fname) {
    folder = info.dli_fname;
    folder.erase(folder.rfind('/') + 1);
  }
  return folder + kBackendFile;
}

// Loaded once at the first disc query (user-interface thread) and kept for
// the run; null when it cannot be had.
const CddaBackend* backend() {
  // The static runs its initialiser once, so a failed load is remembered too: later calls return
  // null without trying again.
  static const CddaBackend* loaded = [] {
    // RTLD_NOW makes an unresolved symbol fail here, as a null library, instead of at some later
    // call. The library is not closed, since the returned table's functions stay in use.
    void* lib = dlopen(backend_path().c_str(), RTLD_NOW | RTLD_LOCAL);
    auto fn = lib ? reinterpret_cast<vx_cdda_backend_fn>(dlsym(lib, VX_CDDA_BACKEND_NAME)) : nullptr;
    return fn ? fn() : nullptr;
  }();
  return loaded;
}

std::string disc_text(void* track, int k, int field);

std::atomic<int> g_language{0};

// The value may come from a saved blob, so it is checked before it becomes a ReadMode.
ReadMode read_mode() {
  const int32_t m = settings().read_mode;
  return m >= 0 && m < kReadModes ? ReadMode(m) : kReadFull;
}

std::string device() {
  const CddaSettings& s = settings();
  return std::string(s.device, strnlen(s.device, sizeof s.device));
}

void reset_settings() {
  std::memset(&settings(), 0, sizeof(CddaSettings));
  settings().read_mode = kReadFull;
}

// One open track. b and reader are both set once cd_open has succeeded, so the other functions use
// them unchecked. The strings must live as long as the instance, because title, artist and
// file-info answers point into them.
struct Instance {
  const CddaBackend* b = nullptr;
  void* reader = nullptr;  // the back end's open track
  int track = 0;
  std::string title, performer, album;
  char format_name[16] = "CD-DA";
};

// ---- input table -------------------------------------------------------------

int32_t cd_open(void** out, OpenRequest* req) {
  if (!out || !req) return 0;
  // A container never hands over CD audio; only the player's own entries open.
  if (req->source != SOURCE_FILE) return 0;
  const int k = track_of_entry(static_cast<const char*>(req->path.text));
  if (k == 0) return 0;
  const CddaBackend* b = backend();
  if (!b) return 0;
  // A failed allocation becomes a plain 0 for the player instead of an exception crossing the
  // plug-in interface.
  auto* inst = new (std::nothrow) Instance();
  if (!inst) return 0;
  inst->b = b;
  inst->reader = b->open_track(device().c_str(), k, read_mode());
  if (!inst->reader) {
    delete inst;
    return 0;
  }
  inst->track = k;
  // The texts are fetched once here, so later title, artist and tag queries on the instance need
  // no back-end call. Index 0 asks for the disc's title, which serves as the album.
  inst->title = disc_text(inst->reader, k, CDDA_TEXT_TITLE);
  inst->performer = disc_text(inst->reader, k, CDDA_TEXT_PERFORMER);
  inst->album = disc_text(inst->reader, 0, CDDA_TEXT_TITLE);
  *out = inst;
  return 1;
}

void cd_close(void* instance) {
  auto* inst = static_cast<Instance*>(instance);
  if (!inst) return;
  // The reader goes first: its pointer and the function that closes it are both reached through
  // the instance.
  inst->b->close_track(inst->reader);
  delete inst;
}

uint64_t cd_seek(void* instance, uint32_t frame_low, uint32_t frame_high) {
  auto* inst = static_cast<Instance*>(instance);
  if (!inst) return 0;
  // The high half is widened before the shift, since shifting a 32-bit value by 32 is undefined.
  // High 1 with low 0 gives frame 4294967296.
  return inst->b->seek(inst->reader, uint64_t(frame_low) | uint64_t(frame_high) << 32);
}

int32_t cd_decode(void* instance, void* pcm, uint32_t result[2]) {
  auto* inst = static_cast<Instance*>(instance);
  if (!inst || !pcm || !result) return 1;
  result[0] = inst->b->read(inst->reader, static_cast<uint8_t*>(pcm), kSectorsPerDecode);
  result[1] = kRate * 32;
  // A read that yields 0 returns 1, as null arguments do; the end of the track and a read error
  // look alike here.
  return result[0] == 0 ? 1 : 0;
}

// ---- answers ----------------------------------------------------------------

void fill_format(const Instance& inst, AudioFormat* f) {
  std::memset(f, 0, sizeof *f);
  const uint64_t frames = inst.b->frames(inst.reader);
  f->rate = kRate;
  f->bits = 16;
  f->channels = 2;
  f->bitrate = kRate * 32;
  // Whole seconds, rounded down: 100 sectors are 58800 frames and give 1. The exact length goes
  // out in the two frame halves.
  f->duration = uint32_t(frames / kRate);
  // 8 * 2352 = 18816 bytes, the most one cd_decode call asks for. Both use kSectorsPerDecode and
  // must keep doing so, or the player's buffer could be too small.
  f->max_decode_bytes = kSectorsPerDecode * kBytesPerSector;
  f->frames_low = uint32_t(frames);
  f->frames_high = uint32_t(frames >> 32);
}

// Text longer than the field is cut so that the terminating NUL still fits.
void put_text(TagText* dst, const std::string& s) {
  const size_t n = std::min(s.size(), sizeof dst->text - 1);
  std::memcpy(dst->text, s.data(), n);
  dst->text[n] = 0;
  dst->type = TEXT_UTF8;
}

// Fills what CD-Text offers; nonzero when the disc has a title or performer.
int32_t fill_tags(const std::string& title, const std::string& performer, const std::string& album,
                  TagRequest* req) {
  // An album title alone does not count as tags. With either of the others present, each requested
  // field is written, even if its text is empty.
  if (title.empty() && performer.empty()) return 0;
  if (req->mask & TAG_TITLE) put_text(&req->title, title);
  if (req->mask & TAG_ARTIST) put_text(&req->artist, performer);
  if (req->mask & TAG_ALBUM) put_text(&req->album, album);
  return 1;
}

int32_t read_file_tags(const char* path, TagRequest* req) {
  const int k = track_of_entry(path);
  // The backend test must stay ahead of the disc_text calls, which use the back end without
  // checking it.
  if (!req || k == 0 || !backend()) return 0;
  return fill_tags(disc_text(nullptr, k, CDDA_TEXT_TITLE), disc_text(nullptr, k, CDDA_TEXT_PERFORMER),
                   disc_text(nullptr, 0, CDDA_TEXT_TITLE), req);
}

void fill_file_info(Instance& inst, FileInfo* fi) {
  const bool english = g_language.load(std::memory_order_relaxed) != 0;
  fi->format_name = TextRef{inst.format_name, TEXT_ANSI};
  fi->rate = kRate;
  fi->bits = 16;
  fi->channels = 2;
  fi->bitrate = kRate * 32;
  fi->line_count = 3;
  InfoLine* l = fi->lines;
  // Clearing the lines leaves is_text at 0 for the first one, whose value is the track number
  // itself, to match its %d label. The other two carry string pointers for %s.
  std::memset(l, 0, 3 * sizeof *l);
  l[0].value = uintptr_t(inst.track);
  l[0].label = english ? "Track = %d" : "トラック = %d";
  l[1].value = reinterpret_cast<uintptr_t>(inst.performer.c_str());
  l[1].value_type = TEXT_UTF8;
  l[1].is_text = 1;
  l[1].label = english ? "Artist = %s" : "アーティスト = %s";
  l[2].value = reinterpret_cast<uintptr_t>(inst.title.c_str());
  l[2].value_type = TEXT_UTF8;
  l[2].is_text = 1;
  l[2].label = english ? "Title = %s" : "タイトル = %s";
  for (int i = 0; i < 3; ++i) l[i].label_type = TEXT_ANSI;
}

// CD-Text through the back end: of the open track's disc, else of the disc in
// the configured drive.
std::string disc_text(void* track, int k, int field) {
  char text[VX_TAG_TEXT_BYTES];
  // Callers must already know that the back end loaded. The returned length, not a terminator,
  // decides how much of the buffer is used.
  const size_t n = backend()->text(track, device().c_str(), k, field, text, sizeof text);
  return std::string(text, n);
}

// Hands out a pointer into s, so s must be a member of the instance and not a temporary. An empty
// text is answered with 0, as if there were none.
int32_t text_answer(TextRef* ref, const std::string& s) {
  if (!ref || s.empty()) return 0;
  ref->text = s.c_str();
  ref->type = TEXT_UTF8;
  return 1;
}

}  // namespace
}  // namespace vx::cdda

using namespace vx::cdda;

extern "C" __attribute__((visibility("default"))) int32_t vx_plugin_message(uintptr_t a0, uint32_t msg, uintptr_t a2,
                                                                             uintptr_t a3) {
  // The handle is null for queries that concern no open track; the cases that use inst test it
  // first.
  auto* inst = reinterpret_cast<Instance*>(a0);
  switch (msg) {
    case PM_QUERY_INFO: {
      auto* info = reinterpret_cast<PluginInfo*>(a2);
      if (!info) return 0;
      info->version = VX_VERSION_INPUT;
      info->id = kPluginId;
      info->kinds = kKinds;
      return 1;
    }
    case PM_INIT:
      if (auto* table = reinterpret_cast<FunctionTable*>(a2)) {
        table->input.in_entry = vx_plugin_message;
        table->input.in_open = cd_open;
        table->input.in_close = cd_close;
        table->input.in_seek = cd_seek;
        table->input.in_decode = cd_decode;
      }
      // Defaults are in place before any saved settings arrive through PM_SET_SETTINGS.
      reset_settings();
      // Without its back end the plug-in cannot read a disc: it is not loaded.
      return ::access(backend_path().c_str(), R_OK) == 0 ? int32_t(kKinds) : 0;
    case PM_EXIT:
      return 1;
    case PM_SET_LANGUAGE:
      g_language.store(int(a2), std::memory_order_relaxed);
      return 1;
    case PM_GET_CD_TRACKS: {
      auto* count = reinterpret_cast<int*>(a2);
      if (!count) return 0;
      const CddaBackend* b = backend();
      *count = b ? b->track_count(device().c_str()) : -2;  // no way to a drive
      return 1;
    }
    case PM_GET_SETTINGS_PANE:
      return settings_pane(reinterpret_cast<SettingsPane*>(a2), g_language.load(std::memory_order_relaxed));
    case PM_READ_FILE_TAGS:
      return read_file_tags(reinterpret_cast<const char*>(a2), reinterpret_cast<TagRequest*>(a3));
    case PM_GET_FILE_INFO: {
      auto* fi = reinterpret_cast<FileInfo*>(a2);
      if (!inst || !fi) return 0;
      fill_file_info(*inst, fi);
      return 1;
    }
    case PM_GET_TITLE:
      return inst ? text_answer(reinterpret_cast<TextRef*>(a2), inst->title) : 0;
    case PM_GET_ARTIST:
      return inst ? text_answer(reinterpret_cast<TextRef*>(a2), inst->performer) : 0;
    case PM_GET_FORMAT: {
      auto* f = reinterpret_cast<AudioFormat*>(a2);
      if (!inst || !f) return 0;
      fill_format(*inst, f);
      return 1;
    }
    case PM_GET_TAGS: {
      auto* req = reinterpret_cast<TagRequest*>(a3);
      if (!inst || !req) return 0;
      return fill_tags(inst->title, inst->performer, inst->album, req);
    }
    case PM_GET_EXTENSIONS:
    case PM_GET_NAME: {
      auto* ref = reinterpret_cast<TextRef*>(a2);
      if (!ref) return 0;
      ref->text = msg == PM_GET_EXTENSIONS ? "cda" : "CD Audio";
      ref->type = TEXT_ANSI;
      return 1;
    }
    case PM_SET_SETTINGS: {
      auto* blob = reinterpret_cast<const SettingsBlob*>(a2);
      // The size includes the 8-byte header. A smaller value would wrap around in the subtraction
      // below and turn into a huge length.
      if (!blob || blob->size < 8) return 0;
      // Resetting first gives a short payload defined defaults: size 108 copies 100 bytes of the
      // device, and the mode stays kReadFull. A longer payload is cut at 260 bytes.
      reset_settings();
      std::memcpy(&settings(), blob->payload, std::min<size_t>(blob->size - 8, sizeof(CddaSettings)));
      // The payload may fill the whole array, so the terminator is forced.
      settings().device[sizeof settings().device - 1] = 0;
      return 1;
    }
    case PM_GET_SETTINGS: {
      auto* blob = reinterpret_cast<SettingsBlob*>(a2);
      if (!blob) return 0;
      blob->id = kPluginId;
      // 8 + 260 = 268, which PM_SET_SETTINGS turns back into a full 260-byte copy.
      blob->size = 8 + sizeof(CddaSettings);
      std::memcpy(blob->payload, &settings(), sizeof(CddaSettings));
      return 1;
    }
    default:
      return 0;
  }
}
