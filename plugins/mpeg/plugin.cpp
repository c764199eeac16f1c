// inp_mpeg ("mpa0"): the MPEG-1/2/2.5 audio input plug-in's entry, its input
// table, the per-open instance, file information, tags and settings.  Every
// byte is read through a stream table: the player's file stream copied at
// PM_INIT, or the table of a stream plug-in that opened a container.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <new>

#include "plugin/vx_plugin.h"
#include "plugins/mpeg/stream.h"
#include "plugins/mpeg/tags.h"

#if defined(VX_HAVE_VXUI)
#include "platform/ui/vxui.h"
#endif

namespace vx::mpeg {
namespace {

// Player calls arrive by two routes: messages through vx_plugin_message, and the four input
// functions that PM_INIT puts in the player's table. mpa_open builds an Instance from a stream
// table, measures the tags, then starts the frame walk on the audio between them. Seek, decode and
// the per-file messages work on that Instance until mpa_close frees it. The settings, language and
// file stream table are shared by all instances, and the decode format is read only at open.
constexpr uint32_t kPluginId = VX_ID('m', 'p', 'a', '0');
constexpr uint32_t kKinds = PK_INPUT | PK_FILE_SOURCE;

// The plug-in's settings blob payload: the decode format, then 14 bytes kept
// as the player stored them.
struct MpaSettings {
  // Also the offset of the checked radio button in the settings window, so the values and the
  // button order must stay in step.
  int16_t decode_format;  // 0 int16, 1 int24, 2 float32
  uint8_t kept[14];
};
// 2 + 14 bytes with no padding. The struct is copied to and from the blob as raw bytes, so a
// change of size would change the stored layout.
static_assert(sizeof(MpaSettings) == 16);

// Module state, written by messages on the player's user-interface thread.
std::atomic<int> g_language{0};
MpaSettings g_settings{};
// Empty until PM_INIT supplies a host. Until then mpa_open on a plain file and read_file_tags both
// return 0, because st_open is null.
StreamTable g_file_stream{};

// State of one open stream. The player holds it as an opaque pointer, passing it to the input
// functions and as the first argument of per-file messages. Text handed out from tags and
// format_name points into this object, so it is valid only until mpa_close.
struct Instance {
  void* handle = nullptr;     // owned from a successful open on
  FrameWalk walk;             // read buffer, positions, decoder, stream information
  uint64_t trailing = 0;
  uint64_t stream_length = 0;
  Tags tags{};
  char format_name[32] = {};
  StreamTable st{};
};

// Maps the stored setting to bits per sample. Any value other than 1 or 2, such as one from a
// stored blob, falls back to 16.
int sample_width_for(int decode_format) {
  switch (decode_format) {
    case 1: return 24;
    case 2: return 32;
    default: return 16;
  }
}

const char* version_label(int version) {
  switch (version) {
    case 1: return "1";
    case 2: return "2";
    default: return "2.5";
  }
}

// ---- input table -------------------------------------------------------------

int32_t mpa_open(void** out, OpenRequest* req) {
  if (!out || !req) return 0;
  Instance* inst = new (std::nothrow) Instance();
  if (!inst) return 0;
  // The table is copied, so an open instance keeps its own functions even if a later PM_INIT
  // replaces g_file_stream.
  inst->st = g_file_stream;
  if (req->source == SOURCE_STREAM) {
    // For a container the handle is already set before st_open runs, so the open call receives it
    // in place instead of starting from null.
    inst->st = req->table;
    inst->handle = req->handle;
  }
  const StreamTable& st = inst->st;
  // Shared exit for failures after allocation. The close has to come before the delete, since st
  // refers to a member of inst. *out is left untouched, and req->handle is cleared.
  auto fail = [&](bool close) {
    if (close && st.st_close) st.st_close(inst->handle);
    delete inst;
    req->handle = nullptr;
    return 0;
  };
  // All four functions are needed from here on; st_close alone may be null, and is tested before
  // each use in open and close.
  if (!st.st_open || !st.st_seek || !st.st_read || !st.st_query) return fail(false);
  if (!st.st_open(&inst->handle, &req->path)) return fail(true);

  inst->stream_length = read_tags(st, inst->handle, &inst->tags);
  const int width = sample_width_for(g_settings.decode_format);
  const uint64_t start = inst->tags.audio_start();
  inst->trailing = inst->tags.trailing_bytes();
  const uint64_t around = start + inst->trailing;
  // Audio bytes left once both tag areas are taken off. With a 5,000,000-byte stream, a start of
  // 4,096 and 128 trailing bytes, length is 4,995,776. If the tags claim the whole stream or more,
  // the result is 0 instead of an unsigned wrap.
  const uint64_t length = inst->stream_length > around ? inst->stream_length - around : 0;
  if (walk_open(&inst->walk, st, inst->handle, start, length, width) != kOk) return fail(true);

  // Version 1, layer 3 gives "MPEG-1 Audio Layer 3". The text is built once here because
  // fill_file_info hands out a pointer to it.
  std::snprintf(inst->format_name, sizeof inst->format_name, "MPEG-%s Audio Layer %d",
                version_label(inst->walk.info.version), int(inst->walk.info.layer));
  *out = inst;
  return 1;
}

// Accepts null. The walk is closed first, while the stream it was opened on is still open, and the
// instance goes last because it holds both.
void mpa_close(void* instance) {
  auto* inst = static_cast<Instance*>(instance);
  if (!inst) return;
  walk_close(&inst->walk);
  if (inst->st.st_close) inst->st.st_close(inst->handle);
  delete inst;
}

// Only the low 32 bits of the target are used, and the returned position is cut to 32 bits to
// match.
uint64_t mpa_seek(void* instance, uint32_t frame_low, uint32_t /*frame_high: not used*/) {
  auto* inst = static_cast<Instance*>(instance);
  if (!inst) return 0;
  return walk_seek(&inst->walk, frame_low) & 0xFFFFFFFFu;
}

// A null argument returns 1, not the 0 used by the other entries; otherwise the status is whatever
// walk_read returns.
int32_t mpa_decode(void* instance, void* pcm, uint32_t result[2]) {
  auto* inst = static_cast<Instance*>(instance);
  if (!inst || !pcm || !result) return 1;
  return walk_read(&inst->walk, static_cast<uint8_t*>(pcm), result);
}

// ---- answers ----------------------------------------------------------------

void fill_format(const Instance& inst, AudioFormat* f) {
  // Clearing first means 16-bit output leaves sample_format and channel_mask at zero, as the
  // switch below sets them only for 24 and 32 bits.
  std::memset(f, 0, sizeof *f);
  const StreamInfo& info = inst.walk.info;
  // Rate and channels here describe the decoded output, whereas fill_file_info reports those of
  // the stream itself.
  f->rate = info.out_sample_rate;
  f->bits = info.bits_per_sample;
  f->channels = info.out_channels;
  f->bitrate = info.bitrate;
  const Duration d = stream_duration(info, inst.walk.audio_length);
  f->duration = d.seconds;
  // mpa_decode is given no buffer size, so this is the figure that tells the caller how much room
  // one call may need.
  f->max_decode_bytes = kFramesPerRead * info.out_bytes_per_frame;
  // The 64-bit count is split in two: 0x100000005 frames become low 5 and high 1.
  f->frames_low = uint32_t(d.frames);
  f->frames_high = uint32_t(d.frames >> 32);
  f->vbr = info.vbr;
  switch (info.bits_per_sample) {
    case 24: f->sample_format = SAMPLE_EXTENSIBLE; f->channel_mask = 3; break;
    case 32: f->sample_format = SAMPLE_FLOAT; f->channel_mask = 3; break;
    default: break;
  }
}

void fill_file_info(const Instance& inst, FileInfo* fi) {
  // Zero, the initial value, selects the Japanese labels and any other value the English ones.
  // Relaxed order is enough because no other data depends on this flag.
  const bool english = g_language.load(std::memory_order_relaxed) != 0;
  const StreamInfo& info = inst.walk.info;
  fi->format_name = TextRef{inst.format_name, TEXT_ANSI};
  fi->rate = info.sample_rate;
  fi->bits = info.bits_per_sample;
  fi->channels = info.channels;
  fi->bitrate = info.bitrate;
  fi->line_count = 4;
  struct Line { int field; const char* en; const char* ja; };
  static constexpr Line kLines[3] = {{TAG_FIELD_ARTIST, "Artist = %s", "アーティスト = %s"},
                                     {TAG_FIELD_TITLE, "Title = %s", "タイトル = %s"},
                                     {TAG_FIELD_ALBUM, "Album = %s", "アルバム = %s"}};
  for (int i = 0; i < 3; ++i) {
    InfoLine& l = fi->lines[i];
    std::memset(&l, 0, sizeof l);
    // value is an integer wide enough for a pointer. With is_text 1 it carries the address of the
    // tag text, matching the %s in the label; the VBR line stores a plain number for its %d.
    l.value = reinterpret_cast<uintptr_t>(inst.tags.text[kLines[i].field]);
    l.value_type = inst.tags.text_type(kLines[i].field);
    l.is_text = 1;
    l.label = english ? kLines[i].en : kLines[i].ja;
    l.label_type = TEXT_ANSI;
  }
  InfoLine& vbr = fi->lines[3];
  std::memset(&vbr, 0, sizeof vbr);
  vbr.value = info.vbr;
  vbr.is_text = 0;
  vbr.label = "VBR = %d";
  vbr.label_type = TEXT_ANSI;
}

// Reads tags by path without an Instance, opening and closing its own handle on the file stream.
// It returns 0 if the open fails or has_id3 is false, leaving req unfilled.
int32_t read_file_tags(const char* path, TagRequest* req) {
  if (!path || !req || !g_file_stream.st_open) return 0;
  void* handle = nullptr;
  TextRef name{path, TEXT_ANSI};
  if (!g_file_stream.st_open(&handle, &name)) return 0;
  Tags tags;
  read_tags(g_file_stream, handle, &tags);
  g_file_stream.st_close(handle);
  if (!tags.has_id3()) return 0;
  fill_tag_request(tags, req);
  return 1;
}

// ---- settings window ------------------------------------------------------------

#if defined(VX_HAVE_VXUI)
enum : uint32_t { kIdOk = 0x4000, kIdCancel = 0x4001, kIdGroup = 0x4010, kIdRadio = 0x4020 };

intptr_t pane_proc(vx_hwnd hwnd, uint32_t msg, uintptr_t wparam, intptr_t lparam) {
  switch (msg) {
    case WM_CREATE: {
      struct Control { const char* text; uint32_t style; int x, y, w, h; uint32_t id; };
      // The radio ids run on from kIdRadio in the order of decode_format, and WS_GROUP on the
      // first one starts their group.
      static constexpr Control kControls[] = {
          {"ok", BS_PUSHBUTTON, 130, 198, 72, 28, kIdOk},
          {"cancel", BS_PUSHBUTTON, 212, 198, 72, 28, kIdCancel},
          {"Decode", BS_GROUPBOX, 8, 10, 276, 54, kIdGroup},
          {"int16", BS_AUTORADIOBUTTON | WS_GROUP, 20, 32, 56, 24, kIdRadio},
          {"int24", BS_AUTORADIOBUTTON, 80, 32, 56, 24, kIdRadio + 1},
          {"float32", BS_AUTORADIOBUTTON, 140, 32, 68, 24, kIdRadio + 2},
      };
      for (const Control& c : kControls)
        vx_create_window(0, "BUTTON", c.text, WS_CHILD | WS_VISIBLE | c.style, c.x, c.y, c.w, c.h, hwnd, c.id,
                         nullptr);
      // Must follow the loop, as the button has to exist before it can be checked. A decode_format
      // of 2 checks kIdRadio + 2, float32.
      vx_send_dlg_item_message(hwnd, kIdRadio + uint32_t(g_settings.decode_format), BM_SETCHECK, BST_CHECKED, 0);
      return 0;
    }
    case WM_COMMAND: {
      const uint32_t id = VX_LOWORD(wparam);
      if (VX_HIWORD(wparam) != BN_CLICKED) break;
      if (id == kIdOk) {
        for (int i = 0; i < 3; ++i)
          if (vx_send_dlg_item_message(hwnd, kIdRadio + uint32_t(i), BM_GETCHECK, 0, 0) == BST_CHECKED) {
            // Streams already open keep the width they were opened with; the new format applies
            // from the next mpa_open. Cancel leaves this value alone.
            g_settings.decode_format = int16_t(i);
            break;
          }
        vx_destroy_window(hwnd);
        return 0;
      }
      if (id == kIdCancel) {
        vx_destroy_window(hwnd);
        return 0;
      }
      break;
    }
    case WM_PAINT: {
      VxPaint paint;
      vx_begin_paint(hwnd, &paint);
      vx_end_paint(hwnd, &paint);
      return 0;
    }
    default:
      break;
  }
  return vx_def_window_proc(hwnd, msg, wparam, lparam);
}
#endif

// Describes the pane to the player and returns 1, or returns 0 when the build has no window layer.
// A null title buffer is skipped.
int32_t settings_pane(SettingsPane* pane) {
#if defined(VX_HAVE_VXUI)
  if (!pane) return 0;
  pane->proc = pane_proc;
  if (pane->title) std::snprintf(pane->title, VX_PANE_TITLE_SIZE, "%s", "MP3 Plugin");
  pane->width = 296;
  pane->height = 256;
  return 1;
#else
  // Built without the window system layer: no pane to offer.
  (void)pane;
  return 0;
#endif
}

}  // namespace
}  // namespace vx::mpeg

