// The CD input's disc access, in a back end of its own (vxcdda_cdio.so beside
// the module) so that loading the plug-in at every start of the player maps
// none of libcdio: the back end is loaded at the first disc query.
#pragma once
#include <stddef.h>
#include <stdint.h>

extern "C" {

enum { CDDA_TEXT_TITLE = 0, CDDA_TEXT_PERFORMER = 1 };

struct CddaBackend {
  // Audio tracks of the disc in `device` (empty: the default drive); 0
  // without a disc, -2 without a drive.
  int (*track_count)(const char* device);
  // Opens audio track k (1-based) for reading in `mode` (ReadMode); null when
  // it cannot be read.
  void* (*open_track)(const char* device, int k, int32_t mode);
  void (*close_track)(void* track);
  uint64_t (*frames)(void* track);
  uint64_t (*seek)(void* track, uint64_t frame);  // -> the frame reached
  // Up to max_sectors sectors of 16-bit stereo PCM into out -> bytes; 0 at the
  // end or on a read error.
  uint32_t (*read)(void* track, uint8_t* out, uint32_t max_sectors);
  // CD-Text of audio track k (0: the disc) as UTF-8 into out; the length, 0
  // when the disc has none.  With an open track, its disc is asked.
  size_t (*text)(void* track, const char* device, int k, int field, char* out, size_t cap);
};

// The back end's one export.
const CddaBackend* vx_cdda_backend(void);
typedef const CddaBackend* (*vx_cdda_backend_fn)(void);
#define VX_CDDA_BACKEND_NAME "vx_cdda_backend"

}  // extern "C"
