// dsp_vocoder: a ten-band channel vocoder on stereo PCM.  The left channel is
// the carrier, the right the modulator; each band passes the carrier through
// two state-variable band-pass sections and scales it by the smoothed level of
// the modulator in the same band; the sum, times the volume, goes to both
// channels.  In place, frame count unchanged, single precision throughout.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "plugin/vx_plugin.h"
#include "plugins/effects/frame/effect_frame.h"

namespace vxfx::voco {

constexpr int32_t kBands = 10;

// Filter state, all zero after a reset.  Sections: carrier 1 at [i], carrier 2
// at [10+i], modulator 1 at [20+i], modulator 2 at [30+i].
struct FilterState {
  float band[4 * kBands];
  float low[4 * kBands];
  float high[4 * kBands];  // written, not read back
  float coefficient[4 * kBands];
  float envelope[kBands];
};

struct Settings {
  std::atomic<int32_t> volume{50};          // percent, 0..200; read at every frame
  std::atomic<int32_t> scroll_position{10};  // the volume scroll bar, 0..40
};

EffectFrame& frame();
Settings& settings();
const FilterState& filter_state();

int32_t message(uintptr_t a0, uint32_t msg, uintptr_t a2, uintptr_t a3);
int32_t process(void* pcm, uint32_t* frames, int32_t last, const AudioFormat* format);
void reset();

BlockRoutine routine_for(SampleKind kind);

// ---- what the effect panel does ----------------------------------------------------
enum ScrollCode : int32_t {
  kLineLeft = 0, kLineRight = 1, kPageLeft = 2, kPageRight = 3, kThumbPosition = 4, kThumbTrack = 5
};
void panel_created(vx_hwnd window);
void panel_destroyed();
// Applies one horizontal scroll message; returns the new scroll position, or
// -1 for a code the panel ignores (nothing changes then).
int32_t volume_scrolled(int32_t code, int32_t thumb);
// The value label: "%d%%" after creation, "%d%%  " after a scroll.
void volume_text(char* out, size_t cap, bool after_scroll);
const char* title_text(int32_t language);
const char* volume_label_text(int32_t language);

// The panel's window procedure (dsp_pane_proc) and its text refresh after a
// language change; the module installs them before PM_INIT, so the logic
// needs no window system.
void set_pane(vx_wndproc proc, void (*refresh_texts)());

// The settings hook (see frame/effect_hook.h): volume=0..200 in steps of 5.
int32_t setup(const char* settings);

}  // namespace vxfx::voco
