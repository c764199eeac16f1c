/*
 * vx_plugin.h - the binary contract between the player and every plug-in module.
 *
 * One entry point per module, `vx_plugin_message`, plus the function tables the
 * module hands out at PM_INIT.  Every record below is a plain C struct.  Offsets
 * in the comments are those of the 32-bit build (held by static_asserts when
 * pointers are 4 bytes); with 8-byte pointers the fields keep their order and the
 * pointer-sized ones widen.  Integers are little-endian.  No C++ type and no
 * exception crosses this boundary.
 *
 * Results: 0 means failure or "message not handled", nonzero success.
 *
 * Threads.  "UI" below is the player's user-interface thread (every window,
 * menu and plug-in management call); "playback" is the one playback thread of
 * the engine, alive for the whole run; "UI, locked" means the UI thread holding
 * the playback lock while it opens a track (or closes one on a user stop,
 * after the playback thread has gone idle).  Unless a slot says otherwise:
 *   - every message of vx_plugin_message arrives on the UI thread;
 *   - a table slot may be null only where it says "may be null"; the player
 *     calls every other slot of a kind the plug-in serves without testing it;
 *   - records passed by pointer are valid for the duration of the call only;
 *     texts a plug-in answers stay valid until the instance is closed (names
 *     and labels for the whole run);
 *   - each side frees what it allocated.
 *
 * Units.  "frames" are sample frames (one sample of every channel); "bytes"
 * are bytes of interleaved little-endian PCM in the track's AudioFormat
 * (8-bit unsigned with 128 as zero, 16, 24, 32-bit integer or 32-bit float).
 * One frame is channels * bits / 8 bytes.
 */
#ifndef VX_PLUGIN_H
#define VX_PLUGIN_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- windows (shared with the window system layer) ------------------------ */
#ifndef VX_HWND_DEFINED
#define VX_HWND_DEFINED
typedef struct vx_window* vx_hwnd;
/* A window procedure: (window, message, wparam, lparam) -> result. */
typedef intptr_t (*vx_wndproc)(vx_hwnd hwnd, uint32_t msg, uintptr_t wparam, intptr_t lparam);
#endif

/* ---- entry point ----------------------------------------------------------- */
/* a0: the decoder instance the message is about (PM_GET_FILE_INFO, PM_GET_TITLE,
 * PM_GET_ARTIST, PM_GET_FORMAT, PM_GET_TAGS), else 0; a2, a3: message arguments
 * (mostly pointers to the records below).  Unknown messages return 0.
 * Exported by every module under this name; never null.  Called on the UI
 * thread except where a message's line below says otherwise. */
typedef int32_t (*vx_entry_fn)(uintptr_t a0, uint32_t msg, uintptr_t a2, uintptr_t a3);
#define VX_ENTRY_NAME "vx_plugin_message"

