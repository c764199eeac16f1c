// Window classes, creation and destruction, default processing, geometry,
// visibility, focus, capture, painting entry points and window words.
#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QDropEvent>
#include <QIcon>
#include <QMimeData>
#include <QPixmap>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <list>

#include "platform/ui/ui_internal.h"

using namespace vxui;

namespace vxui {

namespace {
// Windows hold a pointer to their class record in cls, so records are appended and never erased; a
// removed entry would leave those pointers dangling.
std::list<ClassRec> g_classes;  // stable addresses; UI thread only
// The window that holds the mouse capture, or null. vx_get_capture filters it through live(), and
// destroy_tree releases it before the owner gets WM_DESTROY.
vx_hwnd g_capture = nullptr;
}  // namespace

// Class names compare without regard to case, so "Panel" and "PANEL" are one class. The first
// match in registration order wins; null means no such class.
const ClassRec* find_class(const std::string& name) {
  for (const ClassRec& c : g_classes)
    if (strcasecmp(c.name.c_str(), name.c_str()) == 0) return &c;
  return nullptr;
}

// Appends a copy without looking for duplicates. Because find_class returns the first match, a
// second record of the same name would never be found, so vx_register_class checks the name
// beforehand.
ClassRec* add_class(const ClassRec& rec) {
  g_classes.push_back(rec);
  return &g_classes.back();
}

QString qs(const char* utf8) { return utf8 ? QString::fromUtf8(utf8) : QString(); }

// Copies as much UTF-8 as fits with its terminator and returns the bytes copied, terminator not
// counted. Example: "aé" is 3 bytes; with size 3, n starts at 2, where b[2] is the second byte of
// "é", so n drops to 1 and the result is "a". With a null buffer or no room nothing is written and
// 0 is returned.
int copy_text(const QString& s, char* buffer, int size) {
  if (!buffer || size <= 0) return 0;
  QByteArray b = s.toUtf8();
  int n = std::min<int>(b.size(), size - 1);
  // Never cut a multibyte character in two.
  while (n > 0 && n < b.size() && (static_cast<uint8_t>(b[n]) & 0xC0) == 0x80) --n;
  memcpy(buffer, b.constData(), n);
  buffer[n] = 0;
  return n;
}

// Compares the widget's rectangle with the one last reported and sends WM_WINDOWPOSCHANGED only on
// a difference, so it may be called after every possible change without sending duplicates. It
// stays silent during creation, which makes its own report at the end, and during destruction.
void report_geometry(vx_window* w) {
  if (!w->widget || w->creating || w->destroying) return;
  // In window pixels, as the procedure placed it.
  const QRect q = w->widget->geometry();
  const QRect g(from_qt(q.x()), from_qt(q.y()), from_qt(q.width()), from_qt(q.height()));
  bool moved = g.x() != w->rep_x || g.y() != w->rep_y;
  bool sized = g.width() != w->rep_w || g.height() != w->rep_h;
  if (!moved && !sized) return;
  // The new values are stored before the dispatch, because the procedure may move the window again
  // from inside the message and re-enter here; the nested call must compare with the current
  // rectangle, not the previous one.
  w->rep_x = g.x();
  w->rep_y = g.y();
  w->rep_w = g.width();
  w->rep_h = g.height();
  // The record lives on the stack, so the procedure may use it only while it handles the message.
  // The unchanged half is flagged below, which makes default processing leave out WM_MOVE or
  // WM_SIZE.
  VxWindowPos wp{w, nullptr, g.x(), g.y(), g.width(), g.height(), 0};
  if (!moved) wp.flags |= SWP_NOMOVE;
  if (!sized) wp.flags |= SWP_NOSIZE;
  dispatch(w, WM_WINDOWPOSCHANGED, 0, reinterpret_cast<intptr_t>(&wp));
}

namespace {

// The widget of a window of a registered class: every input and state change
// becomes a message to the window procedure.
class GenericWidget : public QWidget {
 public:
  GenericWidget(vx_window* w, QWidget* parent) : QWidget(parent), w_(w) {
    setMouseTracking(true);
    setAutoFillBackground(false);
    setFocusPolicy(Qt::ClickFocus);
  }
  void detach() { w_ = nullptr; }

 protected:
  // Null once the window is detached or no longer live. Qt can still deliver events to the widget
  // after that, so the handlers start from here rather than from w_.
  vx_window* win() const { return w_ && live(w_) ? w_ : nullptr; }

  void paintEvent(QPaintEvent* ev) override {
    vx_window* w = win();
    if (!w) return;
    // Stored before any message goes out, because vx_begin_paint reads it through
    // current_paint_rect while WM_PAINT is being handled.
    paint_rect_ = from_qt_covering(ev->rect());
    // On a scaled desktop the procedure paints window pixels into an image
    // that reaches the screen pixel-replicated; otherwise straight onto the widget.
    if (pixel_scaled()) paint_in_window_pixels(w, this, isWindow(), [this, w](QPainter* p) { run_paint(w, p); });
    else {
      QPainter p(this);
      run_paint(w, &p);
    }
  }
  // Publishes a device context on the stack as w->paint_dc for the length of one paint, which is
  // where vx_begin_paint finds it. WM_ERASEBKGND goes first so that WM_PAINT draws over the
  // background. Either message may destroy the window, hence the serial check after each one.
  void run_paint(vx_window* w, QPainter* p) {
    vx_dc_rec dc;
    dc.painter = p;
    dc.font = w->font;
    p->setFont(qfont_of(w->font));
    // Keeping the previous value lets a paint nested inside another one hand the outer context
    // back when it ends.
    vx_dc saved = w->paint_dc;
    w->paint_dc = &dc;
    uint64_t serial = w->serial;
    dispatch(w, WM_ERASEBKGND, reinterpret_cast<uintptr_t>(&dc), 0);
    if (is_live(w, serial)) dispatch(w, WM_PAINT, 0, 0);
    if (is_live(w, serial)) w->paint_dc = saved;
  }

