// 8-bit surfaces with a 256-entry colour table: fills, copies, stretches,
// lines and pixels, all clipped to the surface, and 8-bit BMP decoding.
#include <algorithm>
#include <cstring>

#include "platform/ui/ui_internal.h"

namespace {

// Clips a w x h block at (dx, dy) of dst read from (sx, sy) of src to both surfaces.
bool clip_copy(const vx_surface_rec* dst, int32_t& dx, int32_t& dy, int32_t& w, int32_t& h,
               const vx_surface_rec* src, int32_t& sx, int32_t& sy) {
  if (dx < 0) { w += dx; sx -= dx; dx = 0; }
  if (dy < 0) { h += dy; sy -= dy; dy = 0; }
  if (sx < 0) { w += sx; dx -= sx; sx = 0; }
  if (sy < 0) { h += sy; dy -= sy; sy = 0; }
  w = std::min({w, dst->width - dx, src->width - sx});
  h = std::min({h, dst->height - dy, src->height - sy});
  return w > 0 && h > 0;
}

uint16_t rd16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t rd32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}

}  // namespace

extern "C" {

vx_surface vx_surface_create(int32_t width, int32_t height) {
  if (width <= 0 || height <= 0 || width > 16384 || height > 16384) return nullptr;
  auto* s = new vx_surface_rec;
  s->width = width;
  s->height = height;
  s->pixels.assign(static_cast<size_t>(width) * height, 0);
  return s;
}

void vx_surface_destroy(vx_surface s) { delete s; }
int32_t vx_surface_width(vx_surface s) { return s ? s->width : 0; }
int32_t vx_surface_height(vx_surface s) { return s ? s->height : 0; }
uint8_t* vx_surface_pixels(vx_surface s) { return s ? s->pixels.data() : nullptr; }
uint32_t* vx_surface_colors(vx_surface s) { return s ? s->colors : nullptr; }

void vx_surface_fill(vx_surface s, int32_t x, int32_t y, int32_t w, int32_t h, uint8_t index) {
  if (!s) return;
  int32_t x0 = std::max(x, 0), y0 = std::max(y, 0);
  int32_t x1 = std::min(x + w, s->width), y1 = std::min(y + h, s->height);
  for (int32_t row = y0; row < y1; ++row)
    if (x1 > x0) memset(&s->pixels[static_cast<size_t>(row) * s->width + x0], index, x1 - x0);
}

void vx_surface_copy(vx_surface dst, int32_t dx, int32_t dy, int32_t w, int32_t h, vx_surface src, int32_t sx,
                     int32_t sy) {
  if (!dst || !src || !clip_copy(dst, dx, dy, w, h, src, sx, sy)) return;
  // Row order matters when a block moves down within one surface.
  bool backwards = dst == src && dy > sy;
  for (int32_t i = 0; i < h; ++i) {
    int32_t r = backwards ? h - 1 - i : i;
    memmove(&dst->pixels[static_cast<size_t>(dy + r) * dst->width + dx],
            &src->pixels[static_cast<size_t>(sy + r) * src->width + sx], w);
  }
}

void vx_surface_stretch(vx_surface dst, int32_t dx, int32_t dy, int32_t dw, int32_t dh, vx_surface src, int32_t sx,
                        int32_t sy, int32_t sw, int32_t sh) {
  if (!dst || !src || dw <= 0 || dh <= 0 || sw <= 0 || sh <= 0) return;
  if (dw == sw && dh == sh && dst != src) return vx_surface_copy(dst, dx, dy, dw, dh, src, sx, sy);
  std::vector<uint8_t> tmp;  // a stretch within one surface reads the untouched source
  const uint8_t* sp = src->pixels.data();
  if (dst == src) {
    tmp = src->pixels;
    sp = tmp.data();
  }
  for (int32_t y = 0; y < dh; ++y) {
    int32_t ty = dy + y;
    int32_t fy = sy + static_cast<int32_t>(static_cast<int64_t>(y) * sh / dh);
    if (ty < 0 || ty >= dst->height || fy < 0 || fy >= src->height) continue;
    for (int32_t x = 0; x < dw; ++x) {
      int32_t tx = dx + x;
      int32_t fx = sx + static_cast<int32_t>(static_cast<int64_t>(x) * sw / dw);
      if (tx < 0 || tx >= dst->width || fx < 0 || fx >= src->width) continue;
      dst->pixels[static_cast<size_t>(ty) * dst->width + tx] = sp[static_cast<size_t>(fy) * src->width + fx];
    }
  }
}

void vx_surface_set_pixel(vx_surface s, int32_t x, int32_t y, uint8_t index) {
  if (s && x >= 0 && y >= 0 && x < s->width && y < s->height) s->pixels[static_cast<size_t>(y) * s->width + x] = index;
}

int32_t vx_surface_get_pixel(vx_surface s, int32_t x, int32_t y) {
  if (!s || x < 0 || y < 0 || x >= s->width || y >= s->height) return -1;
  return s->pixels[static_cast<size_t>(y) * s->width + x];
}

void vx_surface_line(vx_surface s, int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint8_t index) {
  if (!s) return;
  // Bresenham from the start point, stopping one short of the end point.
  int32_t dx = std::abs(x1 - x0), dy = -std::abs(y1 - y0);
  int32_t stepx = x0 < x1 ? 1 : -1, stepy = y0 < y1 ? 1 : -1;
  int32_t err = dx + dy;
  int32_t x = x0, y = y0;
  while (x != x1 || y != y1) {
    vx_surface_set_pixel(s, x, y, index);
    int32_t e2 = 2 * err;
    if (e2 >= dy) { err += dy; x += stepx; }
    if (e2 <= dx) { err += dx; y += stepy; }
  }
}

vx_surface vx_surface_from_bmp(const void* data, size_t size) {
  const auto* p = static_cast<const uint8_t*>(data);
  if (!p || size < 54 || p[0] != 'B' || p[1] != 'M') return nullptr;
  uint32_t pixel_offset = rd32(p + 10);
  uint32_t header_size = rd32(p + 14);
  if (header_size < 40 || 14ull + header_size > size) return nullptr;
  int32_t width = static_cast<int32_t>(rd32(p + 18));
  int32_t height_raw = static_cast<int32_t>(rd32(p + 22));
  uint16_t bits = rd16(p + 28);
  uint32_t compression = rd32(p + 30);
  uint32_t used = rd32(p + 46);
  if (bits != 8 || compression != 0 || width <= 0 || height_raw == 0 || height_raw == INT32_MIN) return nullptr;
  bool top_down = height_raw < 0;
  int32_t height = top_down ? -height_raw : height_raw;
  if (used == 0 || used > 256) used = 256;
  size_t table = 14ull + header_size;
  if (table + used * 4ull > size) return nullptr;
  size_t stride = (static_cast<size_t>(width) + 3) & ~static_cast<size_t>(3);
  if (pixel_offset > size || stride * height > size - pixel_offset) return nullptr;
  vx_surface s = vx_surface_create(width, height);
  if (!s) return nullptr;
  for (uint32_t i = 0; i < used; ++i) {
    const uint8_t* q = p + table + i * 4;  // blue, green, red, reserved
    s->colors[i] = VX_RGB(q[2], q[1], q[0]);
  }
  for (int32_t y = 0; y < height; ++y) {
    int32_t src_row = top_down ? y : height - 1 - y;  // files store rows bottom-up
    memcpy(&s->pixels[static_cast<size_t>(y) * width], p + pixel_offset + stride * src_row, width);
  }
  return s;
}

}  // extern "C"