/* ---- message codes ---------------------------------------------------------- */
enum {
  PM_QUERY_INFO        = 0x0097, /* a2 PluginInfo*                          -> nonzero */
  PM_INIT              = 0x0101, /* a2 FunctionTable*, a3 HostServices*       -> kinds served, 0 refuses */
  PM_EXIT              = 0x0102, /*                                           -> 1 */
  PM_SET_LANGUAGE      = 0x0103, /* a2 language: 0 Japanese, 1 English        -> 1 */
  PM_GET_SETTINGS_PANE = 0x0151, /* a2 SettingsPane*                          -> 1 when a pane exists */
  PM_READ_FILE_TAGS    = 0x1020, /* a2 const char* path, a3 TagRequest*       -> nonzero when tags found */
  PM_GET_FILE_INFO     = 0x1100, /* a0 instance, a2 FileInfo*                 -> 1 */
  PM_GET_TITLE         = 0x1101, /* a0 instance, a2 TextRef*                  -> 1 when known */
  PM_GET_ARTIST        = 0x1102, /* a0 instance, a2 TextRef*                  -> 1 when known */
  PM_GET_FORMAT        = 0x1111, /* a0 instance, a2 AudioFormat*              -> 1; UI, locked, right after in_open */
  PM_GET_TAGS          = 0x1120, /* a0 instance, a3 TagRequest*               -> nonzero when filled; UI, locked */
  PM_GET_EXTENSIONS    = 0x1140, /* a2 TextRef*                               -> 1 */
  PM_GET_NAME          = 0x1203, /* a2 TextRef*                               -> 1 */
  PM_SET_SETTINGS      = 0x4100, /* a2 SettingsBlob*                          -> 1 */
  PM_GET_SETTINGS      = 0x4101, /* a2 SettingsBlob* (4096 zeroed bytes)      -> nonzero when written */
  PM_GET_CD_TRACKS     = 0x8001, /* a2 int* count                             -> not read */
  PM_GET_SUBTRACKS     = 0x8002, /* a2 TextRef* path                          -> sub-track count, 0 plain file */
  PM_IS_FILE_OUTPUT    = 0x8101, /*                                           -> 1 from file outputs */
  PM_GET_OUTPUT_EXT    = 0x8102, /* a2 TextRef*                               -> nonzero for file outputs */
  PM_GET_SHORT_NAME    = 0x8200, /* a2 TextRef*                               -> 1 */
  PM_WANTS_TAGS        = 0x8400, /*                                           -> nonzero when tags wanted; UI, locked */
  PM_SET_TAGS          = 0x8401  /* a3 TagRequest*                            -> 1; UI, locked, before out_open */
};

/* ---- kind bits (PluginInfo.kinds and the PM_INIT result) ----------------- */
enum {
  PK_INPUT       = 0x0001, /* decoder; registers extensions or stream type names */
  PK_OUTPUT      = 0x0002, /* output: a sound device or a file writer */
  PK_DSP         = 0x0010, /* effect */
  PK_STREAM      = 0x0020, /* container; registers its file extensions */
  PK_DEVICE      = 0x0100, /* output to a real-time sound device (else it writes files) */
  PK_MULTITRACK  = 0x0200, /* input answering PM_GET_SUBTRACKS */
  PK_NO_FILTER   = 0x0400, /* input whose extensions are stream type names only */
  PK_FILE_SOURCE = 0x1000, /* no meaning to the player */
  PK_CD          = 0x8000  /* CD-audio input */
};

/* ---- version word ------------------------------------------------------------ */
/* Bits 24-31 0x28; input contract 2 (bits 0-3), DSP 1 (4-7), output 1 (8-11),
 * stream 1 (12-15). */
#define VX_VERSION_MAGIC    0x28u
#define VX_VERSION_INPUT    0x28001112u /* every contract at its current version */
#define VX_VERSION_NO_INPUT 0x28001111u /* fine for every plug-in that is not an input */

/* Four-character id, first character in the lowest byte: VX_ID('m','p','a','0'). */
#define VX_ID(a, b, c, d) \
  ((uint32_t)(uint8_t)(a) | ((uint32_t)(uint8_t)(b) << 8) | ((uint32_t)(uint8_t)(c) << 16) | \
   ((uint32_t)(uint8_t)(d) << 24))

/* ---- text ------------------------------------------------------------------------ */
enum {
  TEXT_ANSI  = 0x11, /* system multibyte code page */
  TEXT_UTF16 = 0x12, /* UTF-16LE */
  TEXT_UTF8  = 0x13
};
/* Receivers look at the low four bits of the type only. */
#define VX_TEXT_KIND(type) ((type) & 0x0Fu)

/* Every text that crosses the boundary.  Names, extension lists and labels
 * are TEXT_ANSI; tag texts may be any of the three.  A plug-in answering a
 * TextRef points it at text it keeps (see "texts" above). */
typedef struct TextRef {
  const void* text; /* +0 NUL-terminated (16-bit NUL for UTF-16); may be null where a slot says so */
  uint32_t type;    /* +4 TEXT_ANSI, TEXT_UTF16, TEXT_UTF8 */
} TextRef;

