// A small PNG writer and reader for test images: 8-bit palette images, stored
// (uncompressed) deflate blocks.  Enough for golden images made by the tests;
// the reader accepts only what the writer produces.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace vxtest {

struct IndexedImage {
  int width = 0, height = 0;
  std::vector<uint8_t> pixels;                 // top-down, one index per pixel
  std::array<uint32_t, 256> palette{};         // 0x00RRGGBB
};

bool write_png(const std::string& path, const IndexedImage& image);
bool read_png(const std::string& path, IndexedImage* image);

}  // namespace vxtest
