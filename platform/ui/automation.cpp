// Automation for tests: window images, and user input delivered as real Qt
// input events so it takes the same paths as a user's.
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QToolButton>
#include <QUrl>

#include <cmath>

#include "platform/ui/ui_internal.h"

using namespace vxui;

namespace {

// Delivery is synchronous, so the target's handlers have finished when this returns and the event
// can live on the stack. `held` is the button state after the event: a press includes its own
// button, a release leaves it out.
void send_mouse(QWidget* target, QEvent::Type type, QPointF local, Qt::MouseButton button, Qt::MouseButtons held) {
  QMouseEvent me(type, local, target->mapToGlobal(local), button, held, Qt::NoModifier);
  QApplication::sendEvent(target, &me);
}

// A double click is sent as press, release, double-click, release, the order Qt itself delivers.
// Handlers run inside each send and may delete the widget, so the QPointer is tested before each
// later step.
void click_at(QWidget* target, QPoint p, bool twice) {
  QPointer<QWidget> t = target;
  send_mouse(target, QEvent::MouseButtonPress, p, Qt::LeftButton, Qt::LeftButton);
  if (t) send_mouse(t, QEvent::MouseButtonRelease, p, Qt::LeftButton, Qt::NoButton);
  if (twice && t) send_mouse(t, QEvent::MouseButtonDblClick, p, Qt::LeftButton, Qt::LeftButton);
  if (twice && t) send_mouse(t, QEvent::MouseButtonRelease, p, Qt::LeftButton, Qt::NoButton);
}

// An editable combo box takes text in its inner line edit, so keys sent to the box itself would
// skip that editor. For a plain text edit the viewport gets the key, and Qt passes a key it does
// not accept up to the edit.
QWidget* key_target(vx_window* w) {
  if (auto* cb = qobject_cast<QComboBox*>(w->widget); cb && cb->lineEdit()) return cb->lineEdit();
  if (auto* pe = qobject_cast<QPlainTextEdit*>(w->widget)) return pe->viewport();
  return w->widget;
}

}  // namespace

