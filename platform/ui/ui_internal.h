// Internal state of the window layer: the window record behind a vx_hwnd, the
// registry of live windows, and helpers shared by the source files.  Qt types
// appear only here and in this folder's sources.
#pragma once

#include <QFont>
#include <QImage>
#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/vxui.h"
#include "platform/ui/vxui_test.h"

class QTimer;
class QPainter;

namespace vxui {

enum class Kind { Generic, Button, Static, Edit, Combo, List, ScrollBar, UpDown, Tooltip };

struct ClassRec {
  std::string name;
  vx_wndproc proc = nullptr;
  uint32_t style = 0;
  uint32_t background = VX_BG_NONE;
  vx_cursor cursor = nullptr;
  vx_icon icon = nullptr;
  vx_icon small_icon = nullptr;
  Kind kind = Kind::Generic;
};

// Per-control state that Qt widgets do not hold the way the messages need it.
struct ControlState {
  // scroll bar and up-down: the position the window system reports
  int32_t pos = 0, min = 0, max = 100;
  vx_hwnd buddy = nullptr;
  // list and combo item data
  std::vector<uintptr_t> item_data;
  // tooltip tools
  struct Tool {
    uint32_t flags;
    vx_hwnd hwnd;
    uintptr_t id;
    VxRect rect;
    std::string text;
  };
  std::vector<Tool> tools;
  bool tooltip_active = true;
  int32_t text_limit = 0;
};

}  // namespace vxui

struct vx_window {
  uint64_t serial = 0;
  vxui::Kind kind = vxui::Kind::Generic;
  const vxui::ClassRec* cls = nullptr;
  vx_wndproc proc = nullptr;
  uint32_t style = 0, ex_style = 0;
  uintptr_t id = 0;
  intptr_t user_data = 0;
  vx_hwnd parent = nullptr;  // of a child
  vx_hwnd owner = nullptr;   // of a top-level window
  std::vector<vx_hwnd> children;  // creation order
  std::vector<vx_hwnd> owned;
  QWidget* widget = nullptr;  // the window itself; its geometry is the window's
  QWidget* input = nullptr;   // where mouse events arrive (a list's viewport)
  std::string text;
  vx_cursor cursor = nullptr;
  vx_font font = nullptr;
  std::map<uintptr_t, QTimer*> timers;
  std::unique_ptr<vxui::ControlState> ctl;
  vx_dc paint_dc = nullptr;
  bool creating = true, destroying = false;
  // A real input event being offered to the procedure chain: the built-in control
  // procedure lets Qt handle it when it arrives unchanged (pass_native).
  uint32_t native_msg = 0;
  uintptr_t native_wp = 0;
  intptr_t native_lp = 0;
  bool native_pending = false, pass_native = false;
  bool synthesizing = false;  // an event made by the layer from a message: Qt handles it
  bool programmatic = false;  // a change made by a message: no notification
  // last geometry reported by WM_WINDOWPOSCHANGED
  int32_t rep_x = INT32_MIN, rep_y = INT32_MIN, rep_w = -1, rep_h = -1;
  uint8_t alpha = 255;
  bool layered_alpha_set = false;
  // On a scaled desktop, what the procedure last painted, in window pixels
  // (generic windows and owner-drawn buttons).
  QImage pixels;
};

struct vx_dc_rec {
  QPainter* painter = nullptr;  // null: a context that records colours only
  uint32_t text_color = 0;
  uint32_t bk_color = 0xFFFFFF;
  int32_t bk_mode = VX_OPAQUE;
  vx_font font = nullptr;
  bool colors_set = false;
};

struct vx_font_rec {
  QFont font;
  std::string face;
  int32_t requested_height = 0;
};

struct vx_surface_rec {
  int32_t width = 0, height = 0;
  std::vector<uint8_t> pixels;
  uint32_t colors[256] = {};
};

struct vx_icon_rec {
  QImage image;
};

struct vx_drop_rec {
  std::vector<std::string> paths;
  VxPoint point{0, 0};
};

