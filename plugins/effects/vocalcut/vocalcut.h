// dsp_vocalcut: removes what the left and right channels have in common.
// Type-A subtracts l/7 of each channel from the other; Type-B subtracts l/7 of
// the mid signal from both.  In place, frame count unchanged, stereo only.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "plugin/vx_plugin.h"
#include "plugins/effects/frame/effect_frame.h"

namespace vxfx::canc {

enum Method : int32_t { kDisable = 0, kTypeA = 1, kTypeB = 2 };

// Written by the panel (user-interface thread), read by the block routines.
struct Settings {
  std::atomic<int32_t> method{kDisable};
  std::atomic<int32_t> panel_level{7};
  std::atomic<int32_t> processing_level{0};  // 7 once the panel is created
};

EffectFrame& frame();
Settings& settings();

int32_t message(uintptr_t a0, uint32_t msg, uintptr_t a2, uintptr_t a3);
int32_t process(void* pcm, uint32_t* frames, int32_t last, const AudioFormat* format);
void reset();

// Block routine for a method and a sample layout; null when there is none.
BlockRoutine routine_for(int32_t method, SampleKind kind);

// ---- what the effect panel does (its controls call these) -----------------------
// Scroll bar codes of a horizontal scroll message.
enum ScrollCode : int32_t {
  kLineLeft = 0, kLineRight = 1, kPageLeft = 2, kPageRight = 3, kThumbPosition = 4, kThumbTrack = 5
};
void panel_created(vx_hwnd window);
void panel_destroyed();
void method_selected(int32_t item);
// Applies one scroll message; returns the new level.  *set_position says
// whether the scroll bar's position must be set to it.
int32_t level_scrolled(int32_t code, int32_t thumb, bool* set_position);
// "Lv %d " of the processing level.
void level_text(char* out, size_t cap);
// Texts by language (0 Japanese, 1 English).
const char* title_text(int32_t language);
const char* group_text(int32_t language);
const char* method_text(int32_t language, int32_t method);

// The panel's window procedure (dsp_pane_proc) and its text refresh after a
// language change; the module installs them before PM_INIT, so the logic
// needs no window system.
void set_pane(vx_wndproc proc, void (*refresh_texts)());

// The settings hook (see frame/effect_hook.h): method=0..2, level=0..7.
int32_t setup(const char* settings);

}  // namespace vxfx::canc
