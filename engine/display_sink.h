// What the playback engine tells the outside world about the audible track:
// the main window's display operations and the effect pane hand-over.  The
// user interface implements DisplaySink; the command line uses NullDisplay.
#pragma once
#include <cstdint>

#include "plugin/vx_plugin.h"

namespace vx {

constexpr int kScopePoints = 32;  // points of one oscilloscope frame, each 0..31

class DisplaySink {
 public:
  virtual ~DisplaySink() = default;

  // Called on the user-interface thread while a track opens (under the playback
  // lock) and on the playback thread after a seek.
  virtual void reset_display() {}
  virtual void set_total_time(uint32_t seconds) {}

  // Called on the playback thread (and once at open on the user-interface thread).
  virtual void set_current_time(uint32_t seconds) {}
  virtual void set_number(uint32_t kbps) {}        // bitrate shown, kbit/s
  virtual void set_knob(int32_t position) {}       // seek bar position 0..49
  virtual void set_effect_indicator(bool on) {}    // the active effect worked on the last block
  // One oscilloscope frame stamped with the frame count at which it starts;
  // points == nullptr empties the ring (after a seek).
  virtual void push_scope_frame(const uint8_t* points, uint64_t stamp_frames) {}
  // Each display tick, with the output position of the tick mark in frames.
  virtual void update(uint64_t position_frames) {}

  // Called on the user-interface thread by effect selection: the chosen effect's
  // short name (display text) and its pane procedure (may be null).
  virtual void set_effect_pane(const char* short_name, vx_wndproc pane_proc) {}
};

// Ignores every call: the command line has no display.
class NullDisplay final : public DisplaySink {};

inline DisplaySink* null_display() {
  static NullDisplay display;
  return &display;
}

}  // namespace vx
