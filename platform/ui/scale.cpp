// The window scale: every window pixel a caller names is shown as an N x N
// block of device pixels, N a whole number, so the 160 x 96 skin stays crisp
// on a desktop that scales.  Qt works in its own device-independent pixels
// (device pixels / the device pixel ratio d); one window pixel is k = N / d of
// them.  Geometry is converted here at the layer's edge, and windows paint
// into an image in window pixels that is blown up by pixel replication.
#include <QApplication>
#include <QPainter>
#include <QPointer>
#include <QScreen>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/ui/ui_internal.h"

namespace vxui {
namespace {

// The layer-wide setting and what it means on this desktop.  UI thread.
struct Scale {
  int32_t choice = VX_SCALE_FOLLOW_DESKTOP;
  bool known = false;  // worked out once the application exists
  int factor = 1;      // N: device pixels per window pixel
  double ratio = 1.0;  // d: the desktop's device pixel ratio
  double k = 1.0;      // Qt pixels per window pixel (N / d)
};
Scale g_scale;

double desktop_ratio() {
  QScreen* screen = qApp ? QGuiApplication::primaryScreen() : nullptr;
  double d = screen ? screen->devicePixelRatio() : 1.0;
  return d > 0 ? d : 1.0;
}

void work_out() {
  g_scale.ratio = desktop_ratio();
  // Following the desktop: its ratio rounded to the nearest whole factor, never below 1.
  g_scale.factor = g_scale.choice > 0 ? g_scale.choice
                                      : std::max(1, static_cast<int>(std::lround(g_scale.ratio)));
  g_scale.k = g_scale.factor / g_scale.ratio;
  g_scale.known = qApp != nullptr;
}

const Scale& current() {
  if (!g_scale.known) work_out();
  return g_scale;
}

// Exactly the identity at k == 1, so an unscaled desktop sees the same numbers as before.
int scale_by(int v, double f) { return f == 1.0 ? v : static_cast<int>(std::lround(v * f)); }

// Pixel replication: each pixel of `src` becomes exactly n x n pixels (no
// filtering, so neither the skin nor its text is smoothed); shown at the
// desktop's ratio, one pixel of the result is one device pixel.
QImage replicate(const QImage& image, int n, double ratio) {
  constexpr QImage::Format kFormat = QImage::Format_ARGB32_Premultiplied;  // 32-bit pixels, as read below
  const QImage src = image.format() == kFormat ? image : image.convertToFormat(kFormat);
  QImage big(src.width() * n, src.height() * n, kFormat);
  for (int y = 0; y < src.height(); ++y) {
    const auto* in = reinterpret_cast<const QRgb*>(src.constScanLine(y));
    auto* row = reinterpret_cast<QRgb*>(big.scanLine(y * n));
    for (int x = 0; x < src.width(); ++x)
      for (int i = 0; i < n; ++i) row[x * n + i] = in[x];
    for (int i = 1; i < n; ++i) std::memcpy(big.scanLine(y * n + i), row, static_cast<size_t>(big.bytesPerLine()));
  }
  big.setDevicePixelRatio(ratio);
  return big;
}

bool g_rendering_control = false;  // a control is being drawn into its window-pixel image

// The control `root` drawn by Qt at one pixel per window pixel, with its parts
// or (`alone`) without them.  `painting` is the widget whose paint event asks,
// when one does.
QImage render_control(QWidget* root, QWidget* painting, bool alone = false) {
  QImage img(client_size(root).expandedTo(QSize(1, 1)), QImage::Format_ARGB32_Premultiplied);
  img.fill(Qt::transparent);
  // Qt refuses to render a widget that is in its own paint event; that one is
  // painted into the image instead of its own surface, so the mark is lifted
  // for that time.
  const bool in_paint = painting && painting->testAttribute(Qt::WA_WState_InPaintEvent);
  if (in_paint) painting->setAttribute(Qt::WA_WState_InPaintEvent, false);
  g_rendering_control = true;
  {
    QPainter p(&img);
    const double k = current().k;
    p.scale(1.0 / k, 1.0 / k);  // the control's Qt pixels onto window pixels
    root->render(&p, QPoint(), QRegion(),
                 alone ? QWidget::DrawWindowBackground : QWidget::DrawWindowBackground | QWidget::DrawChildren);
  }
  g_rendering_control = false;
  if (in_paint) painting->setAttribute(Qt::WA_WState_InPaintEvent, true);
  return img;
}

// Where a child window's pixels belong, relative to where Qt put it: Qt places
// widgets on its own grid, which is coarser than the device pixels when the
// factor is not a whole multiple of the desktop's ratio (3x on a desktop at 2);
// drawn this far off, every block lines up with its window's.  0 otherwise.
QPointF grid_offset(QWidget* qw) {
  const double k = current().k;
  if (k == 1.0 || qw->isWindow()) return QPointF();
  QPoint skin;  // the window-pixel position inside the top-level window
  for (QWidget* p = qw; p && !p->isWindow(); p = p->parentWidget())
    skin += QPoint(from_qt(p->x()), from_qt(p->y()));
  return QPointF(skin) * k - QPointF(qw->mapTo(qw->window(), QPoint(0, 0)));
}

// The layer's window that a control widget's parent widget belongs to.
vx_window* parent_of(QWidget* qw) {
  QWidget* p = qw->parentWidget();
  if (!p) return nullptr;
  QVariant v = p->property("vx_hwnd");
  return v.isValid() ? live(reinterpret_cast<vx_hwnd>(v.value<quintptr>())) : nullptr;
}

// Off Qt's grid a child widget may reach a device pixel further than its
// window pixels do (Qt cannot end it between two of its own pixels): that
// strip shows the parent's pixels there, drawn under the child.
void draw_parent_under(QPainter* p, QWidget* widget, vx_window* parent) {
  if (current().k == 1.0 || widget->isWindow() || !parent || parent->pixels.isNull()) return;
  const Scale& s = current();
  const QRect skin(from_qt(widget->x()) - 1, from_qt(widget->y()) - 1, from_qt(widget->width()) + 2,
                   from_qt(widget->height()) + 2);
  const QRect part = skin.intersected(parent->pixels.rect());
  if (part.isEmpty()) return;
  const QPointF at = grid_offset(parent->widget) + QPointF(part.topLeft()) * s.k - QPointF(widget->pos());
  p->drawImage(at, replicate(parent->pixels.copy(part), s.factor, s.ratio));
}

// A standard control on a scaled desktop: Qt draws it at one pixel per window
// pixel, and it goes to the screen pixel-replicated, like the skinned windows
// around it.  When one Qt pixel is one window pixel each part (viewport,
// scroll bar, frame) draws only itself, as Qt would; otherwise the parts sit
// on Qt's own grid, off the window pixels, so the whole control is drawn and
// the part being painted shows its share.
class PixelControlFilter : public QObject {
 public:
  explicit PixelControlFilter(QWidget* root) : QObject(root), root_(root) {}
  bool eventFilter(QObject* obj, QEvent* ev) override {
    if (ev->type() != QEvent::Paint || g_rendering_control || !pixel_scaled()) return false;
    auto* target = qobject_cast<QWidget*>(obj);
    if (!target || !root_) return false;
    const Scale& s = current();
    QPainter p(target);  // begun on the widget's own surface before the image takes over its painting
    if (s.k == 1.0) {
      p.drawImage(QPointF(), replicate(render_control(target, target, true), s.factor, s.ratio));
      return true;
    }
    const QImage big = replicate(render_control(root_, target), s.factor, s.ratio);
    const QPoint at = target == root_ ? QPoint() : target->mapTo(root_, QPoint(0, 0));
    if (target == root_) draw_parent_under(&p, root_, parent_of(root_));
    p.drawImage(grid_offset(root_) - QPointF(at), big);
    return true;
  }

