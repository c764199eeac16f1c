// What the reader and the decoder both need from libavformat and libavcodec:
// opening an input's best audio decoder and describing streams in the
// runtime's terms.
#pragma once
#include <cstdint>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "platform/mediart/vxmediart.h"

namespace mr {

// A decoder for stream `index` of `fmt`, opened; null when none exists.
AVCodecContext* open_decoder(AVFormatContext* fmt, int index);

// The player's sample kind for a decoder: 24-bit where the source carries
// more than 16 bits of integer samples, float where the codec works in float
// and `float_ok`, else 16-bit.
uint32_t sample_kind_for(const AVCodecContext* dec, bool float_ok);

// The wave format of decoded PCM of the given kind.
WaveFormat pcm_wave(uint32_t rate, int channels, uint32_t kind, uint32_t mask);

// The coded stream's wave format (tag from the file, else the registered tag
// of the codec).
WaveFormat coded_wave(const AVCodecParameters* par);

// The codec's long name, e.g. "Windows Media Audio 2".
std::string codec_name(AVCodecID id);

// A metadata value of the file or of stream `index` (-1: the file's only).
const char* metadata_value(const AVFormatContext* fmt, int index, const char* key);

}  // namespace mr
