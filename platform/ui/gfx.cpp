// Fonts, device contexts over Qt painters, text on 8-bit surfaces, icons,
// cursors and resources compiled into the program.
#include <QApplication>
#include <QCursor>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QPainter>
#include <QPixmap>

#include <cmath>
#include <map>

#include "platform/ui/ui_internal.h"

using namespace vxui;

struct vx_cursor_rec {
  QCursor cursor;
};

namespace {

vx_font g_system_font = nullptr;
std::map<std::pair<int32_t, std::string>, std::pair<const void*, size_t>> g_resources;

QFont plain(QFont f) {
  f.setStyleStrategy(QFont::NoAntialias);
  f.setHintingPreference(QFont::PreferFullHinting);
  return f;
}

// Pixel size whose line height fits a cell of `cell` pixels.
int pixel_size_for_cell(const QFont& base, int cell) {
  QFont f = base;
  int best = std::max(1, cell * 3 / 4);
  for (int px = cell; px >= 1; --px) {
    f.setPixelSize(px);
    if (QFontMetrics(f).height() <= cell) {
      best = px;
      break;
    }
  }
  return best;
}

}  // namespace

namespace vxui {

void init_fonts() {
  // A face with Japanese glyphs when one is installed, so both languages render.
  QStringList families = QFontDatabase::families();
  QFont f = QApplication::font();
  for (const char* face : {"IPAGothic", "IPAPGothic", "Noto Sans CJK JP", "TakaoGothic", "VL Gothic"}) {
    if (families.contains(QString::fromLatin1(face), Qt::CaseInsensitive)) {
      f = QFont(QString::fromLatin1(face));
      break;
    }
  }
  f.setPixelSize(12);
  QApplication::setFont(f);
  g_system_font = new vx_font_rec;
  g_system_font->font = plain(f);
  g_system_font->face = QFontInfo(f).family().toStdString();
  g_system_font->requested_height = 12;
}

vx_font system_font() { return g_system_font; }

QFont qfont_of(vx_font f) { return f ? f->font : (g_system_font ? g_system_font->font : QApplication::font()); }

void draw_surface(QPainter* p, int dx, int dy, int dw, int dh, vx_surface s, int sx, int sy, int sw, int sh) {
  if (!p || !s) return;
  QImage img(s->pixels.data(), s->width, s->height, s->width, QImage::Format_Indexed8);
  QList<QRgb> table(256);
  for (int i = 0; i < 256; ++i) table[i] = 0xFF000000u | s->colors[i];
  img.setColorTable(table);
  p->setRenderHint(QPainter::SmoothPixmapTransform, false);
  p->drawImage(QRect(dx, dy, dw, dh), img, QRect(sx, sy, sw, sh));
}

}  // namespace vxui

