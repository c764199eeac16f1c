// The built-in control classes: "BUTTON", "STATIC", "Edit", "COMBOBOX",
// "LISTBOX", "SCROLLBAR", "msctls_updown32" and "tooltips_class32", each a Qt
// widget behind a control procedure that answers the control messages and turns
// user actions into notifications to the parent.
#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QAbstractListModel>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

#include "platform/ui/ui_internal.h"

using namespace vxui;

namespace {

// Runs a Qt change made for a message without notifying the parent.
struct Programmatic {
  // Keeps the previous flag value instead of assuming false, so guards can nest. If a combo
  // message sets the flag and a nested call makes its own guard, the inner one restores true and
  // the outer change stays quiet.
  explicit Programmatic(vx_window* w) : w_(w), saved_(w->programmatic) { w_->programmatic = true; }
  ~Programmatic() {
    // The guarded change can run handlers that destroy the window, so the flag is written back
    // only while the window is still live.
    if (live(w_)) w_->programmatic = saved_;
  }
  vx_window* w_;
  bool saved_;
};

// A null text pointer becomes an empty string, so callers can build a std::string or QString from
// the result without a check of their own.
const char* text_arg(intptr_t lp) { return lp ? reinterpret_cast<const char*>(lp) : ""; }

// The button types are numbers packed in the low style bits, not independent flags, so they have
// to be masked out and compared for equality.
uint32_t button_type(const vx_window* w) { return w->style & BS_TYPEMASK; }

// ---- widgets that need more than their Qt base ---------------------------------

class OwnerDrawButton : public QPushButton {
 public:
  explicit OwnerDrawButton(vx_window* w, QWidget* parent) : QPushButton(parent), w_(w) {}

 protected:
  // The base class paint is not called. If the control or its parent is gone, nothing is drawn.
  void paintEvent(QPaintEvent*) override {
    vx_window* w = live(w_);
    vx_window* parent = w ? live(w->parent) : nullptr;
    if (!parent) return;
    // The parent draws in window pixels; on a scaled desktop through an image
    // that is pixel-replicated, like every skinned window.
    if (pixel_scaled()) paint_in_window_pixels(w, this, false, [this, w, parent](QPainter* p) { draw(w, parent, p); });
    else {
      QPainter p(this);
      draw(w, parent, &p);
    }
  }

 private:
  // Packs the button state into a draw-item record and has the parent paint through it. Both the
  // record and the device context live on this stack frame, so the parent must finish drawing
  // before dispatch returns and must not keep either pointer.
  void draw(vx_window* w, vx_window* parent, QPainter* p) {
    vx_dc_rec dc;
    dc.painter = p;
    VxDrawItem di{};
    di.ctl_type = ODT_BUTTON;
    di.ctl_id = static_cast<uint32_t>(w->id);
    di.item_action = ODA_DRAWENTIRE;
    if (isDown()) di.item_state |= ODS_SELECTED;
    if (!isEnabled()) di.item_state |= ODS_DISABLED;
    if (hasFocus()) di.item_state |= ODS_FOCUS;
    di.item = w;
    di.dc = &dc;
    const QSize size = client_size(this);
    di.rect = VxRect{0, 0, size.width(), size.height()};
    dispatch(parent, WM_DRAWITEM, w->id, reinterpret_cast<intptr_t>(&di));
  }

  vx_window* w_;
};

class StaticLabel : public QLabel {
 public:
  explicit StaticLabel(vx_window* w, QWidget* parent) : QLabel(parent), w_(w) {}

 protected:
  // A click counts only when the left button is released inside the label and the style has
  // SS_NOTIFY. A press dragged off the label before release sends nothing.
  void mouseReleaseEvent(QMouseEvent* ev) override {
    vx_window* w = live(w_);
    if (w && (w->style & SS_NOTIFY) && ev->button() == Qt::LeftButton && rect().contains(ev->position().toPoint()))
      notify_parent(w, STN_CLICKED);
    QLabel::mouseReleaseEvent(ev);
  }
  void paintEvent(QPaintEvent* ev) override {
    vx_window* w = live(w_);
    vx_window* parent = w ? live(w->parent) : nullptr;
    if (parent) {
      // The parent may choose the colours, as with WM_CTLCOLORSTATIC elsewhere.
      vx_dc_rec dc;
      // The parent is asked again on each paint, so a colour change needs only a repaint. Its
      // answer is used only if it returns nonzero and has also set colours on the context.
      intptr_t r = dispatch(parent, WM_CTLCOLORSTATIC, reinterpret_cast<uintptr_t>(&dc), reinterpret_cast<intptr_t>(w));
      if (r && dc.colors_set) {
        QPalette pal = palette();
        // The low 24 bits are read as Qt's 0xRRGGBB, so 0xFF0000 gives red text.
        pal.setColor(QPalette::WindowText, QColor::fromRgb(dc.text_color & 0xFFFFFF));
        setPalette(pal);
        // The background is filled before the label draws its text over it. The inner scope ends
        // this painter first, because the base class opens its own painter on the same widget.
        if (dc.bk_mode == VX_OPAQUE) {
          QPainter p(this);
          p.fillRect(rect(), QColor::fromRgb(dc.bk_color & 0xFFFFFF));
        }
      }
    }
    QLabel::paintEvent(ev);
  }

