// Generates the player's skin sprite sheet (168 x 40, 8 bits per pixel, with
// its 256-colour table) and the small program icon, as BMP images embedded in a
// C++ source:  skingen OUT.cpp
// With --icons DIR it writes the desktop icons instead: DIR/vxplay-N.png for
// N = 16, 32, 48, 64, 128, 256, the 16 x 16 program icon enlarged by whole
// factors with nearest-neighbour pixels (pixel art stays crisp).
//
// Layout of the sheet (x, y, size):
//   buttons 20x20 normal at y 0, pressed at y 20: play 0, pause 20, stop 40,
//   open 60, back 80, next 100;  power 16x16 at 120,0 (pressed 120,16);
//   close 16x16 at 136,0 (pressed 136,16);  playlist 16x9 at 152,0 (pressed
//   152,9);  minimise 16x9 at 152,18 (pressed 152,27);  seek knob 6x4 at 146,32;
//   effect indicator "DSP" 11x5 at 120,35;  title strips 16x1 at 152,38
//   (active) and 152,39 (inactive).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <zlib.h>

namespace {

// Palette indices the drawing code relies on, and the sheet's own inks.
enum : uint8_t {
  BLACK = 0, SHADOW = 1, MID = 2, LIGHT = 3, FACE = 4, FACE_DOWN = 5, INK = 6, POWER_RED = 7,
  TITLE_ACTIVE = 8, TITLE_INACTIVE = 9, KNOB = 10, DSP_INK = 11, ICON_BG = 12, ICON_NOTE = 13,
  GRADIENT_TOP = 16, DIGIT = 246, FILL = 254, WHITE = 255
};

struct Rgb { uint8_t r, g, b; };

std::vector<Rgb> palette() {
  std::vector<Rgb> p(256, Rgb{128, 128, 128});
  p[BLACK] = {0, 0, 0};
  p[SHADOW] = {72, 72, 80};
  p[MID] = {140, 140, 150};
  p[LIGHT] = {236, 236, 240};
  p[FACE] = {200, 200, 208};
  p[FACE_DOWN] = {168, 168, 178};
  p[INK] = {40, 48, 64};
  p[POWER_RED] = {200, 56, 48};
  p[TITLE_ACTIVE] = {56, 88, 160};
  p[TITLE_INACTIVE] = {136, 140, 152};
  p[KNOB] = {240, 200, 80};
  p[DSP_INK] = {96, 220, 120};
  p[ICON_BG] = {56, 88, 160};
  p[ICON_NOTE] = {255, 255, 255};
  // The background gradient: greys from 216 down to 122 in steps of 2.
  for (int i = 0; i < 48; ++i) {
    uint8_t v = static_cast<uint8_t>(216 - 2 * i);
    p[GRADIENT_TOP + i] = {v, v, v};
  }
  p[DIGIT] = {166, 202, 240};
  p[FILL] = {255, 240, 240};
  p[WHITE] = {255, 255, 255};
  return p;
}

struct Image {
  int w, h;
  std::vector<uint8_t> px;  // top-down
  Image(int w_, int h_, uint8_t fill) : w(w_), h(h_), px(static_cast<size_t>(w_ * h_), fill) {}
  void set(int x, int y, uint8_t c) {
    if (x >= 0 && y >= 0 && x < w && y < h) px[static_cast<size_t>(y * w + x)] = c;
  }
  void rect(int x, int y, int rw, int rh, uint8_t c) {
    for (int j = 0; j < rh; ++j)
      for (int i = 0; i < rw; ++i) set(x + i, y + j, c);
  }
  // A bevelled button face; pressed swaps the bevel and darkens the face.
  void face(int x, int y, int bw, int bh, bool pressed) {
    rect(x, y, bw, bh, pressed ? FACE_DOWN : FACE);
    uint8_t hi = pressed ? SHADOW : LIGHT, lo = pressed ? LIGHT : SHADOW;
    for (int i = 0; i < bw; ++i) { set(x + i, y, hi); set(x + i, y + bh - 1, lo); }
    for (int j = 0; j < bh; ++j) { set(x, y + j, hi); set(x + bw - 1, y + j, lo); }
  }
  // Draws rows of a small bitmap (bit 7 leftmost) at x, y.
  void glyph(int x, int y, const std::vector<uint16_t>& rows, int width, uint8_t c) {
    for (size_t j = 0; j < rows.size(); ++j)
      for (int i = 0; i < width; ++i)
        if (rows[j] & (1u << (width - 1 - i))) set(x + i, y + static_cast<int>(j), c);
  }
};

// 10-pixel-wide button symbols, rows top to bottom.
const std::vector<uint16_t> kPlay = {0x100, 0x180, 0x1C0, 0x1E0, 0x1F0, 0x1F8, 0x1F0, 0x1E0, 0x1C0, 0x180, 0x100};
const std::vector<uint16_t> kPause = {0x0CC, 0x0CC, 0x0CC, 0x0CC, 0x0CC, 0x0CC, 0x0CC, 0x0CC, 0x0CC};
const std::vector<uint16_t> kStop = {0x1FE, 0x1FE, 0x1FE, 0x1FE, 0x1FE, 0x1FE, 0x1FE, 0x1FE};
const std::vector<uint16_t> kOpen = {0x030, 0x078, 0x0FC, 0x1FE, 0x3FF, 0x000, 0x3FF, 0x3FF};
const std::vector<uint16_t> kBack = {0x20C, 0x21C, 0x23C, 0x27C, 0x2FC, 0x27C, 0x23C, 0x21C, 0x20C};
const std::vector<uint16_t> kNext = {0x181, 0x1C1, 0x1E1, 0x1F1, 0x1F9, 0x1F1, 0x1E1, 0x1C1, 0x181};
// 8-pixel symbols.
const std::vector<uint16_t> kPower = {0x18, 0x5A, 0x99, 0x99, 0x81, 0x81, 0x42, 0x3C};
const std::vector<uint16_t> kClose = {0x81, 0x42, 0x24, 0x18, 0x18, 0x24, 0x42, 0x81};
const std::vector<uint16_t> kList = {0xFF, 0x00, 0xFF, 0x00, 0xFF};
const std::vector<uint16_t> kMin = {0x00, 0x00, 0x00, 0x00, 0xFF};
// "DSP" in a 3x5 font, 11 pixels wide.
const std::vector<uint16_t> kDsp = {0x677, 0x545, 0x577, 0x514, 0x674};
const std::vector<uint16_t> kNote = {0x0F0, 0x090, 0x090, 0x090, 0x090, 0x090, 0x390, 0x7B0, 0x330};

Image sheet() {
  Image im(168, 40, FILL);
  struct Btn { int x; const std::vector<uint16_t>* sym; int sym_w; } buttons[] = {
      {0, &kPlay, 10}, {20, &kPause, 10}, {40, &kStop, 10}, {60, &kOpen, 10}, {80, &kBack, 10}, {100, &kNext, 10}};
  for (auto& b : buttons) {
    for (int pressed = 0; pressed < 2; ++pressed) {
      int y = pressed * 20;
      im.face(b.x, y, 20, 20, pressed);
      int sh = static_cast<int>(b.sym->size());
      im.glyph(b.x + 5 + pressed, y + (20 - sh) / 2 + pressed, *b.sym, b.sym_w, INK);
    }
  }
  for (int pressed = 0; pressed < 2; ++pressed) {
    int y = pressed * 16;
    im.face(120, y, 16, 16, pressed);
    im.glyph(124 + pressed, y + 4 + pressed, kPower, 8, POWER_RED);
    im.face(136, y, 16, 16, pressed);
    im.glyph(140 + pressed, y + 4 + pressed, kClose, 8, INK);
  }
  for (int pressed = 0; pressed < 2; ++pressed) {
    im.face(152, 0 + 9 * pressed, 16, 9, pressed);
    im.glyph(156 + pressed, 2 + 9 * pressed + pressed / 2, kList, 8, INK);
    im.face(152, 18 + 9 * pressed, 16, 9, pressed);
    im.glyph(156 + pressed, 18 + 2 + 9 * pressed, kMin, 8, INK);
  }
  im.rect(146, 32, 6, 4, KNOB);
  im.set(146, 35, SHADOW);
  im.set(151, 35, SHADOW);
  im.rect(120, 35, 11, 5, BLACK);
  im.glyph(120, 35, kDsp, 11, DSP_INK);
  im.rect(152, 38, 16, 1, TITLE_ACTIVE);
  im.rect(152, 39, 16, 1, TITLE_INACTIVE);
  return im;
}

Image icon() {
  Image im(16, 16, ICON_BG);
  for (int i = 0; i < 16; ++i) { im.set(i, 0, LIGHT); im.set(0, i, LIGHT); im.set(i, 15, SHADOW); im.set(15, i, SHADOW); }
  im.glyph(3, 3, kNote, 11, ICON_NOTE);
  return im;
}

void put16(std::vector<uint8_t>& v, uint32_t x) { v.push_back(x & 0xFF); v.push_back((x >> 8) & 0xFF); }
void put32(std::vector<uint8_t>& v, uint32_t x) { put16(v, x & 0xFFFF); put16(v, x >> 16); }

// An 8-bit BMP: file header, BITMAPINFOHEADER, 256 colours, bottom-up rows padded to 4 bytes.
std::vector<uint8_t> bmp(const Image& im, const std::vector<Rgb>& pal) {
  const uint32_t stride = (static_cast<uint32_t>(im.w) + 3) & ~3u;
  const uint32_t offset = 14 + 40 + 1024;
  std::vector<uint8_t> f;
  f.push_back('B');
  f.push_back('M');
  put32(f, offset + stride * static_cast<uint32_t>(im.h));
  put32(f, 0);
  put32(f, offset);
  put32(f, 40);
  put32(f, static_cast<uint32_t>(im.w));
  put32(f, static_cast<uint32_t>(im.h));
  put16(f, 1);
  put16(f, 8);
  put32(f, 0);
  put32(f, stride * static_cast<uint32_t>(im.h));
  put32(f, 2835);
  put32(f, 2835);
  put32(f, 256);
  put32(f, 0);
  for (auto& c : pal) { f.push_back(c.b); f.push_back(c.g); f.push_back(c.r); f.push_back(0); }
  for (int y = im.h - 1; y >= 0; --y) {
    for (int x = 0; x < im.w; ++x) f.push_back(im.px[static_cast<size_t>(y * im.w + x)]);
    for (uint32_t pad = static_cast<uint32_t>(im.w); pad < stride; ++pad) f.push_back(0);
  }
  return f;
}

void emit(FILE* out, const char* name, const std::vector<uint8_t>& bytes) {
  std::fprintf(out, "extern const unsigned char %s[] = {", name);
  for (size_t i = 0; i < bytes.size(); ++i) std::fprintf(out, "%s%u,", i % 24 ? "" : "\n  ", bytes[i]);
  std::fprintf(out, "\n};\nextern const unsigned %s_size = %zu;\n", name, bytes.size());
}

void put32be(std::vector<uint8_t>& v, uint32_t x) {
  for (int s = 24; s >= 0; s -= 8) v.push_back(static_cast<uint8_t>(x >> s));
}

void chunk(std::vector<uint8_t>& f, const char* type, const std::vector<uint8_t>& data) {
  put32be(f, static_cast<uint32_t>(data.size()));
  const size_t start = f.size();
  f.insert(f.end(), type, type + 4);
  f.insert(f.end(), data.begin(), data.end());
  put32be(f, static_cast<uint32_t>(crc32(0, f.data() + start, static_cast<uInt>(f.size() - start))));
}

// A PNG (8-bit RGB, filter 0 on every row) of `im` enlarged `scale` times.
std::vector<uint8_t> png(const Image& im, const std::vector<Rgb>& pal, int scale) {
  const uint32_t w = static_cast<uint32_t>(im.w * scale), h = static_cast<uint32_t>(im.h * scale);
  std::vector<uint8_t> raw;
  for (uint32_t y = 0; y < h; ++y) {
    raw.push_back(0);
    for (uint32_t x = 0; x < w; ++x) {
      const Rgb& c = pal[im.px[(y / scale) * static_cast<uint32_t>(im.w) + x / scale]];
      raw.insert(raw.end(), {c.r, c.g, c.b});
    }
  }
  uLongf packed_size = compressBound(static_cast<uLong>(raw.size()));
  std::vector<uint8_t> packed(packed_size);
  compress2(packed.data(), &packed_size, raw.data(), static_cast<uLong>(raw.size()), 9);
  packed.resize(packed_size);
  std::vector<uint8_t> f = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<uint8_t> ihdr;
  put32be(ihdr, w);
  put32be(ihdr, h);
  ihdr.insert(ihdr.end(), {8, 2, 0, 0, 0});  // depth 8, RGB, deflate, filter 0, no interlace
  chunk(f, "IHDR", ihdr);
  chunk(f, "IDAT", packed);
  chunk(f, "IEND", {});
  return f;
}

int write_icons(const std::string& dir) {
  const auto pal = palette();
  const Image im = icon();
  for (int size : {16, 32, 48, 64, 128, 256}) {
    const auto bytes = png(im, pal, size / 16);
    const std::string path = dir + "/vxplay-" + std::to_string(size) + ".png";
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return 1;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    if ((std::fclose(f) != 0) || !ok) return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--icons") return write_icons(argv[2]);
  if (argc != 2) {
    std::fprintf(stderr, "usage: skingen OUT.cpp | skingen --icons DIR\n");
    return 2;
  }
  FILE* out = std::fopen(argv[1], "w");
  if (!out) return 1;
  auto pal = palette();
  std::fprintf(out, "// Generated by resources/skingen.cpp; do not edit.\n");
  emit(out, "vx_skin_bmp", bmp(sheet(), pal));
  emit(out, "vx_icon_small_bmp", bmp(icon(), pal));
  return std::fclose(out) == 0 ? 0 : 1;
}
