/*
 * vxasio.h - the low-latency driver interface (libvxasio): the driver object,
 * the host calls the outputs make on "the current driver", and the driver list.
 *
 * A driver is a shared object exporting `vxasio_create_driver`, which answers
 * a reference-counted Driver for a class id.  The driver list stands in for
 * the system registry: the text file "vxasio.drivers" in the program folder,
 * one driver per line as "NAME = FILE" (FILE relative to the program folder
 * unless it starts with "/"; "#" starts a comment line).  The class id of an
 * entry is its FILE text; an entry is listed only when the file exists.
 *
 * Units: buffer sizes and latencies in sample frames, rates in Hz.
 *
 * Threads: the host calls come from the player's threads, one at a time
 * (the caller serialises them).  The callbacks handed to ASIOCreateBuffers
 * run on the driver's own thread (buffer switch) or on any thread (message);
 * they must not call back into the host functions except ASIOOutputReady.
 */
#ifndef VXASIO_H
#define VXASIO_H

#include <stdint.h>

#include <string>
#include <vector>

#if defined(VXASIO_BUILD)
#define VXASIO_API __attribute__((visibility("default")))
#else
#define VXASIO_API
#endif

/* Error codes of every driver call (0 success). */
enum AsioError : int32_t {
  ASE_OK = 0,
  ASE_NOT_PRESENT = -1000,      /* no such driver, channel or call (ASIOOutputReady: unsupported) */
  ASE_HW_MALFUNCTION = -999,    /* the device or server failed */
  ASE_INVALID_PARAMETER = -998,
  ASE_INVALID_MODE = -997,      /* the call does not fit the driver's state */
  ASE_NO_CLOCK = -995,          /* the rate is not available */
  ASE_NO_MEMORY = -994
};

/* Sample types a driver reports per channel (the code table of the output's
 * capability report). */
enum AsioSampleType : int32_t {
  ASIOST_INT16_MSB = 0, ASIOST_INT24_MSB = 1, ASIOST_INT32_MSB = 2, ASIOST_FLOAT32_MSB = 3,
  ASIOST_FLOAT64_MSB = 4, ASIOST_INT32_MSB16 = 8, ASIOST_INT32_MSB18 = 9, ASIOST_INT32_MSB20 = 10,
  ASIOST_INT32_MSB24 = 11, ASIOST_INT16_LSB = 16, ASIOST_INT24_LSB = 17, ASIOST_INT32_LSB = 18,
  ASIOST_FLOAT32_LSB = 19, ASIOST_FLOAT64_LSB = 20, ASIOST_INT32_LSB16 = 24, ASIOST_INT32_LSB18 = 25,
  ASIOST_INT32_LSB20 = 26, ASIOST_INT32_LSB24 = 27
};

/* Selectors of the host's message callback. */
enum AsioMessageSelector : int32_t {
  ASIO_SELECTOR_SUPPORTED = 1, /* value: a selector; answer 1 when the host knows it */
  ASIO_ENGINE_VERSION = 2,
  ASIO_RESET_REQUEST = 3,      /* the driver cannot go on as it is (here also: it has died) */
  ASIO_BUFFER_SIZE_CHANGE = 4,
  ASIO_RESYNC_REQUEST = 5,
  ASIO_LATENCIES_CHANGED = 6,
  ASIO_SUPPORTS_TIME_INFO = 7,
  ASIO_SUPPORTS_TIME_CODE = 8
};

struct AsioDriverInfo {
  int32_t asio_version;        /* in: the host's interface version (2) */
  int32_t driver_version;      /* out */
  char name[32];               /* out */
  char error_message[124];     /* out: why init failed */
  void* sys_ref;               /* in: system handle, 0 here */
};

struct AsioChannelInfo {
  int32_t channel;             /* in */
  int32_t is_input;            /* in: 0 output */
  int32_t is_active;           /* out: has a buffer */
  int32_t channel_group;       /* out */
  int32_t type;                /* out: AsioSampleType */
  char name[32];               /* out */
};

struct AsioBufferInfo {
  int32_t is_input;            /* in */
  int32_t channel;             /* in */
  void* buffers[2];            /* out: the two halves, each `size` samples of the channel's type */
};

struct AsioCallbacks {
  /* Driver thread: fill half `index` of every created buffer now. */
  void (*buffer_switch)(int32_t index, int32_t direct_process);
  /* Any thread: the device's rate changed (Hz). */
  void (*sample_rate_changed)(double rate);
  /* Any thread: questions and requests from the driver (AsioMessageSelector). */
  int32_t (*message)(int32_t selector, int32_t value, void* message, double* opt);
  /* Driver thread: as buffer_switch, with a time record the host may fill; returns it or null. */
  void* (*buffer_switch_time_info)(void* params, int32_t index, int32_t direct_process);
};