 private:
  vx_window* w_;
};

// Two arrow buttons; each press asks the parent (UDN_DELTAPOS) and then moves.
class UpDownWidget : public QWidget {
 public:
  UpDownWidget(vx_window* w, QWidget* parent, bool horizontal);
  QToolButton* up = nullptr;
  QToolButton* down = nullptr;
};

// Declared ahead of the constructor, whose click handlers call it.
void updown_step(vx_window* w, bool up);

UpDownWidget::UpDownWidget(vx_window* w, QWidget* parent, bool horizontal) : QWidget(parent) {
  QBoxLayout* layout = horizontal ? static_cast<QBoxLayout*>(new QHBoxLayout(this)) : new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  up = new QToolButton(this);
  down = new QToolButton(this);
  up->setArrowType(horizontal ? Qt::RightArrow : Qt::UpArrow);
  down->setArrowType(horizontal ? Qt::LeftArrow : Qt::DownArrow);
  for (QToolButton* b : {up, down}) {
    // Holding a button down makes Qt emit clicked repeatedly, so each repeat is a complete step
    // with its own question to the parent.
    b->setAutoRepeat(true);
    b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // The arrows take no focus, so clicking them leaves the keyboard in the field the user was
    // typing in.
    b->setFocusPolicy(Qt::NoFocus);
  }
  // A horizontal control puts the decreasing arrow on the left, so the order of the two buttons is
  // the reverse of the vertical layout.
  if (horizontal) {
    layout->addWidget(down);
    layout->addWidget(up);
  } else {
    layout->addWidget(up);
    layout->addWidget(down);
  }
  QObject::connect(up, &QToolButton::clicked, [w] { if (live(w)) updown_step(w, true); });
  QObject::connect(down, &QToolButton::clicked, [w] { if (live(w)) updown_step(w, false); });
}

// Writes the position into the buddy as decimal text, through its window procedure, so a
// subclassed buddy sees the change too. The string lasts only for the duration of the dispatch.
// Without a live buddy or the UDS_SETBUDDYINT style, nothing happens.
void set_buddy_text(vx_window* w) {
  vx_window* b = live(w->ctl->buddy);
  if (b && (w->style & UDS_SETBUDDYINT)) {
    std::string t = std::to_string(w->ctl->pos);
    dispatch(b, WM_SETTEXT, 0, reinterpret_cast<intptr_t>(t.c_str()));
  }
}

// Accepts the two limits in either order, since a range may run backwards and std::clamp requires
// low not above high. With limits 100 and 0, a value of 120 becomes 100.
int32_t clamp_range(int32_t v, int32_t a, int32_t b) { return std::clamp(v, std::min(a, b), std::max(a, b)); }

// Performs one arrow press in a fixed order: the parent is asked first, then the position changes,
// then the buddy text, and last the scroll messages. By the time the parent hears of the scroll,
// both the position and the buddy already hold the new value.
void updown_step(vx_window* w, bool up) {
  ControlState& c = *w->ctl;
  // With min 0 and max 100, up gives +1. With min 100 and max 0 the first comparison is false, so
  // up gives -1 and down gives +1, and up still heads for the maximum.
  int32_t delta = (c.max >= c.min) == up ? 1 : -1;  // "up" moves towards the maximum
  uint64_t serial = w->serial;
  if (vx_window* parent = live(w->parent)) {
    VxUpDownNotify n{{w, w->id, UDN_DELTAPOS}, c.pos, delta};
    // A nonzero answer vetoes the step: position, buddy and scroll messages are all left alone.
    if (dispatch(parent, WM_NOTIFY, w->id, reinterpret_cast<intptr_t>(&n))) return;
    // The parent's handler may have destroyed the control, and c refers into it, so nothing of w
    // may be touched until the serial saved before the call is confirmed.
    if (!is_live(w, serial)) return;
  }
  int32_t lo = std::min(c.min, c.max), hi = std::max(c.min, c.max);
  int32_t v = c.pos + delta;
  // For a range of 0 to 10 at position 10, a step of +1 gives 11. With UDS_WRAP that becomes 0;
  // without it, it stays at 10, and the scroll messages below are still sent.
  if (v < lo || v > hi) v = (w->style & UDS_WRAP) ? (v < lo ? hi : lo) : std::clamp(v, lo, hi);
  c.pos = v;
  set_buddy_text(w);
  uint32_t msg = (w->style & UDS_HORZ) ? WM_HSCROLL : WM_VSCROLL;
  if (vx_window* parent = live(w->parent)) {
    dispatch(parent, msg, VX_MAKEWPARAM(SB_THUMBPOSITION, v), reinterpret_cast<intptr_t>(w));
    // Both the control and its parent are looked up again, because the handler of the first
    // message may have destroyed either.
    if (is_live(w, serial) && (parent = live(w->parent)))
      dispatch(parent, msg, VX_MAKEWPARAM(SB_ENDSCROLL, 0), reinterpret_cast<intptr_t>(w));
  }
}

// The bar's own handle travels in lp, which lets a parent with several scroll bars tell them
// apart. The style, not the Qt orientation, picks the vertical or horizontal message.
void scroll_notify(vx_window* w, int code, int pos) {
  if (vx_window* parent = live(w->parent)) {
    uint32_t msg = (w->style & SBS_VERT) ? WM_VSCROLL : WM_HSCROLL;
    dispatch(parent, msg, VX_MAKEWPARAM(code, pos), reinterpret_cast<intptr_t>(w));
  }
}

// The scroll bar's thumb shows the position the parent set, not Qt's own idea.
void scroll_sync(vx_window* w) {
  auto* sb = static_cast<QScrollBar*>(w->widget);
  Programmatic guard(w);
  // The range is set before the value because Qt bounds a value to the current range. Moving from
  // 0..100 to 0..500 with position 300, the other order would stop the thumb at 100. The limits
  // are sorted since min may exceed max.
  sb->setRange(std::min(w->ctl->min, w->ctl->max), std::max(w->ctl->min, w->ctl->max));
  sb->setValue(w->ctl->pos);
  sb->setSliderPosition(w->ctl->pos);
}

// ---- input routing ------------------------------------------------------------------

// Offers the control's real mouse input to its procedure chain first, so a
// subclass sees (and may swallow or rewrite) it; focus changes become notifications.
class ControlFilter : public QObject {
 public:
  explicit ControlFilter(vx_window* w) : w_(w) {}
  // Returning true keeps the event from Qt. The offer_native result says whether the event may go
  // on, hence the negation at each return.
  bool eventFilter(QObject* obj, QEvent* ev) override {
    vx_window* w = live(w_);
    // Events built by synthesize_mouse go straight to Qt. Offering them to the procedure again
    // would send the same message round in a loop.
    if (!w || w->synthesizing) return false;
    auto* src = qobject_cast<QWidget*>(obj);
    switch (ev->type()) {
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonRelease:
      case QEvent::MouseButtonDblClick:
      case QEvent::MouseMove: {
        auto* me = static_cast<QMouseEvent*>(ev);
        // The point in the control's window pixels.
        QPointF q = me->position();
        // Edits and lists receive the mouse on an inner viewport, so its offset is added to get
        // control coordinates. With the viewport at (1, 1), a point (10, 5) becomes (11, 6).
        if (src && src != w->widget) q += QPointF(src->mapTo(w->widget, QPoint(0, 0)));
        QPoint p = point_from_qt(q);
        uint32_t msg = message_for(me);
        // Buttons that have no message here, such as the middle one, go to Qt without passing
        // through the procedure.
        if (!msg) return false;
        // This release ends an arrow or track press that was reported to the parent. The flag is
        // cleared before any call out, so the end is reported once, and the procedure sees the
        // button-up before the parent gets SB_ENDSCROLL.
        if (ev->type() == QEvent::MouseButtonRelease && w->kind == Kind::ScrollBar && scrolling_) {
          scrolling_ = false;
          uint64_t serial = w->serial;
          bool pass = offer_native(w, msg, mouse_keys(me->buttons(), me->modifiers()), pack_point(p.x(), p.y()));
          if (is_live(w, serial)) scroll_notify(w, SB_ENDSCROLL, 0);
          return !pass;
        }
        return !offer_native(w, msg, mouse_keys(me->buttons(), me->modifiers()), pack_point(p.x(), p.y()));
      }
      case QEvent::Wheel: {
        auto* we = static_cast<QWheelEvent*>(ev);
        // Unlike the button and move messages, the wheel message carries desktop coordinates, so
        // the global position is used and no viewport offset is added.
        QPoint g = point_from_qt(we->globalPosition());
        return !offer_native(w, WM_MOUSEWHEEL,
                             VX_MAKEWPARAM(mouse_keys(we->buttons(), we->modifiers()), we->angleDelta().y()),
                             pack_point(g.x(), g.y()));
      }
      // Focus notifications only observe the event: false is returned so that Qt still moves the
      // focus and the caret.
      case QEvent::FocusIn:
        if (w->kind == Kind::Edit) notify_parent(w, EN_SETFOCUS);
        if (w->kind == Kind::Combo) notify_parent(w, CBN_SETFOCUS);
        return false;
      case QEvent::FocusOut:
        if (w->kind == Kind::Edit) notify_parent(w, EN_KILLFOCUS);
        if (w->kind == Kind::Combo) notify_parent(w, CBN_KILLFOCUS);
        return false;
      default:
        return false;
    }
  }
  // Set when an arrow or track action is reported to the parent, and consumed by the next mouse
  // release. It is public because the scroll bar's action handler in create_control sets it.
  bool scrolling_ = false;

