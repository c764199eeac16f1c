// Application, message loop, registry of live windows, sending and posting,
// timers, accelerators and system metrics.
#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWindow>
#include <QScreen>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <optional>
#include <unordered_map>

#include "platform/ui/ui_internal.h"

namespace vxui {

int g_modal_depth = 0;
int32_t g_screen_w = 0, g_screen_h = 0;

namespace {

std::mutex g_reg_mutex;
std::unordered_map<vx_window*, uint64_t> g_live;  // guarded by g_reg_mutex
uint64_t g_next_serial = 1;                        // guarded by g_reg_mutex
QApplication* g_app = nullptr;

// Work queued for the UI thread, from any thread, run in order.  Other threads
// touch only this mutex-guarded queue and an eventfd, never Qt's own queues, so
// the hand-over is plain to race checkers.
std::mutex g_queue_mutex;
std::deque<std::function<void()>> g_queue;  // guarded by g_queue_mutex
int g_wake_fd = -1;
QSocketNotifier* g_wake_notifier = nullptr;
bool g_quit_posted = false;  // UI thread: a quit ran; later work waits for the next loop
int g_run_depth = 0;                 // UI thread: vx_run_loop calls running
std::optional<int> g_pending_quit;   // UI thread: a quit that came while no loop ran

void wake_ui() {
  uint64_t one = 1;
  ssize_t n = write(g_wake_fd, &one, sizeof one);
  (void)n;  // a full counter already means "wake up"
}

void drain_queue() {
  uint64_t count;
  ssize_t n = read(g_wake_fd, &count, sizeof count);
  (void)n;
  // Only what was queued before this pass runs now; later items wait for the
  // next wake, so a thread that posts without pause cannot starve the loop.
  size_t budget;
  {
    std::lock_guard<std::mutex> lock(g_queue_mutex);
    budget = g_queue.size();
  }
  for (; budget > 0; --budget) {
    std::function<void()> fn;
    bool more;
    {
      std::lock_guard<std::mutex> lock(g_queue_mutex);
      if (g_queue.empty()) break;
      fn = std::move(g_queue.front());
      g_queue.pop_front();
      more = !g_queue.empty();
    }
    // A modal loop started by this item keeps taking the rest in order.
    if (more) wake_ui();
    fn();
    if (g_quit_posted) {
      g_quit_posted = false;
      break;  // the rest stays queued, like messages behind WM_QUIT
    }
  }
}

// Accelerators: one table applied to key presses anywhere in the program.
struct AccelState {
  vx_hwnd target = nullptr;
  vx_accel table = nullptr;
};
AccelState g_accel;

}  // namespace

vx_window* live(vx_hwnd h) {
  if (!h) return nullptr;
  std::lock_guard<std::mutex> lock(g_reg_mutex);
  auto it = g_live.find(h);
  return it == g_live.end() ? nullptr : it->first;
}

bool is_live(vx_hwnd h, uint64_t serial) {
  std::lock_guard<std::mutex> lock(g_reg_mutex);
  auto it = g_live.find(h);
  return it != g_live.end() && it->second == serial;
}

uint64_t register_window(vx_window* w) {
  std::lock_guard<std::mutex> lock(g_reg_mutex);
  w->serial = g_next_serial++;
  g_live[w] = w->serial;
  return w->serial;
}

void unregister_window(vx_window* w) {
  std::lock_guard<std::mutex> lock(g_reg_mutex);
  g_live.erase(w);
}

std::vector<vx_window*> live_windows() {
  std::lock_guard<std::mutex> lock(g_reg_mutex);
  std::vector<vx_window*> out;
  out.reserve(g_live.size());
  for (const auto& [w, serial] : g_live) out.push_back(w);
  // Creation order, so parents come before their children.
  std::sort(out.begin(), out.end(), [](const vx_window* a, const vx_window* b) { return a->serial < b->serial; });
  return out;
}

void retire(vx_window* w) {
  // Procedures further up the stack may still hold the pointer; they check the
  // registry before touching it again, so freeing after this event is safe.
  post_to_ui([w] { delete w; });
}

bool on_ui_thread() { return g_app && QThread::currentThread() == g_app->thread(); }

void post_to_ui(std::function<void()> fn) {
  if (!g_app) return;
  bool wake;
  {
    std::lock_guard<std::mutex> lock(g_queue_mutex);
    wake = g_queue.empty();
    g_queue.push_back(std::move(fn));
  }
  if (wake) wake_ui();
}

uint64_t serial_of(vx_hwnd h) {
  std::lock_guard<std::mutex> lock(g_reg_mutex);
  auto it = g_live.find(h);
  return it == g_live.end() ? 0 : it->second;
}

intptr_t dispatch(vx_window* w, uint32_t msg, uintptr_t wp, intptr_t lp) {
  if (!w || !w->proc) return 0;
  return w->proc(w, msg, wp, lp);
}

void notify_parent(vx_window* w, uint16_t code) {
  if (w->programmatic) return;
  vx_window* parent = live(w->parent);
  if (!parent) return;
  dispatch(parent, WM_COMMAND, VX_MAKEWPARAM(w->id, code), reinterpret_cast<intptr_t>(w));
}

bool offer_native(vx_window* w, uint32_t msg, uintptr_t wp, intptr_t lp) {
  uint64_t serial = w->serial;
  bool saved_pending = w->native_pending;
  uint32_t saved_msg = w->native_msg;
  w->native_msg = msg;
  w->native_wp = wp;
  w->native_lp = lp;
  w->native_pending = true;
  w->pass_native = false;
  dispatch(w, msg, wp, lp);
  if (!is_live(w, serial)) return false;
  bool pass = w->pass_native;
  w->native_pending = saved_pending;
  w->native_msg = saved_msg;
  w->pass_native = false;
  return pass;
}

bool take_native(vx_window* w, uint32_t msg, uintptr_t wp, intptr_t lp) {
  if (w->native_pending && w->native_msg == msg && w->native_wp == wp && w->native_lp == lp) {
    w->pass_native = true;
    w->native_pending = false;
    return true;
  }
  return false;
}

uint32_t mouse_keys(Qt::MouseButtons b, Qt::KeyboardModifiers m) {
  uint32_t k = 0;
  if (b & Qt::LeftButton) k |= MK_LBUTTON;
  if (b & Qt::RightButton) k |= MK_RBUTTON;
  if (b & Qt::MiddleButton) k |= MK_MBUTTON;
  if (m & Qt::ShiftModifier) k |= MK_SHIFT;
  if (m & Qt::ControlModifier) k |= MK_CONTROL;
  return k;
}

intptr_t pack_point(int x, int y) { return VX_MAKELONG(static_cast<int16_t>(x), static_cast<int16_t>(y)); }

namespace {
// Virtual-key numbers of the keys Qt names differently.
struct KeyPair {
  int qt;
  uint32_t vk;
};
constexpr KeyPair kKeys[] = {
    {Qt::Key_Backspace, VK_BACK}, {Qt::Key_Tab, VK_TAB},      {Qt::Key_Return, VK_RETURN},
    {Qt::Key_Enter, VK_RETURN},   {Qt::Key_Shift, VK_SHIFT},  {Qt::Key_Control, VK_CONTROL},
    {Qt::Key_Alt, VK_MENU},       {Qt::Key_Escape, VK_ESCAPE}, {Qt::Key_Space, VK_SPACE},
    {Qt::Key_PageUp, VK_PRIOR},   {Qt::Key_PageDown, VK_NEXT}, {Qt::Key_End, VK_END},
    {Qt::Key_Home, VK_HOME},      {Qt::Key_Left, VK_LEFT},    {Qt::Key_Up, VK_UP},
    {Qt::Key_Right, VK_RIGHT},    {Qt::Key_Down, VK_DOWN},    {Qt::Key_Insert, VK_INSERT},
    {Qt::Key_Delete, VK_DELETE},
};
}  // namespace

uint32_t vk_from_qt(int key) {
  for (const auto& k : kKeys)
    if (k.qt == key) return k.vk;
  if (key >= Qt::Key_F1 && key <= Qt::Key_F24) return VK_F1 + (key - Qt::Key_F1);
  if ((key >= Qt::Key_0 && key <= Qt::Key_9) || (key >= Qt::Key_A && key <= Qt::Key_Z))
    return static_cast<uint32_t>(key);  // same numbers
  return 0;
}

int qt_from_vk(uint32_t vk) {
  for (const auto& k : kKeys)
    if (k.vk == vk) return k.qt;
  if (vk >= VK_F1 && vk < VK_F1 + 24) return Qt::Key_F1 + static_cast<int>(vk - VK_F1);
  if ((vk >= '0' && vk <= '9') || (vk >= 'A' && vk <= 'Z')) return static_cast<int>(vk);
  return 0;
}

}  // namespace vxui

