#include "plugins/stream/testing/stream_test_util.h"

#include <cstring>
#include <map>

#include "testing/fixtures.h"

namespace vx::stream::test {

std::unique_ptr<Probed> probe_file(st_probe_fn probe, const std::string& path, uint32_t path_type) {
  auto p = std::make_unique<Probed>();
  p->request.source = SOURCE_FILE;
  p->request.path = TextRef{path.c_str(), path_type};
  p->result = probe(&p->request);
  p->request.path.text = nullptr;  // the string does not outlive this call
  return p;
}

std::vector<uint8_t> read_all(const OpenRequest& request, uint32_t step) {
  std::vector<uint8_t> out;
  std::vector<uint8_t> buf(step);
  void* h = request.handle;
  if (!request.table.st_open(&h, &request.path)) return out;
  for (;;) {
    const uint32_t n = request.table.st_read(h, buf.data(), step);
    if (n == 0) break;
    out.insert(out.end(), buf.begin(), buf.begin() + n);
  }
  return out;
}

uint32_t stream_length(const OpenRequest& request) {
  StreamQuery q{};
  return request.table.st_query(request.handle, SQ_LENGTH, &q) ? q.answer.length.low : 0;
}

const std::string& dir() {
  static const std::string d = vxtest::temp_dir("stream");
  return d;
}

bool have_ffmpeg() { return vxtest::have_tool("ffmpeg"); }

bool ffmpeg(const std::vector<std::string>& args) {
  std::vector<std::string> argv{"ffmpeg", "-y", "-nostdin", "-v", "error"};
  argv.insert(argv.end(), args.begin(), args.end());
  return vxtest::run(argv) == 0;
}

std::string sine_wav(uint32_t rate, int channels, double seconds) {
  static std::map<std::string, std::string> made;
  const std::string key = std::to_string(rate) + "_" + std::to_string(channels) + "_" + std::to_string(seconds);
  auto it = made.find(key);
  if (it != made.end()) return it->second;
  vxtest::WaveSpec spec;
  spec.rate = rate;
  spec.channels = channels;
  const std::string path = vxtest::write_sine_wave(dir() + "/sine_" + key + ".wav", spec, seconds);
  made[key] = path;
  return path;
}

std::vector<uint8_t> ffmpeg_packets(const std::string& path, int audio_index) {
  const std::string out = path + ".packets" + std::to_string(audio_index);
  if (!ffmpeg({"-i", path, "-map", "0:a:" + std::to_string(audio_index), "-c", "copy", "-f", "data", out}))
    return {};
  return vxtest::read_file(out);
}

std::vector<uint8_t> ffmpeg_decode(const std::string& path, const char* input_format, int audio_index) {
  const std::string out = path + ".s16." + std::to_string(audio_index);
  std::vector<std::string> args;
  if (input_format) args.insert(args.end(), {"-f", input_format});
  args.insert(args.end(), {"-i", path, "-map", "0:a:" + std::to_string(audio_index), "-f", "s16le",
                           "-acodec", "pcm_s16le", out});
  if (!ffmpeg(args)) return {};
  return vxtest::read_file(out);
}

bool same_pcm_after_priming(const std::vector<uint8_t>& ours, const std::vector<uint8_t>& reference,
                            int channels) {
  if (ours.empty() || reference.empty()) return false;
  for (size_t frames : {0, 1024, 2048}) {
    const size_t skip = frames * 2 * channels;
    if (skip >= ours.size()) break;
    const size_t n = std::min(ours.size() - skip, reference.size());
    if (n > reference.size() / 2 && std::memcmp(ours.data() + skip, reference.data(), n) == 0) return true;
  }
  return false;
}

}  // namespace vx::stream::test
