/*
 * vxmpris.h - the player on the desktop's session bus: the MPRIS 2 remote
 * control (bus name org.mpris.MediaPlayer2.<name>, object /org/mpris/MediaPlayer2,
 * the interfaces org.mpris.MediaPlayer2 and org.mpris.MediaPlayer2.Player).
 *
 * The layer owns the bus: it answers every method and property, emits
 * PropertiesChanged and Seeked, and asks the player only through the callbacks
 * below.  The player owns what playing means: each callback turns a request
 * into the player's own action.
 *
 * Threads.  Every function here and every callback runs on the UI thread
 * (vx_ui_init's thread); the callbacks run from the layer's event loop, never
 * from inside a vx_mpris_* call.
 */
#ifndef VXMPRIS_H
#define VXMPRIS_H

#include <stdint.h>

#include "platform/ui/vxui.h"

#ifdef __cplusplus
extern "C" {
#endif

/* PlaybackStatus */
enum { VX_MPRIS_STOPPED = 0, VX_MPRIS_PLAYING = 1, VX_MPRIS_PAUSED = 2 };
/* LoopStatus: "None", "Track", "Playlist" */
enum { VX_MPRIS_LOOP_NONE = 0, VX_MPRIS_LOOP_TRACK = 1, VX_MPRIS_LOOP_PLAYLIST = 2 };
/* Methods without arguments (the action callback's `action`). */
enum {
  VX_MPRIS_PLAY_PAUSE = 1, VX_MPRIS_PLAY, VX_MPRIS_PAUSE, VX_MPRIS_STOP, VX_MPRIS_NEXT,
  VX_MPRIS_PREVIOUS, VX_MPRIS_RAISE, VX_MPRIS_QUIT
};
/* What a callback answers; each failure becomes the D-Bus error named here. */
enum {
  VX_MPRIS_OK = 0,
  VX_MPRIS_ERR_NOT_SUPPORTED = 1,  /* org.freedesktop.DBus.Error.NotSupported (a URI scheme) */
  VX_MPRIS_ERR_INVALID_ARGS = 2,   /* org.freedesktop.DBus.Error.InvalidArgs (a malformed URI) */
  VX_MPRIS_ERR_FILE_NOT_FOUND = 3, /* org.freedesktop.DBus.Error.FileNotFound (no such playable file) */
  VX_MPRIS_ERR_REFUSED = 4         /* org.freedesktop.DBus.Error.AccessDenied (the player refuses now) */
};

/* What the player shows now.  Texts are UTF-8 and are copied by the layer;
 * null reads as empty. */
typedef struct VxMprisState {
  int32_t status;          /* VX_MPRIS_STOPPED ... */
  int32_t loop;            /* VX_MPRIS_LOOP_* */
  int32_t can_play, can_pause, can_seek, can_go_next, can_go_previous; /* 0 or 1 */
  /* The current track; track == 0: none (Metadata holds only the NoTrack id). */
  uint64_t track;          /* changes whenever another track starts */
  const char* title;
  const char* artist;      /* "" when unknown */
  const char* album;       /* "" when unknown */
  const char* path;        /* the file; xesam:url is its file:// URI */
  int64_t length_us;       /* 0 when unknown (no mpris:length) */
  uint64_t seeks;          /* a change means the position jumped: Seeked is emitted */
} VxMprisState;

typedef struct VxMprisCallbacks {
  void* ctx;
  /* Fills *state (texts must stay valid until the next call). */
  void (*state)(void* ctx, VxMprisState* state);
  /* The position in the current track, microseconds. */
  int64_t (*position_us)(void* ctx);
  /* A method without arguments; answers VX_MPRIS_OK or a failure. */
  int32_t (*action)(void* ctx, int32_t action);
  /* Seek: by offset_us from the current position.  SetPosition: to position_us
   * of track `track` (already checked to be the current one). */
  int32_t (*seek)(void* ctx, int64_t offset_us);
  int32_t (*set_position)(void* ctx, uint64_t track, int64_t position_us);
  /* OpenUri with the URI as the caller sent it. */
  int32_t (*open_uri)(void* ctx, const char* uri);
  /* Setting LoopStatus; answers VX_MPRIS_OK when the player took the mode. */
  int32_t (*set_loop)(void* ctx, int32_t loop);
} VxMprisCallbacks;

/* Connects to the session bus, publishes the object and takes the name
 * org.mpris.MediaPlayer2.<name> (or <name>.instance<pid> when another process
 * holds it).  `identity` is the Identity property; `desktop_entry` the
 * DesktopEntry property; mime_types a null-terminated list (SupportedMimeTypes).
 * The callbacks record is copied.  The state is read at once and then every
 * 200 ms, and after every request.  Answers 1 when the player is on the bus,
 * 0 when there is no session bus (not an error: the player runs without it). */
VXUI_API int32_t vx_mpris_start(const char* name, const char* identity, const char* desktop_entry,
                                const char* const* mime_types, const VxMprisCallbacks* callbacks);
/* Reads the state now and emits what changed (a player that knows it changed
 * something need not wait for the next reading). */
VXUI_API void vx_mpris_refresh(void);
/* Leaves the bus; no callback runs afterwards. */
VXUI_API void vx_mpris_stop(void);

#ifdef __cplusplus
}
#endif
#endif /* VXMPRIS_H */
