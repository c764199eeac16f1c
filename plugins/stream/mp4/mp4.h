// spl_mp4: the audio track of an MP4 (ISO base media) file as an MP3, AAC
// (ADTS) or AC-3 elementary stream.
#pragma once
#include <cstdint>
#include <vector>

#include "plugin/vx_plugin.h"
#include "plugins/stream/frame/chunk_stream.h"

namespace vx::stream::mp4 {

int32_t message(uintptr_t a0, uint32_t msg, uintptr_t a2, uintptr_t a3);
int32_t probe(OpenRequest* request);

// Codec codes kept in the stream state.
enum Codec : uint32_t { kMp3 = 1, kAac = 2, kAc3 = 3 };
constexpr uint32_t kObjectAc3 = 0xFF00;  // object type given to an "ac-3" sample entry
constexpr size_t kMaxTracks = 10;

enum TrackKind : uint32_t { kOther = 0, kAudio = 1, kMp4v = 2, kMp4s = 3 };

struct StscEntry {
  uint32_t first_chunk;  // 1-based
  uint32_t samples_per_chunk;
  uint32_t description;
};

// What the box walk gathers for one "trak".
struct Track {
  uint32_t kind = kOther;
  uint32_t channels = 0, sample_bits = 0, rate = 0;  // from "mp4a"
  uint32_t object_type = 0;
  uint32_t constant_size = 0;
  uint32_t sample_count = 0;        // from "stsz"
  std::vector<uint32_t> sizes;      // per sample when constant_size is 0
  std::vector<StscEntry> stsc;
  std::vector<uint64_t> chunk_offsets;
  std::vector<uint8_t> decoder_info;  // decoder specific information ("esds" tag 5)
  uint32_t max_bitrate = 0, avg_bitrate = 0;
};


// Walks the boxes of a file; false when the structure is broken.
bool walk_file(ParseReader& in, std::vector<Track>* tracks);

// The track's samples in table order, clipped to the file by the builder.
// Constant-size samples get one entry per chunk when `merge_constant` (their
// bytes are contiguous), else one entry per sample.
void build_samples(const Track& t, ChunkTableBuilder* out, bool merge_constant);

}  // namespace vx::stream::mp4
