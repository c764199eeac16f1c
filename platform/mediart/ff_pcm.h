// Decoded FFmpeg frames to the player's interleaved little-endian PCM:
// 16-bit, packed 24-bit or 32-bit float, all channels in WAVE speaker order
// or down-mixed to stereo (mono stays mono), through libswresample.
#pragma once
#include <cstdint>
#include <vector>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
#include <libswresample/swresample.h>
}

#include "platform/mediart/vxmediart.h"

namespace mr {

class PcmConverter {
 public:
  PcmConverter() = default;
  PcmConverter(const PcmConverter&) = delete;
  PcmConverter& operator=(const PcmConverter&) = delete;
  ~PcmConverter();

  // The output: kind MR_SAMPLE_*, and whether more than two channels are
  // folded to stereo.  Takes effect at the next frame.
  void set_output(uint32_t kind, bool downmix);
  // Appends the frame's samples; false when the frame cannot be converted.
  bool append(const AVFrame* frame, std::vector<uint8_t>* out);

  // Channels delivered for a source of `channels`, and their speaker mask.
  static int out_channels(int channels, bool downmix) { return downmix && channels > 2 ? 2 : channels; }
  static uint32_t speaker_mask(const AVChannelLayout& layout, int channels, bool downmix);
  static int bytes_per_sample(uint32_t kind) { return kind == MR_SAMPLE_S16 ? 2 : kind == MR_SAMPLE_S24 ? 3 : 4; }

 private:
  bool configure(const AVFrame* frame);
  SwrContext* swr_ = nullptr;
  uint32_t kind_ = MR_SAMPLE_S16;
  bool downmix_ = false;
  bool dirty_ = true;
  // What swr_ was set up for.
  int in_format_ = -1, in_rate_ = 0;
  AVChannelLayout in_layout_{};
  std::vector<uint8_t> wide_;  // 32-bit samples before packing to 24 bits
};

}  // namespace mr
