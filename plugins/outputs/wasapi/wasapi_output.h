// The exclusive-mode device output (out_wasapi): the device list, the
// stream in the player's own format, the write queue and the feeder that
// hands queued blocks to the device inside out_poll, and the format check.
//
// Threads: out_open on the UI thread (or the playback thread after a seek);
// set_event, poll, write and position on the playback thread; pause, the
// pane and a user's stop on the UI thread.  The device only sets the
// player's event.  The critical section guards the write queue.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "plugin/vx_plugin.h"
#include "plugins/outputs/frame/device_settings.h"

namespace vxout::wasapi {

struct DeviceEntry {
  std::string name;  // friendly name in the system code page ("Unknown" without one)
  std::string id;    // endpoint id
};

// PM_INIT steps 1, 3-5 (the table is the caller's); PM_EXIT.
void init_module();
void exit_module();
std::vector<DeviceEntry> device_list();
DeviceSettings& settings();

int32_t out_open(const AudioFormat* format, const TextRef* target, uint32_t* block);
int32_t out_set_event(void** event, uint32_t caps[2]);
void out_close();
void out_pause(int32_t on);
int32_t out_poll(void** buffer);
int32_t out_write(uint32_t bytes, int32_t last);
uint64_t out_position();

// The format check's report (runs the check when a device is open and no
// stream runs; else the earlier answers).
std::string format_check();

// For tests: the stream's sizes and counters.
struct StreamState {
  int32_t open_position;
  uint32_t block_align, buffer_bytes /* A */, most_in_flight /* M */;
  int32_t prime;
  uint64_t queued /* Q */, handed /* S */, played /* P */;
  bool lost;
};
StreamState stream_state();

}  // namespace vxout::wasapi
