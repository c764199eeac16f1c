#include "shell/mpris_hookup.h"

#include <strings.h>
#include <sys/stat.h>

#include <deque>
#include <string>

#include "engine/engine.h"
#include "engine/play_control.h"
#include "platform/kernel/vxkernel.h"
#include "platform/ui/vxmpris.h"
#include "playlist/model.h"
#include "plugin/manager.h"
#include "plugin/text.h"
#include "shell/file_uri.h"
#include "shell/handover.h"
#include "ui/commands.h"
#include "ui/main_window.h"
#include "ui/main_window_hooks.h"

namespace vx::shell {
namespace {

// shared-mime-info names of the formats the shipped plug-ins read and the list
// files, as the desktop entry lists them (packaging/CMakeLists.txt).
constexpr const char* kMimeTypes[] = {
    "audio/mpeg", "audio/x-mpeg", "audio/mp2", "audio/x-mp2", "audio/x-mp3",
    "audio/aac", "audio/x-aac", "audio/ac3", "audio/vnd.dts", "audio/flac", "audio/x-flac",
    "audio/ogg", "audio/x-vorbis+ogg", "audio/x-opus+ogg", "audio/x-flac+ogg",
    "audio/x-ms-wma", "video/x-ms-wmv", "video/x-ms-asf",
    "audio/mp4", "audio/x-m4a", "video/mp4", "video/x-m4v", "video/x-flv", "video/mpeg", "video/x-msvideo",
    "video/mp2t", "audio/x-mpegurl", "audio/mpegurl", nullptr};

// List files the playlist opens in place of a track.
constexpr const char* kListExtensions[] = {"m3u", "dmp", "spl", "vxl"};

// Private command id: run the oldest waiting request.
constexpr uint32_t kRunMprisRequest = 0xF0F1;

enum RequestKind { REQ_ACTION, REQ_SEEK, REQ_SET_POSITION, REQ_OPEN };
struct Request {
  RequestKind kind;
  int32_t action = 0;
  int64_t us = 0;       // seek offset or position
  uint64_t track = 0;   // SetPosition's track
  std::string path;     // OpenUri's file
};

struct Hookup {
  vx_hwnd main = nullptr;
  std::deque<Request> waiting;
  // The playing track as last published; a new key is a new track.
  const playlist::Item* item = nullptr;
  std::string key_path;
  uint64_t track = 0, serial = 0;
  std::string title, artist, album;
  int64_t length_us = 0;
} g;

bool playing_now() {
  const PlayControl* c = ui::main_play_control();
  return c && c->timer_running();
}
int32_t status_now() {
  if (!playing_now()) return VX_MPRIS_STOPPED;
  return engine_paused() ? VX_MPRIS_PAUSED : VX_MPRIS_PLAYING;
}

// The repeat modes as loop states: "All" runs on into the next lists, which
// the bus knows only as "Playlist".
int32_t loop_of(uint32_t repeat) {
  switch (repeat) {
    case REPEAT_SINGLE: return VX_MPRIS_LOOP_TRACK;
    case REPEAT_LIST:
    case REPEAT_ALL: return VX_MPRIS_LOOP_PLAYLIST;
    default: return VX_MPRIS_LOOP_NONE;
  }
}

// The album from the file's tags, through the plug-in for its extension.
std::string album_of(const std::string& path) {
  uint32_t flags = 0;
  const PluginRecord* rec = plugin_record(find_plugin_for(path.c_str(), &flags));
  if (!rec || !rec->entry || (flags & PK_STREAM) || path[0] == playlist::kTrackMarker) return {};
  alignas(TagRequest) uint8_t raw[VX_TAG_REQUEST_ZERO_BYTES] = {};  // zero-filled as the player always does
  auto* req = reinterpret_cast<TagRequest*>(raw);
  req->mask = TAG_ALBUM;
  if (!rec->entry(0, PM_READ_FILE_TAGS, reinterpret_cast<uintptr_t>(path.c_str()), reinterpret_cast<uintptr_t>(req)))
    return {};
  TextRef ref{req->album.text, req->album.type};
  return text::to_display(ref, sizeof req->album.text);
}

// Reads the metadata when another track plays than at the last reading.
void follow_track() {
  playlist::Model* m = ui::main_playlist_model();
  if (!m || !playing_now() || m->playing_index() < 0) {
    g.item = nullptr;
    g.key_path.clear();
    g.track = 0;
    return;
  }
  const playlist::Item* item = m->playing().playing;
  // A playing item removed from its list keeps the track as it was.
  if (!item || (item == g.item && item->path == g.key_path && g.track)) return;
  g.item = item;
  g.key_path = item->path;
  g.track = ++g.serial;
  playing_titles(item->path, &g.title, nullptr);
  TextRef artist{nullptr, 0};
  g.artist = engine_query(QUERY_ARTIST, &artist) ? text::to_display(artist) : std::string();
  g.album = album_of(item->path);
  AudioFormat f{};
  const uint64_t frames = engine_format(&f) ? (uint64_t{f.frames_high} << 32 | f.frames_low) : 0;
  g.length_us = f.rate ? static_cast<int64_t>(static_cast<unsigned __int128>(frames) * 1000000 / f.rate) : 0;
}

void on_state(void*, VxMprisState* st) {
  const PlayControl* c = ui::main_play_control();
  playlist::Model* m = ui::main_playlist_model();
  follow_track();
  st->status = status_now();
  st->loop = c ? loop_of(c->repeat()) : VX_MPRIS_LOOP_NONE;
  const bool items = m && m->playing_index() >= 0 && m->playing().count > 0;
  st->can_play = st->can_pause = st->can_go_next = st->can_go_previous = items;
  st->can_seek = c && c->seek_enabled() && g.length_us > 0;
  st->track = g.track;
  st->title = g.title.c_str();
  st->artist = g.artist.c_str();
  st->album = g.album.c_str();
  st->path = g.key_path.c_str();
  st->length_us = g.length_us;
  st->seeks = engine_seek_count();
}

int64_t on_position(void*) { return playing_now() ? engine_position_ms() * 1000 : 0; }

int32_t queue(Request r) {
  if (!ui::main_window()) return VX_MPRIS_ERR_REFUSED;
  g.waiting.push_back(std::move(r));
  if (!vx_post_message(g.main, WM_COMMAND, kRunMprisRequest, 0)) {
    g.waiting.pop_back();
    return VX_MPRIS_ERR_REFUSED;
  }
  return VX_MPRIS_OK;
}

Request request(RequestKind kind, int32_t action = 0, int64_t us = 0, uint64_t track = 0) {
  Request r{kind, action, us, track, {}};
  return r;
}

int32_t on_action(void*, int32_t action) { return queue(request(REQ_ACTION, action)); }
int32_t on_seek(void*, int64_t offset_us) { return queue(request(REQ_SEEK, 0, offset_us)); }
int32_t on_set_position(void*, uint64_t track, int64_t us) { return queue(request(REQ_SET_POSITION, 0, us, track)); }

bool list_file(const std::string& path) {
  const char* dot = vxk_path_last_dot(path.c_str());
  const char* sep = vxk_path_last_sep(path.c_str());
  if (!dot || (sep && dot < sep)) return false;
  for (const char* ext : kListExtensions)
    if (strcasecmp(dot + 1, ext) == 0) return true;
  return false;
}

int32_t on_open_uri(void*, const char* uri) {
  std::string path;
  switch (file_uri_to_path(uri ? uri : "", &path)) {
    case URI_OK: break;
    case URI_OTHER_SCHEME: return VX_MPRIS_ERR_NOT_SUPPORTED;
    default: return VX_MPRIS_ERR_INVALID_ARGS;
  }
  // The hand-over's path rules (at most 259 bytes, absolute).
  if (!handover_prepare(path.c_str(), nullptr)) return VX_MPRIS_ERR_INVALID_ARGS;
  struct stat st{};
  uint32_t flags = 0;
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) ||
      (find_plugin_for(path.c_str(), &flags) < 0 && !list_file(path)))
    return VX_MPRIS_ERR_FILE_NOT_FOUND;
  Request r = request(REQ_OPEN);
  r.path = std::move(path);
  return queue(std::move(r));
}

