// spl_avi: the audio stream of an AVI file as a linear PCM, MP3, AAC (ADTS),
// AC-3 or DTS elementary stream.
#pragma once
#include <cstdint>

#include "plugin/vx_plugin.h"

namespace vx::stream::avi {

int32_t message(uintptr_t a0, uint32_t msg, uintptr_t a2, uintptr_t a3);
int32_t probe(OpenRequest* request);

// Codec codes kept in the stream state.
enum Codec : uint32_t { kPcm = 1, kMp3 = 2, kAac = 3, kAc3 = 5, kDts = 6 };

// The user is told about an audio format that cannot be played.  Until the
// window system is wired in, the text goes through this hook; the default
// writes it to standard error.  Null restores the default.
using MessageBoxFn = void (*)(const char* text, const char* caption);
void set_message_box(MessageBoxFn fn);

}  // namespace vx::stream::avi
