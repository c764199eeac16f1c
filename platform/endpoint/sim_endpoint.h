/*
 * sim_endpoint.h - the simulated endpoint of the tests, inside libvxendpoint.
 * Once installed, the enumerator lists the simulated devices instead of the
 * ALSA hardware PCMs.  Each device accepts the configured formats only,
 * refuses buffer durations whose frame count is not a multiple of the
 * alignment (AUDCLNT_E_BUFFER_SIZE_NOT_ALIGNED, with the aligned size as the
 * buffer size), and plays only when the test steps its clock.
 */
#ifndef VXEP_SIM_ENDPOINT_H
#define VXEP_SIM_ENDPOINT_H

#include <stddef.h>
#include <stdint.h>

#include "platform/endpoint/vxendpoint.h"

extern "C" {

struct VxEpSimFormat {
  uint32_t rate;
  uint16_t bits;
  uint16_t channels;
  uint16_t is_float;
};

struct VxEpSimConfig {
  int32_t device_count;         /* at most 4 */
  const char* names[4];         /* UTF-8 friendly names; null: no name property */
  int32_t default_device;       /* position of the default device, -1 none */
  int32_t format_count;         /* at most 32 */
  VxEpSimFormat formats[32];
  uint32_t alignment_frames;    /* 0: any size */
  uint32_t capacity_buffers;    /* device buffers queued at most; 0: no limit */
};

struct VxEpSimState {
  int32_t initialize_calls;
  int64_t last_duration;        /* 100-ns units of the last initialize */
  int64_t last_periodicity;
  uint32_t buffer_frames;
  int32_t started;              /* 1 between start and stop */
  int32_t event_set;            /* 1 when an event handle was given */
  uint32_t channel_mask;        /* of the last format asked about */
  int32_t clients;              /* audio clients alive */
  uint64_t position;            /* frames played */
  uint64_t queued;              /* frames released and not yet played */
};

VXEP_API void vxep_sim_install(const VxEpSimConfig* config);
VXEP_API void vxep_sim_remove(void);
/* Plays up to `frames` of what was released; sets the client's event when a
 * device period has passed.  Frames played. */
VXEP_API uint32_t vxep_sim_step(uint32_t frames);
/* Every byte released to the device so far (silent buffers as zeros). */
VXEP_API size_t vxep_sim_rendered(uint8_t* out, size_t cap);
VXEP_API void vxep_sim_state(VxEpSimState* out);
/* The next get_buffer or release_buffer fails with `code` (0: none). */
VXEP_API void vxep_sim_fail_next(int32_t code);

}

#endif
