// Test helpers for the stream plug-ins: probing a file the way the player
// does, reading the elementary stream through the request's StreamTable, and
// making fixtures with ffmpeg (which also serves as the oracle).
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "plugin/vx_plugin.h"

namespace vx::stream::test {

// An OpenRequest after st_probe; closes the stream it holds.
struct Probed {
  OpenRequest request{};
  int32_t result = 0;
  Probed() = default;
  Probed(const Probed&) = delete;
  ~Probed() {
    if (request.handle) request.table.st_close(request.handle);
  }
  std::string type() const { return request.stream_type; }
};

std::unique_ptr<Probed> probe_file(st_probe_fn probe, const std::string& path, uint32_t path_type = TEXT_ANSI);
// Reads to the end in calls of `step` bytes.
std::vector<uint8_t> read_all(const OpenRequest& request, uint32_t step = 4096);
uint32_t stream_length(const OpenRequest& request);

// Temporary folder shared by one test binary.
const std::string& dir();
bool have_ffmpeg();
// Runs ffmpeg -y -v error with the arguments; true on success.
bool ffmpeg(const std::vector<std::string>& args);
// A sine WAVE (16-bit) made once per parameters.
std::string sine_wav(uint32_t rate, int channels, double seconds);
// The audio packets of `path` back to back (ffmpeg -map 0:a:N -c copy -f data).
std::vector<uint8_t> ffmpeg_packets(const std::string& path, int audio_index = 0);
// Decodes `path` (optionally forcing the input format) to 16-bit little-endian PCM.
std::vector<uint8_t> ffmpeg_decode(const std::string& path, const char* input_format = nullptr,
                                   int audio_index = 0);
// True when `ours` equals `reference` after dropping 0, 1 or 2 AAC frames of
// priming from `ours` (raw ADTS carries no edit list); bytes past the shorter
// one's end are not compared.
bool same_pcm_after_priming(const std::vector<uint8_t>& ours, const std::vector<uint8_t>& reference,
                            int channels);

}  // namespace vx::stream::test