// Setting LoopStatus is the Repeat menu's choice, run at once: with a file
// writer chosen the menu leaves repeat at none, and the bus hears a refusal.
int32_t on_set_loop(void*, int32_t loop) {
  PlayControl* c = ui::main_play_control();
  if (!c || !vx_is_window_enabled(g.main)) return VX_MPRIS_ERR_REFUSED;
  if (loop_of(c->repeat()) == loop) return VX_MPRIS_OK;  // "All" stays "All" for "Playlist"
  static constexpr uint32_t kRepeatOf[] = {REPEAT_NONE, REPEAT_SINGLE, REPEAT_LIST};  // by VX_MPRIS_LOOP_*
  vx_send_message(g.main, WM_COMMAND, ui::CMD_REPEAT_FIRST + kRepeatOf[loop], 0);
  return loop_of(c->repeat()) == loop ? VX_MPRIS_OK : VX_MPRIS_ERR_REFUSED;
}

void command(uint32_t id) { vx_send_message(g.main, WM_COMMAND, id, 0); }

// Seeks to `us` in the current track: before the start means the start, past
// the end is the next track (the bus's rule for Seek).
void seek_to(int64_t us, bool past_end_is_next) {
  const PlayControl* c = ui::main_play_control();
  if (!c || !c->seek_enabled() || g.length_us <= 0) return;
  if (us < 0) us = 0;
  if (us > g.length_us) {
    if (past_end_is_next) command(ui::CMD_NEXT);
    return;
  }
  engine_request_seek_ms(us / 1000);
}

