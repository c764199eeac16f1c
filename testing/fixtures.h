// Test helpers shared by every test: temporary folders, running the fixture
// makers and reference tools (sox, ffmpeg, lame, mpg123) without a shell, and
// WAVE files written by the test itself.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace vxtest {

// A fresh folder under $TMPDIR (or /tmp) for this process and tag; removed at exit.
std::string temp_dir(const std::string& tag = "t");

std::vector<uint8_t> read_file(const std::string& path);
bool write_file(const std::string& path, const void* data, size_t size);
inline bool write_file(const std::string& path, const std::vector<uint8_t>& b) {
  return write_file(path, b.data(), b.size());
}

// True when `tool` is found on PATH.
bool have_tool(const std::string& tool);
// Runs argv[0] found on PATH with the arguments (no shell).  Returns the exit
// status (-1 when it could not start); standard output goes to *out when given,
// standard error to *err when given (else both are discarded).
int run(const std::vector<std::string>& argv, std::string* out = nullptr, std::string* err = nullptr);

// Interleaved little-endian PCM of `frames` frames: a distinct sine per channel
// (440 Hz x (channel+1)) at about half scale, in the given width.  bits 8 is
// unsigned; float selects IEEE float32 for bits 32.
std::vector<uint8_t> sine_pcm(uint32_t rate, int bits, int channels, uint32_t frames, bool is_float = false);

struct WaveSpec {
  uint32_t rate = 44100;
  int bits = 16;
  int channels = 2;
  bool is_float = false;
  bool extensible = false;
  uint32_t channel_mask = 0;   // extensible only; 0 = the usual mask for `channels`
};
// A complete WAVE file around `pcm`.
std::vector<uint8_t> make_wave(const WaveSpec& spec, const std::vector<uint8_t>& pcm);
// Writes a WAVE file of `seconds` of sine_pcm; returns its path.
std::string write_sine_wave(const std::string& path, const WaveSpec& spec, double seconds);

// Encodes a WAVE with lame (extra arguments before the file names); "" on failure.
std::string lame_encode(const std::string& wav, const std::string& mp3, const std::vector<std::string>& args);

}  // namespace vxtest
