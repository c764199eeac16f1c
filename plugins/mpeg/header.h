// MPEG audio frame header: fields, rate tables, frame lengths and the
// validity rules of the 4-byte header (MPEG-1, MPEG-2 LSF and MPEG 2.5).
#pragma once
#include <cstddef>
#include <cstdint>

namespace vx::mpeg {

// Result codes of the frame layer (0 = success).
enum : int {
  kOk = 0,
  kNoSync = 3,         // first byte not 0xFF, or second byte's high nibble neither 0xF nor 0xE
  kBadHeader = 4,      // reserved sample rate, free format or bad bit rate, reserved layer
  kTooFewBytes = 7,
  kFrameTooLong = 8,
};

enum : uint8_t { kModeStereo = 0, kModeJoint = 1, kModeDual = 2, kModeMono = 3 };

// Header fields, one byte each, in stream order.
struct FrameHeader {
  uint8_t version = 0;        // 1 MPEG-1, 2 MPEG-2, 3 MPEG 2.5
  uint8_t layer = 0;          // 1..3
  uint8_t crc = 0;            // 1 when a 16-bit CRC word follows the header
  uint8_t bitrate_index = 0;  // 1..14
  uint8_t samplerate_index = 0;
  uint8_t padding = 0;
  uint8_t private_bit = 0;
  uint8_t mode = 0;           // kModeStereo .. kModeMono
  uint8_t mode_ext = 0;
  uint8_t copyright = 0;
  uint8_t original = 0;
  uint8_t emphasis = 0;
};

// Parses the 4 header bytes at b; returns kOk, kNoSync or kBadHeader.
// *h receives the fields on success (and is unspecified otherwise).
int parse_header(const uint8_t* b, FrameHeader* h);

uint32_t bitrate_bps(const FrameHeader& h);        // bit/s
uint32_t sample_rate_hz(const FrameHeader& h);     // Hz
// Frame length in bytes (header included) with integer arithmetic.
uint32_t frame_length(int version, int layer, uint32_t bitrate_bps, uint32_t rate_hz, int padding);
uint32_t frame_length(const FrameHeader& h);
// Length at bit rate index 14 plus the largest padding (4 bytes Layer I, else 1).
uint32_t largest_frame_length(const FrameHeader& h);
// PCM samples per channel in one frame: 384, 1152, or 576 for MPEG-2/2.5 Layer III.
uint32_t samples_per_frame(const FrameHeader& h);
inline int channel_count(const FrameHeader& h) { return h.mode == kModeMono ? 1 : 2; }
// Layer III side information bytes (0 for Layers I and II).
uint32_t side_info_length(const FrameHeader& h);

}  // namespace vx::mpeg