using namespace vx::mpeg;

// a0 is the Instance for per-file messages, which return 0 when it is null; the other messages
// ignore it. What a2 and a3 point to depends on the message, and an unknown message returns 0.
extern "C" __attribute__((visibility("default"))) int32_t vx_plugin_message(uintptr_t a0, uint32_t msg, uintptr_t a2,
                                                                             uintptr_t a3) {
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
    case PM_INIT: {
      if (auto* table = reinterpret_cast<FunctionTable*>(a2)) {
        table->input.in_entry = vx_plugin_message;
        table->input.in_open = mpa_open;
        table->input.in_close = mpa_close;
        table->input.in_seek = mpa_seek;
        table->input.in_decode = mpa_decode;
      }
      // The decoder's tables are constant data made at build time: nothing to
      // prepare here, and no stream builds any either.
      if (auto* host = reinterpret_cast<const HostServices*>(a3)) g_file_stream = host->file_stream;
      // Only the format is reset; the kept bytes stay as they are. Stored settings therefore have
      // to be sent after PM_INIT to take effect.
      g_settings.decode_format = 0;
      return int32_t(kKinds);
    }
    case PM_EXIT:
      return 1;
    case PM_SET_LANGUAGE:
      g_language.store(int(a2), std::memory_order_relaxed);
      return 1;
    case PM_GET_SETTINGS_PANE:
      return settings_pane(reinterpret_cast<SettingsPane*>(a2));
    case PM_READ_FILE_TAGS:
      return read_file_tags(reinterpret_cast<const char*>(a2), reinterpret_cast<TagRequest*>(a3));
    case PM_GET_FILE_INFO: {
      auto* fi = reinterpret_cast<FileInfo*>(a2);
      if (!inst || !fi) return 0;
      fill_file_info(*inst, fi);
      return 1;
    }
    case PM_GET_TITLE:
    case PM_GET_ARTIST: {
      auto* ref = reinterpret_cast<TextRef*>(a2);
      if (!inst || !ref) return 0;
      const int field = msg == PM_GET_TITLE ? TAG_FIELD_TITLE : TAG_FIELD_ARTIST;
      // The text is lent, not copied: it belongs to the instance and goes away with mpa_close.
      ref->text = inst->tags.text[field];
      ref->type = inst->tags.text_type(field);
      return 1;
    }
    case PM_GET_FORMAT: {
      auto* f = reinterpret_cast<AudioFormat*>(a2);
      if (!inst || !f) return 0;
      fill_format(*inst, f);
      return 1;
    }
    case PM_GET_TAGS: {
      auto* req = reinterpret_cast<TagRequest*>(a3);
      if (!inst || !req) return 0;
      fill_tag_request(inst->tags, req);
      return 1;
    }
    case PM_GET_EXTENSIONS:
    case PM_GET_NAME: {
      auto* ref = reinterpret_cast<TextRef*>(a2);
      if (!ref) return 0;
      ref->text = msg == PM_GET_EXTENSIONS ? "mp3:mp2:mp1:mpa:rmp" : "MPEG1/2-Audio";
      ref->type = TEXT_ANSI;
      return 1;
    }
    case PM_SET_SETTINGS: {
      auto* blob = reinterpret_cast<const SettingsBlob*>(a2);
      if (!blob) return 0;
      // size counts 8 bytes beyond the payload. A size of 10 copies 2 bytes, just decode_format;
      // 24 copies all 16; a larger one is capped at 16. At 8 or less nothing changes, yet the
      // answer is still 1.
      if (blob->size > 8) std::memcpy(&g_settings, blob->payload, std::min<size_t>(blob->size - 8, sizeof g_settings));
      return 1;
    }
    case PM_GET_SETTINGS: {
      auto* blob = reinterpret_cast<SettingsBlob*>(a2);
      if (!blob) return 0;
      blob->id = kPluginId;
      // 8 + 16 = 24, the size PM_SET_SETTINGS needs to restore the whole struct. The caller's
      // payload must have room for 16 bytes.
      blob->size = 8 + sizeof g_settings;
      std::memcpy(blob->payload, &g_settings, sizeof g_settings);
      return 1;
    }
    default:
      return 0;
  }
}