using namespace vxui;

struct vx_accel_rec {
  std::vector<VxAccel> entries;
};

namespace {

// Applies the accelerator table to key presses anywhere in the program, the way a
// message loop translates them before any window sees the key.
class AccelFilter : public QObject {
 public:
  bool eventFilter(QObject* obj, QEvent* ev) override {
    if (ev->type() == QEvent::MouseButtonPress) return frame_resize(obj, static_cast<QMouseEvent*>(ev));
    if (ev->type() != QEvent::KeyPress || !g_accel.table) return false;
    if (g_modal_depth > 0 || QApplication::activePopupWidget()) return false;
    auto* ke = static_cast<QKeyEvent*>(ev);
    uint32_t vk = vk_from_qt(ke->key());
    if (!vk) return false;
    uint8_t mods = 0;
    if (ke->modifiers() & Qt::ShiftModifier) mods |= FSHIFT;
    if (ke->modifiers() & Qt::ControlModifier) mods |= FCONTROL;
    if (ke->modifiers() & Qt::AltModifier) mods |= FALT;
    for (const VxAccel& a : g_accel.table->entries) {
      if (a.key != vk || (a.flags & (FSHIFT | FCONTROL | FALT)) != mods) continue;
      vx_window* target = live(g_accel.target);
      // A disabled target (a modal window of its own is open) takes no commands.
      if (!target || (target->widget && !target->widget->isEnabled())) return false;
      // Only windows of this program get here, so every one of them is covered.
      (void)obj;
      dispatch(target, WM_COMMAND, VX_MAKEWPARAM(a.cmd, 1), 0);
      return true;
    }
    return false;
  }

