/*
 * vxwaveout.h - the default sound device as a queue of caller-owned buffers
 * (libvxwaveout, over ALSA's "default" PCM).
 *
 * The caller prepares a header around its buffer, writes it, and is told
 * through the done function when the device has PLAYED it (not merely taken
 * it): the header then carries VXWO_DONE and may be unprepared and reused.
 * Pause, restart, reset (every queued buffer comes back done at once) and the
 * played position complete the set.  ALSA's own configuration decides where
 * "default" goes (ALSA_CONFIG_PATH, ~/.asoundrc).
 *
 * Threads: every call may come from any thread, one at a time per device; the
 * done function runs on the device's own thread and must only count and
 * signal (it must not call back into this API).
 */
#ifndef VXWAVEOUT_H
#define VXWAVEOUT_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Results. */
enum {
  VXWO_OK = 0,
  VXWO_ERR_NODEVICE = 1,     /* no device could be opened */
  VXWO_ERR_BADFORMAT = 2,    /* the device does not take the format */
  VXWO_ERR_INVALID = 3,      /* a null or unprepared header, a bad argument */
  VXWO_ERR_STILLPLAYING = 4, /* the header (or, at close, some header) is still queued */
  VXWO_ERR_FAILED = 5        /* the device failed and could not be recovered */
};

/* Format tags and the sub-format codes of the extensible form. */
enum { VXWO_FORMAT_PCM = 1, VXWO_FORMAT_EXTENSIBLE = 0xFFFE };
enum { VXWO_SUBFORMAT_PCM = 1, VXWO_SUBFORMAT_FLOAT = 3 };

typedef struct vxwo_format {
  uint16_t tag;              /* VXWO_FORMAT_PCM or VXWO_FORMAT_EXTENSIBLE */
  uint16_t channels;
  uint32_t rate;             /* Hz */
  uint32_t bytes_per_second; /* block_align x rate */
  uint16_t block_align;      /* bytes per frame: bits x channels / 8 */
  uint16_t bits;             /* container bits per sample: 8 unsigned, 16, 24, 32 */
  /* Extensible form only: */
  uint16_t extension_size;   /* 22 */
  uint16_t valid_bits;
  uint32_t channel_mask;     /* speaker bits; advisory here, ALSA keeps its own order */
  uint8_t subformat[16];     /* GUID; its first 32-bit word is VXWO_SUBFORMAT_* */
} vxwo_format;

/* Header flags (read them with vxwo_header_flags while the header is queued). */
enum { VXWO_DONE = 1, VXWO_PREPARED = 2, VXWO_INQUEUE = 0x10 };

typedef struct vxwo_header {
  void* data;        /* the caller's buffer */
  uint32_t length;   /* bytes to play; a whole number of frames */
  uint32_t flags;    /* VXWO_* bits, kept by the library */
  void* user;        /* free for the caller */
  /* Private to the library. */
  uint64_t end_frame_;
  struct vxwo_header* next_;
} vxwo_header;

typedef struct vxwo_device vxwo_device;

/* Called on the device thread each time a buffer has been played (or was
 * returned by a reset). */
typedef void (*vxwo_done_fn)(void* context, vxwo_header* header);

/* Opens the default device for the format.  *out receives the device. */
int vxwo_open(vxwo_device** out, const vxwo_format* format, vxwo_done_fn done, void* context);
/* VXWO_ERR_STILLPLAYING while buffers are queued (reset first). */
int vxwo_close(vxwo_device* device);

int vxwo_prepare(vxwo_device* device, vxwo_header* header);
/* VXWO_ERR_STILLPLAYING while the header is queued. */
int vxwo_unprepare(vxwo_device* device, vxwo_header* header);
/* Queues a prepared header; playback starts (unless paused) at once. */
int vxwo_write(vxwo_device* device, vxwo_header* header);

int vxwo_pause(vxwo_device* device);
int vxwo_restart(vxwo_device* device);
/* Stops playback, returns every queued header done, ends a pause, and sets the
 * position back to 0.  Returns when all done functions have run. */
int vxwo_reset(vxwo_device* device);

/* Frames played since the open (or the last reset). */
int vxwo_position(vxwo_device* device, uint64_t* frames);

/* The flags of a header, read atomically. */
uint32_t vxwo_header_flags(const vxwo_header* header);

#ifdef __cplusplus
}
#endif
#endif