 private:
  QPointer<QWidget> root_;
};

// The current window pixels of a child window, for its parent's image.
QImage child_pixels(vx_window* c) {
  const bool own = c->kind == Kind::Generic || (c->kind == Kind::Button && (c->style & BS_TYPEMASK) == BS_OWNERDRAW);
  return own ? c->pixels : render_control(c->widget, nullptr);
}

}  // namespace

double scale_k() { return current().k; }
int scale_factor() { return current().factor; }
bool pixel_scaled() { return current().factor != 1 || current().ratio != 1.0; }

int to_qt(int v) { return scale_by(v, current().k); }
int from_qt(int v) { return scale_by(v, 1.0 / current().k); }

QRect to_qt(const QRect& r) {
  // By edges, so neighbouring windows stay neighbours.
  const int l = to_qt(r.left()), t = to_qt(r.top());
  return QRect(l, t, to_qt(r.left() + r.width()) - l, to_qt(r.top() + r.height()) - t);
}

QRect from_qt_covering(const QRect& r) {
  const double k = current().k;
  if (k == 1.0) return r;
  const int l = static_cast<int>(std::floor(r.left() / k)), t = static_cast<int>(std::floor(r.top() / k));
  const int rr = static_cast<int>(std::ceil((r.left() + r.width()) / k));
  const int b = static_cast<int>(std::ceil((r.top() + r.height()) / k));
  return QRect(l, t, rr - l, b - t);
}

QPoint point_from_qt(const QPointF& p) {
  const double k = current().k;
  if (k == 1.0) return p.toPoint();
  return QPoint(static_cast<int>(std::floor(p.x() / k)), static_cast<int>(std::floor(p.y() / k)));
}

QPointF point_to_qt(int x, int y) {
  const double k = current().k;
  if (k == 1.0) return QPointF(x, y);
  return QPointF((x + 0.5) * k, (y + 0.5) * k);  // the middle of the window pixel
}

QSize client_size(const QWidget* qw) { return QSize(from_qt(qw->width()), from_qt(qw->height())); }

QFont control_font(const QFont& f) {
  const double k = current().k;
  if (k == 1.0) return f;
  QFont s = f;
  if (f.pixelSize() > 0) s.setPixelSize(std::max(1, static_cast<int>(std::lround(f.pixelSize() * k))));
  else if (f.pointSizeF() > 0) s.setPointSizeF(f.pointSizeF() * k);
  return s;
}

void apply_control_font(vx_window* w) {
  if (!w->widget || w->kind == Kind::Generic) return;
  if (w->font) w->widget->setFont(control_font(qfont_of(w->font)));
  else if (current().k != 1.0) w->widget->setFont(control_font(QApplication::font()));
  else w->widget->setFont(QFont());  // back to the inherited application font
}

void paint_in_window_pixels(vx_window* w, QWidget* widget, bool top_level,
                            const std::function<void(QPainter*)>& draw) {
  const Scale& s = current();
  QImage* backing = &w->pixels;
  const QSize size = client_size(widget).expandedTo(QSize(1, 1));
  if (backing->size() != size) {
    *backing = QImage(size, QImage::Format_ARGB32_Premultiplied);
    // What Qt itself shows where a procedure paints nothing: the window colour
    // of a top-level window, the parent through a child.
    backing->fill(top_level ? widget->palette().color(QPalette::Window) : QColor(Qt::transparent));
  }
  {
    QPainter p(backing);
    draw(&p);
    // Off Qt's grid the children's blocks are drawn shifted to line up, which
    // can leave a device pixel at a child's edge to this window: it shows the
    // child's own pixels, as if drawn here.
    if (s.k != 1.0)
      for (vx_hwnd h : w->children)
        if (vx_window* c = live(h); c && c->widget && c->widget->isVisible() && c->kind != Kind::Tooltip)
          p.drawImage(QPoint(from_qt(c->widget->x()), from_qt(c->widget->y())), child_pixels(c));
  }
  const QImage big = replicate(*backing, s.factor, s.ratio);
  QPainter p(widget);
  p.setRenderHint(QPainter::SmoothPixmapTransform, false);
  p.setCompositionMode(QPainter::CompositionMode_SourceOver);
  if (!top_level) draw_parent_under(&p, widget, live(w->parent));
  p.drawImage(grid_offset(widget), big);
}

void draw_control_in_window_pixels(QWidget* root) {
  auto* f = new PixelControlFilter(root);
  root->installEventFilter(f);
  for (QWidget* part : root->findChildren<QWidget*>())
    if (!part->isWindow()) part->installEventFilter(f);
}

}  // namespace vxui

