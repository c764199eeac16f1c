/*
 * vxkernel.h - the operating-system services the player and its plug-ins call:
 * files, atomic replacement, folder listing, modules, threads, events, the
 * recursive lock, sleeps, the program folder, code-page conversion and
 * multibyte-aware path scanning and the single-instance channel.  A plain C
 * API over POSIX (libvxkernel).
 *
 * Paths are multibyte text in the system code page ("/" separates).
 */
#ifndef VXKERNEL_H
#define VXKERNEL_H

#include <stddef.h>
#include <stdint.h>

/* The library's own code is built with hidden visibility; this API is what it
 * exports. */
#if defined(__GNUC__)
#pragma GCC visibility push(default)
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---- files ----------------------------------------------------------------- */
typedef struct vxk_file vxk_file;

/* Opens an existing regular file for reading (shared); NULL when it does not
 * exist, is a directory or cannot be read. */
vxk_file* vxk_file_open_read(const char* path);
/* Creates a file for writing, truncating an existing one; NULL on failure. */
vxk_file* vxk_file_create(const char* path);
/* Creates a file only when none exists by that name; NULL otherwise. */
vxk_file* vxk_file_create_new(const char* path);
/* Bytes read (0 at the end or on an error).  Retries interrupted reads. */
uint32_t vxk_file_read(vxk_file* f, void* buffer, uint32_t length);
/* Bytes written; fewer than asked means an error (disk full ...). */
uint32_t vxk_file_write(vxk_file* f, const void* data, uint32_t length);
/* Moves to a 64-bit offset from the start; 1 on success. */
int vxk_file_seek(vxk_file* f, uint64_t offset);
uint64_t vxk_file_tell(vxk_file* f);
uint64_t vxk_file_size(vxk_file* f);
/* Closes; a NULL file is ignored. */
void vxk_file_close(vxk_file* f);

/* An output file that replaces its target only when it is finished: the data
 * goes to a file without a name in the target's folder (so that a process
 * killed mid-way leaves nothing; a hidden temporary file where the file system
 * cannot), on the target's file system.  vxk_file_commit makes it the target;
 * vxk_file_close on such a file drops it and leaves the target as it was.
 * A target that is a link replaces the file linked to.  NULL when the path is
 * empty or too long, the target exists and is not a regular file, or the
 * folder cannot take a new file. */
vxk_file* vxk_file_create_replacing(const char* path);
/* Renames the temporary file over the target; closes and frees f.  When the
 * target existed, the data is flushed to the disk first, so that a crash after
 * the rename cannot leave an empty file where the old one was; a new file is
 * not flushed (nothing older can be lost, and a conversion does not wait for
 * the disk).  1 on success; 0 (temporary removed, target untouched) when a
 * write, the flush or the rename failed.  A plain file is just closed (1). */
int vxk_file_commit(vxk_file* f);
/* 1 when both paths name one existing file (same device and inode, links
 * followed). */
int vxk_path_same_file(const char* a, const char* b);

int vxk_path_exists(const char* path);
int vxk_path_is_dir(const char* path);
int vxk_file_delete(const char* path);
/* Reads a whole file (at most max_bytes) into a malloc'd buffer; NULL on failure. */
void* vxk_file_read_all(const char* path, size_t max_bytes, size_t* size);

/* ---- atomic replacement ---------------------------------------------------- */
/* Writes go to a temporary file beside `path`; commit flushes it and renames it
 * over `path`, so a failed or interrupted write never loses the old file.  The
 * same rules as vxk_file_create_replacing: links followed, and a target that
 * exists but is not a regular file is refused (begin answers NULL). */
typedef struct vxk_replace vxk_replace;
vxk_replace* vxk_replace_begin(const char* path);
int vxk_replace_write(vxk_replace* r, const void* data, size_t length); /* 1 ok */
int vxk_replace_commit(vxk_replace* r); /* 1 replaced; 0 failed, old file kept. Frees r. */
void vxk_replace_abort(vxk_replace* r);  /* removes the temporary file, frees r */
int vxk_write_file_atomic(const char* path, const void* data, size_t length);