 private:
  // A sizing frame without a caption has no frame from the desktop: a press on the
  // window's outer pixels resizes it instead.
  static bool frame_resize(QObject* obj, QMouseEvent* me) {
    auto* qw = qobject_cast<QWidget*>(obj);
    if (!qw || me->button() != Qt::LeftButton || !qw->isVisible()) return false;
    QWidget* top = qw->window();
    QVariant v = top->property("vx_hwnd");
    if (!v.isValid() || !top->windowHandle()) return false;
    vx_window* w = live(reinterpret_cast<vx_hwnd>(v.value<quintptr>()));
    if (!w || !(w->style & WS_THICKFRAME) || (w->style & WS_CAPTION) == WS_CAPTION) return false;
    constexpr int kEdge = 3;
    QPoint p = top->mapFromGlobal(me->globalPosition().toPoint());
    Qt::Edges edges;
    if (p.x() < kEdge) edges |= Qt::LeftEdge;
    if (p.x() >= top->width() - kEdge) edges |= Qt::RightEdge;
    if (p.y() < kEdge) edges |= Qt::TopEdge;
    if (p.y() >= top->height() - kEdge) edges |= Qt::BottomEdge;
    if (!edges) return false;
    return top->windowHandle()->startSystemResize(edges);
  }
};

AccelFilter* g_accel_filter = nullptr;
QtMessageHandler g_previous_handler = nullptr;

// The offscreen platform reports every window effect it lacks; those notes say
// nothing about the program, so they are dropped.
void quiet_handler(QtMsgType type, const QMessageLogContext& ctx, const QString& msg) {
  if (type == QtWarningMsg && msg.startsWith(QLatin1String("This plugin does not support"))) return;
  if (g_previous_handler) g_previous_handler(type, ctx, msg);
}

}  // namespace

