#include "plugins/mpeg/header.h"

namespace vx::mpeg {
namespace {

// Bit rates in kbit/s by bit rate index: ISO/IEC 11172-3 Table 3-B.2 style
// listing for MPEG-1 Layers I, II, III, and ISO/IEC 13818-3 for the lower
// sampling frequencies (Layer I; Layers II and III share one row).
constexpr uint16_t kBitrateKbps[5][15] = {
    {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},  // MPEG-1 Layer I
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},     // MPEG-1 Layer II
    {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320},      // MPEG-1 Layer III
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},     // LSF Layer I
    {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},          // LSF Layers II, III
};

// Sampling frequencies by sample rate index for MPEG-1, MPEG-2 and MPEG 2.5.
constexpr uint32_t kSampleRateHz[3][3] = {
    {44100, 48000, 32000}, {22050, 24000, 16000}, {11025, 12000, 8000}};

int bitrate_row(int version, int layer) {
  if (version == 1) return layer - 1;
  return layer == 1 ? 3 : 4;
}

}  // namespace

int parse_header(const uint8_t* b, FrameHeader* h) {
  if (b[0] != 0xFF) return kNoSync;
  int nibble = b[1] >> 4;
  if (nibble == 0xF)
    h->version = (b[1] & 0x08) ? 1 : 2;
  else if (nibble == 0xE)
    h->version = 3;  // MPEG 2.5; the version bit is not examined
  else
    return kNoSync;
  int layer_bits = (b[1] >> 1) & 3;
  h->bitrate_index = b[2] >> 4;
  h->samplerate_index = (b[2] >> 2) & 3;
  h->padding = (b[2] >> 1) & 1;
  h->private_bit = b[2] & 1;
  h->mode = b[3] >> 6;
  h->mode_ext = (b[3] >> 4) & 3;
  h->copyright = (b[3] >> 3) & 1;
  h->original = (b[3] >> 2) & 1;
  h->emphasis = b[3] & 3;
  // Free format (index 0) is refused like the forbidden index 15.
  if (h->samplerate_index == 3 || h->bitrate_index == 0 || h->bitrate_index == 15 || layer_bits == 0)
    return kBadHeader;
  h->layer = static_cast<uint8_t>(4 - layer_bits);
  h->crc = (b[1] & 1) ? 0 : 1;
  return kOk;
}

uint32_t bitrate_bps(const FrameHeader& h) {
  if (h.version < 1 || h.version > 3 || h.layer < 1 || h.layer > 3 || h.bitrate_index > 14) return 0;
  return kBitrateKbps[bitrate_row(h.version, h.layer)][h.bitrate_index] * 1000u;
}

uint32_t sample_rate_hz(const FrameHeader& h) {
  if (h.version < 1 || h.version > 3 || h.samplerate_index > 2) return 0;
  return kSampleRateHz[h.version - 1][h.samplerate_index];
}

uint32_t frame_length(int version, int layer, uint32_t br, uint32_t fs, int padding) {
  if (fs == 0) return 0;
  uint64_t b = br;
  if (layer == 1) return static_cast<uint32_t>((b * 12 / fs + padding) * 4);
  if (layer == 3 && version != 1) return static_cast<uint32_t>(b * 144 / fs / 2 + padding);
  return static_cast<uint32_t>(b * 144 / fs + padding);
}

uint32_t frame_length(const FrameHeader& h) {
  return frame_length(h.version, h.layer, bitrate_bps(h), sample_rate_hz(h), h.padding);
}

uint32_t largest_frame_length(const FrameHeader& h) {
  FrameHeader top = h;
  top.bitrate_index = 14;
  return frame_length(h.version, h.layer, bitrate_bps(top), sample_rate_hz(h), 0) + (h.layer == 1 ? 4 : 1);
}

uint32_t samples_per_frame(const FrameHeader& h) {
  if (h.layer == 1) return 384;
  if (h.layer == 3 && h.version != 1) return 576;
  return 1152;
}

uint32_t side_info_length(const FrameHeader& h) {
  if (h.layer != 3) return 0;
  if (h.version == 1) return h.mode == kModeMono ? 17 : 32;
  return h.mode == kModeMono ? 9 : 17;
}

}  // namespace vx::mpeg