/* ---- folders ------------------------------------------------------------------ */
/* Calls `fn` for each entry of `dir` except "." and "..", in the order the
 * system returns them.  Returning nonzero from fn stops the walk.  Returns 0
 * when the folder cannot be read. */
typedef int (*vxk_dir_fn)(void* ctx, const char* name, int is_dir);
int vxk_dir_list(const char* dir, vxk_dir_fn fn, void* ctx);
/* Case-insensitive wildcard match of '*' and '?' (ASCII folding). */
int vxk_wildcard_match(const char* pattern, const char* name);

/* ---- modules ------------------------------------------------------------------ */
typedef struct vxk_module vxk_module;
/* A path containing "/" is loaded as it is; a bare name is looked up in the
 * program folder first, then by the system's search.  NULL on failure. */
vxk_module* vxk_module_load(const char* path_or_name);
void* vxk_module_symbol(vxk_module* m, const char* name);
void vxk_module_free(vxk_module* m);

/* The folder of the running executable, with a trailing "/". */
const char* vxk_program_folder(void);
/* Tests may point the program folder elsewhere (NULL restores). */
void vxk_set_program_folder(const char* folder);
/* The folder of the player's own files (vxplay.dat, vxplay.vxl, vxplay.ini),
 * with a trailing "/": the program folder when it is writable, otherwise
 * $XDG_CONFIG_HOME/vxplay/ (default ~/.config/vxplay/), made if missing. */
const char* vxk_data_folder(void);

/* ---- threads -------------------------------------------------------------------- */
typedef struct vxk_thread vxk_thread;
enum { VXK_PRIO_LOW = 0, VXK_PRIO_NORMAL = 1, VXK_PRIO_HIGH = 2, VXK_PRIO_CRITICAL = 3 };
vxk_thread* vxk_thread_start(void (*fn)(void* arg), void* arg);
/* Best effort: nice levels (Low 5, Normal 0, High -5, Critical -10; lowering
 * needs privilege), Critical as real-time round robin where permitted; a
 * refusal is ignored. */
void vxk_thread_set_priority(int priority); /* for the calling thread */
/* The same for another thread, taking effect at once (the thread need not wake). */
void vxk_thread_set_priority_of(vxk_thread* t, int priority);
/* The kernel's id of the thread (for the system's own tools), 0 for NULL. */
long vxk_thread_id(const vxk_thread* t);
void vxk_thread_join(vxk_thread* t); /* waits and frees */

/* ---- events and locks --------------------------------------------------------- */
#define VXK_INFINITE 0xFFFFFFFFu
typedef struct vxk_event vxk_event;
vxk_event* vxk_event_create(int manual_reset, int initially_set);
void vxk_event_set(vxk_event* e);
void vxk_event_reset(vxk_event* e);
/* 1 when signalled (an auto-reset event is then cleared), 0 on time-out. */
int vxk_event_wait(vxk_event* e, uint32_t timeout_ms);
void vxk_event_destroy(vxk_event* e);

typedef struct vxk_lock vxk_lock; /* recursive critical section */
vxk_lock* vxk_lock_create(void);
void vxk_lock_enter(vxk_lock* l);
void vxk_lock_leave(vxk_lock* l);
void vxk_lock_destroy(vxk_lock* l);

void vxk_sleep(uint32_t ms);
uint64_t vxk_ticks_ms(void); /* monotonic milliseconds */

/* ---- code pages ---------------------------------------------------------------- */
/* The system multibyte code page is the locale's (UTF-8 in practice).  Tests
 * may force one by iconv name ("UTF-8", "SHIFT_JIS"); NULL returns to the locale. */
