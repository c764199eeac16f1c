/*
 * Runs small child windows that stand in for a caption. Each live bar owns a slot in a fixed
 * table, taken in WM_CREATE and given back in WM_DESTROY, and bar_proc looks that slot up for
 * every message. Painting asks the shared display for colour indexes, which draw_indexed turns
 * into pixels through one reused scratch surface. Input goes the other way: a drag moves the
 * parent directly, while its end and a close click reach the parent as messages. The class has to
 * be registered before a bar can be created.
 */
#include "ui/title_bar.h"

#include <array>
#include <vector>

#include "ui/display.h"

namespace vx::ui {
namespace {

// One bar in use.  The grab point is kept as 16-bit client coordinates, as a
// mouse message carries it.
struct Slot {
  // Null marks the slot as free, so clearing the whole slot is enough to release it.
  vx_hwnd bar = nullptr;
  vx_hwnd parent = nullptr;
  bool dragging = false;
  bool active = false;
  int16_t grab_x = 0, grab_y = 0;
};

std::array<Slot, kMaxTitleBars> g_slots;
const Display* g_display = nullptr;

// The test for a non-null bar keeps a null handle from matching a free slot.
Slot* slot_of(vx_hwnd bar) {
  for (Slot& s : g_slots)
    if (s.bar && s.bar == bar) return &s;
  return nullptr;
}

// Scratch surface that carries indexes and the display's colours to a device
// context; grown to the largest image drawn.
vx_surface scratch_for(int width, int height) {
  // The surface may be larger than asked for and still holds earlier pixels, so callers use its
  // own width as the row length and draw only the part they filled.
  static vx_surface scratch = nullptr;
  if (!scratch || vx_surface_width(scratch) < width || vx_surface_height(scratch) < height) {
    vx_surface_destroy(scratch);
    scratch = vx_surface_create(width, height);
  }
  return scratch;
}

// Works from the parent's client area and ignores the size in the message, so the bar's own
// WM_SIZE and one forwarded by the parent give the same result. A parent 160 wide gives a bar of
// 159 with the button at 140.
void resize_to_parent(vx_hwnd bar) {
  VxRect pr{}, br{};
  vx_get_client_rect(vx_get_parent(bar), &pr);
  vx_get_client_rect(bar, &br);
  const int width = pr.right - pr.left - 1;
  // Resizing reports WM_SIZE again only when the size changes, so this settles.
  if (br.right - br.left != width || br.bottom - br.top != kTitleBarHeight)
    vx_move_window(bar, 0, 0, width, kTitleBarHeight, 1);
  vx_move_window(vx_get_dlg_item(bar, kTitleBarCloseId), width - 19, 1, Display::kCloseSize, Display::kCloseSize, 1);
}

void paint(vx_hwnd bar, Slot& slot) {
  VxPaint ps{};
  vx_dc dc = vx_begin_paint(bar, &ps);
  if (!dc) return;
  VxRect r{};
  vx_get_client_rect(bar, &r);
  const int w = r.right - r.left, h = r.bottom - r.top;
  if (g_display && w > 0 && h > 0) {
    std::vector<uint8_t> image(static_cast<size_t>(w) * h);
    g_display->paint_title_bar(image.data(), w, h, slot.active);
    draw_indexed(dc, 0, 0, w, h, image.data(), *g_display);
  }
  char text[256] = {};
  vx_get_window_text(bar, text, sizeof text);
  // The text goes on after the strip and without a background, so the strip stays visible between
  // the letters.
  vx_dc_set_bk_mode(dc, VX_TRANSPARENT);
  vx_dc_set_text_color(dc, kTitleTextColour);
  vx_dc_text_out(dc, kTitleTextX, kTitleTextY, text);
  vx_end_paint(bar, &ps);
}

intptr_t bar_proc(vx_hwnd bar, uint32_t msg, uintptr_t wp, intptr_t lp) {
  // Null until WM_CREATE has filled a slot and again after WM_DESTROY, so cases that use it check
  // it first.
  Slot* slot = slot_of(bar);
  switch (msg) {
    case WM_CREATE: {
      Slot* free_slot = nullptr;
      for (Slot& s : g_slots)
        if (!s.bar) {
          free_slot = &s;
          break;
        }
      if (!free_slot) return -1;  // five bars exist: creation is refused
      *free_slot = Slot{bar, vx_get_parent(bar)};
      const auto* cs = reinterpret_cast<const VxCreateStruct*>(lp);
      // A first position only: for a bar 159 wide this is 141, and resize_to_parent later moves
      // the button to 140.
      vx_create_window(0, "BUTTON", "", WS_CHILD | WS_VISIBLE | BS_OWNERDRAW, cs->cx - 18, 1, Display::kCloseSize,
                       Display::kCloseSize, bar, kTitleBarCloseId, nullptr);
      return 0;
    }
    case WM_DESTROY:
      if (slot) *slot = Slot{};
      return 0;
    case WM_SIZE:
      resize_to_parent(bar);
      return 0;
    case WM_PAINT:
      if (slot) paint(bar, *slot);
      return 0;
    case WM_NCACTIVATE:
      // Repaints only when the state really changes; any nonzero wparam counts as active.
      if (slot && slot->active != (wp != 0)) {
        slot->active = wp != 0;
        vx_invalidate_rect(bar, nullptr, 0);
      }
      return 1;
    case WM_NCPAINT:
      vx_invalidate_rect(bar, nullptr, 0);
      return 0;
    case WM_LBUTTONDOWN:
      if (!slot) break;
      slot->dragging = true;
      slot->grab_x = static_cast<int16_t>(VX_GET_X(lp));
      slot->grab_y = static_cast<int16_t>(VX_GET_Y(lp));
      vx_set_focus(slot->parent);
      // With the capture the bar keeps receiving moves after the pointer has left it.
      vx_set_capture(bar);
      return 0;
    case WM_MOUSEMOVE:
      if (slot && slot->dragging) {
        // The bar sits at the parent's client origin: moving the parent by the
        // pointer's offset from the grab point keeps the grab point under it.
        VxRect r{};
        vx_get_window_rect(slot->parent, &r);
        // Grabbed at (40, 6) with the parent at (100, 100), a move to (65, 36) puts the parent at
        // (125, 130). The bar has moved along, so the next offset is again measured from the same
        // grab point.
        vx_set_window_pos(slot->parent, nullptr, r.left + VX_GET_X(lp) - slot->grab_x, r.top + VX_GET_Y(lp) - slot->grab_y,
                          0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        return 0;
      }
      break;
    case WM_LBUTTONUP:
      if (slot && slot->dragging) {
        // Cleared before the parent is told, so its handler already sees the drag as over. A press
        // and release without a move sends the command too.
        slot->dragging = false;
        vx_release_capture();
        vx_send_message(slot->parent, WM_COMMAND, VX_MAKEWPARAM(vx_get_dlg_ctrl_id(bar), 0),
                        reinterpret_cast<intptr_t>(bar));
        return 0;
      }
      break;
    case WM_CAPTURECHANGED:
      // Losing the capture ends the drag without a WM_COMMAND to the parent.
      if (slot) slot->dragging = false;
      return 0;
    case WM_COMMAND:
      if (VX_LOWORD(wp) == kTitleBarCloseId && VX_HIWORD(wp) == BN_CLICKED && slot) {
        // The parent may destroy itself and this bar during the call, so the slot is not touched
        // afterwards.
        vx_send_message(slot->parent, WM_CLOSE, 0, 0);
        return 0;
      }
      break;
    case WM_DRAWITEM: {
      const auto* di = reinterpret_cast<const VxDrawItem*>(lp);
      if (!di || di->ctl_id != kTitleBarCloseId) break;
      if (g_display) {
        uint8_t image[Display::kCloseSize * Display::kCloseSize];
        g_display->paint_close_button(image, (di->item_state & ODS_SELECTED) != 0);
        draw_indexed(di->dc, 0, 0, Display::kCloseSize, Display::kCloseSize, image, *g_display);
      }
      return 1;
    }
    default:
      break;
  }
  return vx_def_window_proc(bar, msg, wp, lp);
}

}  // namespace

void draw_indexed(vx_dc dc, int x, int y, int width, int height, const uint8_t* indexes, const Display& display) {
  vx_surface s = scratch_for(width, height);
  if (!s || !dc) return;
  uint32_t* colours = vx_surface_colors(s);
  const auto& palette = display.palette();
  // Refilled on each draw because the scratch surface is shared and the display or its palette may
  // differ from last time.
  for (int i = 0; i < 256; ++i) colours[i] = VX_RGB(palette[i].r, palette[i].g, palette[i].b);
  uint8_t* px = vx_surface_pixels(s);
  // Rows are spaced by the surface's width, not the image's: a 16-wide image on a 159-wide surface
  // reads row 1 from index 16 and writes it at 159.
  const int stride = vx_surface_width(s);
  for (int j = 0; j < height; ++j)
    for (int i = 0; i < width; ++i) px[j * stride + i] = indexes[j * width + i];
  vx_dc_draw_surface(dc, x, y, width, height, s, 0, 0);
}

int register_title_bar_class() {
  VxClass c{};
  c.name = kTitleBarClass;
  c.proc = bar_proc;
  c.style = CS_HREDRAW | CS_VREDRAW;
  c.background = VX_BG_WHITE;
  if (vx_register_class(&c)) return 1;
  // Taken already: registered by an earlier call (classes stay for the run).
  return vx_unregister_class(kTitleBarClass) ? 1 : 0;
}

// Only the pointer is kept, so the display must outlive its use here or be replaced with null
// first. Existing bars are not repainted by this call.
void set_title_bar_display(const Display* display) { g_display = display; }

vx_hwnd create_title_bar(vx_hwnd parent, uint32_t id, const char* text) {
  if (!vx_is_window(parent)) return nullptr;
  VxRect r{};
  vx_get_client_rect(parent, &r);
  return vx_create_window(0, kTitleBarClass, text ? text : "", WS_CHILD | WS_VISIBLE, 0, 0, r.right - r.left - 1,
                          kTitleBarHeight, parent, id, nullptr);
}

vx_hwnd attach_tooltip(vx_hwnd bar, const char* text) {
  vx_hwnd tip = vx_create_window(0, "tooltips_class32", "", WS_POPUP | TTS_ALWAYSTIP | TTS_BALLOON, 0, 0, 0, 0, bar,
                                 0, nullptr);
  if (!tip) return nullptr;
  VxToolInfo ti{};
  // With this flag the tooltip watches the bar's mouse messages itself, so bar_proc relays none.
  ti.flags = TTF_SUBCLASS;
  ti.hwnd = bar;
  vx_get_client_rect(bar, &ti.rect);
  ti.text = const_cast<char*>(text ? text : "");
  vx_send_message(tip, TTM_ADDTOOL, 0, reinterpret_cast<intptr_t>(&ti));
  return tip;
}

int title_bar_count() {
  int n = 0;
  for (const Slot& s : g_slots) n += s.bar != nullptr;
  return n;
}

bool title_bar_active(vx_hwnd bar) {
  const Slot* s = slot_of(bar);
  return s && s->active;
}

}  // namespace vx::ui
