/*
 * vxendpoint.h - exclusive-mode render endpoints (libvxendpoint): the device
 * enumerator, devices with their property store, the audio client, the render
 * client and the audio clock, as reference-counted interfaces.
 *
 * Render endpoints are the ALSA hardware PCMs ("hw:CARD,DEVICE"), listed with
 * their card and device names and opened with no plug-in conversion: one
 * client at a time, the exact format, one event per device period.  Tests
 * install the simulated endpoint instead (sim_endpoint.h).
 *
 * Results are 32-bit codes: 0 success, negative (high bit set) failure.
 * Durations are in 100-ns units; sizes and positions in sample frames.
 * Threads: calls on one client come from the player's threads, one at a
 * time; the event given to set_event_handle is set on the device's thread.
 */
#ifndef VXENDPOINT_H
#define VXENDPOINT_H

#include <stdint.h>

#include "platform/kernel/vxkernel.h"

#if defined(VXENDPOINT_BUILD)
#define VXEP_API __attribute__((visibility("default")))
#else
#define VXEP_API
#endif

/* Result codes. */
enum : int32_t {
  EP_OK = 0,
  EP_E_FAIL = int32_t(0x80004005u),
  EP_E_POINTER = int32_t(0x80004003u),
  EP_E_INVALIDARG = int32_t(0x80070057u),
  EP_E_OUTOFMEMORY = int32_t(0x8007000Eu),
  EP_E_NOTFOUND = int32_t(0x80070490u),          /* no device at that position / no default device */
  EP_E_NOINTERFACE = int32_t(0x80004002u),
  AUDCLNT_E_NOT_INITIALIZED = int32_t(0x88890001u),
  AUDCLNT_E_ALREADY_INITIALIZED = int32_t(0x88890002u),
  AUDCLNT_E_DEVICE_INVALIDATED = int32_t(0x88890004u),
  AUDCLNT_E_NOT_STOPPED = int32_t(0x88890005u),
  AUDCLNT_E_BUFFER_TOO_LARGE = int32_t(0x88890006u),
  AUDCLNT_E_UNSUPPORTED_FORMAT = int32_t(0x88890008u),
  AUDCLNT_E_DEVICE_IN_USE = int32_t(0x8889000Au),
  AUDCLNT_E_EVENTHANDLE_NOT_SET = int32_t(0x88890014u),
  AUDCLNT_E_BUFFER_SIZE_NOT_ALIGNED = int32_t(0x88890019u)
};
#define EP_FAILED(hr) ((hr) < 0)

enum { EP_RENDER = 0 };                       /* data flow */
enum { EP_ROLE_MULTIMEDIA = 1 };
enum { EP_DEVICE_STATE_ACTIVE = 1 };
enum { EP_SHARE_EXCLUSIVE = 1 };
enum { EP_STREAMFLAGS_EVENTCALLBACK = 0x00040000, EP_STREAMFLAGS_NOPERSIST = 0x00080000 };
enum { EP_BUFFERFLAGS_SILENT = 0x2 };
enum EpInterface { EP_IID_AUDIO_CLIENT = 1, EP_IID_RENDER_CLIENT = 2, EP_IID_AUDIO_CLOCK = 3 };
enum { EP_PROP_FRIENDLY_NAME = 14 };         /* the device's friendly name */
enum { EP_VT_EMPTY = 0, EP_VT_LPWSTR = 31 };

/* The stream format: the WAVE extensible form. */
struct EpWaveFormat {
  uint16_t tag;               /* 0xFFFE */
  uint16_t channels;
  uint32_t rate;              /* Hz */
  uint32_t bytes_per_second;  /* rate x block_align */
  uint16_t block_align;       /* bytes per frame */
  uint16_t bits;
  uint16_t extension_size;    /* 22 */
  uint16_t valid_bits;
  uint32_t channel_mask;      /* speaker bits; 3 = front left and right */
  uint8_t subformat[16];      /* GUID; first word 1 integer PCM, 3 IEEE float */
};

struct EpPropVariant {
  uint16_t vt;                /* EP_VT_EMPTY or EP_VT_LPWSTR */
  uint16_t* text;             /* UTF-16, NUL-terminated; freed by vxep_prop_clear */
};

namespace vxep {

class Unknown {
 public:
  virtual uint32_t add_ref() = 0;
  virtual uint32_t release() = 0;

 protected:
  virtual ~Unknown() = default;
};

class PropertyStore : public Unknown {
 public:
  virtual int32_t get_value(uint32_t key, EpPropVariant* value) = 0;
};

class AudioClock : public Unknown {
 public:
  virtual int32_t get_frequency(uint64_t* units_per_second) = 0;  /* the rate: positions are frames */
  virtual int32_t get_position(uint64_t* position, uint64_t* qpc_position) = 0;
};

class AudioRenderClient : public Unknown {
 public:
  /* A device buffer of `frames` to fill, valid until release_buffer. */
  virtual int32_t get_buffer(uint32_t frames, uint8_t** data) = 0;
  virtual int32_t release_buffer(uint32_t frames, uint32_t flags) = 0;
};

class AudioClient : public Unknown {
 public:
  virtual int32_t initialize(uint32_t share_mode, uint32_t stream_flags, int64_t buffer_duration,
                             int64_t periodicity, const EpWaveFormat* format) = 0;
  virtual int32_t get_buffer_size(uint32_t* frames) = 0;
  virtual int32_t is_format_supported(uint32_t share_mode, const EpWaveFormat* format) = 0;
  virtual int32_t get_service(EpInterface iid, void** out) = 0;
  virtual int32_t set_event_handle(vxk_event* event) = 0;
  virtual int32_t start() = 0;
  virtual int32_t stop() = 0;
};

class Device : public Unknown {
 public:
  virtual int32_t activate(EpInterface iid, void** out) = 0;
  virtual int32_t open_property_store(PropertyStore** out) = 0;
  /* The endpoint id in UTF-16, freed with vxep_free. */
  virtual int32_t get_id(uint16_t** id) = 0;
};

class DeviceCollection : public Unknown {
 public:
  virtual int32_t get_count(uint32_t* count) = 0;
  virtual int32_t item(uint32_t index, Device** out) = 0;
};

class DeviceEnumerator : public Unknown {
 public:
  virtual int32_t enum_audio_endpoints(uint32_t flow, uint32_t state_mask, DeviceCollection** out) = 0;
  virtual int32_t get_default_audio_endpoint(uint32_t flow, uint32_t role, Device** out) = 0;
};

}  // namespace vxep

extern "C" {
/* A new enumerator (one reference). */
VXEP_API int32_t vxep_create_enumerator(vxep::DeviceEnumerator** out);
/* Frees texts handed out by get_id. */
VXEP_API void vxep_free(void* p);
VXEP_API void vxep_prop_clear(EpPropVariant* value);
}

#endif