 private:
  // Returns 0 when there is no matching message, which the caller takes as "leave it to Qt". A
  // move is matched by event type alone, since Qt reports no single button for it.
  static uint32_t message_for(QMouseEvent* me) {
    Qt::MouseButton b = me->button();
    switch (me->type()) {
      case QEvent::MouseButtonPress:
        return b == Qt::LeftButton ? WM_LBUTTONDOWN : b == Qt::RightButton ? WM_RBUTTONDOWN : 0;
      case QEvent::MouseButtonDblClick:
        return b == Qt::LeftButton ? WM_LBUTTONDBLCLK : b == Qt::RightButton ? WM_RBUTTONDBLCLK : 0;
      case QEvent::MouseButtonRelease:
        return b == Qt::LeftButton ? WM_LBUTTONUP : b == Qt::RightButton ? WM_RBUTTONUP : 0;
      case QEvent::MouseMove:
        return WM_MOUSEMOVE;
      default:
        return 0;
    }
  }
  vx_window* w_;
};

ControlFilter* filter_of(vx_window* w) {
  return w->input ? w->input->findChild<ControlFilter*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

// Mouse and wheel messages reaching a built-in procedure: the real event goes on to
// Qt; a message made up by a program becomes an input event for the control.
bool common_input(vx_window* w, uint32_t msg, uintptr_t wp, intptr_t lp, intptr_t* result) {
  // The move and button messages form one contiguous number range, while the wheel lies outside it
  // and needs its own test.
  bool mouse = (msg >= WM_MOUSEMOVE && msg <= WM_MBUTTONUP) || msg == WM_MOUSEWHEEL;
  if (!mouse) return false;
  if (take_native(w, msg, wp, lp)) {
    *result = 0;
    return true;
  }
  *result = synthesize_mouse(w, msg, wp, lp);
  return true;
}

// ---- control procedures ------------------------------------------------------------

intptr_t button_proc(vx_hwnd h, uint32_t msg, uintptr_t wp, intptr_t lp) {
  vx_window* w = live(h);
  if (!w) return 0;
  intptr_t r;
  if (common_input(w, msg, wp, lp, &r)) return r;
  // Null for a group box, which is not a QAbstractButton in Qt. The state messages below therefore
  // test it, and only WM_SETTEXT has a separate branch for the group box title.
  auto* ab = qobject_cast<QAbstractButton*>(w->widget);
  switch (msg) {
    case WM_SETTEXT:
      w->text = text_arg(lp);
      if (auto* g = qobject_cast<QGroupBox*>(w->widget)) g->setTitle(qs(w->text.c_str()));
      else if (ab) ab->setText(qs(w->text.c_str()));
      return 1;
    case BM_GETCHECK:
      // A push button is not checkable and so reports BST_UNCHECKED, whatever was sent with
      // BM_SETCHECK.
      return ab && ab->isCheckable() && ab->isChecked() ? BST_CHECKED : BST_UNCHECKED;
    case BM_SETCHECK:
      if (ab && ab->isCheckable()) {
        Programmatic g(w);
        // Only BST_CHECKED checks the button; any other value clears it.
        ab->setChecked(wp == BST_CHECKED);
      }
      return 0;
    case BM_GETSTATE: {
      // The check state is asked through the window's current procedure, not read from the widget,
      // so a subclass that answers BM_GETCHECK itself is respected here too.
      intptr_t s = vx_call_window_proc(w->proc, w, BM_GETCHECK, 0, 0);
      if (ab && ab->isDown()) s |= BST_PUSHED;
      return s;
    }
    case BM_SETSTATE:
      if (ab) ab->setDown(wp != 0);
      return 0;
    case BM_CLICK:
      // No guard is taken, on purpose of effect: click() runs the same handler as a user's click,
      // with its check-state changes and the BN_CLICKED to the parent. A disabled button ignores
      // the message.
      if (ab && ab->isEnabled()) ab->click();
      return 0;
    default:
      return vx_def_window_proc(h, msg, wp, lp);
  }
}

intptr_t static_proc(vx_hwnd h, uint32_t msg, uintptr_t wp, intptr_t lp) {
  vx_window* w = live(h);
  if (!w) return 0;
  intptr_t r;
  if (common_input(w, msg, wp, lp, &r)) return r;
  if (msg == WM_SETTEXT) {
    // The text is kept in the window record as well as in the label, so the two must be changed
    // together.
    w->text = text_arg(lp);
    static_cast<QLabel*>(w->widget)->setText(qs(w->text.c_str()));
    return 1;
  }
  return vx_def_window_proc(h, msg, wp, lp);
}

QString edit_text(vx_window* w) {
  if (auto* le = qobject_cast<QLineEdit*>(w->widget)) return le->text();
  // A multi-line edit answers its lines joined by CR LF.
  return static_cast<QPlainTextEdit*>(w->widget)->toPlainText().replace("\n", "\r\n");
}

intptr_t edit_proc(vx_hwnd h, uint32_t msg, uintptr_t wp, intptr_t lp) {
  vx_window* w = live(h);
  if (!w) return 0;
  intptr_t r;
  if (common_input(w, msg, wp, lp, &r)) return r;
  // Exactly one of these two is non-null, depending on whether the control was created with
  // ES_MULTILINE. The else branches below depend on that.
  auto* le = qobject_cast<QLineEdit*>(w->widget);
  auto* pe = qobject_cast<QPlainTextEdit*>(w->widget);
  switch (msg) {
    case WM_SETTEXT: {
      Programmatic g(w);
      // For the multi-line widget, CR LF pairs are reduced to single LFs; edit_text turns them
      // back, so text set and read again keeps its line ends.
      QString t = qs(text_arg(lp));
      if (le) le->setText(t);
      else pe->setPlainText(t.replace("\r\n", "\n"));
      return 1;
    }
    case WM_GETTEXT:
      return copy_text(edit_text(w), reinterpret_cast<char*>(lp), static_cast<int>(wp));
    case WM_GETTEXTLENGTH:
      // The length is in UTF-8 bytes after the line ends are expanded, not in characters. Two
      // one-letter ASCII lines count as 4: the letters plus CR and LF. It has to agree with what
      // WM_GETTEXT copies.
      return edit_text(w).toUtf8().size();
    case EM_LIMITTEXT:
      w->ctl->text_limit = static_cast<int32_t>(wp);
      // A limit of 0 restores the QLineEdit default of 32767 characters.
      if (le) le->setMaxLength(wp ? static_cast<int>(wp) : 32767);
      return 0;
    case EM_SETREADONLY:
      if (le) le->setReadOnly(wp != 0);
      else pe->setReadOnly(wp != 0);
      return 1;
    case EM_SETSEL:
      if (le) {
        int start = static_cast<int>(static_cast<intptr_t>(wp));
        int end = static_cast<int>(lp);
        // A negative start removes the selection, and a negative end means the end of the text.
        // For five characters, 0 and -1 select all five. The second argument of setSelection is a
        // length, hence the subtraction.
        if (start < 0) le->deselect();
        else le->setSelection(start, (end < 0 ? le->text().size() : end) - start);
      }
      return 0;
    default:
      return vx_def_window_proc(h, msg, wp, lp);
  }
}

intptr_t combo_proc(vx_hwnd h, uint32_t msg, uintptr_t wp, intptr_t lp) {
  vx_window* w = live(h);
  if (!w) return 0;
  intptr_t r;
  if (common_input(w, msg, wp, lp, &r)) return r;
  auto* cb = static_cast<QComboBox*>(w->widget);
  // Holds one entry per combo item, at the same index. An insertion, deletion or reset must change
  // both, or the data of later items shifts to the wrong line.
  auto& data = w->ctl->item_data;
  // One guard covers all messages below, including those passed to the default procedure.
  Programmatic g(w);
  switch (msg) {
    case CB_ADDSTRING:
    case CB_INSERTSTRING: {
      int count = cb->count(), index = cb->currentIndex();
      int at = msg == CB_ADDSTRING ? count : static_cast<int>(static_cast<intptr_t>(wp));
      // An index that is negative or past the end appends. Index -1 on a list of three items
      // therefore inserts at 3, and that position is returned.
      if (at < 0 || at > count) at = count;
      // Saved before the insertion because Qt may select the first item added to an empty combo
      // and copy its text over what the user typed.
      QString edit = cb->isEditable() ? cb->currentText() : QString();
      cb->insertItem(at, qs(text_arg(lp)));
      data.insert(data.begin() + at, 0);
      // A new item never becomes the selection by itself, nor changes the edit field.
      if (index < 0 && cb->currentIndex() >= 0) cb->setCurrentIndex(-1);
      if (cb->isEditable()) cb->setEditText(edit);
      return at;
    }
    case CB_DELETESTRING: {
      int i = static_cast<int>(wp);
      if (i < 0 || i >= cb->count()) return CB_ERR;
      cb->removeItem(i);
      data.erase(data.begin() + i);
      return cb->count();
    }
    case CB_RESETCONTENT:
      cb->clear();
      data.clear();
      if (cb->isEditable()) cb->setEditText(QString());
      return 0;
    case CB_GETCOUNT:
      return cb->count();
    case CB_GETCURSEL:
      return cb->currentIndex() < 0 ? CB_ERR : cb->currentIndex();
    case CB_SETCURSEL: {
      int i = static_cast<int>(static_cast<intptr_t>(wp));
      // Index -1 is the usual way to clear the selection. It returns CB_ERR just as a wrong index
      // does, so the return value does not tell the two apart.
      if (i < 0 || i >= cb->count()) {
        cb->setCurrentIndex(-1);
        if (cb->isEditable()) cb->setEditText(QString());
        return CB_ERR;
      }
      cb->setCurrentIndex(i);
      return i;
    }
    case CB_GETLBTEXT: {
      int i = static_cast<int>(wp);
      if (i < 0 || i >= cb->count() || !lp) return CB_ERR;
      QByteArray b = cb->itemText(i).toUtf8();
      // Copies the terminating zero as well. The message carries no buffer size, so the caller
      // must provide at least the CB_GETLBTEXTLEN result plus one byte.
      memcpy(reinterpret_cast<char*>(lp), b.constData(), b.size() + 1);
      return b.size();
    }
    case CB_GETLBTEXTLEN: {
      int i = static_cast<int>(wp);
      return i < 0 || i >= cb->count() ? static_cast<intptr_t>(CB_ERR) : cb->itemText(i).toUtf8().size();
    }
    case CB_FINDSTRINGEXACT: {
      // The search begins after the given index and wraps round, so the given item is tried last.
      // With four items and wp 2 the order is 3, 0, 1, 2; wp -1 starts at 0. An empty combo skips
      // the loop, so the modulo never divides by zero.
      int start = static_cast<int>(static_cast<intptr_t>(wp)) + 1;
      QString t = qs(text_arg(lp));
      for (int k = 0; k < cb->count(); ++k) {
        int i = (start + k) % cb->count();
        if (cb->itemText(i).compare(t, Qt::CaseInsensitive) == 0) return i;
      }
      return CB_ERR;
    }
    case CB_SETITEMDATA:
      if (wp >= data.size()) return CB_ERR;
      data[wp] = static_cast<uintptr_t>(lp);
      return 1;
    case CB_GETITEMDATA:
      return wp < data.size() ? static_cast<intptr_t>(data[wp]) : static_cast<intptr_t>(CB_ERR);
    case CB_LIMITTEXT:
      w->ctl->text_limit = static_cast<int32_t>(wp);
      // Only an editable combo has a line edit; for the others the limit is merely recorded.
      if (cb->lineEdit()) cb->lineEdit()->setMaxLength(wp ? static_cast<int>(wp) : 32767);
      return 1;
    case CB_SETEDITSEL:
      if (QLineEdit* le = cb->lineEdit()) {
        // Each half is a signed 16-bit value, so 0xFFFF reads as -1: as start it removes the
        // selection, as end it means the end of the text.
        int start = static_cast<int16_t>(VX_LOWORD(lp)), end = static_cast<int16_t>(VX_HIWORD(lp));
        if (start < 0) le->deselect();
        else le->setSelection(start, (end < 0 ? le->text().size() : end) - start);
        return 1;
      }
      return CB_ERR;
    case CB_GETEDITSEL:
      if (QLineEdit* le = cb->lineEdit()) {
        // With nothing selected both ends are the cursor position, so a cursor at 4 answers 4 in
        // both halves.
        int s = le->hasSelectedText() ? le->selectionStart() : le->cursorPosition();
        int e = le->hasSelectedText() ? s + le->selectedText().size() : s;
        return VX_MAKELONG(s, e);
      }
      return CB_ERR;
    case CB_SHOWDROPDOWN:
      if (wp) cb->showPopup();
      else cb->hidePopup();
      return 1;
    case CB_GETDROPPEDSTATE:
      return cb->view() && cb->view()->isVisible() ? 1 : 0;
    case WM_SETTEXT:
      // A combo without an edit field shows only its items, so it refuses free text and returns 0.
      if (cb->isEditable()) {
        cb->setEditText(qs(text_arg(lp)));
        return 1;
      }
      return 0;
    case WM_GETTEXT:
      return copy_text(cb->currentText(), reinterpret_cast<char*>(lp), static_cast<int>(wp));
    case WM_GETTEXTLENGTH:
      return cb->currentText().toUtf8().size();
    default:
      return vx_def_window_proc(h, msg, wp, lp);
  }
}

// ---- "LISTBOX" -----------------------------------------------------------------
// The lines live in a flat model as UTF-8 text (one string per line, nothing
// else) and a list view draws only the visible rows, so a list of 100,000
// lines costs its text and no widget or item object per line.

class ListBoxModel final : public QAbstractListModel {
 public:
  explicit ListBoxModel(QObject* parent) : QAbstractListModel(parent) {}

  // Reports only the rows already announced to the view. Qt requires this number to agree with the
  // begin/end calls, so pending lines must not show up here. A valid parent has no children, since
  // the list is flat.
  int rowCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : shown(); }
  QVariant data(const QModelIndex& index, int role) const override {
    if (!index.isValid() || index.row() >= shown()) return {};
    if (role == Qt::DisplayRole || role == Qt::ToolTipRole) return QString::fromStdString(lines_[index.row()]);
    return {};
  }

  // Lines including those appended while redrawing was off.
  int count() const { return static_cast<int>(lines_.size()); }
  // Does no bounds check; list_proc tests the index against count() first.
  const std::string& line(int i) const { return lines_[static_cast<size_t>(i)]; }
  void insert(int at, const char* text) {
    // Pending lines have to be announced first, or the row number given to the view would not fit
    // the rows it knows. The position must lie between 0 and count().
    flush();
    beginInsertRows(QModelIndex(), at, at);
    lines_.insert(lines_.begin() + at, text);
    shown_ = lines_.size();
    endInsertRows();
  }
  // While redrawing is off, lines added at the end are announced to the view
  // in one step when it comes back on (or at the next other change), not one
  // announcement per line.
  void append(const char* text) {
    // Outside batching this is an ordinary insertion at the end, announced at once. While
    // batching, the line is only stored and shown_ stays behind until flush.
    if (!batching_) return insert(count(), text);
    lines_.emplace_back(text);
  }
  void erase(int i) {
    flush();
    beginRemoveRows(QModelIndex(), i, i);
    lines_.erase(lines_.begin() + i);
    shown_ = lines_.size();
    endRemoveRows();
  }
  void clear() {
    // A reset makes the view drop everything it knew, so pending lines can be discarded without
    // announcing them.
    beginResetModel();
    lines_.clear();
    lines_.shrink_to_fit();
    shown_ = 0;
    endResetModel();
  }
  void set_batching(bool on) {
    // Flushed before the flag changes, so that leaving batch mode never leaves stored lines the
    // view has not heard of.
    if (!on) flush();
    batching_ = on;
  }
  // Announces all pending lines as one block. With 3 lines shown and 5 stored, rows 3 to 4 are
  // inserted. When nothing is pending it returns early, because an empty row range is not valid
  // for beginInsertRows.
  void flush() {
    if (shown_ == lines_.size()) return;
    // The pending lines are already stored; the view learns of them now.
    beginInsertRows(QModelIndex(), shown(), count() - 1);
    shown_ = lines_.size();
    endInsertRows();
  }

 private:
  int shown() const { return static_cast<int>(shown_); }
  std::vector<std::string> lines_;
  size_t shown_ = 0;  // lines the view knows about; the rest are pending
  bool batching_ = false;
};

ListBoxModel* list_model(QListView* lv) { return static_cast<ListBoxModel*>(lv->model()); }

// Reads the selection rather than the view's current index, since an item can be current without
// being selected. The list allows a single selection, so the first entry is the only one.
int list_cursel(QListView* lv) {
  QModelIndexList sel = lv->selectionModel()->selectedIndexes();
  return sel.isEmpty() ? LB_ERR : sel.first().row();
}

intptr_t list_proc(vx_hwnd h, uint32_t msg, uintptr_t wp, intptr_t lp) {
  vx_window* w = live(h);
  if (!w) return 0;
  intptr_t r;
  if (common_input(w, msg, wp, lp, &r)) return r;
  auto* lv = static_cast<QListView*>(w->widget);
  ListBoxModel* m = list_model(lv);
  auto& data = w->ctl->item_data;
  // Adding and counting work on stored lines, and a reset discards them, so these three leave a
  // batch intact. The other messages that get this far may need rows the view knows about.
  // Flushing on LB_ADDSTRING would bring back one announcement per line.
  if (msg != LB_ADDSTRING && msg != LB_GETCOUNT && msg != LB_RESETCONTENT) m->flush();
  const int count = m->count();
  const int i = static_cast<int>(static_cast<intptr_t>(wp));
  Programmatic g(w);
  switch (msg) {
    case LB_ADDSTRING:
      m->append(text_arg(lp));
      data.push_back(0);
      // The count was taken before the append, so it is the index of the new line: the first line
      // added to an empty list returns 0.
      return count;
    case LB_INSERTSTRING: {
      const int at = i < 0 || i > count ? count : i;
      m->insert(at, text_arg(lp));
      data.insert(data.begin() + at, 0);
      return at;
    }
    case WM_SETREDRAW:
      // A wp of 0 turns redrawing off and starts a batch; nonzero ends it. The default procedure
      // still gets the message.
      m->set_batching(wp == 0);
      return vx_def_window_proc(h, msg, wp, lp);
    case LB_DELETESTRING:
      if (i < 0 || i >= count) return LB_ERR;
      m->erase(i);
      data.erase(data.begin() + i);
      return m->count();
    case LB_RESETCONTENT:
      m->clear();
      data.clear();
      data.shrink_to_fit();
      return 0;
    case LB_GETCOUNT:
      return count;
    case LB_GETCURSEL:
      return list_cursel(lv);
    case LB_SETCURSEL: {
      if (i < 0 || i >= count) {
        lv->clearSelection();
        lv->setCurrentIndex(QModelIndex());
        // Both cases clear the selection, but -1 is a deliberate request and returns 0, while an
        // index past the end returns LB_ERR.
        return i < 0 ? 0 : LB_ERR;
      }
      QModelIndex at = m->index(i);
      lv->setCurrentIndex(at);
      lv->scrollTo(at);
      return i;
    }
    case LB_GETSEL:
      return i >= 0 && i < count ? (lv->selectionModel()->isSelected(m->index(i)) ? 1 : 0) : LB_ERR;
    case LB_GETTEXT: {
      if (i < 0 || i >= count || !lp) return LB_ERR;
      const std::string& t = m->line(i);
      // The terminating zero is copied too, so the caller's buffer needs the LB_GETTEXTLEN result
      // plus one byte.
      memcpy(reinterpret_cast<char*>(lp), t.c_str(), t.size() + 1);
      return static_cast<intptr_t>(t.size());
    }
    case LB_GETTEXTLEN:
      return i < 0 || i >= count ? static_cast<intptr_t>(LB_ERR) : static_cast<intptr_t>(m->line(i).size());
    case LB_GETTOPINDEX: {
      // Probes one pixel inside the viewport's top left corner. An empty list has no item there
      // and answers 0.
      QModelIndex top = lv->indexAt(QPoint(1, 1));
      return top.isValid() ? top.row() : 0;
    }
    case LB_SETTOPINDEX:
      if (i < 0 || i >= count) return LB_ERR;
      lv->scrollTo(m->index(i), QAbstractItemView::PositionAtTop);
      return 0;
    case LB_SETITEMDATA:
      if (wp >= data.size()) return LB_ERR;
      data[wp] = static_cast<uintptr_t>(lp);
      return 1;
    case LB_GETITEMDATA:
      return wp < data.size() ? static_cast<intptr_t>(data[wp]) : static_cast<intptr_t>(LB_ERR);
    case LB_ITEMFROMPOINT: {
      QPoint p = point_to_qt(VX_GET_X(lp), VX_GET_Y(lp)).toPoint();
      // The point arrives relative to the control, but indexAt expects viewport coordinates, which
      // differ by the frame.
      QModelIndex at = lv->indexAt(lv->viewport()->mapFrom(lv, p));
      // A miss sets the high half to 1 and puts the line count in the low half, so callers must
      // test the high half before using the low one as an index.
      return at.isValid() ? at.row() : VX_MAKELONG(count, 1);
    }
    default:
      return vx_def_window_proc(h, msg, wp, lp);
  }
}

intptr_t scroll_proc(vx_hwnd h, uint32_t msg, uintptr_t wp, intptr_t lp) {
  vx_window* w = live(h);
  if (!w) return 0;
  intptr_t r;
  if (common_input(w, msg, wp, lp, &r)) return r;
  ControlState& c = *w->ctl;
  switch (msg) {
    case SBM_SETPOS: {
      int32_t old = c.pos;
      // The position is bounded before the thumb is updated, and the message returns the position
      // from before the change.
      c.pos = clamp_range(static_cast<int32_t>(static_cast<intptr_t>(wp)), c.min, c.max);
      scroll_sync(w);
      return old;
    }
    case SBM_GETPOS:
      return c.pos;
    case SBM_SETRANGE:
    case SBM_SETRANGEREDRAW: {
      c.min = static_cast<int32_t>(static_cast<intptr_t>(wp));
      c.max = static_cast<int32_t>(lp);
      // A new range can leave the old position outside it, so it is bounded again: position 80
      // becomes 50 when the range shrinks to 0..50.
      c.pos = clamp_range(c.pos, c.min, c.max);
      scroll_sync(w);
      return c.pos;
    }
    case SBM_GETRANGE:
      // Either pointer may be null if the caller wants only one limit.
      if (wp) *reinterpret_cast<int32_t*>(wp) = c.min;
      if (lp) *reinterpret_cast<int32_t*>(lp) = c.max;
      return 0;
    default:
      return vx_def_window_proc(h, msg, wp, lp);
  }
}

intptr_t updown_proc(vx_hwnd h, uint32_t msg, uintptr_t wp, intptr_t lp) {
  vx_window* w = live(h);
  if (!w) return 0;
  intptr_t r;
  if (common_input(w, msg, wp, lp, &r)) return r;
  ControlState& c = *w->ctl;
  switch (msg) {
    case UDM_SETRANGE:
      // The maximum is in the low half and the minimum in the high half, both signed 16-bit. A low
      // half of 0 with a high half of 100 gives a backwards range, which updown_step and
      // clamp_range support.
      c.max = static_cast<int16_t>(VX_LOWORD(lp));
      c.min = static_cast<int16_t>(VX_HIWORD(lp));
      c.pos = clamp_range(c.pos, c.min, c.max);
      return 0;
    case UDM_SETRANGE32:
      c.min = static_cast<int32_t>(static_cast<intptr_t>(wp));
      c.max = static_cast<int32_t>(lp);
      c.pos = clamp_range(c.pos, c.min, c.max);
      return 0;
    case UDM_GETRANGE:
      return VX_MAKELONG(c.max, c.min);
    case UDM_GETRANGE32:
      if (wp) *reinterpret_cast<int32_t*>(wp) = c.min;
      if (lp) *reinterpret_cast<int32_t*>(lp) = c.max;
      return 0;
    case UDM_SETPOS:
    case UDM_SETPOS32: {
      int32_t old = c.pos;
      // The short form carries a signed 16-bit position, so 0xFFFF means -1; the 32-bit form uses
      // the whole value. Either way it is then bounded by the range.
      int32_t v = msg == UDM_SETPOS ? static_cast<int16_t>(VX_LOWORD(lp)) : static_cast<int32_t>(lp);
      c.pos = clamp_range(v, c.min, c.max);
      set_buddy_text(w);
      return old;
    }
    case UDM_GETPOS:
      return VX_MAKELONG(c.pos, 0);
    case UDM_GETPOS32:
      // The pointer receives an error flag, not the position; 0 reports success.
      if (lp) *reinterpret_cast<int32_t*>(lp) = 0;
      return c.pos;
    case UDM_SETBUDDY: {
      vx_hwnd old = c.buddy;
      c.buddy = reinterpret_cast<vx_hwnd>(wp);
      vx_window* b = live(c.buddy);
      if (b && b->widget && (w->style & (UDS_ALIGNRIGHT | UDS_ALIGNLEFT))) {
        QRect bg = b->widget->geometry();
        // QRect::right() is the last column inside the rectangle, so one is added to touch the
        // buddy. A buddy at x 10 with width 80 has right() 89, and the control goes to 90. On the
        // left side the control's own width is subtracted instead.
        int x = (w->style & UDS_ALIGNRIGHT) ? bg.right() + 1 : bg.left() - w->widget->width();
        w->widget->setGeometry(x, bg.top(), w->widget->width(), bg.height());
      }
      // A new buddy shows the current position at once, without waiting for the first step.
      set_buddy_text(w);
      return reinterpret_cast<intptr_t>(old);
    }
    case UDM_GETBUDDY:
      return reinterpret_cast<intptr_t>(c.buddy);
    default:
      return vx_def_window_proc(h, msg, wp, lp);
  }
}

// A tool is identified by its window and id together. The pointer returned is into the vector and
// is valid only until a tool is added or removed.
ControlState::Tool* find_tool(ControlState& c, const VxToolInfo* ti) {
  for (auto& t : c.tools)
    if (t.hwnd == ti->hwnd && t.id == ti->id) return &t;
  return nullptr;
}

QWidget* tool_widget(const ControlState::Tool& t) {
  // With TTF_IDISHWND the id is itself the handle of the window that carries the tip; otherwise
  // the tip goes on the owning window.
  vx_window* tw = live((t.flags & TTF_IDISHWND) ? reinterpret_cast<vx_hwnd>(t.id) : t.hwnd);
  return tw ? tw->widget : nullptr;
}

void apply_tool(const ControlState& c, const ControlState::Tool& t, bool remove) {
  // An empty text makes Qt show no tip, so one call serves both for removing a tool and for
  // switching the whole control off.
  if (QWidget* qw = tool_widget(t)) qw->setToolTip(remove || !c.tooltip_active ? QString() : qs(t.text.c_str()));
}

intptr_t tooltip_proc(vx_hwnd h, uint32_t msg, uintptr_t wp, intptr_t lp) {
  vx_window* w = live(h);
  if (!w) return 0;
  ControlState& c = *w->ctl;
  auto* ti = reinterpret_cast<VxToolInfo*>(lp);
  switch (msg) {
    case TTM_ADDTOOL: {
      // A tool that is already registered is refused and keeps its old text; TTM_UPDATETIPTEXT is
      // the way to change it.
      if (!ti || find_tool(c, ti)) return 0;
      c.tools.push_back({ti->flags, ti->hwnd, ti->id, ti->rect, ti->text ? ti->text : ""});
      apply_tool(c, c.tools.back(), false);
      return 1;
    }
    case TTM_UPDATETIPTEXT:
      if (auto* t = ti ? find_tool(c, ti) : nullptr) {
        t->text = ti->text ? ti->text : "";
        apply_tool(c, *t, false);
      }
      return 0;
    case TTM_DELTOOL:
      if (auto* t = ti ? find_tool(c, ti) : nullptr) {
        // The tip is taken off the widget before the erase, because t points into the vector and
        // is not usable afterwards.
        apply_tool(c, *t, true);
        c.tools.erase(c.tools.begin() + (t - c.tools.data()));
      }
      return 0;
    case TTM_GETTEXT:
      if (auto* t = ti ? find_tool(c, ti) : nullptr) {
        if (!ti->text) return 0;
        return copy_text(qs(t->text.c_str()), ti->text, wp ? static_cast<int>(wp) : 80);
      }
      return 0;
    case TTM_GETTOOLCOUNT:
      return static_cast<intptr_t>(c.tools.size());
    case TTM_ACTIVATE:
      // The flag must change first, since apply_tool reads it to decide between the text and an
      // empty tip.
      c.tooltip_active = wp != 0;
      for (const auto& t : c.tools) apply_tool(c, t, false);
      return 0;
    case WM_DESTROY:
      // The tips are set on other windows' widgets, which can outlive this control, so they are
      // withdrawn before it goes.
      for (const auto& t : c.tools) apply_tool(c, t, true);
      return 0;
    default:
      return vx_def_window_proc(h, msg, wp, lp);
  }
}

void install_filter(vx_window* w) {
  if (w->input) {
    auto* f = new ControlFilter(w);
    // Parenting the filter to the input widget ties their lifetimes together, so it needs no
    // separate delete.
    f->setParent(w->input);
    w->input->installEventFilter(f);
  }
  // When the input is an inner viewport, it is tagged with the handle of the control it belongs
  // to.
  if (w->input && w->input != w->widget) w->input->setProperty("vx_hwnd", QVariant::fromValue<quintptr>(reinterpret_cast<quintptr>(w)));
}

}  // namespace