namespace vxui {

// Registry of live windows (any thread).
vx_window* live(vx_hwnd h);            // the window when it still exists (UI thread use)
bool is_live(vx_hwnd h, uint64_t serial);
uint64_t serial_of(vx_hwnd h);      // 0 when gone [any thread]
uint64_t register_window(vx_window* w);
void unregister_window(vx_window* w);
void retire(vx_window* w);             // freed once the current event is finished

bool on_ui_thread();
// Runs fn on the UI thread later, in order with other posted work.
void post_to_ui(std::function<void()> fn);

// Calls the window's current procedure; the window may be gone afterwards.
intptr_t dispatch(vx_window* w, uint32_t msg, uintptr_t wp, intptr_t lp);
// WM_COMMAND to the parent of a control with its id and `code`.
void notify_parent(vx_window* w, uint16_t code);

// Offers a real input event to the procedure chain: true when Qt should handle it.
bool offer_native(vx_window* w, uint32_t msg, uintptr_t wp, intptr_t lp);
// In a built-in control procedure: true when (msg, wp, lp) is the pending real event.
bool take_native(vx_window* w, uint32_t msg, uintptr_t wp, intptr_t lp);
// Turns a mouse message into a Qt event delivered to the control (Qt handles it).
intptr_t synthesize_mouse(vx_window* w, uint32_t msg, uintptr_t wp, intptr_t lp);

// Mouse and key conversions.
uint32_t mouse_keys(Qt::MouseButtons buttons, Qt::KeyboardModifiers mods);
intptr_t pack_point(int x, int y);
uint32_t vk_from_qt(int key);
int qt_from_vk(uint32_t vk);

// Built-in classes.
const ClassRec* find_class(const std::string& name);
ClassRec* add_class(const ClassRec& rec);
QRect current_paint_rect(vx_window* w);
void register_builtin_classes();
QWidget* create_control(vx_window* w, QWidget* parent_widget, int x, int y, int cx, int cy);
void after_control_created(vx_window* w);

// Generic windows.
QWidget* create_generic_widget(vx_window* w, QWidget* parent_widget);
void report_geometry(vx_window* w);  // WM_WINDOWPOSCHANGED when the geometry changed

// Fonts.
QFont qfont_of(vx_font f);
vx_font system_font();
void init_fonts();

// Text conversion.
QString qs(const char* utf8);
int copy_text(const QString& s, char* buffer, int size);  // -> bytes copied, NUL added

// Device contexts over a painter.
void draw_surface(QPainter* p, int dx, int dy, int dw, int dh, vx_surface s, int sx, int sy, int sw, int sh);

// Window scale (scale.cpp).  Callers speak window pixels; Qt speaks its own
// device-independent pixels, k = N / d of them per window pixel (N the whole
// scale factor, d the desktop's device pixel ratio).  UI thread.
double scale_k();
int scale_factor();
bool pixel_scaled();                         // windows paint through a window-pixel image
int to_qt(int v);                            // window pixels -> Qt pixels (rounded)
int from_qt(int v);                          // Qt pixels -> window pixels (rounded)
QRect to_qt(const QRect& r);                 // by its edges
QRect from_qt_covering(const QRect& r);      // the window pixels that a Qt rectangle touches
QPoint point_from_qt(const QPointF& p);      // the window pixel under a Qt point
QPointF point_to_qt(int x, int y);           // the middle of a window pixel, in Qt pixels
QSize client_size(const QWidget* qw);        // a widget's size in window pixels
QFont control_font(const QFont& f);          // a Qt-drawn control's font, k times as large
void apply_control_font(vx_window* w);       // the control's font for the current scale
// Paints `widget` through `backing`, an image in window pixels that `draw` paints
// into; it then reaches the screen as N x N blocks of device pixels.
void paint_in_window_pixels(vx_window* w, QWidget* widget, bool top_level,
                            const std::function<void(QPainter*)>& draw);
// A Qt-drawn control (and its parts) drawn in window pixels on a scaled desktop.
void draw_control_in_window_pixels(QWidget* root);
std::vector<vx_window*> live_windows();      // every registered window (UI thread)

// Menus and dialogs: true while one is open (accelerators stay off).
extern int g_modal_depth;

// Test hooks.
extern int32_t g_screen_w, g_screen_h;

}  // namespace vxui