void run(const Request& r) {
  follow_track();  // the track the request meets, not the one of the last reading
  const int32_t status = status_now();
  switch (r.kind) {
    case REQ_ACTION:
      switch (r.action) {
        case VX_MPRIS_PLAY_PAUSE: command(status == VX_MPRIS_STOPPED ? ui::CMD_PLAY : ui::CMD_PAUSE); break;
        case VX_MPRIS_PLAY:  // a paused track resumes where it is
          if (status != VX_MPRIS_PLAYING) command(status == VX_MPRIS_PAUSED ? ui::CMD_PAUSE : ui::CMD_PLAY);
          break;
        case VX_MPRIS_PAUSE:
          if (status == VX_MPRIS_PLAYING) command(ui::CMD_PAUSE);
          break;
        case VX_MPRIS_STOP: command(ui::CMD_STOP); break;
        case VX_MPRIS_NEXT: command(ui::CMD_NEXT); break;
        case VX_MPRIS_PREVIOUS: command(ui::CMD_BACK); break;
        case VX_MPRIS_QUIT: command(ui::CMD_EXIT); break;
        case VX_MPRIS_RAISE:
          if (vx_is_iconic(g.main)) vx_show_window(g.main, SW_RESTORE);
          vx_set_foreground_window(g.main);
          break;
        default: break;
      }
      break;
    case REQ_SEEK:
      seek_to(on_position(nullptr) + r.us, true);
      break;
    case REQ_SET_POSITION:
      // Stale when another track started since the call; out of range ignored.
      if (r.track == g.track && r.us >= 0 && r.us <= g.length_us) seek_to(r.us, false);
      break;
    case REQ_OPEN:
      // The hand-over command opens it as a file given to a second start.
      if (handover_write(r.path.c_str())) command(ui::CMD_HANDOVER);
      break;
  }
}

// The main window's command handler for the private id.
bool run_waiting(vx_hwnd main, uint32_t id) {
  if (id != kRunMprisRequest) return false;
  if (g.waiting.empty()) return true;
  const Request r = std::move(g.waiting.front());
  g.waiting.pop_front();
  // While the main window is disabled (an about, settings or information
  // window, or a question of the play control, is open) it refuses commands,
  // the bus's as well as a second start's.
  if (main == g.main && vx_is_window_enabled(main)) run(r);
  if (ui::main_window()) vx_mpris_refresh();
  return true;
}

}  // namespace

const char* const* mpris_mime_types() { return kMimeTypes; }

bool mpris_start(vx_hwnd main) {
  g = Hookup{};
  g.main = main;
  ui::add_command_handler(run_waiting);
  VxMprisCallbacks cb{};
  cb.state = on_state;
  cb.position_us = on_position;
  cb.action = on_action;
  cb.seek = on_seek;
  cb.set_position = on_set_position;
  cb.open_uri = on_open_uri;
  cb.set_loop = on_set_loop;
  if (vx_mpris_start(kMprisName, kMprisName, kMprisName, kMimeTypes, &cb)) return true;
  ui::remove_command_handler(run_waiting);
  return false;
}

void mpris_stop() {
  vx_mpris_stop();
  ui::remove_command_handler(run_waiting);
  g = Hookup{};
}

}  // namespace vx::shell
