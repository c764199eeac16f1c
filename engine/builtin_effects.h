// The two effects built into the player: the stereo mixer "!!3" (id "mixe")
// and the soft volume "!!4" (id "volu").  Their entries are in
// engine/builtins.h.  dsp_process runs on the playback thread; the setters
// below are what the settings panes call on the user-interface thread.  Each
// setting is one word written by one thread and read by the other.
#pragma once
#include <cstdint>

#include "plugin/vx_plugin.h"

namespace vx::effects {

// Stereo mixer modes, in the order of the pane's list.
enum MixerMode : int { MIX_NONE = 0, MIX_MUTE_LEFT = 1, MIX_MUTE_RIGHT = 2, MIX_SWAP = 3, MIX_MONO = 4 };
constexpr int kMixerModes = 5;
void mixer_set_mode(int mode);  // out-of-range modes select "none"
int mixer_mode();
// The mode's text for the pane's list (0 Japanese, 1 English).
const char* mixer_mode_text(int mode, int language);

// Soft volume: scroll position 0 to 40, volume = position x 5 percent.
constexpr int kVolumeMaxPosition = 40;
constexpr int kVolumeResetPosition = 20;
void volume_set_position(int position);  // limited to 0 ... 40
int volume_position();
int volume_percent();
uint32_t volume_clip_count();  // samples limited since the last reset
// The pane's reset: position 20 (100 %), clip count 0, the sample operation
// chosen again at the next block.
void volume_reset();
// Called from the playback thread when a block changed the clip count (the
// pane shows it); null for none.
using ClipListener = void (*)(uint32_t clip_count);
void volume_set_clip_listener(ClipListener listener);

// Settings panes.  The effects stay free of the window system: the player
// registers the panes' window procedures at start-up, before the built-ins are
// loaded, and PM_INIT hands them out in slot 5 of the DspTable (null while none
// is registered; the effect then runs without a pane).  `mixer_language` is
// called on the user-interface thread when the mixer receives PM_SET_LANGUAGE,
// so that an open pane can refill its texts; null for none.
using LanguageListener = void (*)(int language);
void builtin_set_pane_procs(vx_wndproc mixer, vx_wndproc volume, LanguageListener mixer_language = nullptr);
int mixer_language();  // the index last given by PM_SET_LANGUAGE (0 Japanese, 1 English)

}  // namespace vx::effects
