// mpeg_dump FILE WIDTH OUT: decodes an MPEG audio file (an ID3v2 tag at its start is
// skipped) through the decoder core at sample width 16, 24 or 32 and writes the raw PCM
// to OUT.  Used by compare.py to check that outputs stay byte for byte the same and to
// count the decoder's own instructions (parse_frame) under callgrind.
#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "plugins/mpeg/stream.h"
#include "testing/fixtures.h"

using namespace vx::mpeg;

// Every frame of `data` from `at`; returns the PCM bytes written.
__attribute__((noinline)) size_t decode_frames(Decoder* d, const std::vector<uint8_t>& data, size_t at,
                                               std::vector<uint8_t>& pcm) {
  std::vector<uint8_t> frame(1152 * 2 * 4);
  size_t written = 0;
  FrameRecord rec;
  while (at < data.size() && parse_frame(d, &data[at], data.size() - at, frame.data(), &rec) == kOk) {
    pcm.insert(pcm.end(), frame.begin(), frame.begin() + rec.out_bytes);
    written += rec.out_bytes;
    at += rec.length;
  }
  return written;
}

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: mpeg_dump FILE WIDTH OUT\n");
    return 2;
  }
  std::vector<uint8_t> data = vxtest::read_file(argv[1]);
  size_t at = 0;
  if (data.size() > 10 && data[0] == 'I' && data[1] == 'D' && data[2] == '3')
    at = 10 + ((data[6] & 0x7F) << 21 | (data[7] & 0x7F) << 14 | (data[8] & 0x7F) << 7 | (data[9] & 0x7F));
  Decoder* d = decoder_create(std::atoi(argv[2]));
  StreamInfo info;
  // The first frame must be readable with its minimum lookahead; pad a tiny file.
  std::vector<uint8_t> padded(data.begin() + std::min(at, data.size()), data.end());
  padded.resize(std::max<size_t>(padded.size(), 4096), 0);
  if (!d || parse_first_frame(d, padded.data(), padded.size(), &info) != kOk) {
    std::fprintf(stderr, "mpeg_dump: %s does not open\n", argv[1]);
    return 1;
  }
  std::vector<uint8_t> pcm;
  decode_frames(d, data, at, pcm);
  decoder_destroy(d);
  FILE* f = std::fopen(argv[3], "wb");
  if (!f || std::fwrite(pcm.data(), 1, pcm.size(), f) != pcm.size()) return 1;
  std::fclose(f);
  return 0;
}
