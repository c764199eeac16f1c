// Test helper: a disc image made from known PCM, which libcdio opens like a
// drive (BIN/CUE, optionally with CD-Text).
#pragma once
#include <stdlib.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace vxtest::cdda {

constexpr uint32_t kSector = 2352, kFramesPerSector = 588;

// A three-track audio disc: each track a different tone on the left and a
// ramp on the right, so a sample from the wrong track or place cannot match.
struct DiscImage {
  std::string dir;
  std::vector<uint32_t> sectors{160, 230, 175};
  std::vector<std::vector<uint8_t>> pcm;  // per track, the bytes on the disc

  explicit DiscImage(bool with_text = true, const char* track1_mode = "AUDIO") {
    char tmpl[] = "/tmp/vxcddaXXXXXX";
    dir = mkdtemp(tmpl);
    std::ofstream bin(dir + "/disc.bin", std::ios::binary);
    std::string cue;
    if (with_text) cue += "TITLE \"Test Disc\"\nPERFORMER \"Test Band\"\n";
    cue += "FILE \"disc.bin\" BINARY\n";
    uint32_t at = 0;
    for (size_t t = 0; t < sectors.size(); ++t) {
      std::vector<uint8_t> bytes(sectors[t] * kSector);
      for (uint32_t i = 0; i < sectors[t] * kFramesPerSector; ++i) {
        const int16_t l = int16_t(9000 * std::sin(2 * M_PI * 220.0 * double(t + 1) * i / 44100));
        const int16_t r = int16_t(int32_t((i * 7 + t * 1000) % 30000) - 15000);
        std::memcpy(&bytes[i * 4], &l, 2);
        std::memcpy(&bytes[i * 4 + 2], &r, 2);
      }
      bin.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
      char track[160];
      std::snprintf(track, sizeof track, "  TRACK %02zu %s\n", t + 1, t == 0 ? track1_mode : "AUDIO");
      cue += track;
      if (with_text) {
        std::snprintf(track, sizeof track, "    TITLE \"Song %zu\"\n    PERFORMER \"Singer %zu\"\n", t + 1, t + 1);
        cue += track;
      }
      std::snprintf(track, sizeof track, "    INDEX 01 %02u:%02u:%02u\n", at / 4500, at / 75 % 60, at % 75);
      cue += track;
      at += sectors[t];
      pcm.push_back(std::move(bytes));
    }
    std::ofstream(dir + "/disc.cue") << cue;
  }
  ~DiscImage() { std::filesystem::remove_all(dir); }
  std::string cue() const { return dir + "/disc.cue"; }
};

// The plug-in's settings blob pointing at `device` with read mode `mode`.
inline std::vector<uint8_t> settings_blob(const std::string& device, int32_t mode = 0) {
  std::vector<uint8_t> blob(8 + 260, 0);
  const uint32_t id = uint32_t('c') | uint32_t('d') << 8 | uint32_t('d') << 16 | uint32_t('a') << 24;
  const uint32_t size = uint32_t(blob.size());
  std::memcpy(&blob[0], &id, 4);
  std::memcpy(&blob[4], &size, 4);
  std::memcpy(&blob[8], device.c_str(), std::min<size_t>(device.size() + 1, 256));
  std::memcpy(&blob[8 + 256], &mode, 4);
  return blob;
}

}  // namespace vxtest::cdda
