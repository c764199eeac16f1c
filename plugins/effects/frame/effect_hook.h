// The settings hook of the effect modules.
//
// Each effect module exports, beside vx_plugin_message,
//
//   extern "C" int32_t vx_effect_setup(const char* settings);
//
// which does what the module's settings panel does when it is created and the
// user then works its controls: the settings words are first returned to the
// panel's defaults, then each "name=value" item of the comma-separated list is
// applied in the order given, through the same code the panel's controls run.
// An empty list only restores the defaults.  Returns 1 when every item was
// known and in range (then all were applied), 0 otherwise (then nothing was
// changed).  Call it on the thread that owns the panel (the user-interface
// thread), like the panel itself.  Command-line front ends and tests use it to
// run an effect without a window.
//
//   dsp_keyspeed:  mode=0..4  semitones=-12..12  speed=0..16 (speed table row)
//                  quality=0..4 (quality table row)
//   dsp_vocalcut:  method=0..2  level=0..7
//   dsp_vocoder:   volume=0..200 (percent, in steps of 5)
#pragma once
#include <cstddef>
#include <cstdint>

namespace vxfx {

#define VX_EFFECT_SETUP_NAME "vx_effect_setup"
typedef int32_t (*vx_effect_setup_fn)(const char* settings);

struct HookKey {
  const char* name;
  int32_t min, max;
};

struct HookItem {
  int32_t key;    // index into the key table
  int32_t value;
};

// Parses "name=value,name=value" (spaces around items allowed, decimal values
// with an optional sign) against `keys`.  Writes up to `cap` items in order and
// returns their count, or -1 on an unknown name, a malformed or out-of-range
// value, or more than `cap` items.
int32_t parse_hook_settings(const char* text, const HookKey* keys, size_t key_count, HookItem* items, size_t cap);

}  // namespace vxfx