/* ---- identity ------------------------------------------------------------------- */
/* Answer to PM_QUERY_INFO, the first message after loading (UI). */
typedef struct PluginInfo {
  uint32_t version; /* +0 version word (VX_VERSION_*) */
  uint32_t id;      /* +4 VX_ID four characters, unique among the loaded plug-ins; key of the settings record */
  uint32_t kinds;   /* +8 PK_* kinds claimed; PM_INIT answers those actually served */
} PluginInfo;

/* ---- records passed to tables ----------------------------------------------- */
/* The track's format: filled by the decoder at PM_GET_FORMAT (UI, locked) and
 * from then on the truth for the whole track; the player passes the same
 * record to out_open and dsp_process. */
typedef struct AudioFormat {   /* 20 words */
  uint32_t rate;               /* +0x00 Hz */
  uint16_t bits;               /* +0x04 bits per sample: 8 (unsigned), 16, 24, 32 */
  uint16_t channels;           /* +0x06 interleaved channels, 1 or more */
  uint32_t bitrate;            /* +0x08 bit/s, for the display; 0 unknown */
  uint32_t duration;           /* +0x0C whole seconds */
  uint32_t max_decode_bytes;   /* +0x10 most bytes one in_decode produces (sizes the player's buffers) */
  uint32_t reserved5;          /* +0x14 0 */
  uint32_t frames_low;         /* +0x18 total sample frames, 0 = unknown (not seekable) */
  uint32_t frames_high;        /* +0x1C */
  uint32_t reserved8[5];       /* +0x20 0 (the Windows Media input sets [0] to 1); read by no one */
  uint32_t vbr;                /* +0x34 nonzero: refresh bitrate from each in_decode */
  uint32_t reserved14[2];      /* +0x38 0 */
  uint32_t sample_format;      /* +0x40 0 plain PCM, 1 extensible PCM, 3 float (extensible) */
  uint32_t channel_mask;       /* +0x44 for the extensible form */
  uint32_t reserved18[2];      /* +0x48 0 */
} AudioFormat;

enum { SAMPLE_PLAIN = 0, SAMPLE_EXTENSIBLE = 1, SAMPLE_FLOAT = 3 };

typedef struct StreamTable StreamTable;
typedef struct OpenRequest OpenRequest;
typedef struct StreamQuery StreamQuery;

/* StreamTable slots.  The handle is opaque to everyone but its creator.
 * Two tables exist: the player's file stream (HostServices.file_stream, its
 * st_open opens a named file) and each stream plug-in's own (its st_probe
 * creates the handle; its st_open only answers that the handle is there).
 * A decoder calls st_open, st_seek, st_read, st_query and st_close on the
 * thread it runs on: in_open on the UI thread (locked), in_decode and in_seek
 * on the playback thread, in_close on either (see InputTable).  Offsets and
 * lengths are bytes, as 64-bit values split into low and high words. */
typedef int32_t (*st_open_fn)(void** io, const TextRef* path);
typedef void (*st_close_fn)(void* handle);
typedef int32_t (*st_seek_fn)(void* handle, uint32_t offset_low, uint32_t offset_high, uint32_t origin);
typedef uint32_t (*st_read_fn)(void* handle, void* buffer, uint32_t length); /* bytes read */
typedef int32_t (*st_query_fn)(void* handle, uint32_t what, StreamQuery* out);
typedef int32_t (*st_probe_fn)(OpenRequest* request);

struct StreamTable {           /* 7 slots */
  vx_entry_fn st_entry;        /* 0 the plug-in's vx_plugin_message; null in HostServices.file_stream */
  st_open_fn st_open;          /* 1 nonzero: *io holds an open handle; the file stream refuses TEXT_UTF16 paths */
  st_close_fn st_close;        /* 2 null handle ignored */
  st_seek_fn st_seek;          /* 3 nonzero on success; byte offset, origin 0 = from the start (the only one used) */
  st_read_fn st_read;          /* 4 bytes read into buffer (at most length), 0 at the end */
  st_query_fn st_query;        /* 5 nonzero when `what` (SQ_*) is known */
  st_probe_fn st_probe;        /* 6 UI, locked: nonzero when it took the file and filled the request;
                                *   null in HostServices.file_stream */
};