  void mouse(QMouseEvent* ev, uint32_t msg) {
    vx_window* w = win();
    if (!w) return;
    QPoint p = point_from_qt(ev->position());
    dispatch(w, msg, mouse_keys(ev->buttons(), ev->modifiers()), pack_point(p.x(), p.y()));
  }
  static uint32_t down_msg(Qt::MouseButton b) {
    return b == Qt::RightButton ? WM_RBUTTONDOWN : b == Qt::MiddleButton ? WM_MBUTTONDOWN : WM_LBUTTONDOWN;
  }
  void mousePressEvent(QMouseEvent* ev) override { mouse(ev, down_msg(ev->button())); }
  void mouseReleaseEvent(QMouseEvent* ev) override {
    Qt::MouseButton b = ev->button();
    mouse(ev, b == Qt::RightButton ? WM_RBUTTONUP : b == Qt::MiddleButton ? WM_MBUTTONUP : WM_LBUTTONUP);
  }
  // Qt sends this event in place of the second press. Classes without CS_DBLCLKS therefore get an
  // ordinary button-down here, so two fast clicks still arrive as two presses. The middle button
  // gets a plain press in either case.
  void mouseDoubleClickEvent(QMouseEvent* ev) override {
    vx_window* w = win();
    if (!w) return;
    bool dbl = w->cls && (w->cls->style & CS_DBLCLKS);
    uint32_t msg = down_msg(ev->button());
    if (dbl && msg == WM_LBUTTONDOWN) msg = WM_LBUTTONDBLCLK;
    else if (dbl && msg == WM_RBUTTONDOWN) msg = WM_RBUTTONDBLCLK;
    mouse(ev, msg);
  }
  void mouseMoveEvent(QMouseEvent* ev) override { mouse(ev, WM_MOUSEMOVE); }
  void wheelEvent(QWheelEvent* ev) override {
    vx_window* w = win();
    if (!w) return;
    // The wheel message carries a screen position, unlike the other mouse messages, which carry a
    // point relative to the widget. It therefore stays valid when default processing hands the
    // message on to a parent.
    QPoint g = point_from_qt(ev->globalPosition());
    int delta = ev->angleDelta().y();
    dispatch(w, WM_MOUSEWHEEL, VX_MAKEWPARAM(mouse_keys(ev->buttons(), ev->modifiers()), delta),
             pack_point(g.x(), g.y()));
  }
  void keyPressEvent(QKeyEvent* ev) override {
    vx_window* w = win();
    if (!w) return;
    // The key-down handler may destroy the window, for instance on Escape, so the serial is taken
    // first and checked before any WM_CHAR follows.
    uint64_t serial = w->serial;
    uint32_t vk = vk_from_qt(ev->key());
    if (vk) dispatch(w, (ev->modifiers() & Qt::AltModifier) ? WM_SYSKEYDOWN : WM_KEYDOWN, vk, 1);
    QString t = ev->text();
    // Text starting with a control character is dropped: Enter yields a key-down but no WM_CHAR.
    // Characters go out as UTF-16 units, so one beyond the basic plane arrives as two messages.
    if (is_live(w, serial) && !t.isEmpty() && t[0].unicode() >= 0x20)
      for (QChar c : t) dispatch(w, WM_CHAR, c.unicode(), 1);
  }
  void keyReleaseEvent(QKeyEvent* ev) override {
    vx_window* w = win();
    uint32_t vk = vk_from_qt(ev->key());
    if (w && vk) dispatch(w, WM_KEYUP, vk, 1);
  }
  void focusInEvent(QFocusEvent*) override {
    if (vx_window* w = win()) dispatch(w, WM_SETFOCUS, 0, 0);
  }
  void focusOutEvent(QFocusEvent*) override {
    if (vx_window* w = win()) dispatch(w, WM_KILLFOCUS, 0, 0);
  }
  void moveEvent(QMoveEvent*) override {
    if (vx_window* w = win()) report_geometry(w);
  }
  void resizeEvent(QResizeEvent*) override {
    if (vx_window* w = win()) report_geometry(w);
  }
  void closeEvent(QCloseEvent* ev) override {
    ev->ignore();  // the procedure decides; default processing destroys
    if (vx_window* w = win()) dispatch(w, WM_CLOSE, 0, 0);
  }
  void changeEvent(QEvent* ev) override {
    vx_window* w = win();
    // Activation is reported for top-level windows only, WM_NCACTIVATE before WM_ACTIVATE. The
    // first message may destroy the window, so the second depends on the serial.
    if (w && ev->type() == QEvent::ActivationChange && isWindow()) {
      bool active = isActiveWindow();
      uint64_t serial = w->serial;
      dispatch(w, WM_NCACTIVATE, active ? 1 : 0, 0);
      if (is_live(w, serial)) dispatch(w, WM_ACTIVATE, active ? WA_ACTIVE : WA_INACTIVE, 0);
    } else if (w && ev->type() == QEvent::WindowStateChange && isMinimized()) {
      dispatch(w, WM_SIZE, SIZE_MINIMIZED, 0);
    }
    QWidget::changeEvent(ev);
  }
  void dragEnterEvent(QDragEnterEvent* ev) override {
    if (ev->mimeData()->hasUrls()) ev->acceptProposedAction();
  }
  void dragMoveEvent(QDragMoveEvent* ev) override {
    if (ev->mimeData()->hasUrls()) ev->acceptProposedAction();
  }
  void dropEvent(QDropEvent* ev) override {
    vx_window* w = win();
    if (!w) return;
    // Only local files are collected. A drop made up entirely of other URLs is left unaccepted and
    // sends no message, although the drag over the window was accepted.
    vx_drop_rec drop;
    for (const QUrl& u : ev->mimeData()->urls())
      if (u.isLocalFile()) drop.paths.push_back(u.toLocalFile().toStdString());
    if (drop.paths.empty()) return;
    QPoint p = point_from_qt(ev->position());
    drop.point = VxPoint{p.x(), p.y()};
    ev->acceptProposedAction();
    // The list is valid while the message is handled, finished or not.
    dispatch(w, WM_DROPFILES, reinterpret_cast<uintptr_t>(&drop), 0);
  }

