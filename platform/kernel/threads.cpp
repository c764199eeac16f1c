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

extern "C" {

vxk_thread* vxk_thread_start(void (*fn)(void*), void* arg) {
  if (!fn) return nullptr;
  try {
    auto* t = new vxk_thread;
    t->t = std::thread(fn, arg);
    return t;
  } catch (...) {
    return nullptr;
  }
}

void vxk_thread_set_priority(int priority) {
  // Critical asks for real-time round robin where the user may have it;
  // otherwise (and for the others) a nice level of this thread only.
  if (priority == VXK_PRIO_CRITICAL) {
    sched_param sp{};
    sp.sched_priority = 10;
    if (pthread_setschedparam(pthread_self(), SCHED_RR, &sp) == 0) return;
  } else {
    // Leaving Critical: back to the normal time-sharing policy first.
    int policy;
    sched_param sp{};
    if (pthread_getschedparam(pthread_self(), &policy, &sp) == 0 && policy != SCHED_OTHER) {
      sp.sched_priority = 0;
      pthread_setschedparam(pthread_self(), SCHED_OTHER, &sp);
    }
  }
  static const int kNice[] = {5, 0, -5, -10};
  if (priority < 0 || priority > 3) priority = VXK_PRIO_NORMAL;
  // Lowering a nice value needs privilege; a refusal is ignored.
  setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), kNice[priority]);
}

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