extern "C" {

int32_t vx_test_grab_png(vx_hwnd hwnd, const char* png_path) {
  vx_window* w = live(hwnd);
  if (!w || !w->widget || !png_path) return 0;
  // The format is given explicitly, so the file is a PNG whatever extension the path has. A failed
  // write gives 0, like a dead window.
  return w->widget->grab().toImage().save(QString::fromUtf8(png_path), "PNG") ? 1 : 0;
}

// Copies pixels row by row from the top left and returns how many were written. Width and height
// report the full image even when the buffer is smaller: a 100 by 50 image with max_pixels 120
// fills the first row and 20 pixels of the second, returning 120.
int32_t vx_test_grab_rgb(vx_hwnd hwnd, uint32_t* out, int32_t max_pixels, int32_t* width, int32_t* height) {
  vx_window* w = live(hwnd);
  if (!w || !w->widget) return 0;
  QImage img = w->widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
  if (width) *width = img.width();
  if (height) *height = img.height();
  int32_t n = 0;
  for (int y = 0; y < img.height(); ++y) {
    const auto* line = reinterpret_cast<const QRgb*>(img.constScanLine(y));
    // The mask clears the top byte, which this format keeps at 0xFF, leaving 0x00RRGGBB.
    for (int x = 0; x < img.width() && n < max_pixels; ++x) out[n++] = line[x] & 0xFFFFFF;
  }
  return n;
}

// The enabled check is made on the control's widget, but the click goes to `input`, which may be a
// different widget. A result of 1 means the click was delivered, not that the control acted on it.
int32_t vx_test_click(vx_hwnd control) {
  vx_window* w = live(control);
  if (!w || !w->input || !w->widget->isEnabled()) return 0;
  click_at(w->input, w->input->rect().center(), false);
  return 1;
}

int32_t vx_test_select(vx_hwnd control, int32_t index) {
  vx_window* w = live(control);
  if (!w || !w->widget->isEnabled()) return 0;
  if (auto* lv = qobject_cast<QListView*>(w->widget)) {
    if (index < 0 || index >= lv->model()->rowCount()) return 0;
    QModelIndex at = lv->model()->index(index, 0);
    // The row must be scrolled into view first, since visualRect is relative to the viewport and a
    // hidden row's centre would lie outside it.
    lv->scrollTo(at);
    click_at(lv->viewport(), lv->visualRect(at).center(), false);
    return 1;
  }
  if (auto* cb = qobject_cast<QComboBox*>(w->widget)) {
    if (index < 0 || index >= cb->count()) return 0;
    // What choosing an entry in the drop-down list does.
    cb->setCurrentIndex(index);
    // setCurrentIndex does not emit activated, which Qt keeps for user choices, so it is raised by
    // hand. Choosing the entry that is already current therefore still reports an activation.
    emit cb->activated(index);
    return 1;
  }
  return 0;
}

int32_t vx_test_double_click_item(vx_hwnd list, int32_t index) {
  vx_window* w = live(list);
  auto* lv = w ? qobject_cast<QListView*>(w->widget) : nullptr;
  if (!lv || index < 0 || index >= lv->model()->rowCount()) return 0;
  QModelIndex at = lv->model()->index(index, 0);
  lv->scrollTo(at);
  click_at(lv->viewport(), lv->visualRect(at).center(), true);
  return 1;
}

// thumb_pos matters only for the two thumb codes; the others map to slider actions that work out
// the new position from the bar's own steps and range.
int32_t vx_test_scroll(vx_hwnd scrollbar, int32_t code, int32_t thumb_pos) {
  vx_window* w = live(scrollbar);
  auto* sb = w ? qobject_cast<QScrollBar*>(w->widget) : nullptr;
  if (!sb || !sb->isEnabled()) return 0;
  QAbstractSlider::SliderAction action = QAbstractSlider::SliderNoAction;
  switch (code) {
    case SB_LINELEFT: action = QAbstractSlider::SliderSingleStepSub; break;
    case SB_LINERIGHT: action = QAbstractSlider::SliderSingleStepAdd; break;
    case SB_PAGELEFT: action = QAbstractSlider::SliderPageStepSub; break;
    case SB_PAGERIGHT: action = QAbstractSlider::SliderPageStepAdd; break;
    case SB_LEFT: action = QAbstractSlider::SliderToMinimum; break;
    case SB_RIGHT: action = QAbstractSlider::SliderToMaximum; break;
    case SB_THUMBTRACK:
      // The slider stays down after this call, so several tracks form one drag until
      // SB_THUMBPOSITION lets go. After tracks to 10 and 20, a THUMBPOSITION of 20 only releases.
      if (!sb->isSliderDown()) sb->setSliderDown(true);
      sb->setSliderPosition(thumb_pos);
      return 1;
    case SB_THUMBPOSITION:
      if (!sb->isSliderDown()) sb->setSliderDown(true);
      if (sb->sliderPosition() != thumb_pos) sb->setSliderPosition(thumb_pos);
      sb->setSliderDown(false);  // release: THUMBPOSITION and ENDSCROLL
      return 1;
    default: return 0;
  }
  // Taken before the action, because its handlers may destroy the window. Comparing the serial
  // afterwards also rejects a new window that was given the same address.
  uint64_t serial = w->serial;
  sb->triggerAction(action);
  // The button is released at once.
  if (is_live(w, serial))
    if (vx_window* parent = live(w->parent))
      dispatch(parent, (w->style & SBS_VERT) ? WM_VSCROLL : WM_HSCROLL, VX_MAKEWPARAM(SB_ENDSCROLL, 0),
               reinterpret_cast<intptr_t>(w));
  return 1;
}

int32_t vx_test_updown(vx_hwnd updown, int32_t up) {
  vx_window* w = live(updown);
  if (!w || w->kind != Kind::UpDown || !w->widget->isEnabled()) return 0;
  auto buttons = w->widget->findChildren<QToolButton*>();
  for (QToolButton* b : buttons) {
    Qt::ArrowType a = b->arrowType();
    // Right counts as up, so a horizontal pair works as well as a vertical one.
    bool is_up = a == Qt::UpArrow || a == Qt::RightArrow;
    if (is_up == (up != 0)) {
      click_at(b, b->rect().center(), false);
      return 1;
    }
  }
  return 0;
}

int32_t vx_test_type(vx_hwnd control, const char* text) {
  vx_window* w = live(control);
  if (!w || !text) return 0;
  QWidget* target = key_target(w);
  target->setFocus();
  for (QChar c : QString::fromUtf8(text)) {
    // The key code is 0 and the character travels only as text. vk_from_qt turns 0 into 0, so the
    // accelerator filter lets typed characters through; vx_test_key is the way to trigger an
    // accelerator.
    QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
    QApplication::sendEvent(target, &release);
  }
  return 1;
}

int32_t vx_test_mouse(vx_hwnd hwnd, uint32_t msg, int32_t x, int32_t y) {
  vx_window* w = live(hwnd);
  if (!w || !w->widget) return 0;
  // As real input: the widget under the point takes it (a plain static lets it
  // through), and while a button is held the pressed widget keeps the mouse.
  static QPointer<QWidget> pressed;
  // (x, y) names a window pixel; the event goes to the middle of its block.
  QWidget* topw = w->widget->window();
  // Hit testing is done in top-level coordinates, so the point can land on any child of that
  // window, not just on hwnd.
  QPointF in_top = QPointF(w->widget->mapTo(topw, QPoint(0, 0))) + point_to_qt(x, y);
  // A press left over from another top-level window must not capture this event.
  if (pressed && pressed->window() != topw) pressed = nullptr;
  // floor rather than a plain cast: -0.5 becomes -1 and stays outside the window, where truncation
  // would give 0 and hit its edge.
  QWidget* target = pressed ? pressed.data() : topw->childAt(QPoint(static_cast<int>(std::floor(in_top.x())),
                                                                      static_cast<int>(std::floor(in_top.y()))));
  if (!target) target = topw;
  // During a drag this may be negative or beyond the target's size, as it is for a real captured
  // mouse.
  QPointF local = in_top - QPointF(target->mapTo(topw, QPoint(0, 0)));
  switch (msg) {
    case WM_LBUTTONDOWN:
      pressed = target;
      send_mouse(target, QEvent::MouseButtonPress, local, Qt::LeftButton, Qt::LeftButton);
      break;
    case WM_LBUTTONUP:
      // The target was already chosen above, so the release still reaches the pressed widget;
      // clearing first means input sent from its handler starts without a capture.
      pressed = nullptr;
      send_mouse(target, QEvent::MouseButtonRelease, local, Qt::LeftButton, Qt::NoButton);
      break;
    case WM_LBUTTONDBLCLK:
      send_mouse(target, QEvent::MouseButtonDblClick, local, Qt::LeftButton, Qt::LeftButton);
      break;
    case WM_RBUTTONDOWN:
      pressed = target;
      send_mouse(target, QEvent::MouseButtonPress, local, Qt::RightButton, Qt::RightButton);
      break;
    case WM_RBUTTONUP:
      pressed = nullptr;
      send_mouse(target, QEvent::MouseButtonRelease, local, Qt::RightButton, Qt::NoButton);
      break;
    case WM_MOUSEMOVE:
      send_mouse(target, QEvent::MouseMove, local, Qt::NoButton, pressed ? Qt::LeftButton : Qt::NoButton);
      break;
    default: return 0;
  }
  return 1;
}

// Sends a key code with modifiers but no text, so it suits shortcuts and navigation rather than
// typing. FCONTROL with 'S' arrives as Key_S plus Control, which the accelerator filter may
// consume before the widget sees it. Keys that qt_from_vk does not know return 0.
int32_t vx_test_key(vx_hwnd hwnd, uint32_t vk, uint32_t modifiers) {
  vx_window* w = live(hwnd);
  int key = qt_from_vk(vk);
  if (!w || !key) return 0;
  Qt::KeyboardModifiers mods;
  if (modifiers & FSHIFT) mods |= Qt::ShiftModifier;
  if (modifiers & FCONTROL) mods |= Qt::ControlModifier;
  if (modifiers & FALT) mods |= Qt::AltModifier;
  QWidget* target = key_target(w);
  // The press may close the window, so the release is sent only if the target survived.
  QPointer<QWidget> t = target;
  QKeyEvent press(QEvent::KeyPress, key, mods);
  QApplication::sendEvent(target, &press);
  if (t) {
    QKeyEvent release(QEvent::KeyRelease, key, mods);
    QApplication::sendEvent(t, &release);
  }
  return 1;
}

// Plays a copy drag of local files onto the window's own widget, with x and y in that window's
// pixels. The mime data lives on this stack frame, which outlasts both synchronous sends.
int32_t vx_test_drop_files(vx_hwnd hwnd, const char* const* paths, int32_t count, int32_t x, int32_t y) {
  vx_window* w = live(hwnd);
  if (!w || !w->widget || !w->widget->acceptDrops() || !paths || count <= 0) return 0;
  QMimeData mime;
  QList<QUrl> urls;
  for (int32_t i = 0; i < count; ++i) urls << QUrl::fromLocalFile(QString::fromUtf8(paths[i]));
  mime.setUrls(urls);
  // A drop goes to the widget that accepted the drag's entry.
  const QPointF at = point_to_qt(x, y);
  QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &mime, Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(w->widget, &enter);
  // A refused entry ends the drag, so the window gets no drop and the caller sees 0.
  if (!enter.isAccepted()) return 0;
  QDropEvent ev(at, Qt::CopyAction, &mime, Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(w->widget, &ev);
  return 1;
}

}  // extern "C"
