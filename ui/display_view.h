// Connects the playback engine's display calls to the main window's display.
#pragma once
#include "engine/display_sink.h"
#include "ui/display.h"
#include "ui/dsp_window.h"

namespace vx::ui {

// Passes the engine's calls straight on to the display on the calling thread, adding no lock or
// queue of its own. The effect pane choice goes to the pane window instead.
class DisplayView final : public vx::DisplaySink {
 public:
  explicit DisplayView(Display* display) : d_(display) {}
  void reset_display() override { d_->reset(); }
  void set_total_time(uint32_t seconds) override { d_->set_total_time(seconds); }
  void set_current_time(uint32_t seconds) override { d_->set_current_time(seconds); }
  void set_number(uint32_t kbps) override { d_->set_number(kbps); }
  void set_knob(int32_t position) override { d_->set_knob(position); }
  void set_effect_indicator(bool on) override { d_->set_effect_indicator(on); }
  void push_scope_frame(const uint8_t* points, uint64_t stamp) override {
    // A null pointer means there is nothing to show, so pending frames are dropped.
    if (points) d_->push_scope(points, stamp);
    else d_->push_scope_none();
  }
  void update(uint64_t position) override { d_->update(position); }
  // The effect choice reaches the effect pane window.
  void set_effect_pane(const char* short_name, vx_wndproc pane_proc) override {
    // The pane state has no lock, so this call belongs on the UI thread.
    effect_pane_chosen(short_name, pane_proc);
  }

 private:
  // Not owned and not checked for null; must outlive this view.
  Display* d_;
};

}  // namespace vx::ui
