// Threads, events, the recursive lock and time over POSIX threads.
#include "platform/kernel/vxkernel.h"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

struct vxk_thread {
  std::thread t;
  pid_t tid = 0;  // the kernel's id of the thread, known before vxk_thread_start returns
};

struct vxk_event {
  std::mutex m;
  std::condition_variable cv;
  bool manual;
  bool set;
};

struct vxk_lock {
  std::recursive_mutex m;
};

namespace {

// Sets the policy and nice level of the thread with kernel id `tid`; Linux
// lets any thread of the process do this for another, at once.
void set_priority(pid_t tid, int priority) {
  // Critical asks for real-time round robin where the user may have it;
  // otherwise (and for the others) a nice level of that thread only.
  if (priority == VXK_PRIO_CRITICAL) {
    sched_param sp{};
    sp.sched_priority = 10;
    if (sched_setscheduler(tid, SCHED_RR, &sp) == 0) return;
  } else if (sched_getscheduler(tid) > 0) {
    // Leaving Critical: back to the normal time-sharing policy first.
    sched_param sp{};
    sched_setscheduler(tid, SCHED_OTHER, &sp);
  }
  static const int kNice[] = {5, 0, -5, -10};
  if (priority < 0 || priority > 3) priority = VXK_PRIO_NORMAL;
  // Lowering a nice value needs privilege; a refusal is ignored.
  setpriority(PRIO_PROCESS, static_cast<id_t>(tid), kNice[priority]);
}

}  // namespace

extern "C" {

vxk_thread* vxk_thread_start(void (*fn)(void*), void* arg) {
  if (!fn) return nullptr;
  try {
    auto* t = new vxk_thread;
    // The new thread reports its kernel id first, so that its priority can be
    // set from outside as soon as the handle exists.
    std::mutex m;
    std::condition_variable cv;
    bool known = false;
    t->t = std::thread([&, t, fn, arg] {
      {
        // Notified under the lock: the starter may return (and its mutex and
        // condition variable end) as soon as it sees `known`.
        std::lock_guard<std::mutex> lock(m);
        t->tid = static_cast<pid_t>(syscall(SYS_gettid));
        known = true;
        cv.notify_one();
      }
      fn(arg);
    });
    std::unique_lock<std::mutex> lock(m);
    cv.wait(lock, [&] { return known; });
    return t;
  } catch (...) {
    return nullptr;
  }
}


void vxk_thread_set_priority(int priority) { set_priority(static_cast<pid_t>(syscall(SYS_gettid)), priority); }

void vxk_thread_set_priority_of(vxk_thread* t, int priority) {
  if (t && t->tid) set_priority(t->tid, priority);
}

long vxk_thread_id(const vxk_thread* t) { return t ? t->tid : 0; }

void vxk_thread_join(vxk_thread* t) {
  if (!t) return;
  if (t->t.joinable()) t->t.join();
  delete t;
}

vxk_event* vxk_event_create(int manual_reset, int initially_set) {
  auto* e = new vxk_event;
  e->manual = manual_reset != 0;
  e->set = initially_set != 0;
  return e;
}

void vxk_event_set(vxk_event* e) {
  if (!e) return;
  {
    std::lock_guard<std::mutex> lock(e->m);
    e->set = true;
  }
  if (e->manual) e->cv.notify_all();
  else e->cv.notify_one();
}

void vxk_event_reset(vxk_event* e) {
  if (!e) return;
  std::lock_guard<std::mutex> lock(e->m);
  e->set = false;
}

int vxk_event_wait(vxk_event* e, uint32_t timeout_ms) {
  if (!e) return 0;
  std::unique_lock<std::mutex> lock(e->m);
  auto ready = [e] { return e->set; };
  if (timeout_ms == VXK_INFINITE) {
    e->cv.wait(lock, ready);
  } else if (!e->cv.wait_for(lock, std::chrono::milliseconds(timeout_ms), ready)) {
    return 0;
  }
  if (!e->manual) e->set = false;
  return 1;
}

void vxk_event_destroy(vxk_event* e) { delete e; }

vxk_lock* vxk_lock_create(void) { return new vxk_lock; }
void vxk_lock_enter(vxk_lock* l) { l->m.lock(); }
void vxk_lock_leave(vxk_lock* l) { l->m.unlock(); }
void vxk_lock_destroy(vxk_lock* l) { delete l; }

void vxk_sleep(uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

uint64_t vxk_ticks_ms(void) {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
}

}  // extern "C"