extern "C" {

vx_font vx_create_font(const char* face, int32_t height, int32_t weight) {
  if (!qApp) return nullptr;
  QFont f = (face && *face) ? QFont(QString::fromUtf8(face)) : QApplication::font();
  if (height < 0) f.setPixelSize(-height);
  else if (height > 0) f.setPixelSize(pixel_size_for_cell(f, height));
  else f.setPixelSize(12);
  if (weight >= 600) f.setWeight(QFont::Bold);
  auto* r = new vx_font_rec;
  r->font = plain(f);
  r->face = QFontInfo(r->font).family().toStdString();
  r->requested_height = height;
  return r;
}

void vx_delete_font(vx_font font) {
  if (font && font != g_system_font) delete font;
}

vx_font vx_system_font(void) { return g_system_font; }

const char* vx_font_face(vx_font font) {
  vx_font f = font ? font : g_system_font;
  return f ? f->face.c_str() : "";
}

void vx_set_window_font(vx_hwnd hwnd, vx_font font) {
  vx_send_message(hwnd, WM_SETFONT, reinterpret_cast<uintptr_t>(font), 1);
}

int32_t vx_text_extent(vx_font font, const char* text, int32_t* width, int32_t* height) {
  QFontMetrics m(qfont_of(font));
  QString t = qs(text);
  if (width) *width = m.horizontalAdvance(t);
  if (height) *height = m.height();
  return 1;
}

vx_font vx_dc_select_font(vx_dc dc, vx_font font) {
  if (!dc) return nullptr;
  vx_font old = dc->font;
  dc->font = font;
  if (dc->painter) dc->painter->setFont(qfont_of(font));
  return old;
}

uint32_t vx_dc_set_text_color(vx_dc dc, uint32_t rgb) {
  if (!dc) return 0;
  uint32_t old = dc->text_color;
  dc->text_color = rgb;
  dc->colors_set = true;
  return old;
}

uint32_t vx_dc_set_bk_color(vx_dc dc, uint32_t rgb) {
  if (!dc) return 0;
  uint32_t old = dc->bk_color;
  dc->bk_color = rgb;
  dc->colors_set = true;
  return old;
}

int32_t vx_dc_set_bk_mode(vx_dc dc, int32_t mode) {
  if (!dc) return 0;
  int32_t old = dc->bk_mode;
  dc->bk_mode = mode;
  dc->colors_set = true;
  return old;
}

int32_t vx_dc_text_out(vx_dc dc, int32_t x, int32_t y, const char* text) {
  if (!dc || !dc->painter || !text) return 0;
  QPainter* p = dc->painter;
  QFont f = qfont_of(dc->font);
  p->setFont(f);
  QFontMetrics m(f);
  QString t = qs(text);
  if (dc->bk_mode == VX_OPAQUE)
    p->fillRect(QRect(x, y, m.horizontalAdvance(t), m.height()), QColor::fromRgb(dc->bk_color & 0xFFFFFF));
  p->setPen(QColor::fromRgb(dc->text_color & 0xFFFFFF));
  p->drawText(x, y + m.ascent(), t);
  return 1;
}

int32_t vx_dc_fill_rect(vx_dc dc, const VxRect* r, uint32_t rgb) {
  if (!dc || !dc->painter || !r) return 0;
  dc->painter->fillRect(QRect(r->left, r->top, r->right - r->left, r->bottom - r->top), QColor::fromRgb(rgb & 0xFFFFFF));
  return 1;
}

int32_t vx_dc_draw_surface(vx_dc dc, int32_t dx, int32_t dy, int32_t w, int32_t h, vx_surface src, int32_t sx,
                           int32_t sy) {
  if (!dc || !dc->painter || !src) return 0;
  draw_surface(dc->painter, dx, dy, w, h, src, sx, sy, w, h);
  return 1;
}

int32_t vx_dc_stretch_surface(vx_dc dc, int32_t dx, int32_t dy, int32_t dw, int32_t dh, vx_surface src, int32_t sx,
                              int32_t sy, int32_t sw, int32_t sh) {
  if (!dc || !dc->painter || !src) return 0;
  draw_surface(dc->painter, dx, dy, dw, dh, src, sx, sy, sw, sh);
  return 1;
}

int32_t vx_surface_text(vx_surface s, vx_font font, int32_t x, int32_t y, const char* text, uint8_t index) {
  if (!s || !text || !qApp) return 0;
  QFont f = qfont_of(font);
  QFontMetrics m(f);
  QString t = qs(text);
  int w = m.horizontalAdvance(t) + 2, h = m.height();
  if (w <= 0 || h <= 0) return 1;
  // Rendered without anti-aliasing; each covered pixel takes the index.
  QImage img(w, h, QImage::Format_ARGB32);
  img.fill(0);
  {
    QPainter p(&img);
    p.setRenderHint(QPainter::TextAntialiasing, false);
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setFont(f);
    p.setPen(Qt::black);
    p.drawText(0, m.ascent(), t);
  }
  for (int row = 0; row < h; ++row) {
    const auto* line = reinterpret_cast<const QRgb*>(img.constScanLine(row));
    for (int col = 0; col < w; ++col)
      if (qAlpha(line[col]) >= 128) vx_surface_set_pixel(s, x + col, y + row, index);
  }
  return 1;
}

int32_t vx_surface_draw_icon(vx_surface s, int32_t x, int32_t y, vx_icon icon) {
  if (!s || !icon || icon->image.isNull()) return 0;
  QImage img = icon->image.convertToFormat(QImage::Format_ARGB32);
  for (int row = 0; row < img.height(); ++row) {
    const auto* line = reinterpret_cast<const QRgb*>(img.constScanLine(row));
    for (int col = 0; col < img.width(); ++col) {
      QRgb c = line[col];
      if (qAlpha(c) < 128) continue;  // the mask part stays as it was
      int best = 0;
      long best_d = -1;
      for (int i = 0; i < 256; ++i) {
        uint32_t t = s->colors[i];
        long dr = qRed(c) - static_cast<int>((t >> 16) & 255), dg = qGreen(c) - static_cast<int>((t >> 8) & 255),
             db = qBlue(c) - static_cast<int>(t & 255);
        long d = dr * dr + dg * dg + db * db;
        if (best_d < 0 || d < best_d) {
          best_d = d;
          best = i;
        }
      }
      vx_surface_set_pixel(s, x + col, y + row, static_cast<uint8_t>(best));
    }
  }
  return 1;
}

int32_t vx_register_resource(int32_t kind, const char* name, const void* data, size_t size) {
  if (!name || !data) return 0;
  g_resources[{kind, name}] = {data, size};
  return 1;
}

const void* vx_find_resource(int32_t kind, const char* name, size_t* size) {
  if (!name) return nullptr;
  auto it = g_resources.find({kind, name});
  if (it == g_resources.end()) return nullptr;
  if (size) *size = it->second.second;
  return it->second.first;
}

vx_surface vx_load_bitmap(const char* name) {
  size_t size = 0;
  const void* data = vx_find_resource(VX_RES_BITMAP, name, &size);
  return data ? vx_surface_from_bmp(data, size) : nullptr;
}

vx_icon vx_icon_from_bytes(const void* data, size_t size) {
  if (!data || !size || !qApp) return nullptr;
  QImage img;
  if (!img.loadFromData(static_cast<const uchar*>(data), static_cast<int>(size))) return nullptr;
  auto* icon = new vx_icon_rec;
  icon->image = img;
  return icon;
}

void vx_destroy_icon(vx_icon icon) { delete icon; }

vx_icon vx_load_icon(const char* name) {
  size_t size = 0;
  const void* data = vx_find_resource(VX_RES_ICON, name, &size);
  return data ? vx_icon_from_bytes(data, size) : nullptr;
}

vx_cursor vx_load_cursor(const char* name) {
  size_t size = 0;
  const void* data = vx_find_resource(VX_RES_CURSOR, name, &size);
  if (!data || !qApp) return nullptr;
  QPixmap pm;
  if (!pm.loadFromData(static_cast<const uchar*>(data), static_cast<uint>(size))) return nullptr;
  int hx = -1, hy = -1;
  std::string hot = std::string(name) + ".hotspot";
  size_t hs = 0;
  if (const auto* h = static_cast<const uint8_t*>(vx_find_resource(VX_RES_DATA, hot.c_str(), &hs)); h && hs >= 2) {
    hx = h[0];
    hy = h[1];
  }
  return new vx_cursor_rec{QCursor(pm, hx, hy)};
}

void vx_set_app_icon(vx_icon icon) {
  if (icon && qApp) QApplication::setWindowIcon(QIcon(QPixmap::fromImage(icon->image)));
}

vx_cursor vx_load_system_cursor(int32_t id) {
  static vx_cursor_rec arrow{QCursor(Qt::ArrowCursor)};
  static vx_cursor_rec hand{QCursor(Qt::PointingHandCursor)};
  static vx_cursor_rec wait{QCursor(Qt::WaitCursor)};
  switch (id) {
    case IDC_HAND: return &hand;
    case IDC_WAIT: return &wait;
    default: return &arrow;
  }
}

void vx_set_window_cursor(vx_hwnd hwnd, vx_cursor cursor) {
  vx_window* w = live(hwnd);
  if (!w || !w->widget) return;
  w->cursor = cursor;
  vx_cursor c = cursor ? cursor : (w->cls ? w->cls->cursor : nullptr);
  if (c) w->widget->setCursor(c->cursor);
  else w->widget->unsetCursor();
}

vx_cursor vx_set_cursor(vx_cursor cursor) {
  vx_hwnd target = vx_get_capture();
  if (!target) {
    QWidget* under = QApplication::widgetAt(QCursor::pos());
    for (; under && !target; under = under->parentWidget()) {
      QVariant v = under->property("vx_hwnd");
      if (v.isValid()) target = reinterpret_cast<vx_hwnd>(v.value<quintptr>());
    }
  }
  vx_window* w = live(target);
  if (!w) return nullptr;
  vx_cursor old = w->cursor;
  vx_set_window_cursor(w, cursor);
  return old;
}

}  // extern "C"