/* StreamQuery `what` values */
enum {
  SQ_LENGTH      = 0, /* length low/high in bytes: file size, or elementary stream length */
  SQ_DESCRIPTION = 1, /* three words describing the stream */
  SQ_CAN_SEEK    = 2, /* 1 */
  SQ_FRAME_COUNT = 3, /* frames in the elementary stream (indexing containers) */
  SQ_FRAME_SIZES = 4  /* words[0] points to the caller's u32 array, one per frame */
};

struct StreamQuery {
  uint32_t what;     /* +0 written back by st_query */
  uint32_t keep;     /* +4 left alone */
  /* +8 the answer words.  For SQ_DESCRIPTION the file stream answers a TextRef
   * (name) and a zero word; containers answer three zero words.  For
   * SQ_FRAME_SIZES the first word is a pointer to the caller's array. */
  union {
    struct { uint32_t low, high; } length;
    struct { TextRef name; uint32_t zero; } description;
    uint32_t words[3];
    uint32_t* frame_sizes;
    uintptr_t pad[3];
  } answer;
};

enum { SOURCE_FILE = 1, SOURCE_STREAM = 4 };

/* What in_open receives and what st_probe fills (both UI, locked).  The
 * player prepares source 1, path, reserved 0 and handle 0; a stream plug-in's
 * st_probe sets source 4, its table, its handle, the stream type name and
 * the format fields +0x38 to +0x46.  The handle belongs to the player until
 * in_open succeeds, to the decoder instance afterwards; a decoder failing
 * after st_open closes it and sets `handle` to 0. */
struct OpenRequest {
  uint32_t source;          /* +0x00 SOURCE_FILE (player) or SOURCE_STREAM (st_probe) */
  TextRef path;             /* +0x04 the file, TEXT_ANSI */
  uint32_t reserved;        /* +0x0C 0 */
  StreamTable table;        /* +0x10 source 4: the table the decoder reads through (the stream plug-in's own) */
  void* handle;             /* +0x2C open elementary-stream handle, 0 when none */
  char stream_type[8];      /* +0x30 NUL-terminated, at most 7 characters: "mp3", "aac", "L_PCM", "ac3", "dts" */
  uint16_t stream_index;    /* +0x38 which elementary stream of the container was handed out: 0, the one
                             *       audio stream; set by st_probe, read by no decoder */
  uint16_t stream_count;    /* +0x3A how many streams the request describes: 1; set by st_probe, read by no decoder */
  uint32_t rate;            /* +0x3C Hz */
  uint16_t bits;            /* +0x40 bits per sample; 0 when the stream does not say (compressed) */
  uint16_t channels;        /* +0x42 */
  uint16_t channel_mask;    /* +0x44 speaker bits; 3 = front left and right */
  uint16_t sample_format;   /* +0x46 1 integer PCM, 3 float, 0 compressed */
  uint8_t reserved48[16];   /* +0x48 */
};

/* InputTable slots (a decoder).  An instance's life: in_open and
 * PM_GET_FORMAT (UI, locked), then in_decode and in_seek from the playback
 * thread, while PM_GET_FILE_INFO, PM_GET_TITLE, PM_GET_ARTIST arrive on the UI
 * thread without the lock (answer them from fields set at open), until
 * in_close (playback thread at the natural end, else UI, locked, after the
 * playback thread has gone idle). */
typedef int32_t (*in_open_fn)(void** out, OpenRequest* request);
typedef void (*in_close_fn)(void* instance);
typedef uint64_t (*in_seek_fn)(void* instance, uint32_t frame_low, uint32_t frame_high);
/* Playback thread.  Writes at most AudioFormat.max_decode_bytes into pcm;
 * result[0] bytes written (whole frames), result[1] current bitrate bit/s
 * (0xFFFFFFFF: meaningless).  Returns 0 when more follows, 1 at the end of the
 * stream (the bytes of that call still count). */