using namespace vxui;

extern "C" {

int32_t vx_set_window_scale(int32_t choice) {
  if (choice < 0 || choice > VX_SCALE_MAX) return 0;
  if (!on_ui_thread()) {
    g_scale.choice = choice;
    g_scale.known = false;
    return 1;
  }
  // Every window's geometry in window pixels under the old factor.
  struct Saved {
    vx_window* w;
    uint64_t serial;
    QRect skin;      // a child's rectangle; a top-level window's size
    QPoint desktop;  // a top-level window's corner, kept where it is
  };
  std::vector<Saved> saved;
  for (vx_window* w : live_windows()) {
    if (!w->widget || w->destroying || w->kind == Kind::Tooltip) continue;
    const QRect g = w->widget->geometry();
    Saved s{w, w->serial, QRect(from_qt(g.x()), from_qt(g.y()), from_qt(g.width()), from_qt(g.height())),
            g.topLeft()};
    saved.push_back(s);
  }
  const double old_k = current().k;
  g_scale.choice = choice;
  work_out();
  if (g_scale.k != old_k) {
    for (const Saved& s : saved) {
      QWidget* qw = s.w->widget;
      if (qw->isWindow())
        qw->setGeometry(QRect(s.desktop, QSize(to_qt(s.skin.width()), to_qt(s.skin.height()))));
      else
        qw->setGeometry(to_qt(s.skin));
      apply_control_font(s.w);
    }
  }
  // Each window hears of its new geometry once all have moved, and repaints.
  for (const Saved& s : saved) {
    if (!is_live(s.w, s.serial)) continue;
    report_geometry(s.w);
    if (is_live(s.w, s.serial) && s.w->widget) s.w->widget->update();
  }
  return 1;
}

int32_t vx_get_window_scale(void) { return g_scale.choice; }

int32_t vx_window_scale_factor(void) { return current().factor; }

}  // extern "C"