 public:
  QRect paint_rect_;  // in window pixels

 private:
  vx_window* w_;
};

// Translates style bits into Qt window flags. All bits of WS_CAPTION must be set, otherwise the
// window is frameless. A captioned WS_EX_DLGMODALFRAME window replaces the flags chosen so far,
// Qt::Tool included, with a dialog that has a title and a close button; topmost is added last so
// that it survives this.
Qt::WindowFlags top_level_flags(uint32_t style, uint32_t ex_style) {
  Qt::WindowFlags f = (ex_style & WS_EX_TOOLWINDOW) ? Qt::Tool : Qt::Window;
  if ((style & WS_CAPTION) != WS_CAPTION) f |= Qt::FramelessWindowHint;
  else if (ex_style & WS_EX_DLGMODALFRAME) f = Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint;
  if (ex_style & WS_EX_TOPMOST) f |= Qt::WindowStaysOnTopHint;
  return f;
}

// Sends WM_DESTROY down the tree (parent before children), then WM_NCDESTROY
// bottom-up, and unregisters every window of the tree.
void destroy_tree(vx_window* w) {
  // Set before any message, so a procedure that calls vx_destroy_window on this window from
  // WM_DESTROY gets an immediate 1 instead of starting a second teardown, and geometry reports
  // stop.
  w->destroying = true;
  for (auto& [id, t] : w->timers) t->stop();
  // Releasing here sends WM_CAPTURECHANGED while the window is still registered, ahead of its
  // WM_DESTROY.
  if (g_capture == w) vx_release_capture();
  uint64_t serial = w->serial;
  dispatch(w, WM_DESTROY, 0, 0);
  if (!is_live(w, serial)) return;
  // Iterates over a copy, since a procedure may destroy siblings and so change the children list
  // during the loop. Each handle is checked with live() for the same reason.
  std::vector<vx_hwnd> kids = w->children;
  for (vx_hwnd c : kids)
    if (vx_window* cw = live(c)) destroy_tree(cw);
  dispatch(w, WM_NCDESTROY, 0, 0);
  // The widget outlives its window until Qt runs the deferred deletion. Cutting the link makes
  // events that arrive in between do nothing.
  if (auto* g = dynamic_cast<GenericWidget*>(w->widget)) g->detach();
  unregister_window(w);
  retire(w);
}

}  // namespace

QWidget* create_generic_widget(vx_window* w, QWidget* parent_widget) {
  auto* g = new GenericWidget(w, parent_widget);
  return g;
}

// Only generic widgets record the area being painted; for a control the whole widget rectangle is
// returned, and an empty one when there is no widget.
QRect current_paint_rect(vx_window* w) {
  if (auto* g = dynamic_cast<GenericWidget*>(w->widget)) return g->paint_rect_;
  return w->widget ? w->widget->rect() : QRect();
}

}  // namespace vxui