typedef int32_t (*in_decode_fn)(void* instance, void* pcm, uint32_t result[2]);

typedef struct InputTable {    /* 5 slots */
  vx_entry_fn in_entry;        /* 0 the plug-in's vx_plugin_message; may be null (the player fills it in) */
  in_open_fn in_open;          /* 1 UI, locked: nonzero when opened, *out is the new instance */
  in_close_fn in_close;        /* 2 a null instance is ignored (called after a failed in_open) */
  in_seek_fn in_seek;          /* 3 playback: target frame (64 bits, low/high); returns the frame actually reached */
  in_decode_fn in_decode;      /* 4 playback: see in_decode_fn */
} InputTable;

/* OutputTable slots (one open output at a time, no instance argument).
 * Protocol: out_open (UI, locked), out_set_event (playback), then out_poll and
 * out_write in turn, out_position (playback) and out_pause (UI, no lock), until
 * out_close (playback at the natural end and before every seek, else UI,
 * locked).  After a seek the player opens again with the same format and a
 * null target text.
 *
 * out_open: target->text is the output file's path for file outputs (no
 * PK_DEVICE) and may be null for devices.  *block receives the most bytes one
 * out_write takes (whole frames; the player never passes more).
 * out_set_event: *event is the player's wake event, a kernel event handle
 * (vxk_event*) to be signalled with vxk_event_set.  caps[0] = 1 when the
 * output will signal it each time a buffer finishes playing (from whatever
 * thread its device notifies it on; the player then waits on the event
 * between polls), else 0 (the player polls every 5 ms); caps[1] = 0. */
typedef int32_t (*out_open_fn)(const AudioFormat* format, const TextRef* target, uint32_t* block);
typedef int32_t (*out_set_event_fn)(void** event, uint32_t caps[2]);
typedef void (*out_close_fn)(void);
typedef void (*out_pause_fn)(int32_t on);
/* *buffer receives the buffer the next block goes into (block bytes of room). */
typedef int32_t (*out_poll_fn)(void** buffer); /* POLL_NONE, POLL_FREE or POLL_FREE_IDLE */
/* Queues `bytes` (at most block) placed in the buffer of the last out_poll;
 * `last` nonzero for the final block of the track.  0 ends playback. */
typedef int32_t (*out_write_fn)(uint32_t bytes, int32_t last);
typedef uint64_t (*out_position_fn)(void); /* sample frames played (audible) since out_open */

typedef struct OutputTable {   /* 8 slots */
  vx_entry_fn out_entry;       /* 0 the plug-in's vx_plugin_message; may be null (the player fills it in) */
  out_open_fn out_open;        /* 1 UI, locked (playback when reopened after a seek): nonzero when opened */
  out_set_event_fn out_set_event; /* 2 playback, after every out_open: nonzero */
  out_close_fn out_close;      /* 3 see the protocol above */
  out_pause_fn out_pause;      /* 4 UI: 1 pauses, 0 resumes */
  out_poll_fn out_poll;        /* 5 playback */
  out_write_fn out_write;      /* 6 playback */
  out_position_fn out_position; /* 7 playback, for the time display */
} OutputTable;

enum {
  POLL_NONE = 0,     /* no buffer free yet */
  POLL_FREE = 1,     /* *buffer is free; earlier buffers are still playing */
  POLL_FREE_IDLE = 2 /* *buffer is free and nothing is queued (everything given has played) */
};

/* DspTable slots (the one active effect).  dsp_process runs on the playback
 * thread once per decoded block, after in_decode and before the block is
 * queued: pcm holds *frames frames in `format`, and the buffer behind it holds
 * (frame bytes * 8192 + format->max_decode_bytes) * 2 bytes, which bounds what
 * one block may grow to.  It works in place and may change *frames (a speed
 * changer does); `last` is nonzero for the block in_decode reported as the
 * end.  It returns nonzero when it worked on the block, 0 when it passed it
 * through.  dsp_reset (UI, locked, at a new track; UI when the user selects
 * another effect or none) drops the effect's running state. */