namespace vxasio {

/* A driver object (the stand-in for an in-process COM server).  Created with
 * one reference; the last release destroys it. */
class Driver {
 public:
  virtual uint32_t add_ref() = 0;
  virtual uint32_t release() = 0;
  /* 1 when the driver is ready; else 0 and get_error_message says why. */
  virtual int32_t init(void* sys_handle) = 0;
  virtual void get_driver_name(char name[32]) = 0;
  virtual int32_t get_driver_version() = 0;
  virtual void get_error_message(char text[124]) = 0;
  virtual int32_t start() = 0;
  virtual int32_t stop() = 0;  /* when it returns, no buffer switch runs */
  virtual int32_t get_channels(int32_t* inputs, int32_t* outputs) = 0;
  virtual int32_t get_latencies(int32_t* input_frames, int32_t* output_frames) = 0;
  virtual int32_t get_buffer_size(int32_t* min, int32_t* max, int32_t* preferred, int32_t* granularity) = 0;
  virtual int32_t can_sample_rate(double rate) = 0;
  virtual int32_t get_sample_rate(double* rate) = 0;
  virtual int32_t set_sample_rate(double rate) = 0;
  virtual int32_t get_channel_info(AsioChannelInfo* info) = 0;
  virtual int32_t create_buffers(AsioBufferInfo* infos, int32_t count, int32_t size, const AsioCallbacks* callbacks) = 0;
  virtual int32_t dispose_buffers() = 0;
  virtual int32_t control_panel() = 0;
  /* ASE_OK when the driver takes the host's "this half is filled" hint. */
  virtual int32_t output_ready() = 0;

 protected:
  virtual ~Driver() = default;
};

/* One driver of the list. */
struct DriverEntry {
  std::string class_id;   /* the FILE text of the list line */
  std::string name;       /* display name */
  std::string path;       /* the shared object */
  Driver* object = nullptr;
  void* module_ = nullptr; /* private: the loaded shared object */
};

/* The list file's name in the program folder. */
inline constexpr const char* kDriverListName = "vxasio.drivers";

/* Reads the list from `list_path` (null: the program folder's list), in file order. */
VXASIO_API std::vector<DriverEntry> read_driver_list(const char* list_path = nullptr);
/* Parses list text; `folder` (with a trailing "/") resolves relative files. */
VXASIO_API std::vector<DriverEntry> parse_driver_list(const std::string& text, const std::string& folder);
/* Creates the entry's driver object when it has none; 1 when it has one. */
VXASIO_API int create_driver(DriverEntry* entry);
/* Releases the object and unloads its module. */
VXASIO_API void release_driver(DriverEntry* entry);

}  // namespace vxasio

/* The factory each driver shared object exports: a new driver for the class
 * id, or null. */
extern "C" typedef vxasio::Driver* (*vxasio_create_driver_fn)(const char* class_id);
#define VXASIO_FACTORY_NAME "vxasio_create_driver"

/* ---- host calls on the current driver ----------------------------------------- */
/* Makes `driver` (or none) the current driver; the host calls below go to it.
 * The caller keeps its reference. */
extern "C" VXASIO_API void vxasio_set_current(vxasio::Driver* driver);
extern "C" VXASIO_API vxasio::Driver* vxasio_current(void);

/* Each returns ASE_NOT_PRESENT when there is no current driver. */
extern "C" {
VXASIO_API int32_t ASIOInit(AsioDriverInfo* info);
VXASIO_API int32_t ASIOExit(void);
VXASIO_API int32_t ASIOStart(void);
VXASIO_API int32_t ASIOStop(void);
VXASIO_API int32_t ASIOGetChannels(int32_t* inputs, int32_t* outputs);
VXASIO_API int32_t ASIOGetLatencies(int32_t* input_frames, int32_t* output_frames);
VXASIO_API int32_t ASIOGetBufferSize(int32_t* min, int32_t* max, int32_t* preferred, int32_t* granularity);
VXASIO_API int32_t ASIOCanSampleRate(double rate);
VXASIO_API int32_t ASIOGetSampleRate(double* rate);
VXASIO_API int32_t ASIOSetSampleRate(double rate);
VXASIO_API int32_t ASIOGetChannelInfo(AsioChannelInfo* info);
VXASIO_API int32_t ASIOCreateBuffers(AsioBufferInfo* infos, int32_t count, int32_t size, const AsioCallbacks* callbacks);
VXASIO_API int32_t ASIODisposeBuffers(void);
VXASIO_API int32_t ASIOControlPanel(void);
VXASIO_API int32_t ASIOOutputReady(void);
}

#endif