extern "C" {

// Returns 0 for a missing or empty name, a missing procedure, or a name already taken in any
// letter case. The name is copied, but an icon is kept as a handle and read when a top-level
// window is created, so it must stay alive as long as the class is used.
int32_t vx_register_class(const VxClass* cls) {
  if (!cls || !cls->name || !*cls->name || !cls->proc || find_class(cls->name)) return 0;
  ClassRec rec;
  rec.name = cls->name;
  rec.proc = cls->proc;
  rec.style = cls->style;
  rec.background = cls->background;
  rec.cursor = cls->cursor;
  rec.icon = cls->icon;
  rec.small_icon = cls->small_icon;
  add_class(rec);
  return 1;
}

// The result only tells whether the class exists. As its record remains, registering the same name
// again afterwards returns 0.
int32_t vx_unregister_class(const char* name) {
  // Classes stay registered for the run; windows may still point at them.
  return name && find_class(name) ? 1 : 0;
}

// Creates a window in a fixed order: register the record, link it to its parent or owner, build
// the widget, send WM_CREATE, report the geometry, then show it. The steps that run the procedure
// may destroy the new window, so its serial is checked after them and null is returned if it is
// gone. Must be called on the UI thread.
vx_hwnd vx_create_window(uint32_t ex_style, const char* class_name, const char* title, uint32_t style,
                         int32_t x, int32_t y, int32_t width, int32_t height, vx_hwnd parent, uintptr_t id,
                         void* create_param) {
  if (!on_ui_thread() || !class_name) return nullptr;
  const ClassRec* cls = find_class(class_name);
  if (!cls) return nullptr;
  vx_window* pw = live(parent);
  bool child = (style & WS_CHILD) != 0;
  // A child cannot exist without a live parent. For other windows the parent argument names an
  // owner and may be null.
  if (child && !pw) return nullptr;
  if (width == VX_CW_USEDEFAULT) width = 300;
  if (height == VX_CW_USEDEFAULT) height = 200;
  width = std::max(width, 0);
  height = std::max(height, 0);

  auto* w = new vx_window;
  w->kind = cls->kind;
  w->cls = cls;
  w->proc = cls->proc;
  w->style = style;
  w->ex_style = ex_style;
  // Top-level windows have no control id, so vx_get_dlg_ctrl_id gives 0 for them even when the
  // caller passed one.
  w->id = child ? id : 0;
  w->text = title ? title : "";
  w->cursor = cls->cursor;
  register_window(w);

  QWidget* parent_widget = child ? pw->widget : nullptr;
  if (child) {
    w->parent = pw;
    pw->children.push_back(w);
  } else if (pw) {
    w->owner = pw;
    pw->owned.push_back(w);
  }
  // The default marker in x decides for both coordinates and y is then ignored: 0, 0 inside a
  // parent, 64, 64 on the desktop.
  if (x == VX_CW_USEDEFAULT) {
    x = child ? 0 : 64;
    y = child ? 0 : 64;
  }

  if (cls->kind == Kind::Generic) {
    w->widget = create_generic_widget(w, parent_widget);
    w->input = w->widget;
    w->widget->setGeometry(to_qt(QRect(x, y, width, height)));
  } else {
    const QRect q = to_qt(QRect(x, y, width, height));
    w->widget = create_control(w, parent_widget, q.x(), q.y(), q.width(), q.height());
    if (scale_k() != 1.0) apply_control_font(w);
  }
  QWidget* qw = w->widget;
  // Lets window_of find the way back from a Qt widget to its window, which the focus and
  // active-window queries depend on.
  qw->setProperty("vx_hwnd", QVariant::fromValue<quintptr>(reinterpret_cast<quintptr>(w)));
  if (!child && cls->kind != Kind::Tooltip) {
    qw->setWindowFlags(top_level_flags(style, ex_style));
    if (vx_icon icon = cls->small_icon ? cls->small_icon : cls->icon)
      qw->setWindowIcon(QIcon(QPixmap::fromImage(icon->image)));
    qw->setWindowTitle(QString::fromStdString(w->text));
    qw->setGeometry(to_qt(QRect(x, y, width, height)));
    if (pw && pw->widget) {
      // Owned: stays above its owner without being its child, so disabling the
      // owner leaves this window usable.
      qw->winId();
      // The transient link is made between native windows. Only a top-level widget is sure to have
      // one, and windowHandle() is null until winId() has forced its creation, so both sides are
      // created before they are linked.
      QWidget* owner_top = pw->widget->window();
      owner_top->winId();
      if (qw->windowHandle() && owner_top->windowHandle())
        qw->windowHandle()->setTransientParent(owner_top->windowHandle());
    }
  }
  if (ex_style & WS_EX_ACCEPTFILES) qw->setAcceptDrops(true);
  if (style & WS_DISABLED) qw->setEnabled(false);
  if (cls->cursor) vx_set_window_cursor(w, cls->cursor);
  // Tells Qt that the widget covers its whole area itself, so Qt does not prepare a background
  // first. Classes with a background colour meet this through WM_ERASEBKGND; the others must not
  // promise it.
  if (cls->background != VX_BG_NONE && cls->kind == Kind::Generic)
    qw->setAttribute(Qt::WA_OpaquePaintEvent, true);

  // Carries the position and size after defaults and clamping. It lives on the stack, so a
  // procedure must copy what it needs before WM_CREATE returns.
  VxCreateStruct cs{create_param, parent, id, height, width, y, x, style, title, class_name, ex_style};
  uint64_t serial = w->serial;
  if (cls->kind == Kind::Generic) {
    intptr_t r = dispatch(w, WM_CREATE, 0, reinterpret_cast<intptr_t>(&cs));
    if (!is_live(w, serial)) return nullptr;
    // A WM_CREATE result of -1 refuses the window. It is then torn down the usual way, so the
    // procedure still receives WM_DESTROY and WM_NCDESTROY, and the caller gets null.
    if (r == -1) {
      w->creating = false;
      vx_destroy_window(w);
      return nullptr;
    }
  } else {
    after_control_created(w);
  }
  if (!is_live(w, serial)) return nullptr;
  // From here on geometry is reported. Moves made during WM_CREATE were held back, so the first
  // WM_SIZE finds a procedure that has already built its children.
  w->creating = false;
  report_geometry(w);  // WM_WINDOWPOSCHANGED -> WM_SIZE and WM_MOVE
  if (!is_live(w, serial)) return nullptr;
  if (style & WS_VISIBLE) {
    if (ex_style & WS_EX_NOACTIVATE) qw->setAttribute(Qt::WA_ShowWithoutActivating, true);
    qw->show();
  }
  return is_live(w, serial) ? w : nullptr;
}

// Destroys owned windows first, then the window with its children, then unlinks it from its parent
// or owner. Returns 0 for a dead handle or a call off the UI thread, and 1 without doing anything
// when destruction is already under way.
int32_t vx_destroy_window(vx_hwnd hwnd) {
  vx_window* w = live(hwnd);
  if (!w || !on_ui_thread()) return 0;
  if (w->destroying) return 1;
  // Set before the owned windows go, because their procedures may call back into this window; a
  // nested destroy then returns at once.
  w->destroying = true;
  std::vector<vx_hwnd> owned = w->owned;
  for (vx_hwnd o : owned) vx_destroy_window(o);
  if (!live(hwnd)) return 1;
  // The guarded pointer becomes null if the widget is deleted while the messages below run, so it
  // can be tested again at the end.
  QPointer<QWidget> qw = w->widget;
  if (qw) qw->hide();
  // Parent and owner are read now because the record must not be read after destroy_tree; from
  // then on w serves only as a value to search for in their lists.
  vx_window* parent = live(w->parent);
  vx_window* owner = live(w->owner);
  destroy_tree(w);
  if (parent) parent->children.erase(std::remove(parent->children.begin(), parent->children.end(), w),
                                     parent->children.end());
  if (owner) owner->owned.erase(std::remove(owner->owned.begin(), owner->owned.end(), w), owner->owned.end());
  // Deferred, because this often runs inside one of the widget's own event handlers, as in
  // closeEvent to WM_CLOSE to here. Deleting at once would return into a dead object. Child
  // widgets go with it.
  if (qw) qw->deleteLater();
  return 1;
}

// Calls the given procedure directly instead of the window's current one. A replacement procedure
// uses it to pass messages to the one it got back from vx_set_window_long, without calling itself
// again.
intptr_t vx_call_window_proc(vx_wndproc proc, vx_hwnd hwnd, uint32_t msg, uintptr_t wparam, intptr_t lparam) {
  if (!proc || !live(hwnd)) return 0;
  return proc(hwnd, msg, wparam, lparam);
}

intptr_t vx_def_window_proc(vx_hwnd hwnd, uint32_t msg, uintptr_t wparam, intptr_t lparam) {
  vx_window* w = live(hwnd);
  if (!w) return 0;
  switch (msg) {
    case WM_CLOSE:
      vx_destroy_window(w);
      return 0;
    case WM_ERASEBKGND: {
      auto* dc = reinterpret_cast<vx_dc>(wparam);
      // The class background is read as 0xRRGGBB, so 0xFF0000 fills with red. The result 1 says
      // the area was filled, 0 that it was left as it was.
      uint32_t bg = w->cls ? w->cls->background : VX_BG_NONE;
      if (!dc || !dc->painter || bg == VX_BG_NONE) return 0;
      dc->painter->fillRect(QRect(QPoint(0, 0), client_size(w->widget)), QColor::fromRgb(bg & 0xFFFFFF));
      return 1;
    }
    case WM_SETTEXT:
      w->text = lparam ? reinterpret_cast<const char*>(lparam) : "";
      if (w->widget && w->widget->isWindow()) w->widget->setWindowTitle(QString::fromStdString(w->text));
      return 1;
    case WM_GETTEXT:
      return copy_text(QString::fromStdString(w->text), reinterpret_cast<char*>(lparam),
                       static_cast<int>(wparam));
    case WM_GETTEXTLENGTH:
      // Counts UTF-8 bytes, not characters, and leaves out the terminator: "é" gives 2 and needs a
      // buffer of 3.
      return static_cast<intptr_t>(w->text.size());
    case WM_SETFONT:
      // Only the handle is stored, and each paint reads it again, so the font must outlive its use
      // by the window. A nonzero lparam asks for a repaint.
      w->font = reinterpret_cast<vx_font>(wparam);
      if (w->widget) w->widget->setFont(control_font(qfont_of(w->font)));
      if (lparam && w->widget) w->widget->update();
      return 0;
    case WM_GETFONT:
      return reinterpret_cast<intptr_t>(w->font);
    case WM_SETREDRAW:
      if (w->widget) w->widget->setUpdatesEnabled(wparam != 0);
      return 0;
    // Source of WM_SIZE and WM_MOVE for geometry changes. A procedure that handles this message
    // without passing it on here receives neither. WM_SIZE goes first, and its handler may destroy
    // the window, hence the check before WM_MOVE.
    case WM_WINDOWPOSCHANGED: {
      auto* wp = reinterpret_cast<const VxWindowPos*>(lparam);
      if (!wp) return 0;
      uint64_t serial = w->serial;
      if (!(wp->flags & SWP_NOSIZE)) dispatch(w, WM_SIZE, SIZE_RESTORED, VX_MAKELONG(wp->cx, wp->cy));
      if (is_live(w, serial) && !(wp->flags & SWP_NOMOVE)) dispatch(w, WM_MOVE, 0, pack_point(wp->x, wp->y));
      return 0;
    }
    case WM_NCACTIVATE:
      return 1;
    case WM_MOUSEWHEEL:
      // A child passes the wheel on to its parent.
      if (vx_window* p = live(w->parent)) return dispatch(p, msg, wparam, lparam);
      return 0;
    default:
      return 0;
  }
}

// Searches direct children only, in the order they were created, so the first one wins when ids
// repeat.
vx_hwnd vx_get_dlg_item(vx_hwnd parent, uint32_t id) {
  vx_window* p = live(parent);
  if (!p) return nullptr;
  for (vx_hwnd c : p->children)
    if (live(c) && c->id == id) return c;
  return nullptr;
}

uint32_t vx_get_dlg_ctrl_id(vx_hwnd hwnd) {
  vx_window* w = live(hwnd);
  return w ? static_cast<uint32_t>(w->id) : 0;
}

intptr_t vx_send_dlg_item_message(vx_hwnd parent, uint32_t id, uint32_t msg, uintptr_t wparam, intptr_t lparam) {
  vx_hwnd c = vx_get_dlg_item(parent, id);
  return c ? vx_send_message(c, msg, wparam, lparam) : 0;
}

vx_hwnd vx_get_parent(vx_hwnd hwnd) {
  vx_window* w = live(hwnd);
  if (!w) return nullptr;
  // A child answers with its parent and a top-level window with its owner, or null when it has
  // neither.
  return w->parent ? w->parent : w->owner;
}

intptr_t vx_get_window_long(vx_hwnd hwnd, int32_t index) {
  vx_window* w = live(hwnd);
  if (!w) return 0;
  switch (index) {
    case GWLP_WNDPROC: return reinterpret_cast<intptr_t>(w->proc);
    case GWLP_ID: return static_cast<intptr_t>(w->id);
    case GWL_STYLE: {
      // Visible and disabled are read from the widget, because showing or enabling a window does
      // not update the stored style. Qt counts ancestors too, so a child of a hidden parent reads
      // as not visible.
      uint32_t s = w->style & ~(WS_VISIBLE | WS_DISABLED);
      if (w->widget && w->widget->isVisible()) s |= WS_VISIBLE;
      if (w->widget && !w->widget->isEnabled()) s |= WS_DISABLED;
      return static_cast<intptr_t>(s);
    }
    case GWL_EXSTYLE: return static_cast<intptr_t>(w->ex_style);
    case GWLP_USERDATA: return w->user_data;
    default: return 0;
  }
}

// Returns the previous value, or 0 for a dead window or an unknown index; an old value of 0 looks
// the same.
intptr_t vx_set_window_long(vx_hwnd hwnd, int32_t index, intptr_t value) {
  vx_window* w = live(hwnd);
  if (!w) return 0;
  intptr_t old = vx_get_window_long(hwnd, index);
  switch (index) {
    case GWLP_WNDPROC:
      // Zero is ignored, so a window cannot lose its procedure this way. The old one is returned
      // for chaining through vx_call_window_proc.
      if (value) w->proc = reinterpret_cast<vx_wndproc>(value);
      break;
    case GWLP_ID: w->id = static_cast<uintptr_t>(value); break;
    // Only stored: changing the visible or disabled bit here does not touch the widget.
    // vx_show_window and vx_enable_window do that.
    case GWL_STYLE: w->style = static_cast<uint32_t>(value); break;
    case GWL_EXSTYLE: {
      uint32_t nv = static_cast<uint32_t>(value);
      // The exclusive or leaves just the bits that flipped, so the widget is touched only for
      // styles that really change.
      uint32_t changed = nv ^ w->ex_style;
      w->ex_style = nv;
      // An alpha set earlier takes effect when the window becomes layered: 128 gives 128 / 255,
      // about 0.5. Without a stored alpha, or when the style is removed, the window is opaque.
      if ((changed & WS_EX_LAYERED) && w->widget && w->widget->isWindow())
        w->widget->setWindowOpacity((nv & WS_EX_LAYERED) && w->layered_alpha_set ? w->alpha / 255.0 : 1.0);
      if (changed & WS_EX_TOPMOST)
        vx_set_window_pos(w, (nv & WS_EX_TOPMOST) ? VX_HWND_TOPMOST : VX_HWND_NOTOPMOST, 0, 0, 0, 0,
                          SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
      if (changed & WS_EX_ACCEPTFILES && w->widget) w->widget->setAcceptDrops(nv & WS_EX_ACCEPTFILES);
      break;
    }
    case GWLP_USERDATA: w->user_data = value; break;
    default: return 0;
  }
  return old;
}

int32_t vx_set_window_text(vx_hwnd hwnd, const char* text) {
  if (on_ui_thread()) {
    vx_window* w = live(hwnd);
    return w ? static_cast<int32_t>(dispatch(w, WM_SETTEXT, 0, reinterpret_cast<intptr_t>(text ? text : ""))) : 0;
  }
  // From another thread the text is copied and set on the UI thread, so the caller
  // never waits for the UI thread (it may hold a lock the UI thread wants).
  uint64_t serial = serial_of(hwnd);
  // The serial identifies this very window. If it is destroyed before the queued task runs, the
  // text is dropped rather than set on a later window with the same handle. The result 1 here
  // means queued, not yet set.
  if (!serial) return 0;
  std::string copy = text ? text : "";
  post_to_ui([hwnd, serial, copy] {
    if (is_live(hwnd, serial)) dispatch(hwnd, WM_SETTEXT, 0, reinterpret_cast<intptr_t>(copy.c_str()));
  });
  return 1;
}

int32_t vx_get_window_text(vx_hwnd hwnd, char* buffer, int32_t size) {
  vx_window* w = live(hwnd);
  if (!w || !buffer || size <= 0) return 0;
  // Cleared first, so a procedure that answers WM_GETTEXT without writing leaves the caller an
  // empty string.
  buffer[0] = 0;
  return static_cast<int32_t>(dispatch(w, WM_GETTEXT, static_cast<uintptr_t>(size), reinterpret_cast<intptr_t>(buffer)));
}

int32_t vx_move_window(vx_hwnd hwnd, int32_t x, int32_t y, int32_t width, int32_t height, int32_t repaint) {
  vx_window* w = live(hwnd);
  if (!w || !w->widget) return 0;
  w->widget->setGeometry(to_qt(QRect(x, y, std::max(width, 0), std::max(height, 0))));
  // Qt holds back move and resize events for hidden widgets, so the change is reported here
  // directly. If an event already reported it, this call finds no difference and sends nothing.
  report_geometry(w);
  if (repaint && live(hwnd)) w->widget->update();
  return 1;
}

// Applies stacking order, then geometry, then visibility, each unless its flag excludes it. A
// window destroyed by its own geometry messages still yields 1, but its visibility is left alone.
int32_t vx_set_window_pos(vx_hwnd hwnd, vx_hwnd after, int32_t x, int32_t y, int32_t cx, int32_t cy, uint32_t flags) {
  vx_window* w = live(hwnd);
  if (!w || !w->widget) return 0;
  QWidget* qw = w->widget;
  uint64_t serial = w->serial;
  if (!(flags & SWP_NOZORDER)) {
    bool visible = qw->isVisible();
    if (after == VX_HWND_TOPMOST || after == VX_HWND_NOTOPMOST) {
      bool top = after == VX_HWND_TOPMOST;
      if (qw->isWindow() && qw->windowFlags().testFlag(Qt::WindowStaysOnTopHint) != top) {
        // Changing the flag hides the window and may disturb its place, so the rectangle is saved
        // and put back and the window is shown again if it was visible.
        QRect g = qw->geometry();
        qw->setWindowFlag(Qt::WindowStaysOnTopHint, top);  // hides the window
        qw->setGeometry(g);
        if (visible) {
          qw->setAttribute(Qt::WA_ShowWithoutActivating, (flags & SWP_NOACTIVATE) != 0);
          qw->show();
        }
      }
      // Keeps the stored style in step with the request, so vx_get_window_long reports it.
      if (top) w->ex_style |= WS_EX_TOPMOST;
      else w->ex_style &= ~WS_EX_TOPMOST;
      qw->raise();
    } else if (after == VX_HWND_BOTTOM) {
      qw->lower();
    } else if (after == VX_HWND_TOP) {
      qw->raise();
    } else if (vx_window* a = live(after); a && a->widget && a->widget->parentWidget() == qw->parentWidget()) {
      // Qt can only stack siblings, which is why both widgets must have the same parent; otherwise
      // the order stays unchanged.
      qw->stackUnder(a->widget);
    }
  }
  QRect g = qw->geometry();
  // moveTo shifts the rectangle and keeps its size, so position and size can be changed
  // independently of each other.
  if (!(flags & SWP_NOMOVE)) g.moveTo(to_qt(x), to_qt(y));
  if (!(flags & SWP_NOSIZE)) g.setSize(QSize(to_qt(std::max(cx, 0)), to_qt(std::max(cy, 0))));
  if (g != qw->geometry()) qw->setGeometry(g);
  report_geometry(w);
  if (!is_live(w, serial)) return 1;
  if (flags & SWP_SHOWWINDOW) {
    qw->setAttribute(Qt::WA_ShowWithoutActivating, (flags & SWP_NOACTIVATE) != 0);
    qw->show();
  }
  if (flags & SWP_HIDEWINDOW) qw->hide();
  return 1;
}

// The rectangle covers the client area in screen coordinates, without the frame; right and bottom
// are exclusive. A window at 64, 64 of 300 by 200 gives 64, 64, 364, 264.
int32_t vx_get_window_rect(vx_hwnd hwnd, VxRect* rect) {
  vx_window* w = live(hwnd);
  if (!w || !w->widget || !rect) return 0;
  QWidget* qw = w->widget;
  QPoint q = qw->isWindow() ? qw->geometry().topLeft() : qw->mapToGlobal(QPoint(0, 0));
  QPoint tl(from_qt(q.x()), from_qt(q.y()));
  QSize size = client_size(qw);
  *rect = VxRect{tl.x(), tl.y(), tl.x() + size.width(), tl.y() + size.height()};
  return 1;
}

int32_t vx_get_client_rect(vx_hwnd hwnd, VxRect* rect) {
  vx_window* w = live(hwnd);
  if (!w || !w->widget || !rect) return 0;
  QSize size = client_size(w->widget);
  *rect = VxRect{0, 0, size.width(), size.height()};
  return 1;
}

// Screen position of the client area's top left corner in window pixels, computed as in
// vx_get_window_rect so that both agree.
static QPoint origin(QWidget* qw) {
  QPoint q = qw->isWindow() ? qw->geometry().topLeft() : qw->mapToGlobal(QPoint(0, 0));
  return QPoint(from_qt(q.x()), from_qt(q.y()));
}

int32_t vx_client_to_screen(vx_hwnd hwnd, VxPoint* point) {
  vx_window* w = live(hwnd);
  if (!w || !w->widget || !point) return 0;
  QPoint o = origin(w->widget);
  point->x += o.x();
  point->y += o.y();
  return 1;
}

int32_t vx_screen_to_client(vx_hwnd hwnd, VxPoint* point) {
  vx_window* w = live(hwnd);
  if (!w || !w->widget || !point) return 0;
  QPoint o = origin(w->widget);
  point->x -= o.x();
  point->y -= o.y();
  return 1;
}

int32_t vx_get_cursor_pos(VxPoint* point) {
  if (!point) return 0;
  QPoint p = point_from_qt(QPointF(QCursor::pos()));
  *point = VxPoint{p.x(), p.y()};
  return 1;
}

// Returns whether the window was visible before, not whether the call succeeded.
int32_t vx_show_window(vx_hwnd hwnd, int32_t how) {
  vx_window* w = live(hwnd);
  if (!w || !w->widget) return 0;
  QWidget* qw = w->widget;
  int32_t was = qw->isVisible() ? 1 : 0;
  switch (how) {
    case SW_HIDE: qw->hide(); break;
    case SW_SHOWMINIMIZED:
    case SW_MINIMIZE: qw->showMinimized(); break;
    case SW_SHOWNOACTIVATE:
    case SW_SHOWNA:
      // The attribute stays on the widget after this call, so the activating cases below have to
      // clear it again.
      qw->setAttribute(Qt::WA_ShowWithoutActivating, true);
      if (qw->isMinimized()) qw->showNormal();
      else qw->show();
      break;
    case SW_RESTORE:
    case SW_SHOWNORMAL: qw->setAttribute(Qt::WA_ShowWithoutActivating, false); qw->showNormal(); break;
    default: qw->setAttribute(Qt::WA_ShowWithoutActivating, false); qw->show(); break;
  }
  return was;
}

int32_t vx_is_window_visible(vx_hwnd hwnd) {
  vx_window* w = live(hwnd);
  return w && w->widget && w->widget->isVisible() ? 1 : 0;
}

int32_t vx_is_iconic(vx_hwnd hwnd) {
  vx_window* w = live(hwnd);
  // Asks the top-level window, so a child of a minimized window counts as minimized too.
  return w && w->widget && w->widget->window()->isMinimized() ? 1 : 0;
}

int32_t vx_enable_window(vx_hwnd hwnd, int32_t enable) {
  vx_window* w = live(hwnd);
  if (!w || !w->widget) return 0;
  int32_t was_disabled = w->widget->isEnabled() ? 0 : 1;
  // Nothing to do when the state already matches, and no WM_ENABLE is sent. Enabling an enabled
  // window: was_disabled is 0, both sides are true, and 0 is returned.
  if ((enable != 0) == !was_disabled) return was_disabled;
  w->widget->setEnabled(enable != 0);
  dispatch(w, WM_ENABLE, enable ? 1 : 0, 0);
  return was_disabled;
}

int32_t vx_is_window_enabled(vx_hwnd hwnd) {
  vx_window* w = live(hwnd);
  return w && w->widget && w->widget->isEnabled() ? 1 : 0;
}

// Walks up from a widget to the nearest one that belongs to a live window, so focus on an inner
// part of a control is reported as the control. Handles of destroyed windows are passed over.
static vx_hwnd window_of(QWidget* qw) {
  // Controls and generic windows record the window in a property.
  for (; qw; qw = qw->parentWidget()) {
    QVariant v = qw->property("vx_hwnd");
    if (v.isValid()) {
      auto h = reinterpret_cast<vx_hwnd>(v.value<quintptr>());
      if (live(h)) return h;
    }
  }
  return nullptr;
}

vx_hwnd vx_set_focus(vx_hwnd hwnd) {
  vx_hwnd old = vx_get_focus();
  vx_window* w = live(hwnd);
  if (w && w->widget) {
    QWidget* target = w->input ? w->input : w->widget;
    // These kinds take the focus on their outer widget, even where input is a different one.
    if (w->kind == Kind::List || w->kind == Kind::Edit || w->kind == Kind::Combo) target = w->widget;
    target->setFocus(Qt::OtherFocusReason);
  }
  return old;
}

vx_hwnd vx_get_focus(void) { return window_of(QApplication::focusWidget()); }

int32_t vx_set_foreground_window(vx_hwnd hwnd) {
  vx_window* w = live(hwnd);
  if (!w || !w->widget) return 0;
  QWidget* top = w->widget->window();
  top->raise();
  top->activateWindow();
  return 1;
}

vx_hwnd vx_get_active_window(void) { return window_of(QApplication::activeWindow()); }

vx_hwnd vx_set_capture(vx_hwnd hwnd) {
  vx_hwnd old = g_capture;
  vx_window* w = live(hwnd);
  if (!w || !w->widget) return old;
  // The previous holder is told through WM_CAPTURECHANGED first. This must come before the
  // assignment, because releasing clears g_capture.
  if (g_capture && g_capture != hwnd) vx_release_capture();
  g_capture = hwnd;
  // Qt already keeps a pressed button's events on the pressed widget; an explicit
  // grab adds the moves of a capture taken without a press.
  if (w->input && w->input->isVisible() && QGuiApplication::platformName() != "offscreen") w->input->grabMouse();
  return old;
}

int32_t vx_release_capture(void) {
  vx_hwnd old = g_capture;
  // Cleared before the message goes out, so a handler that asks for the capture sees none and may
  // take a new one without it being wiped afterwards.
  g_capture = nullptr;
  vx_window* w = live(old);
  if (w && w->input && QGuiApplication::platformName() != "offscreen") w->input->releaseMouse();
  if (w) dispatch(w, WM_CAPTURECHANGED, 0, 0);
  return 1;
}

vx_hwnd vx_get_capture(void) { return live(g_capture) ? g_capture : nullptr; }

int32_t vx_invalidate_rect(vx_hwnd hwnd, const VxRect* rect, int32_t erase) {
  (void)erase;  // every paint erases first
  if (!on_ui_thread()) {
    uint64_t serial = serial_of(hwnd);
    if (!serial) return 0;
    // The rectangle is copied because the caller's may be gone when the task runs. A right edge of
    // -1 stands for no rectangle, meaning the whole window.
    VxRect r = rect ? *rect : VxRect{0, 0, -1, -1};
    post_to_ui([hwnd, serial, r] {
      if (!is_live(hwnd, serial)) return;
      if (r.right < 0) vx_invalidate_rect(hwnd, nullptr, 1);
      else vx_invalidate_rect(hwnd, &r, 1);
    });
    return 1;
  }
  vx_window* w = live(hwnd);
  if (!w || !w->widget) return 0;
  if (rect) {
    QRect q = to_qt(QRect(rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top));
    // A fractional scale rounds the edges: one Qt pixel more on each side covers them.
    if (scale_k() != 1.0) q.adjust(-1, -1, 1, 1);
    w->widget->update(q);
  }
  else w->widget->update();
  return 1;
}

int32_t vx_update_window(vx_hwnd hwnd) {
  vx_window* w = live(hwnd);
  if (!w || !w->widget) return 0;
  // Paints before returning, whereas the update() used by vx_invalidate_rect only schedules a
  // paint that Qt may merge with others.
  w->widget->repaint();
  return 1;
}

vx_dc vx_begin_paint(vx_hwnd hwnd, VxPaint* paint) {
  vx_window* w = live(hwnd);
  if (!w) return nullptr;
  if (paint) {
    QRect r = current_paint_rect(w);
    paint->dc = w->paint_dc;
    // Right and bottom are exclusive. They are built from the width and height because
    // QRect::right() is one less: left 10 with width 20 gives 29 there, but 30 here.
    paint->paint = VxRect{r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
  }
  return w->paint_dc;
}

// Nothing to release: run_paint owns the context and takes it back when WM_PAINT returns.
void vx_end_paint(vx_hwnd, const VxPaint*) {}

int32_t vx_layered_available(void) { return 1; }

// Only alpha is supported; the colour argument is ignored, and a call without LWA_ALPHA returns 0.
// The value is remembered even if the window is not layered yet, and vx_set_window_long applies it
// once it becomes so.
int32_t vx_set_layered_window_attributes(vx_hwnd hwnd, uint32_t, uint8_t alpha, uint32_t flags) {
  vx_window* w = live(hwnd);
  if (!w || !w->widget || !(flags & LWA_ALPHA)) return 0;
  w->alpha = alpha;
  w->layered_alpha_set = true;
  if (w->ex_style & WS_EX_LAYERED) w->widget->window()->setWindowOpacity(alpha / 255.0);
  return 1;
}

double vx_get_window_opacity(vx_hwnd hwnd) {
  vx_window* w = live(hwnd);
  return w && w->widget ? w->widget->window()->windowOpacity() : 1.0;
}

}  // extern "C"