typedef int32_t (*dsp_process_fn)(void* pcm, uint32_t* frames, int32_t last, const AudioFormat* format);
typedef void (*dsp_reset_fn)(void);

typedef struct DspTable {      /* 6 slots */
  vx_entry_fn dsp_entry;       /* 0 the plug-in's vx_plugin_message; may be null */
  dsp_process_fn dsp_process;  /* 1 playback */
  dsp_reset_fn dsp_reset;      /* 2 see above */
  void* reserved3;             /* 3 never called; may be null */
  void* reserved4;             /* 4 never called; may be null */
  vx_wndproc dsp_pane_proc;    /* 5 UI: the settings pane's window procedure (the effect pane hosts it); may be null */
} DspTable;

/* Filled by the plug-in at PM_INIT (UI): the tables of the kinds it returns;
 * the player copies only those.  Slot 0 of every table is the plug-in's own
 * vx_plugin_message. */
typedef struct FunctionTable { /* 27 words */
  void* reserved;              /* +0x00 not read */
  InputTable input;            /* +0x04 */
  OutputTable output;          /* +0x18 */
  DspTable dsp;                /* +0x38 */
  StreamTable stream;          /* +0x50 */
} FunctionTable;

/* Returns the player's main window (UI thread); never null in HostServices. */
typedef vx_hwnd (*vx_main_window_fn)(void);

/* a3 of PM_INIT, valid only during that call: a plug-in copies what it keeps
 * (plug-ins that read files through the player copy file_stream). */
#define VX_HOST_MAGIC 0x00200001u
typedef struct HostServices {
  uint32_t magic;              /* +0x00 VX_HOST_MAGIC */
  StreamTable file_stream;     /* +0x04 slot 0 and 6 null; 1-5 the player's file stream */
  uintptr_t reserved[2];       /* +0x20 0 */
  uintptr_t zero[6];           /* +0x28 0 */
  vx_main_window_fn main_window; /* +0x40 returns the player's main window */
} HostServices;

/* ---- settings ---------------------------------------------------------------------- */
/* PM_GET_SETTINGS (UI, at exit, a zeroed 4096-byte record) and PM_SET_SETTINGS
 * (UI, at load, when the settings file holds a blob with the plug-in's id);
 * stored as is in the settings file.  PM_SET_SETTINGS copies size - 8 bytes
 * of payload; size 8 copies nothing. */
#define VX_SETTINGS_MAX 4096u
typedef struct SettingsBlob {
  uint32_t id;                 /* +0 PluginInfo.id */
  uint32_t size;               /* +4 bytes including this header, at most 4096 */
  uint8_t payload[];           /* +8 private to the plug-in */
} SettingsBlob;

/* PM_GET_SETTINGS_PANE (UI, when the user opens the plug-in's settings); the
 * player then creates the pane window with `proc`. */
typedef struct SettingsPane {
  vx_wndproc proc;             /* +0x00 filled by the plug-in; preset 0, left 0 by a plug-in without a pane */
  char* title;                 /* +0x04 player's 32-byte buffer; the plug-in copies its NUL-terminated title in */
  uint32_t width;              /* +0x08 pixels */
  uint32_t height;             /* +0x0C pixels */
} SettingsPane;
#define VX_PANE_TITLE_SIZE 32

/* ---- information and tags ------------------------------------------------------- */
/* PM_GET_FILE_INFO (UI, no lock, a0 the playing instance): the file information
 * window.  The player presets line_count 0; texts stay valid until in_close. */
