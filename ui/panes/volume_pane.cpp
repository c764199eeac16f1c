#include "ui/panes/volume_pane.h"

#include <algorithm>
#include <atomic>
#include <cstdio>

#include "engine/builtin_effects.h"

namespace vx::panes {
namespace {

// The open pane and its controls.  The pane and the pane with an update
// pending are also used by the playback thread (through the clip listener),
// hence atomic; the rest is user-interface thread only.
std::atomic<vx_hwnd> g_pane{nullptr};
vx_hwnd g_percent = nullptr;
vx_hwnd g_scroll = nullptr;
vx_hwnd g_clip_label = nullptr;
std::atomic<vx_hwnd> g_clip_update_posted_to{nullptr};

constexpr int kLineStep = 1;
constexpr int kPageStep = 3;
// Posted to the pane: show the current clip count.
constexpr uint32_t kShowClipsMessage = WM_APP + 0x2003;

// The clip label always shows the count as it is when the label is updated,
// so that a stale count queued before a reset can never show last.
void update_clip_label() {
  char text[32];
  const uint32_t clips = effects::volume_clip_count();
  if (clips == 0)
    std::snprintf(text, sizeof text, "Clip 0");
  else
    std::snprintf(text, sizeof text, "clip %u  ", clips);
  vx_set_window_text(g_clip_label, text);
}

// Runs on the playback thread when a block changed the clip count, and on
// whichever thread resets the effect.  It only queues an update to the pane
// (dropped by the layer when the pane is gone by then); while one is queued
// no second is posted, so a busy playback thread never floods the queue.  The
// pending mark names its pane: an update posted to a pane closed meanwhile is
// dropped, and the next change then posts to the new pane.
void on_clips_changed(uint32_t) {
  vx_hwnd pane = g_pane.load();
  if (!pane || g_clip_update_posted_to.exchange(pane) == pane) return;
  vx_post_message(pane, kShowClipsMessage, 0, 0);
}

void show_percent(int percent) {
  char text[16];
  std::snprintf(text, sizeof text, "%d%%  ", percent);
  vx_set_window_text(g_percent, text);
}

// The creation reset, also the "Reset" button's.
void reset() {
  effects::volume_reset();
  vx_send_message(g_scroll, SBM_SETPOS, effects::kVolumeResetPosition, 1);
  vx_set_window_text(g_percent, "100%");
  update_clip_label();
}

vx_hwnd child(const char* cls, const char* text, uint32_t style, int x, int y, int w, int h, vx_hwnd parent,
              uint32_t id) {
  return vx_create_window(0, cls, text, WS_CHILD | WS_VISIBLE | style, x, y, w, h, parent, id, nullptr);
}

intptr_t create(vx_hwnd hwnd) {
  vx_hwnd title = child("STATIC", "DSP Volume", SS_LEFT, 12, 23, 104, 22, hwnd, 0);
  g_percent = child("STATIC", "", SS_LEFT, 104, 23, 80, 22, hwnd, kVolumePercentLabel);
  g_clip_label = child("STATIC", "", SS_LEFT, 12, 75, 128, 22, hwnd, kVolumeClipLabel);
  vx_hwnd button = child("BUTTON", "Reset", BS_PUSHBUTTON, 80, 99, 64, 26, hwnd, kVolumeResetButton);
  g_scroll = child("SCROLLBAR", "", SBS_HORZ, 6, 45, 144, 20, hwnd, kVolumeScrollBar);
  if (!title || !g_percent || !g_clip_label || !button || !g_scroll) return -1;
  vx_send_message(g_scroll, SBM_SETRANGE, 0, effects::kVolumeMaxPosition);
  g_clip_update_posted_to.store(nullptr);
  g_pane.store(hwnd);
  effects::volume_set_clip_listener(on_clips_changed);
  reset();
  return 0;
}

void destroy() {
  effects::volume_set_clip_listener(nullptr);
  g_pane.store(nullptr);
  g_percent = g_scroll = g_clip_label = nullptr;
}

// Line, page and thumb moves, always within the scroll range.
void scroll(uint32_t code, int thumb) {
  int position = static_cast<int>(vx_send_message(g_scroll, SBM_GETPOS, 0, 0));
  switch (code) {
    case SB_LINELEFT: position -= kLineStep; break;
    case SB_LINERIGHT: position += kLineStep; break;
    case SB_PAGELEFT: position -= kPageStep; break;
    case SB_PAGERIGHT: position += kPageStep; break;
    case SB_THUMBPOSITION:
    case SB_THUMBTRACK: position = thumb; break;
    default: return;  // the end of a press moves nothing
  }
  position = std::clamp(position, 0, effects::kVolumeMaxPosition);
  vx_send_message(g_scroll, SBM_SETPOS, static_cast<uintptr_t>(position), 1);
  effects::volume_set_position(position);
  show_percent(effects::volume_percent());
}

}  // namespace

intptr_t volume_pane_proc(vx_hwnd hwnd, uint32_t msg, uintptr_t wparam, intptr_t lparam) {
  switch (msg) {
    case WM_CREATE:
      return create(hwnd);
    case WM_DESTROY:
      if (hwnd == g_pane.load()) destroy();
      break;
    case WM_HSCROLL:
      if (hwnd == g_pane.load() && reinterpret_cast<vx_hwnd>(lparam) == g_scroll) {
        scroll(VX_LOWORD(wparam), static_cast<int16_t>(VX_HIWORD(wparam)));
        return 0;
      }
      break;
    case kShowClipsMessage:
      if (hwnd == g_pane.load()) {
        // Cleared before reading the count: a change after this read posts again.
        g_clip_update_posted_to.store(nullptr);
        update_clip_label();
        return 0;
      }
      break;
    case WM_COMMAND:
      if (hwnd == g_pane.load() && VX_LOWORD(wparam) == kVolumeResetButton && VX_HIWORD(wparam) == BN_CLICKED) {
        reset();
        return 0;
      }
      break;
    default:
      break;
  }
  return vx_def_window_proc(hwnd, msg, wparam, lparam);
}

}  // namespace vx::panes
