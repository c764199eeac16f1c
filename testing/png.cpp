#include "testing/png.h"

#include <algorithm>
#include <cstring>

#include "testing/fixtures.h"

namespace vxtest {
namespace {

uint32_t crc32(const uint8_t* p, size_t n, uint32_t crc = 0) {
  static uint32_t table[256];
  if (!table[1]) {
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      table[i] = c;
    }
  }
  crc = ~crc;
  for (size_t i = 0; i < n; ++i) crc = table[(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

void be32(std::vector<uint8_t>& v, uint32_t x) {
  for (int s = 24; s >= 0; s -= 8) v.push_back(static_cast<uint8_t>(x >> s));
}
uint32_t get_be32(const uint8_t* p) { return (uint32_t{p[0]} << 24) | (p[1] << 16) | (p[2] << 8) | p[3]; }

void chunk(std::vector<uint8_t>& out, const char* type, const std::vector<uint8_t>& data) {
  be32(out, static_cast<uint32_t>(data.size()));
  std::vector<uint8_t> body(type, type + 4);
  body.insert(body.end(), data.begin(), data.end());
  out.insert(out.end(), body.begin(), body.end());
  be32(out, crc32(body.data(), body.size()));
}

}  // namespace

bool write_png(const std::string& path, const IndexedImage& im) {
  if (im.width <= 0 || im.height <= 0 || im.pixels.size() != static_cast<size_t>(im.width) * im.height) return false;
  std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<uint8_t> ihdr;
  be32(ihdr, static_cast<uint32_t>(im.width));
  be32(ihdr, static_cast<uint32_t>(im.height));
  ihdr.insert(ihdr.end(), {8, 3, 0, 0, 0});  // 8-bit, palette, deflate, no filter, no interlace
  chunk(png, "IHDR", ihdr);
  std::vector<uint8_t> plte;
  for (uint32_t c : im.palette) plte.insert(plte.end(), {uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c)});
  chunk(png, "PLTE", plte);
  // Raw scanlines, each with filter byte 0, in stored deflate blocks.
  std::vector<uint8_t> raw;
  for (int y = 0; y < im.height; ++y) {
    raw.push_back(0);
    raw.insert(raw.end(), im.pixels.begin() + y * im.width, im.pixels.begin() + (y + 1) * im.width);
  }
  std::vector<uint8_t> z = {0x78, 0x01};
  for (size_t off = 0; off < raw.size() || off == 0; off += 65535) {
    size_t n = std::min<size_t>(65535, raw.size() - off);
    z.push_back(off + n >= raw.size() ? 1 : 0);
    z.insert(z.end(), {uint8_t(n), uint8_t(n >> 8), uint8_t(~n), uint8_t(~n >> 8)});
    z.insert(z.end(), raw.begin() + static_cast<long>(off), raw.begin() + static_cast<long>(off + n));
    if (off + n >= raw.size()) break;
  }
  uint32_t a = 1, b = 0;
  for (uint8_t c : raw) { a = (a + c) % 65521; b = (b + a) % 65521; }
  be32(z, (b << 16) | a);
  chunk(png, "IDAT", z);
  chunk(png, "IEND", {});
  return write_file(path, png);
}

bool read_png(const std::string& path, IndexedImage* im) {
  std::vector<uint8_t> f = read_file(path);
  if (f.size() < 8 || std::memcmp(f.data(), "\x89PNG\r\n\x1A\n", 8)) return false;
  std::vector<uint8_t> z;
  size_t pos = 8;
  *im = IndexedImage{};
  while (pos + 12 <= f.size()) {
    uint32_t len = get_be32(&f[pos]);
    if (len > f.size() - pos - 12) return false;
    const uint8_t* type = &f[pos + 4];
    const uint8_t* data = &f[pos + 8];
    if (!std::memcmp(type, "IHDR", 4) && len >= 13) {
      im->width = static_cast<int>(get_be32(data));
      im->height = static_cast<int>(get_be32(data + 4));
      if (data[8] != 8 || data[9] != 3) return false;
    } else if (!std::memcmp(type, "PLTE", 4)) {
      for (uint32_t i = 0; i < len / 3 && i < 256; ++i)
        im->palette[i] = (uint32_t{data[3 * i]} << 16) | (data[3 * i + 1] << 8) | data[3 * i + 2];
    } else if (!std::memcmp(type, "IDAT", 4)) {
      z.insert(z.end(), data, data + len);
    }
    pos += 12 + len;
  }
  if (im->width <= 0 || im->height <= 0 || z.size() < 2) return false;
  std::vector<uint8_t> raw;
  size_t p = 2;
  for (;;) {
    if (p + 5 > z.size()) return false;
    uint8_t final_block = z[p] & 1;
    if ((z[p] >> 1) & 3) return false;  // only stored blocks
    size_t n = z[p + 1] | (z[p + 2] << 8);
    p += 5;
    if (p + n > z.size()) return false;
    raw.insert(raw.end(), z.begin() + static_cast<long>(p), z.begin() + static_cast<long>(p + n));
    p += n;
    if (final_block) break;
  }
  const size_t row = static_cast<size_t>(im->width) + 1;
  if (raw.size() != row * im->height) return false;
  for (int y = 0; y < im->height; ++y) {
    if (raw[y * row] != 0) return false;
    im->pixels.insert(im->pixels.end(), raw.begin() + static_cast<long>(y * row + 1),
                      raw.begin() + static_cast<long>((y + 1) * row));
  }
  return true;
}

}  // namespace vxtest
