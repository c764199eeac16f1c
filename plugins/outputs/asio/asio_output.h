// The driver output (out_asio): the driver list, opening a driver for the
// player's format, the two host buffers that the player fills and the
// driver's buffer switch drains, and the capability report.
//
// Threads: out_* slots as the plug-in contract says (open on the UI thread or,
// after a seek, on the playback thread; poll/write/position on the playback
// thread; pause and the pane on the UI thread).  The buffer switch runs on the
// driver's thread.  The critical section guards the buffer state word, the
// index of the buffer being played and both host buffers' counters.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "plugin/vx_plugin.h"
#include "plugins/outputs/frame/device_settings.h"

namespace vxout::asio {

// PM_INIT: reads the driver list; the number of drivers listed.
int32_t init_drivers();
// PM_EXIT: closes, releases every driver object, frees the list.
void exit_drivers();
int32_t driver_count();
std::vector<std::string> driver_names();

// The settings the pane and the blob edit.
DeviceSettings& settings();

// OutputTable slots.
int32_t out_open(const AudioFormat* format, const TextRef* target, uint32_t* block);
int32_t out_set_event(void** event, uint32_t caps[2]);
void out_close();
void out_pause(int32_t on);
int32_t out_poll(void** buffer);
int32_t out_write(uint32_t bytes, int32_t last);
uint64_t out_position();

// The capability report text of driver `index`, or "\nPlease stop playing
// music.\n" when it cannot be prepared (while a driver is open).
std::string capability_report(int32_t index);
// The pane's "setup": the driver's own control panel (index -1: the current driver).
void control_panel(int32_t index);

// For tests: the effective channel shift, D, n and whether the stream was
// given up because the driver asked for a reset.
struct OpenState {
  int32_t shift, driver_bytes, blocks, preferred;
  bool lost;
};
OpenState open_state();

}  // namespace vxout::asio
