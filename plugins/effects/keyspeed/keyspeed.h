// dsp_keyspeed: changes the speed, the key, or both, of 8-, 16-, 24-bit and
// float PCM in one or two channels.  The pitch stage shifts blocks of 8192
// frames with one phase-vocoder pitch shifter per channel (so it holds back up
// to 8191 frames); the speed stage drops or repeats whole frames.
//
// Threads: the panel (user-interface thread) writes the settings words, the
// playback thread reads them in dsp_process; dsp_reset may come from another
// thread while dsp_process runs and waits for it through the busy flag.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "plugin/vx_plugin.h"
#include "plugins/effects/fft/pitch_shifter.h"
#include "plugins/effects/keyspeed/keyspeed_tables.h"

namespace vxfx::ksch {

constexpr uint32_t kBlockFrames = 8192;

// Written by the panel, read by dsp_process (the mode and the speed index at
// every call; the semitones and the ratio through the changed flag).
struct Settings {
  std::atomic<int32_t> mode{kDisable};
  std::atomic<int32_t> semitones{0};
  std::atomic<int32_t> speed_index{kSpeedDefault};
  std::atomic<int32_t> frame_size{1024};  // N; 2048 once a panel was created
  std::atomic<int32_t> overlap{4};        // O
  std::atomic<int32_t> quality_item{kQualityDefault};
  std::atomic<int32_t> changed{0};
  std::atomic<int32_t> reconfigure{0};
  std::atomic<float> pitch_ratio{1.0f};
  std::atomic<int32_t> language{LANG_JAPANESE};
  std::atomic<vx_hwnd> panel{nullptr};
};

Settings& settings();

int32_t message(uintptr_t a0, uint32_t msg, uintptr_t a2, uintptr_t a3);
int32_t process(void* pcm, uint32_t* frames, int32_t last, const AudioFormat* format);
void reset();

// Test access to the processing state.
uint32_t held_frames();
const PitchShifter& shifter(int channel);

// ---- what the effect panel does (its controls call these) -----------------------
// Creation: every setting back to its default, quality "2048*4" with the
// reconfigure flag set.
void panel_created(vx_hwnd window);
void panel_destroyed();
// The semitone up-down moved by delta from position (0..24, 12 = no shift):
// returns the new position; *text receives the edit's text ("+5 ", "-3 ").
int32_t semitone_updown(int32_t position, int32_t delta, char* text, size_t cap);
// The speed up-down moved by delta from position (0..16 = speed table row):
// returns the new position; *text receives the speed text.
int32_t speed_updown(int32_t position, int32_t delta, char* text, size_t cap);
// The mode combo chose item; returns the mode's row (which controls to enable).
const ModeRow& mode_selected(int32_t item);
void quality_selected(int32_t item);
const char* label_text(int32_t language, int32_t label);  // 0 semitones, 1 quality, 2 speed

// The panel's window procedure (dsp_pane_proc) and its language refill; the
// module installs them before PM_INIT, so the logic needs no window system.
void set_pane(vx_wndproc proc, void (*refill_texts)());

// The settings hook (see frame/effect_hook.h): mode, semitones, speed, quality.
int32_t setup(const char* settings);

}  // namespace vxfx::ksch
