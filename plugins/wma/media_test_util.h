// Test helpers for the plug-ins over the media runtime (inp_wma, inp_codec):
// a module loaded from the program folder as the player loads it, decoding a
// file through its input table, ffmpeg as fixture maker and oracle, and PCM
// comparison.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/kernel/vxkernel.h"
#include "plugin/vx_plugin.h"
#include "testing/fixtures.h"

namespace vxmedia::test {

// A plug-in module from the program folder, initialised like the manager does.
struct Module {
  vxk_module* handle = nullptr;
  vx_entry_fn entry = nullptr;
  FunctionTable table{};
  HostServices host{};
  int32_t kinds = 0;

  explicit Module(const std::string& file, const std::string& folder = VX_BIN_DIR) {
    vxk_set_program_folder(folder.c_str());
    handle = vxk_module_load((folder + "/" + file).c_str());
    if (handle) entry = reinterpret_cast<vx_entry_fn>(vxk_module_symbol(handle, VX_ENTRY_NAME));
    host.magic = VX_HOST_MAGIC;
    if (entry) kinds = entry(0, PM_INIT, reinterpret_cast<uintptr_t>(&table), reinterpret_cast<uintptr_t>(&host));
    if (entry && kinds) entry(0, PM_SET_LANGUAGE, 1, 0);
  }
  ~Module() {
    if (entry && kinds) entry(0, PM_EXIT, 0, 0);
    if (handle) vxk_module_free(handle);
    vxk_set_program_folder(nullptr);
  }
  Module(const Module&) = delete;
  Module& operator=(const Module&) = delete;
  int32_t send(void* instance, uint32_t msg, const void* a2 = nullptr, const void* a3 = nullptr) const {
    return entry(reinterpret_cast<uintptr_t>(instance), msg, reinterpret_cast<uintptr_t>(a2),
                 reinterpret_cast<uintptr_t>(a3));
  }
};

inline OpenRequest file_request(const std::string& path) {
  OpenRequest r{};
  r.source = SOURCE_FILE;
  r.path = TextRef{path.c_str(), TEXT_ANSI};
  return r;
}

// An open input instance; closed on scope exit.
struct Opened {
  const Module& m;
  void* instance = nullptr;
  AudioFormat format{};
  Opened(const Module& module, OpenRequest* request) : m(module) {
    if (m.table.input.in_open(&instance, request)) m.send(instance, PM_GET_FORMAT, &format);
  }
  ~Opened() {
    if (instance) m.table.input.in_close(instance);
  }
  Opened(const Opened&) = delete;
  Opened& operator=(const Opened&) = delete;
  // Decodes to the end (at most `max_calls` calls, so a decoder that never
  // ends fails the test instead of hanging it).
  std::vector<uint8_t> decode(size_t max_calls = 200000, size_t* calls_out = nullptr) const {
    std::vector<uint8_t> pcm, block(std::max<uint32_t>(format.max_decode_bytes, 4096));
    size_t calls = 0;
    for (; calls < max_calls; ++calls) {
      uint32_t result[2] = {};
      const int32_t end = m.table.input.in_decode(instance, block.data(), result);
      EXPECT_LE(result[0], format.max_decode_bytes);
      pcm.insert(pcm.end(), block.begin(), block.begin() + std::min<size_t>(result[0], block.size()));
      if (end) break;
    }
    if (calls_out) *calls_out = calls;
    return pcm;
  }
};

inline int ffmpeg(const std::vector<std::string>& args, std::string* err = nullptr) {
  std::vector<std::string> argv = {"ffmpeg", "-hide_banner", "-nostdin", "-loglevel", "error", "-y"};
  argv.insert(argv.end(), args.begin(), args.end());
  return vxtest::run(argv, nullptr, err);
}

// ffmpeg's own decode of `path` as raw little-endian PCM of `format` ("s16le", "f32le", "s24le").
inline std::vector<uint8_t> ffmpeg_pcm(const std::string& path, const std::string& format = "s16le",
                                       const std::vector<std::string>& extra = {}) {
  std::string out;
  std::vector<std::string> argv = {"ffmpeg", "-hide_banner", "-nostdin", "-loglevel", "error", "-i", path};
  argv.insert(argv.end(), extra.begin(), extra.end());
  for (const char* a : {"-f", format.c_str(), "-"}) argv.push_back(a);
  if (vxtest::run(argv, &out) != 0) return {};
  return std::vector<uint8_t>(out.begin(), out.end());
}

inline std::string ffprobe(const std::string& path, const std::string& entries) {
  std::string out;
  vxtest::run({"ffprobe", "-v", "error", "-show_entries", entries, "-of", "default=nw=1", path}, &out);
  return out;
}

// The payload of a WAVE file's "data" chunk.
inline std::vector<uint8_t> wave_data(const std::vector<uint8_t>& f) {
  for (size_t p = 12; p + 8 <= f.size();) {
    uint32_t size;
    std::memcpy(&size, &f[p + 4], 4);
    if (!std::memcmp(&f[p], "data", 4))
      return {f.begin() + long(p + 8), f.begin() + long(std::min<size_t>(f.size(), p + 8 + size))};
    p += 8 + size + (size & 1);
  }
  return {};
}

inline std::vector<int16_t> as_s16(const std::vector<uint8_t>& b) {
  std::vector<int16_t> s(b.size() / 2);
  std::memcpy(s.data(), b.data(), s.size() * 2);
  return s;
}

// Largest absolute difference over the common length.
inline int max_difference(const std::vector<int16_t>& a, const std::vector<int16_t>& b) {
  int worst = 0;
  for (size_t i = 0; i < std::min(a.size(), b.size()); ++i) worst = std::max(worst, std::abs(a[i] - b[i]));
  return worst;
}

// The lag (in frames, within +-max_lag) at which `part` best matches `whole`
// starting near `expected`, by the sum of absolute differences of the first
// channel over `span` frames.
inline long best_lag(const std::vector<int16_t>& whole, const std::vector<int16_t>& part, int channels,
                     long expected, long max_lag, long span) {
  long best = 0;
  double best_cost = 1e300;
  for (long lag = -max_lag; lag <= max_lag; ++lag) {
    const long start = expected + lag;
    if (start < 0 || size_t((start + span) * channels) > whole.size() || size_t(span * channels) > part.size())
      continue;
    double cost = 0;
    for (long i = 0; i < span; ++i) cost += std::abs(whole[size_t((start + i) * channels)] - part[size_t(i * channels)]);
    if (cost < best_cost) best_cost = cost, best = lag;
  }
  return best;
}

// Normalised correlation of two signals (first channel of interleaved input).
inline double correlation(const std::vector<int16_t>& a, const std::vector<int16_t>& b, int channels, long lag,
                          long from, long span) {
  double ab = 0, aa = 0, bb = 0;
  for (long i = from; i < from + span; ++i) {
    const size_t ia = size_t(i * channels), ib = size_t((i + lag) * channels);
    if (ib >= b.size() || ia >= a.size()) break;
    ab += double(a[ia]) * b[ib];
    aa += double(a[ia]) * a[ia];
    bb += double(b[ib]) * b[ib];
  }
  return aa > 0 && bb > 0 ? ab / std::sqrt(aa * bb) : 0;
}

}  // namespace vxmedia::test
