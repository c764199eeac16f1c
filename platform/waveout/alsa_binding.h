// The ALSA functions the sound layer calls, reached through pointers that are
// filled the first time a device is opened.  A program linking the layer thus
// maps libasound only when it plays to a device, not at every start (a file
// conversion or an information query never touches the sound system).
#pragma once

#include <alsa/asoundlib.h>

namespace vxwo_alsa {

#define VXWO_ALSA_FUNCTIONS(X)                                                        \
  X(snd_lib_error_set_handler) X(snd_pcm_open) X(snd_pcm_close) X(snd_pcm_drop)       \
  X(snd_pcm_prepare) X(snd_pcm_resume) X(snd_pcm_start) X(snd_pcm_pause)              \
  X(snd_pcm_state) X(snd_pcm_delay) X(snd_pcm_avail_update) X(snd_pcm_writei)         \
  X(snd_pcm_wait) X(snd_pcm_hw_params_sizeof) X(snd_pcm_hw_params_any)                \
  X(snd_pcm_hw_params_set_rate_resample) X(snd_pcm_hw_params_set_access)              \
  X(snd_pcm_hw_params_set_format) X(snd_pcm_hw_params_set_channels)                   \
  X(snd_pcm_hw_params_set_rate_near) X(snd_pcm_hw_params_set_buffer_time_near)        \
  X(snd_pcm_hw_params_set_period_time_near) X(snd_pcm_hw_params)                      \
  X(snd_pcm_hw_params_get_period_size) X(snd_pcm_hw_params_can_pause)                 \
  X(snd_pcm_sw_params_sizeof) X(snd_pcm_sw_params_current)                            \
  X(snd_pcm_sw_params_set_start_threshold) X(snd_pcm_sw_params_set_avail_min)         \
  X(snd_pcm_sw_params)

struct Api {
#define VXWO_ALSA_POINTER(name) decltype(&::name) name;
  VXWO_ALSA_FUNCTIONS(VXWO_ALSA_POINTER)
#undef VXWO_ALSA_POINTER
};

// The library's functions, loaded on the first call (thread-safe); null when
// libasound.so.2 cannot be loaded or lacks one of them (then no device opens).
const Api* api();

}  // namespace vxwo_alsa