void vxk_set_codepage(const char* iconv_name);
const char* vxk_codepage(void);
int vxk_codepage_is_sjis(void);

/* Each converts a NUL-terminated text, writes at most `cap` units including the
 * terminator (always terminated when cap > 0, cutting at a character boundary)
 * and returns the units written without the terminator.  Invalid input becomes
 * U+FFFD (or '?' in a code page that lacks it). */
size_t vxk_mb_to_utf16(const char* in, uint16_t* out, size_t cap);
size_t vxk_utf16_to_mb(const uint16_t* in, char* out, size_t cap);
size_t vxk_utf8_to_mb(const char* in, char* out, size_t cap);
size_t vxk_mb_to_utf8(const char* in, char* out, size_t cap);
size_t vxk_utf16_to_utf8(const uint16_t* in, char* out, size_t cap);
size_t vxk_utf8_to_utf16(const char* in, uint16_t* out, size_t cap);
size_t vxk_utf16_len(const uint16_t* s);

/* ---- multibyte path scanning ---------------------------------------------------- */
/* Lead byte of a two-byte character in the system code page (Shift_JIS:
 * 0x81-0x9F and 0xE0-0xF5; UTF-8 and single-byte pages: never, since no byte
 * of a UTF-8 sequence equals '.' or '/', and a trail byte must not hide one). */
int vxk_is_lead_byte(unsigned char b);
/* The last '.' / the last '/' of a path, skipping trail bytes; NULL when none. */
const char* vxk_path_last_dot(const char* path);
const char* vxk_path_last_sep(const char* path);

/* ---- instance channel ------------------------------------------------------------ */
/* One running player per user: the first instance listens on a Unix-domain socket
 * named after `name` in $XDG_RUNTIME_DIR (else in a 0700 folder /tmp/NAME-UID that
 * this user owns); a later instance sends it one command number and one text and
 * waits until the first has handled them.  Only peers of the same user are served. */
typedef struct vxk_instance vxk_instance;
/* A received request: command number and text (NUL-terminated, at most
 * VXK_INSTANCE_TEXT_MAX bytes, may be empty).  Runs on the channel's own thread;
 * the sender waits until it returns. */
typedef void (*vxk_instance_fn)(void* ctx, uint32_t command, const char* text);
#define VXK_INSTANCE_TEXT_MAX 4096u
enum { VXK_INSTANCE_FIRST = 0, VXK_INSTANCE_RUNNING = 1, VXK_INSTANCE_ERROR = -1 };
/* The socket path for `name` into out (cap bytes); 0 when it does not fit or the
 * folder cannot be made safe (exists with other owner, mode or as a link). */
int vxk_instance_path(const char* name, char* out, size_t cap);
/* Tries to become the first instance.  VXK_INSTANCE_FIRST: *listener is bound and
 * listening (a socket left by a crashed instance is replaced); requests wait in the
 * queue until vxk_instance_serve.  VXK_INSTANCE_RUNNING: another live instance of this
 * user listens, or is starting (never waited for here).  VXK_INSTANCE_ERROR: no channel
 * could be made. */
int vxk_instance_listen(const char* name, vxk_instance** listener);
/* Starts the channel's thread, which calls fn for each request in arrival order. */
int vxk_instance_serve(vxk_instance* listener, vxk_instance_fn fn, void* ctx);
/* Stops the thread (waits for a request being handled), removes the socket, frees. */
void vxk_instance_close(vxk_instance* listener);
/* Sends to the running instance and waits at most timeout_ms for its answer.
 * The bound covers waiting for a starting instance to listen and for room in its queue.
 * 1 handled; 0 no instance listens; -1 the instance did not answer in time. */
int vxk_instance_send(const char* name, uint32_t command, const char* text, uint32_t timeout_ms);

#ifdef __cplusplus
}
#endif

#if defined(__GNUC__)
#pragma GCC visibility pop
#endif
#endif