typedef struct InfoLine {
  uintptr_t value;             /* +0x00 text pointer or 32-bit integer */
  uint32_t value_type;         /* +0x04 text type when a text */
  uint32_t reserved1;          /* +0x08 */
  uint32_t is_text;            /* +0x0C 0 integer, nonzero text */
  const char* label;           /* +0x10 ANSI format with one "%d" or "%s" */
  uint32_t label_type;         /* +0x14 always TEXT_ANSI */
  uint32_t reserved2;          /* +0x18 */
} InfoLine;

#define VX_INFO_LINES_MAX 10
typedef struct FileInfo {
  TextRef format_name;         /* +0x00 shown as ANSI whatever the type */
  uint32_t reserved1;          /* +0x08 */
  uint32_t rate;               /* +0x0C Hz */
  uint32_t bits;               /* +0x10 */
  uint32_t channels;           /* +0x14 */
  uint32_t bitrate;            /* +0x18 bit/s */
  uint32_t reserved2[4];       /* +0x1C */
  uint32_t line_count;         /* +0x2C at most 10 */
  InfoLine lines[VX_INFO_LINES_MAX]; /* +0x30 */
} FileInfo;

#define VX_TAG_TEXT_BYTES 512
typedef struct TagText {
  char text[VX_TAG_TEXT_BYTES]; /* +0x000 NUL-terminated (16-bit NUL for UTF-16) */
  uint32_t type;               /* +0x200 17, 18 or 19 */
  uint32_t reserved;           /* +0x204 */
} TagText;

enum { TAG_TITLE = 1, TAG_ARTIST = 2, TAG_ALBUM = 4, TAG_COMMENT = 8 };
#define VX_TAG_REQUEST_ZERO_BYTES 2100 /* what the player zero-fills for a TagRequest */

/* PM_READ_FILE_TAGS (UI, a file that is not playing), PM_GET_TAGS (UI, locked)
 * and PM_SET_TAGS (UI, locked, to the output): the player zero-fills
 * VX_TAG_REQUEST_ZERO_BYTES first; unanswered texts stay empty. */
typedef struct TagRequest {
  uint32_t mask;               /* +0x000 TAG_* bits; 0xFF during playback, 3 for playlist titles */
  TagText title;               /* +0x004 */
  TagText artist;              /* +0x20C */
  TagText album;               /* +0x414 */
  TagText comment;             /* +0x61C */
} TagRequest;

/* Language index */
enum { LANG_JAPANESE = 0, LANG_ENGLISH = 1 };

#ifdef __cplusplus
} /* extern "C" */
#endif

