// The custom caption bar ("VXP-TitleBar") that the playlist window and the
// effect pane window carry instead of the desktop's title bar: the skin's
// active or inactive strip with the program icon, the window's own text, a
// close button drawn from two skin sprites, and dragging that moves the
// parent window.  At most five bars exist at once.
//
// Messages the bar sends its parent:
//   WM_COMMAND (bar id, notification 0, lparam the bar) when a drag ends, so
//     the parent can test docking;
//   WM_CLOSE when the close button is clicked.
// Messages the parent forwards to the bar: WM_NCACTIVATE (active flag in
// wparam), WM_NCPAINT, and WM_SIZE when the parent's client width changes.
//
// UI thread only.
#pragma once
#include <cstdint>

#include "platform/ui/vxui.h"

namespace vx::ui {

class Display;

constexpr const char* kTitleBarClass = "VXP-TitleBar";
constexpr int kMaxTitleBars = 5;
constexpr int kTitleBarHeight = 18;
constexpr uint32_t kTitleBarCloseId = 16404;      // the close button's control id
constexpr uint32_t kTitleTextColour = VX_RGB(216, 216, 216);
constexpr int kTitleTextX = 18, kTitleTextY = 1;

// Registers the bar's class (white background, arrow cursor); 1 when the class
// exists afterwards.
int register_title_bar_class();

// The display whose skin paints every bar (the main window's).  Without one
// the bars are painted in the class background colour with their text.
void set_title_bar_display(const Display* display);

// A bar of the parent's client width - 1 by 18 at (0, 0) with its close
// button; 0 when five bars exist already or the parent is not a window.
vx_hwnd create_title_bar(vx_hwnd parent, uint32_t id, const char* text);

// A balloon tooltip owned by the bar, one tool over its client rectangle
// showing `text`.  Returns the tooltip window.
vx_hwnd attach_tooltip(vx_hwnd bar, const char* text);

// Bars that exist now (0..5).
int title_bar_count();

// Whether the bar paints itself active (the last WM_NCACTIVATE it received).
bool title_bar_active(vx_hwnd bar);

// Draws an image of colour indexes through the display's colour table, with
// its top-left at (x, y) of the device context (the display's Paint title bar
// and Paint close button on a window).
void draw_indexed(vx_dc dc, int x, int y, int width, int height, const uint8_t* indexes, const Display& display);

}  // namespace vx::ui
