// The frame shared by the stereo effect modules (vocal cancel, vocoder):
// message handling, the format check that picks a block routine once per
// format examination, the reset, and the state the effect panel touches.
//
// Threads: the panel and every message run on the user-interface thread;
// dsp_process runs on the playback thread.  The words below are shared
// between them without a lock, so each is an atomic.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "plugin/vx_plugin.h"

namespace vxfx {

// A per-sample-format routine over interleaved stereo frames, in place.
// Returns the frame count (the count never changes).
using BlockRoutine = uint32_t (*)(uint8_t* samples, uint32_t frames);

// Returns the count and touches nothing.
uint32_t pass_through(uint8_t* samples, uint32_t frames);

enum FormatState : int32_t { kFormatUnexamined = 0, kFormatUnsupported = 1, kFormatSupported = 2 };

// Sample layouts a block routine can be written for.
enum class SampleKind { kU8, kS16, kS24, kS32, kF32, kUnsupported };
// Bits 8, 16, 24, 32 (float when the sample format code is 3, integer
// otherwise); anything else is unsupported.
SampleKind sample_kind(const AudioFormat& format);

struct EffectFrame {
  std::atomic<int32_t> language{LANG_JAPANESE};
  std::atomic<vx_hwnd> panel{nullptr};
  std::atomic<int32_t> format_state{kFormatUnexamined};
  std::atomic<BlockRoutine> routine{pass_through};
};

// What distinguishes one module built on the frame.
struct EffectModule {
  uint32_t id;
  vx_entry_fn entry;            // the module's message function (dsp_entry)
  const char* long_name;        // PM_GET_NAME, ANSI
  const char* short_name[2];    // PM_GET_SHORT_NAME: [Japanese, English]
  dsp_process_fn process;
  dsp_reset_fn reset;
  vx_wndproc pane_proc;         // null until the module has a pane
  void (*refresh_texts)();      // panel texts after a language change; may be null
};

// Answers the messages every frame module answers; all others return 0.
int32_t frame_message(EffectFrame& frame, const EffectModule& module, uint32_t msg, uintptr_t a2, uintptr_t a3);

// The frame's dsp_process: examines the format on the first call after a
// reset (choose returns the routine for the format, or null when the format
// or the module's settings rule processing out), then runs the routine.
// Returns 1 when the routine ran, 0 when the block passed untouched.
int32_t frame_process(EffectFrame& frame, uint8_t* pcm, uint32_t* frames, const AudioFormat* format,
                      BlockRoutine (*choose)(SampleKind kind));

// The short name in the frame's current language.
const char* frame_short_name(const EffectFrame& frame, const EffectModule& module);

}  // namespace vxfx