namespace vxui {

void register_builtin_classes() {
  struct Builtin {
    const char* name;
    vx_wndproc proc;
    Kind kind;
  };
  const Builtin builtins[] = {
      {"BUTTON", button_proc, Kind::Button},      {"STATIC", static_proc, Kind::Static},
      {"Edit", edit_proc, Kind::Edit},            {"COMBOBOX", combo_proc, Kind::Combo},
      {"LISTBOX", list_proc, Kind::List},         {"SCROLLBAR", scroll_proc, Kind::ScrollBar},
      {"msctls_updown32", updown_proc, Kind::UpDown}, {"tooltips_class32", tooltip_proc, Kind::Tooltip},
  };
  for (const Builtin& b : builtins) {
    // Names that are already registered are left as they are, so calling this again adds no
    // duplicates.
    if (find_class(b.name)) continue;
    ClassRec rec;
    rec.name = b.name;
    rec.proc = b.proc;
    rec.kind = b.kind;
    add_class(rec);
  }
}

QWidget* create_control(vx_window* w, QWidget* parent, int x, int y, int cx, int cy) {
  // Created before any widget, because the procedures and signal handlers use w->ctl without
  // testing it.
  w->ctl = std::make_unique<ControlState>();
  QWidget* qw = nullptr;
  QString text = qs(w->text.c_str());
  bool framed = (w->ex_style & WS_EX_CLIENTEDGE) || (w->style & WS_BORDER);
  switch (w->kind) {
    case Kind::Button: {
      uint32_t type = button_type(w);
      if (type == BS_GROUPBOX) {
        auto* g = new QGroupBox(text, parent);
        // Clicks inside the frame pass through the group box instead of being caught by it.
        g->setAttribute(Qt::WA_TransparentForMouseEvents, true);
        qw = g;
      } else if (type == BS_OWNERDRAW) {
        qw = new OwnerDrawButton(w, parent);
      } else if (type == BS_RADIOBUTTON || type == BS_AUTORADIOBUTTON) {
        auto* rb = new QRadioButton(text, parent);
        rb->setAutoExclusive(false);  // groups follow WS_GROUP, handled below
        qw = rb;
      } else if (type == BS_CHECKBOX || type == BS_AUTOCHECKBOX) {
        qw = new QCheckBox(text, parent);
      } else {
        qw = new QPushButton(text, parent);
      }
      if (auto* ab = qobject_cast<QAbstractButton*>(qw)) {
        // Qt has already toggled a checkable button when this runs, and checked is the new state.
        // Each style then corrects that result; BS_AUTOCHECKBOX keeps it as it is.
        QObject::connect(ab, &QAbstractButton::clicked, [w, ab](bool checked) {
          if (!live(w) || w->programmatic) return;
          uint32_t t = button_type(w);
          if (t == BS_AUTORADIOBUTTON) {
            Programmatic g(w);
            // With Qt's exclusivity off, clicking a checked radio button would uncheck it, so it
            // is set again.
            ab->setChecked(true);
            // Uncheck the other automatic radio buttons of the same group: the
            // siblings from the last WS_GROUP control up to the next one.
            vx_window* parent_w = live(w->parent);
            if (parent_w) {
              auto& kids = parent_w->children;
              auto me = std::find(kids.begin(), kids.end(), w);
              // For siblings A (WS_GROUP), B, C, D (WS_GROUP) and a click on C, the walk back
              // stops at A. The scan then covers A, B and C and ends at D. Without any WS_GROUP
              // before it, the group starts at the first child.
              auto first = me;
              while (first != kids.begin() && !((*first)->style & WS_GROUP)) --first;
              for (auto it = first; it != kids.end(); ++it) {
                if (it != first && ((*it)->style & WS_GROUP)) break;
                vx_window* o = live(*it);
                if (o && o != w && o->kind == Kind::Button && button_type(o) == BS_AUTORADIOBUTTON)
                  vx_call_window_proc(o->proc, o, BM_SETCHECK, BST_UNCHECKED, 0);
              }
            }
          } else if (t == BS_RADIOBUTTON || t == BS_CHECKBOX) {
            Programmatic g(w);
            ab->setChecked(!checked);  // only the parent changes these
          }
          // Sent last, so a parent that asks BM_GETCHECK in its handler sees the settled state of
          // the whole group.
          notify_parent(w, BN_CLICKED);
        });
      }
      break;
    }
    case Kind::Static: {
      auto* l = new StaticLabel(w, parent);
      l->setText(text);
      uint32_t align = w->style & 0x3;
      l->setAlignment((align == SS_CENTER ? Qt::AlignHCenter : align == SS_RIGHT ? Qt::AlignRight : Qt::AlignLeft) |
                      Qt::AlignTop);
      // Without this, Qt could take text that looks like markup for rich text and render it
      // instead of showing it literally.
      l->setTextFormat(Qt::PlainText);
      // A plain static lets the mouse through to its parent; a notifying one takes
      // clicks and, for hover effects, every move.
      if (w->style & SS_NOTIFY) l->setMouseTracking(true);
      else l->setAttribute(Qt::WA_TransparentForMouseEvents, true);
      qw = l;
      break;
    }
    case Kind::Edit: {
      if (w->style & ES_MULTILINE) {
        auto* pe = new QPlainTextEdit(parent);
        pe->setPlainText(text);
        pe->setReadOnly(w->style & ES_READONLY);
        pe->setVerticalScrollBarPolicy((w->style & WS_VSCROLL) ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAsNeeded);
        if (!framed) pe->setFrameShape(QFrame::NoFrame);
        QObject::connect(pe, &QPlainTextEdit::textChanged, [w] {
          if (live(w)) notify_parent(w, EN_CHANGE);
        });
        qw = pe;
        // The viewport, not the outer widget, receives the mouse in a scrolling edit, so the
        // filter has to sit there.
        w->input = pe->viewport();
      } else {
        auto* le = new QLineEdit(text, parent);
        le->setReadOnly(w->style & ES_READONLY);
        le->setFrame(framed);
        // textEdited fires for the user's typing and not for setText, so WM_SETTEXT on a
        // single-line edit does not come back as EN_CHANGE through this handler.
        QObject::connect(le, &QLineEdit::textEdited, [w] {
          if (live(w)) notify_parent(w, EN_CHANGE);
        });
        qw = le;
      }
      break;
    }
    case Kind::Combo: {
      auto* cb = new QComboBox(parent);
      bool editable = (w->style & 0x3) == CBS_DROPDOWN || (w->style & 0x3) == CBS_SIMPLE;
      cb->setEditable(editable);
      // Pressing Enter in the edit field must not add an item, as it would have no matching entry
      // in item_data.
      cb->setInsertPolicy(QComboBox::NoInsert);
      // A height of 120 gives (120 - 24) / 16 = 6 rows; a height of 30 gives 0, which is raised to
      // 1.
      cb->setMaxVisibleItems(std::max(1, (cy - 24) / 16));
      // activated fires when the user picks an item, even the current one, and not when
      // CB_SETCURSEL changes the index.
      QObject::connect(cb, qOverload<int>(&QComboBox::activated), [w](int) {
        if (live(w)) notify_parent(w, CBN_SELCHANGE);
      });
      if (editable) {
        cb->setEditText(text);
        QObject::connect(cb->lineEdit(), &QLineEdit::textEdited, [w] {
          if (!live(w)) return;
          uint64_t serial = w->serial;
          notify_parent(w, CBN_EDITUPDATE);
          if (is_live(w, serial)) notify_parent(w, CBN_EDITCHANGE);
        });
      }
      // The given height includes the drop-down list; the control itself is one line.
      cy = std::min(cy, cb->sizeHint().height());
      qw = cb;
      break;
    }
    case Kind::List: {
      auto* lv = new QListView(parent);
      // The view owns the model. list_model casts to this type without checking, so the model must
      // not be replaced by another kind.
      lv->setModel(new ListBoxModel(lv));
      lv->setSelectionMode(QAbstractItemView::SingleSelection);
      lv->setUniformItemSizes(true);  // row heights from one row: no per-line measuring
      lv->setEditTriggers(QAbstractItemView::NoEditTriggers);
      if (!framed) lv->setFrameShape(QFrame::NoFrame);
      lv->setVerticalScrollBarPolicy((w->style & WS_VSCROLL) ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
      // Connected after setModel, because setting a model gives the view a new selection model.
      // The programmatic test keeps LB_SETCURSEL from being reported as a user's choice.
      QObject::connect(lv->selectionModel(), &QItemSelectionModel::selectionChanged, [w] {
        if (live(w) && !w->programmatic && (w->style & LBS_NOTIFY)) notify_parent(w, LBN_SELCHANGE);
      });
      QObject::connect(lv, &QAbstractItemView::doubleClicked, [w](const QModelIndex&) {
        if (live(w) && (w->style & LBS_NOTIFY)) notify_parent(w, LBN_DBLCLK);
      });
      qw = lv;
      w->input = lv->viewport();
      break;
    }
    case Kind::ScrollBar: {
      auto* sb = new QScrollBar((w->style & SBS_VERT) ? Qt::Vertical : Qt::Horizontal, parent);
      sb->setRange(0, 100);
      sb->setSingleStep(1);
      sb->setPageStep(1);
      QObject::connect(sb, &QAbstractSlider::actionTriggered, [w, sb](int action) {
        vx_window* lw = live(w);
        if (!lw || lw->programmatic) return;
        int code = -1;
        switch (action) {
          case QAbstractSlider::SliderSingleStepSub: code = SB_LINELEFT; break;
          case QAbstractSlider::SliderSingleStepAdd: code = SB_LINERIGHT; break;
          case QAbstractSlider::SliderPageStepSub: code = SB_PAGELEFT; break;
          case QAbstractSlider::SliderPageStepAdd: code = SB_PAGERIGHT; break;
          case QAbstractSlider::SliderToMinimum: code = SB_LEFT; break;
          case QAbstractSlider::SliderToMaximum: code = SB_RIGHT; break;
          default: return;  // thumb moves are reported by sliderMoved
        }
        // Qt emits this signal after moving the slider position but before applying it as the
        // value, so putting the position back cancels Qt's own move.
        sb->setSliderPosition(lw->ctl->pos);  // the parent decides where it goes
        if (ControlFilter* f = filter_of(lw)) f->scrolling_ = true;
        scroll_notify(lw, code, 0);
      });
      QObject::connect(sb, &QAbstractSlider::sliderMoved, [w](int v) {
        if (live(w) && !w->programmatic) scroll_notify(w, SB_THUMBTRACK, v);
      });
      QObject::connect(sb, &QAbstractSlider::sliderReleased, [w, sb] {
        if (!live(w) || w->programmatic) return;
        uint64_t serial = w->serial;
        // Reports the final thumb position, then the end of the scroll, then shows whatever
        // position the parent has stored. Released at 40 with no SBM_SETPOS from the parent, the
        // thumb returns to where it was.
        scroll_notify(w, SB_THUMBPOSITION, sb->sliderPosition());
        if (is_live(w, serial)) scroll_notify(w, SB_ENDSCROLL, 0);
        if (is_live(w, serial)) scroll_sync(w);
      });
      // Must match the range given to the Qt bar above, as scroll_sync later copies these limits
      // to it.
      w->ctl->min = 0;
      w->ctl->max = 100;
      qw = sb;
      break;
    }
    case Kind::UpDown:
      qw = new UpDownWidget(w, parent, (w->style & UDS_HORZ) != 0);
      break;
    case Kind::Tooltip:
      qw = new QWidget(nullptr);  // never shown: the tips live on the tool windows
      w->style &= ~WS_VISIBLE;
      break;
    case Kind::Generic:
      break;
  }
  // Edits and lists have already chosen their viewport; every other kind takes input on the widget
  // itself. This has to come before install_filter, which attaches to w->input.
  if (!w->input) w->input = qw;
  qw->setGeometry(x, y, cx, cy);
  // Placed behind its siblings, so the frame does not cover the controls it surrounds.
  if (w->kind == Kind::Button && button_type(w) == BS_GROUPBOX) qw->lower();
  install_filter(w);
  // Owner-drawn buttons paint window pixels themselves; tooltips are never shown.
  const bool owner_drawn = w->kind == Kind::Button && button_type(w) == BS_OWNERDRAW;
  if (w->kind != Kind::Tooltip && !owner_drawn) draw_control_in_window_pixels(qw);
  return qw;
}

void after_control_created(vx_window* w) {
  if (w->kind == Kind::UpDown && (w->style & UDS_AUTOBUDDY)) {
    vx_window* parent = live(w->parent);
    // Relies on the new control already being the last child, so the one before it is the buddy.
    // With fewer than two children there is none to take.
    if (parent && parent->children.size() >= 2)
      updown_proc(w, UDM_SETBUDDY, reinterpret_cast<uintptr_t>(parent->children[parent->children.size() - 2]), 0);
  }
}

intptr_t synthesize_mouse(vx_window* w, uint32_t msg, uintptr_t wp, intptr_t lp) {
  QWidget* target = w->input ? w->input : w->widget;
  if (!target) return 0;
  QEvent::Type type;
  Qt::MouseButton button = Qt::NoButton;
  switch (msg) {
    case WM_LBUTTONDOWN: type = QEvent::MouseButtonPress; button = Qt::LeftButton; break;
    case WM_LBUTTONUP: type = QEvent::MouseButtonRelease; button = Qt::LeftButton; break;
    case WM_LBUTTONDBLCLK: type = QEvent::MouseButtonDblClick; button = Qt::LeftButton; break;
    case WM_RBUTTONDOWN: type = QEvent::MouseButtonPress; button = Qt::RightButton; break;
    case WM_RBUTTONUP: type = QEvent::MouseButtonRelease; button = Qt::RightButton; break;
    case WM_MOUSEMOVE: type = QEvent::MouseMove; break;
    case WM_MOUSEWHEEL: {
      QPoint global = point_to_qt(VX_GET_X(lp), VX_GET_Y(lp)).toPoint();
      QPoint local = target->mapFromGlobal(global);
      // The wheel amount is the signed high half of wp, so scrolling the other way gives a
      // negative value. Only the angle is filled in; the pixel delta stays empty.
      QWheelEvent we(local, global, QPoint(), QPoint(0, static_cast<int16_t>(VX_HIWORD(wp))), Qt::NoButton,
                     Qt::NoModifier, Qt::NoScrollPhase, false);
      w->synthesizing = true;
      uint64_t serial = w->serial;
      QApplication::sendEvent(target, &we);
      // The event may have destroyed the window, so the flag is cleared only if this is still the
      // same one.
      if (is_live(w, serial)) w->synthesizing = false;
      return 0;
    }
    default: return 0;
  }
  QPointF local = point_to_qt(VX_GET_X(lp), VX_GET_Y(lp));
  // The reverse of the shift in ControlFilter: the message is in control coordinates, while the
  // event needs those of the viewport.
  if (target != w->widget) local -= QPointF(target->mapTo(w->widget, QPoint(0, 0)));
  Qt::MouseButtons held;
  if (wp & MK_LBUTTON) held |= Qt::LeftButton;
  if (wp & MK_RBUTTON) held |= Qt::RightButton;
  // Qt counts the button among those held during its press but not during its release. A
  // WM_LBUTTONUP that still carries MK_LBUTTON therefore ends with no button held.
  if (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick) held |= button;
  if (type == QEvent::MouseButtonRelease) held &= ~Qt::MouseButtons(button);
  QMouseEvent me(type, local, target->mapToGlobal(local), button, held, Qt::NoModifier);
  // Lets the filter pass this event on to Qt; it would otherwise be offered to the procedure that
  // has just asked for it.
  w->synthesizing = true;
  uint64_t serial = w->serial;
  QApplication::sendEvent(target, &me);
  if (is_live(w, serial)) w->synthesizing = false;
  return 0;
}

}  // namespace vxui