/* ---- layout checks ------------------------------------------------------------------ */
#ifdef __cplusplus
#define VX_STATIC_ASSERT(c, m) static_assert(c, m)
#else
#define VX_STATIC_ASSERT(c, m) _Static_assert(c, m)
#endif
#define VX_W (sizeof(void*))
VX_STATIC_ASSERT(sizeof(PluginInfo) == 12, "PluginInfo");
VX_STATIC_ASSERT(sizeof(AudioFormat) == 80, "AudioFormat");
VX_STATIC_ASSERT(offsetof(AudioFormat, frames_low) == 0x18, "AudioFormat frames");
VX_STATIC_ASSERT(offsetof(AudioFormat, vbr) == 0x34, "AudioFormat vbr");
VX_STATIC_ASSERT(offsetof(AudioFormat, sample_format) == 0x40, "AudioFormat format");
VX_STATIC_ASSERT(offsetof(AudioFormat, channel_mask) == 0x44, "AudioFormat mask");
VX_STATIC_ASSERT(sizeof(TagText) == 520, "TagText");
VX_STATIC_ASSERT(sizeof(TagRequest) == 2084, "TagRequest");
VX_STATIC_ASSERT(offsetof(TagRequest, artist) == 0x20C, "TagRequest artist");
VX_STATIC_ASSERT(offsetof(TagRequest, album) == 0x414, "TagRequest album");
VX_STATIC_ASSERT(offsetof(TagRequest, comment) == 0x61C, "TagRequest comment");
VX_STATIC_ASSERT(sizeof(StreamTable) == 7 * VX_W, "StreamTable");
VX_STATIC_ASSERT(sizeof(InputTable) == 5 * VX_W, "InputTable");
VX_STATIC_ASSERT(sizeof(OutputTable) == 8 * VX_W, "OutputTable");
VX_STATIC_ASSERT(sizeof(DspTable) == 6 * VX_W, "DspTable");
VX_STATIC_ASSERT(sizeof(FunctionTable) == 27 * VX_W, "FunctionTable");
VX_STATIC_ASSERT(offsetof(FunctionTable, input) == 1 * VX_W, "FunctionTable input");
VX_STATIC_ASSERT(offsetof(FunctionTable, output) == 6 * VX_W, "FunctionTable output");
VX_STATIC_ASSERT(offsetof(FunctionTable, dsp) == 14 * VX_W, "FunctionTable dsp");
VX_STATIC_ASSERT(offsetof(FunctionTable, stream) == 20 * VX_W, "FunctionTable stream");
/* Field order where pointers are 8 bytes (fields widen, order kept). */
VX_STATIC_ASSERT(offsetof(OpenRequest, path) < offsetof(OpenRequest, reserved), "OpenRequest order");
VX_STATIC_ASSERT(offsetof(OpenRequest, table) < offsetof(OpenRequest, handle), "OpenRequest order");
VX_STATIC_ASSERT(offsetof(OpenRequest, handle) < offsetof(OpenRequest, stream_type), "OpenRequest order");
VX_STATIC_ASSERT(offsetof(OpenRequest, sample_format) + 2 == offsetof(OpenRequest, reserved48), "OpenRequest tail");
VX_STATIC_ASSERT(offsetof(StreamQuery, answer) == 8, "StreamQuery answer");
VX_STATIC_ASSERT(offsetof(HostServices, file_stream) < offsetof(HostServices, main_window), "HostServices order");
VX_STATIC_ASSERT(offsetof(FileInfo, line_count) + 4 <= offsetof(FileInfo, lines), "FileInfo order");
#if UINTPTR_MAX == 0xFFFFFFFFu
/* The 32-bit build: the offsets of the binary contract. */
VX_STATIC_ASSERT(sizeof(TextRef) == 8, "TextRef");
VX_STATIC_ASSERT(sizeof(FunctionTable) == 108, "FunctionTable");
VX_STATIC_ASSERT(sizeof(HostServices) == 68, "HostServices");
VX_STATIC_ASSERT(offsetof(HostServices, main_window) == 0x40, "HostServices main window");
VX_STATIC_ASSERT(sizeof(OpenRequest) == 88, "OpenRequest");
VX_STATIC_ASSERT(offsetof(OpenRequest, table) == 0x10, "OpenRequest table");
VX_STATIC_ASSERT(offsetof(OpenRequest, handle) == 0x2C, "OpenRequest handle");
VX_STATIC_ASSERT(offsetof(OpenRequest, stream_type) == 0x30, "OpenRequest type");
VX_STATIC_ASSERT(offsetof(OpenRequest, rate) == 0x3C, "OpenRequest rate");
VX_STATIC_ASSERT(offsetof(OpenRequest, channel_mask) == 0x44, "OpenRequest mask");
VX_STATIC_ASSERT(sizeof(SettingsPane) == 16, "SettingsPane");
VX_STATIC_ASSERT(sizeof(InfoLine) == 28, "InfoLine");
VX_STATIC_ASSERT(offsetof(FileInfo, line_count) == 0x2C, "FileInfo count");
VX_STATIC_ASSERT(offsetof(FileInfo, lines) == 0x30, "FileInfo lines");
VX_STATIC_ASSERT(offsetof(StreamQuery, answer.description.zero) == 0x10, "StreamQuery description");
#else
VX_STATIC_ASSERT(sizeof(TextRef) == 16, "TextRef widened");
VX_STATIC_ASSERT(offsetof(TextRef, type) == VX_W, "TextRef order");
#endif
#undef VX_W

#endif /* VX_PLUGIN_H */