extern "C" {

int32_t vx_ui_init(void) {
  if (g_app) return 1;
  if (qApp) return 0;  // an application made elsewhere is not ours to drive
  // Once, on the user-interface thread, before any other thread of ours runs Qt.
  if (!std::getenv("QT_QPA_PLATFORM") && !std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY"))  // NOLINT(concurrency-mt-unsafe)
    setenv("QT_QPA_PLATFORM", "offscreen", 1);  // NOLINT(concurrency-mt-unsafe)
  static int argc = 1;
  static char name[] = "vxplay";
  static char* argv[] = {name, nullptr};
  g_app = new QApplication(argc, argv);
  if (QGuiApplication::platformName() == QLatin1String("offscreen"))
    g_previous_handler = qInstallMessageHandler(quiet_handler);
  QApplication::setQuitOnLastWindowClosed(false);
  g_wake_fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  g_wake_notifier = new QSocketNotifier(g_wake_fd, QSocketNotifier::Read);
  QObject::connect(g_wake_notifier, &QSocketNotifier::activated, [] { drain_queue(); });
  g_accel_filter = new AccelFilter;
  g_app->installEventFilter(g_accel_filter);
  init_fonts();
  register_builtin_classes();
  return 1;
}

int32_t vx_is_ui_thread(void) { return on_ui_thread() ? 1 : 0; }

int32_t vx_run_loop(void) {
  if (!g_app) return -1;
  if (g_pending_quit) {
    // A quit handled while no loop ran (in vx_pump) ends this loop at once.
    const int code = *g_pending_quit;
    g_pending_quit.reset();
    return code;
  }
  ++g_run_depth;
  const int code = QApplication::exec();
  --g_run_depth;
  return code;
}

void vx_quit(int32_t code) {
  if (!g_app) return;
  // Posted like WM_QUIT, so work queued before it is still handled.
  post_to_ui([code] {
    g_quit_posted = true;
    // Qt's exit() outside its exec() would leave the thread's quit flag set, and
    // every later modal loop (a popup menu, a dialog, a message box) would end
    // before it began; with no loop running the quit waits for the next one.
    if (g_run_depth > 0) QCoreApplication::exit(code);
    else g_pending_quit = code;
  });
}

void vx_pump(uint32_t ms) {
  if (!g_app) return;
  QElapsedTimer t;
  t.start();
  do {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    if (ms) QThread::msleep(1);
  } while (t.elapsed() < static_cast<qint64>(ms));
  QCoreApplication::processEvents();
}

intptr_t vx_send_message(vx_hwnd hwnd, uint32_t msg, uintptr_t wparam, intptr_t lparam) {
  if (on_ui_thread()) return dispatch(live(hwnd), msg, wparam, lparam);
  uint64_t serial = g_app ? serial_of(hwnd) : 0;
  if (!serial) return 0;
  // Blocks until the UI thread has run the procedure (as a cross-thread send does).
  std::mutex m;
  std::condition_variable cv;
  bool done = false;
  intptr_t result = 0;
  post_to_ui([&] {
    intptr_t r = is_live(hwnd, serial) ? dispatch(hwnd, msg, wparam, lparam) : 0;
    std::lock_guard<std::mutex> lock(m);
    result = r;
    done = true;
    cv.notify_one();
  });
  std::unique_lock<std::mutex> lock(m);
  cv.wait(lock, [&] { return done; });
  return result;
}

int32_t vx_post_message(vx_hwnd hwnd, uint32_t msg, uintptr_t wparam, intptr_t lparam) {
  uint64_t serial = g_app ? serial_of(hwnd) : 0;
  if (!serial) return 0;
  post_to_ui([=] {
    if (is_live(hwnd, serial)) dispatch(hwnd, msg, wparam, lparam);
  });
  return 1;
}

int32_t vx_is_window(vx_hwnd hwnd) { return live(hwnd) ? 1 : 0; }

uintptr_t vx_set_timer(vx_hwnd hwnd, uintptr_t id, uint32_t ms) {
  vx_window* w = live(hwnd);
  if (!w || !w->widget || !on_ui_thread()) return 0;
  QTimer* t;
  auto it = w->timers.find(id);
  if (it != w->timers.end()) {
    t = it->second;
  } else {
    t = new QTimer(w->widget);
    uint64_t serial = w->serial;
    QObject::connect(t, &QTimer::timeout, [hwnd, serial, id] {
      if (is_live(hwnd, serial)) dispatch(hwnd, WM_TIMER, id, 0);
    });
    w->timers[id] = t;
  }
  t->start(static_cast<int>(ms ? ms : 1));
  return id ? id : 1;
}

int32_t vx_kill_timer(vx_hwnd hwnd, uintptr_t id) {
  vx_window* w = live(hwnd);
  if (!w) return 0;
  auto it = w->timers.find(id);
  if (it == w->timers.end()) return 0;
  it->second->stop();
  it->second->deleteLater();
  w->timers.erase(it);
  return 1;
}

vx_accel vx_create_accelerator_table(const VxAccel* entries, int32_t count) {
  if (!entries || count <= 0) return nullptr;
  auto* t = new vx_accel_rec;
  t->entries.assign(entries, entries + count);
  return t;
}

void vx_destroy_accelerator_table(vx_accel table) {
  if (g_accel.table == table) g_accel = AccelState{};
  delete table;
}

void vx_set_accelerators(vx_hwnd target, vx_accel table) {
  g_accel.target = target;
  g_accel.table = table;
}

int32_t vx_get_system_metrics(int32_t index) {
  QScreen* screen = g_app ? QGuiApplication::primaryScreen() : nullptr;
  QSize size = screen ? screen->geometry().size() : QSize(1024, 768);
  switch (index) {
    // The desktop in whole window pixels (a test's override is given in them already).
    case SM_CXSCREEN: return g_screen_w ? g_screen_w : static_cast<int32_t>(std::floor(size.width() / scale_k()));
    case SM_CYSCREEN: return g_screen_h ? g_screen_h : static_cast<int32_t>(std::floor(size.height() / scale_k()));
    case SM_CXVSCROLL:
    case SM_CYHSCROLL: return 17;
    case SM_CYCAPTION: return 19;
    case SM_CXICON:
    case SM_CYICON: return 32;
    case SM_CXSMICON:
    case SM_CYSMICON: return 16;
    default: return 0;  // frames and borders lie outside the window here
  }
}

int32_t vx_screen_bits_per_pixel(void) { return 32; }

void vx_test_set_screen_size(int32_t width, int32_t height) {
  g_screen_w = width;
  g_screen_h = height;
}

}  // extern "C"
