// spl_flv: the audio track of an FLV file as an MP3, linear PCM or AAC (ADTS)
// elementary stream.
#pragma once
#include <cstdint>

#include "plugin/vx_plugin.h"

namespace vx::stream::flv {

int32_t message(uintptr_t a0, uint32_t msg, uintptr_t a2, uintptr_t a3);
int32_t probe(OpenRequest* request);

// Codec codes kept in the stream state.
enum Codec : uint32_t { kMp3 = 2, kPcm = 3, kAac = 10 };

}  // namespace vx::stream::flv
