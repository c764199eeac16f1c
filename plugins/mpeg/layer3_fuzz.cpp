// Layer III decoding of mutated frames.  The first input byte picks the
// sample width; the next four are a frame header (forced into a valid Layer
// III header: sync, layer, and legal rate fields); the rest is cut into frames
// of the lengths their headers give, each frame's header taken from the
// input and repaired the same way, so that mutations reach the side
// information, the reservoir and the Huffman data.
#include <cstdint>
#include <algorithm>
#include <cstring>
#include <vector>

#include "plugins/mpeg/header.h"
#include "plugins/mpeg/layer3.h"
#include "plugins/mpeg/synth.h"

using namespace vx::mpeg;

namespace {

void repair(uint8_t* b, const FrameHeader* first) {
  b[0] = 0xFF;
  if (first) {
    // Keep the first frame's version and sampling frequency so that frame
    // lengths stay within what the stream was opened for.
    b[1] = static_cast<uint8_t>((first->version == 3 ? 0xE0 : (first->version == 1 ? 0xF8 : 0xF0)) | 0x02 | (b[1] & 1));
    b[2] = static_cast<uint8_t>((b[2] & 0xF3) | (first->samplerate_index << 2));
  } else {
    if ((b[1] & 0xE0) != 0xE0) b[1] |= 0xE0;
    if ((b[1] & 0x10) == 0) b[1] &= 0xF7;  // MPEG 2.5 has the version bit clear
    b[1] = static_cast<uint8_t>((b[1] & 0xF9) | 0x02);  // Layer III
    if (((b[2] >> 2) & 3) == 3) b[2] &= 0xF3;
  }
  int bitrate = b[2] >> 4;
  if (bitrate == 0 || bitrate == 15) b[2] = static_cast<uint8_t>((b[2] & 0x0F) | 0x90);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 5) return 0;
  static const int kWidths[4] = {16, 24, 32, 16};
  const int width = kWidths[data[0] & 3];
  std::vector<uint8_t> bytes(data + 1, data + size);
  repair(bytes.data(), nullptr);
  FrameHeader first;
  if (parse_header(bytes.data(), &first) != kOk) return 0;

  Synth synth;
  synth_reset(&synth);
  synth_select_converter(&synth, width);
  Layer3State* st = layer3_create();
  if (!st) return 0;
  layer3_init(st, first);
  std::vector<uint8_t> out(1152 * 2 * 4);
  size_t off = 0;
  for (int frames = 0; frames < 64 && off + 4 <= bytes.size(); ++frames) {
    if (off) repair(&bytes[off], &first);
    FrameHeader h;
    if (parse_header(&bytes[off], &h) != kOk) break;
    size_t len = frame_length(h);
    // A cut last frame is decoded from what there is (the decoder must not
    // read past the length it is given).
    size_t avail = std::min(len, bytes.size() - off);
    std::vector<uint8_t> frame(bytes.begin() + off, bytes.begin() + off + avail);
    layer3_decode_frame(st, &synth, h, frame.data(), frame.size(), out.data());
    off += len;
  }
  layer3_destroy(st);
  return 0;
}
