/*
 * vxui.h - the window system layer (libvxui): windows with window procedures,
 * messages, standard controls, timers, menus, accelerators, message boxes,
 * file dialogs, dropped files, 8-bit drawing surfaces and fonts.
 *
 * Every window is driven by a window procedure that dispatches on WM_* numbers
 * (the numbers equal the customary ones).  Controls are windows of the built-in
 * classes "BUTTON", "STATIC", "Edit", "COMBOBOX", "LISTBOX", "SCROLLBAR",
 * "msctls_updown32" and "tooltips_class32"; they tell their parent about user
 * actions with WM_COMMAND (id in the low word, notification code in the high
 * word, the control as lparam), WM_HSCROLL/WM_VSCROLL and WM_NOTIFY.
 * Texts are UTF-8 everywhere.
 *
 * Threads.  vx_ui_init's thread is the user-interface (UI) thread.  Every call
 * here is for the UI thread, except those marked [any thread]:
 *   vx_post_message, vx_send_message (blocks until handled), vx_invalidate_rect,
 *   vx_set_window_text (queued when called off the UI thread), vx_quit,
 *   vx_is_window and the vx_surface_* pixel operations (the caller keeps its
 *   own threads apart on a surface's pixels).
 * Window procedures, timers and posted messages always run on the UI thread.
 *
 * Geometry.  Positions are pixels; a child's are in its parent's client area,
 * a top-level window's on the screen.  A window's size is its client size:
 * captions and frames that the desktop draws lie outside it, so the frame
 * metrics (SM_CXSIZEFRAME ...) are 0 and SM_CYCAPTION is 19.
 *
 * Window scale.  Every pixel a caller names is a window pixel (a skin pixel):
 * the layer shows each one as a block of N x N device pixels, N a whole
 * number (vx_set_window_scale), and converts at its edge, so client, window
 * and screen coordinates, mouse points and system metrics are all in window
 * pixels whatever N is (the screen is reported as the desktop divided by N).
 */
#ifndef VXUI_H
#define VXUI_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define VXUI_API __attribute__((visibility("default")))

#ifndef VX_HWND_DEFINED
#define VX_HWND_DEFINED
typedef struct vx_window* vx_hwnd;
/* A window procedure: (window, message, wparam, lparam) -> result. */
typedef intptr_t (*vx_wndproc)(vx_hwnd hwnd, uint32_t msg, uintptr_t wparam, intptr_t lparam);
#endif

typedef struct vx_menu_rec* vx_menu;
typedef struct vx_accel_rec* vx_accel;
typedef struct vx_dc_rec* vx_dc;
typedef struct vx_font_rec* vx_font;
typedef struct vx_surface_rec* vx_surface;
typedef struct vx_cursor_rec* vx_cursor;
typedef struct vx_icon_rec* vx_icon;
typedef struct vx_drop_rec* vx_hdrop;

/* ---- small records ---------------------------------------------------------- */
typedef struct VxPoint { int32_t x, y; } VxPoint;
typedef struct VxRect { int32_t left, top, right, bottom; } VxRect; /* right, bottom exclusive */

#define VX_LOWORD(v) ((uint16_t)((uintptr_t)(v) & 0xFFFFu))
#define VX_HIWORD(v) ((uint16_t)(((uintptr_t)(v) >> 16) & 0xFFFFu))
#define VX_MAKELONG(lo, hi) ((intptr_t)(uint32_t)(((uint32_t)(uint16_t)(lo)) | ((uint32_t)(uint16_t)(hi) << 16)))
#define VX_MAKEWPARAM(lo, hi) ((uintptr_t)(uint32_t)VX_MAKELONG(lo, hi))
/* Signed client coordinates packed in a mouse message's lparam. */
#define VX_GET_X(lp) ((int32_t)(int16_t)VX_LOWORD(lp))
#define VX_GET_Y(lp) ((int32_t)(int16_t)VX_HIWORD(lp))
/* Colours are 0x00RRGGBB. */
#define VX_RGB(r, g, b) ((uint32_t)(((uint32_t)(uint8_t)(r) << 16) | ((uint32_t)(uint8_t)(g) << 8) | (uint8_t)(b)))

/* ---- messages ------------------------------------------------------------------- */
enum {
  WM_NULL = 0x0000, WM_CREATE = 0x0001, WM_DESTROY = 0x0002, WM_MOVE = 0x0003,
  WM_SIZE = 0x0005, WM_ACTIVATE = 0x0006, WM_SETFOCUS = 0x0007, WM_KILLFOCUS = 0x0008,
  WM_ENABLE = 0x000A, WM_SETREDRAW = 0x000B, WM_SETTEXT = 0x000C, WM_GETTEXT = 0x000D,
  WM_GETTEXTLENGTH = 0x000E, WM_PAINT = 0x000F, WM_CLOSE = 0x0010, WM_QUIT = 0x0012,
  WM_ERASEBKGND = 0x0014, WM_SHOWWINDOW = 0x0018, WM_SETCURSOR = 0x0020,
  WM_DRAWITEM = 0x002B, WM_SETFONT = 0x0030, WM_GETFONT = 0x0031,
  WM_WINDOWPOSCHANGED = 0x0047, WM_NOTIFY = 0x004E, WM_NCCREATE = 0x0081,
  WM_NCDESTROY = 0x0082, WM_NCCALCSIZE = 0x0083, WM_NCPAINT = 0x0085, WM_NCACTIVATE = 0x0086,
  WM_KEYDOWN = 0x0100, WM_KEYUP = 0x0101, WM_CHAR = 0x0102, WM_SYSKEYDOWN = 0x0104,
  WM_SYSKEYUP = 0x0105, WM_COMMAND = 0x0111, WM_TIMER = 0x0113, WM_HSCROLL = 0x0114,
  WM_VSCROLL = 0x0115, WM_CTLCOLORSTATIC = 0x0138, WM_MOUSEMOVE = 0x0200,
  WM_LBUTTONDOWN = 0x0201, WM_LBUTTONUP = 0x0202, WM_LBUTTONDBLCLK = 0x0203,
  WM_RBUTTONDOWN = 0x0204, WM_RBUTTONUP = 0x0205, WM_RBUTTONDBLCLK = 0x0206,
  WM_MBUTTONDOWN = 0x0207, WM_MBUTTONUP = 0x0208, WM_MOUSEWHEEL = 0x020A,
  WM_CAPTURECHANGED = 0x0215, WM_DROPFILES = 0x0233, WM_QUERYNEWPALETTE = 0x030F,
  WM_PALETTECHANGED = 0x0311, WM_DWMNCRENDERINGCHANGED = 0x031F, WM_USER = 0x0400,
  WM_APP = 0x8000
};

/* Mouse message wparam bits. */
enum { MK_LBUTTON = 0x01, MK_RBUTTON = 0x02, MK_SHIFT = 0x04, MK_CONTROL = 0x08, MK_MBUTTON = 0x10 };
#define WHEEL_DELTA 120 /* WM_MOUSEWHEEL: signed delta in the high word of wparam; lparam screen point */

/* WM_SIZE wparam */
enum { SIZE_RESTORED = 0, SIZE_MINIMIZED = 1, SIZE_MAXIMIZED = 2 };
/* WM_ACTIVATE wparam */
enum { WA_INACTIVE = 0, WA_ACTIVE = 1 };

/* Virtual keys (WM_KEYDOWN wparam, accelerators). Letters and digits are their ASCII capitals. */
enum {
  VK_BACK = 0x08, VK_TAB = 0x09, VK_RETURN = 0x0D, VK_SHIFT = 0x10, VK_CONTROL = 0x11,
  VK_MENU = 0x12, VK_ESCAPE = 0x1B, VK_SPACE = 0x20, VK_PRIOR = 0x21, VK_NEXT = 0x22,
  VK_END = 0x23, VK_HOME = 0x24, VK_LEFT = 0x25, VK_UP = 0x26, VK_RIGHT = 0x27,
  VK_DOWN = 0x28, VK_INSERT = 0x2D, VK_DELETE = 0x2E, VK_F1 = 0x70
};

/* ---- window styles ---------------------------------------------------------------- */
#define WS_OVERLAPPED   0x00000000u
#define WS_POPUP        0x80000000u
#define WS_CHILD        0x40000000u
#define WS_MINIMIZE     0x20000000u
#define WS_VISIBLE      0x10000000u
#define WS_DISABLED     0x08000000u
#define WS_CLIPSIBLINGS 0x04000000u
#define WS_CLIPCHILDREN 0x02000000u
#define WS_CAPTION      0x00C00000u /* title bar: the desktop's frame */
#define WS_BORDER       0x00800000u
#define WS_VSCROLL      0x00200000u
#define WS_HSCROLL      0x00100000u
#define WS_SYSMENU      0x00080000u
#define WS_THICKFRAME   0x00040000u /* the user may resize the window (without a caption: by its outer 3 pixels) */
#define WS_GROUP        0x00020000u /* first control of a group of radio buttons */
#define WS_TABSTOP      0x00010000u
#define WS_OVERLAPPEDWINDOW 0x00CF0000u

#define WS_EX_DLGMODALFRAME 0x00000001u
#define WS_EX_TOPMOST       0x00000008u
#define WS_EX_ACCEPTFILES   0x00000010u /* WM_DROPFILES for files dropped on the window */
#define WS_EX_TRANSPARENT   0x00000020u
#define WS_EX_TOOLWINDOW    0x00000080u
#define WS_EX_CLIENTEDGE    0x00000200u
#define WS_EX_LAYERED       0x00080000u /* see vx_set_layered_window_attributes */
#define WS_EX_NOACTIVATE    0x08000000u

/* Class styles */
#define CS_VREDRAW 0x0001u
#define CS_HREDRAW 0x0002u
#define CS_DBLCLKS 0x0008u /* without it a second click is another WM_LBUTTONDOWN */

/* Button styles */
#define BS_PUSHBUTTON     0x0u
#define BS_DEFPUSHBUTTON  0x1u
#define BS_CHECKBOX       0x2u
#define BS_AUTOCHECKBOX   0x3u
#define BS_RADIOBUTTON    0x4u
#define BS_GROUPBOX       0x7u
#define BS_AUTORADIOBUTTON 0x9u
#define BS_OWNERDRAW      0xBu /* parent draws it on WM_DRAWITEM */
#define BS_TYPEMASK       0xFu
/* Static styles */
#define SS_LEFT   0x0u
#define SS_CENTER 0x1u
#define SS_RIGHT  0x2u
#define SS_NOTIFY 0x100u /* clicks reach the parent as STN_CLICKED */
/* Edit styles */
#define ES_LEFT        0x0u
#define ES_MULTILINE   0x4u
#define ES_AUTOVSCROLL 0x40u
#define ES_AUTOHSCROLL 0x80u
#define ES_READONLY    0x800u
/* Combo box styles */
#define CBS_SIMPLE        0x1u
#define CBS_DROPDOWN      0x2u /* with an edit field */
#define CBS_DROPDOWNLIST  0x3u
#define CBS_AUTOHSCROLL   0x40u
#define CBS_DISABLENOSCROLL 0x800u
/* List box styles */
#define LBS_NOTIFY 0x1u /* LBN_SELCHANGE and LBN_DBLCLK reach the parent */
/* Scroll bar styles */
#define SBS_HORZ 0x0u
#define SBS_VERT 0x1u
/* Up-down styles */
#define UDS_WRAP        0x01u
#define UDS_SETBUDDYINT 0x02u /* the buddy's text shows the position */
#define UDS_ALIGNRIGHT  0x04u /* placed at the buddy's right edge */
#define UDS_ALIGNLEFT   0x08u
#define UDS_AUTOBUDDY   0x10u /* the previous sibling becomes the buddy */
#define UDS_ARROWKEYS   0x20u
#define UDS_HORZ        0x40u /* reports WM_HSCROLL instead of WM_VSCROLL */
#define UDS_NOTHOUSANDS 0x80u
/* Tooltip styles */
#define TTS_ALWAYSTIP 0x01u
#define TTS_NOPREFIX  0x02u
#define TTS_BALLOON   0x40u

/* ---- control messages and notifications ------------------------------------------ */
enum {
  BM_GETCHECK = 0x00F0, BM_SETCHECK = 0x00F1, BM_GETSTATE = 0x00F2, BM_SETSTATE = 0x00F3,
  BM_CLICK = 0x00F5,
  EM_GETSEL = 0x00B0, EM_SETSEL = 0x00B1, EM_LIMITTEXT = 0x00C5, EM_SETREADONLY = 0x00CF,
  SBM_SETPOS = 0x00E0, SBM_GETPOS = 0x00E1, SBM_SETRANGE = 0x00E2, SBM_GETRANGE = 0x00E3,
  SBM_SETRANGEREDRAW = 0x00E6,
  CB_GETEDITSEL = 0x0140, CB_LIMITTEXT = 0x0141, CB_SETEDITSEL = 0x0142, CB_ADDSTRING = 0x0143,
  CB_DELETESTRING = 0x0144, CB_GETCOUNT = 0x0146, CB_GETCURSEL = 0x0147, CB_GETLBTEXT = 0x0148,
  CB_GETLBTEXTLEN = 0x0149, CB_INSERTSTRING = 0x014A, CB_RESETCONTENT = 0x014B,
  CB_FINDSTRINGEXACT = 0x0158, CB_SETCURSEL = 0x014E, CB_GETITEMDATA = 0x0150,
  CB_SETITEMDATA = 0x0151, CB_SHOWDROPDOWN = 0x014F, CB_GETDROPPEDSTATE = 0x0157,
  LB_ADDSTRING = 0x0180, LB_INSERTSTRING = 0x0181, LB_DELETESTRING = 0x0182,
  LB_RESETCONTENT = 0x0184, LB_SETCURSEL = 0x0186, LB_GETSEL = 0x0187, LB_GETCURSEL = 0x0188,
  LB_GETTEXT = 0x0189, LB_GETTEXTLEN = 0x018A, LB_GETCOUNT = 0x018B, LB_GETTOPINDEX = 0x018E,
  LB_SETTOPINDEX = 0x0197, LB_GETITEMDATA = 0x0199, LB_SETITEMDATA = 0x019A,
  LB_ITEMFROMPOINT = 0x01A9,
  TTM_ACTIVATE = 0x0401, TTM_ADDTOOL = 0x0404, TTM_DELTOOL = 0x0405, TTM_GETTEXT = 0x040B,
  TTM_UPDATETIPTEXT = 0x040C, TTM_GETTOOLCOUNT = 0x040D,
  UDM_SETRANGE = 0x0465, UDM_GETRANGE = 0x0466, UDM_SETPOS = 0x0467, UDM_GETPOS = 0x0468,
  UDM_SETBUDDY = 0x0469, UDM_GETBUDDY = 0x046A, UDM_SETRANGE32 = 0x046F,
  UDM_GETRANGE32 = 0x0470, UDM_SETPOS32 = 0x0471, UDM_GETPOS32 = 0x0472
};
/*
 * Control messages, wparam / lparam -> result:
 *  BM_GETCHECK -> BST_*; BM_SETCHECK (BST_*); BM_GETSTATE -> BST_* | BST_PUSHED while held;
 *  BM_CLICK: as a user's click.
 *  EM_SETSEL (start, end; start -1 deselects); EM_LIMITTEXT (characters, 0 = none);
 *  EM_SETREADONLY (flag).  WM_SETTEXT/WM_GETTEXT (size, char* buffer) -> length.
 *  SBM_SETPOS (pos, redraw) -> old; SBM_GETPOS -> pos; SBM_SETRANGE(min, max);
 *  SBM_GETRANGE (int* min, int* max).  The scroll bar does not move by itself:
 *  the parent sets the position in answer to WM_HSCROLL/WM_VSCROLL.
 *  CB_* and LB_*: indexes from 0 in insertion order; ADDSTRING/INSERTSTRING (-, const char*
 *  or index, const char*) -> index; GETCURSEL -> index or CB_ERR/LB_ERR (-1);
 *  SETCURSEL (index, -1 none) changes no notification; GETLBTEXT/GETTEXT (index, char*)
 *  -> length (buffer must hold GETLBTEXTLEN + 1); DELETESTRING (index) -> count left;
 *  CB_LIMITTEXT (characters); CB_SETEDITSEL (-, VX_MAKELONG(start, end)), start -1 clears.
 *  UDM_SETRANGE (-, VX_MAKELONG(max, min)); UDM_SETRANGE32 (min, max); UDM_SETPOS32 (-, pos)
 *  -> old; UDM_GETPOS32 -> pos; UDM_SETBUDDY (buddy) -> old buddy.
 *  TTM_ADDTOOL/TTM_UPDATETIPTEXT/TTM_DELTOOL (-, VxToolInfo*); TTM_GETTEXT (size, VxToolInfo*:
 *  text buffer in text) -> length; TTM_GETTOOLCOUNT -> count.
 */
enum { BST_UNCHECKED = 0, BST_CHECKED = 1, BST_PUSHED = 4 };
enum { CB_ERR = -1, LB_ERR = -1 };

/* WM_COMMAND notification codes (high word of wparam). Menus and accelerators send 0 and 1. */
enum {
  BN_CLICKED = 0, STN_CLICKED = 0, LBN_SELCHANGE = 1, LBN_DBLCLK = 2,
  CBN_SELCHANGE = 1, CBN_DBLCLK = 2, CBN_SETFOCUS = 3, CBN_KILLFOCUS = 4, CBN_EDITCHANGE = 5,
  CBN_EDITUPDATE = 6, CBN_DROPDOWN = 7, CBN_CLOSEUP = 8,
  EN_SETFOCUS = 0x0100, EN_KILLFOCUS = 0x0200, EN_CHANGE = 0x0300
};

/* WM_HSCROLL / WM_VSCROLL: wparam low word the code, high word the position for the
 * thumb codes; lparam the scroll bar or up-down control. */
enum {
  SB_LINELEFT = 0, SB_LINEUP = 0, SB_LINERIGHT = 1, SB_LINEDOWN = 1, SB_PAGELEFT = 2,
  SB_PAGEUP = 2, SB_PAGERIGHT = 3, SB_PAGEDOWN = 3, SB_THUMBPOSITION = 4, SB_THUMBTRACK = 5,
  SB_LEFT = 6, SB_TOP = 6, SB_RIGHT = 7, SB_BOTTOM = 7, SB_ENDSCROLL = 8
};
enum { SB_HORZ = 0, SB_VERT = 1, SB_CTL = 2 };

/* WM_NOTIFY: wparam the control id, lparam a VxNotifyHeader* (or a record starting with one). */
typedef struct VxNotifyHeader {
  vx_hwnd from;
  uintptr_t id;
  uint32_t code;
} VxNotifyHeader;

#define UDN_DELTAPOS ((uint32_t)-722) /* VxUpDownNotify; a nonzero answer refuses the change */
typedef struct VxUpDownNotify {
  VxNotifyHeader hdr;
  int32_t pos;   /* position before the change */
  int32_t delta; /* +1 towards the range's maximum (up or right arrow), -1 towards its minimum */
} VxUpDownNotify;

/* WM_DRAWITEM: wparam the control id, lparam a VxDrawItem*; answer 1. */
enum { ODT_BUTTON = 4 };
enum { ODA_DRAWENTIRE = 1, ODA_SELECT = 2, ODA_FOCUS = 4 };
enum { ODS_SELECTED = 0x01, ODS_DISABLED = 0x04, ODS_FOCUS = 0x10 };
typedef struct VxDrawItem {
  uint32_t ctl_type;
  uint32_t ctl_id;
  uint32_t item_id;
  uint32_t item_action;
  uint32_t item_state;
  vx_hwnd item;
  vx_dc dc;     /* valid during the message only */
  VxRect rect;  /* the control's client rectangle */
  uintptr_t item_data;
} VxDrawItem;

/* WM_CREATE lparam. Answer -1 to refuse creation (vx_create_window then returns 0). */
typedef struct VxCreateStruct {
  void* create_param;
  vx_hwnd parent; /* parent of a child, owner of a popup */
  uintptr_t id;
  int32_t cy, cx, y, x;
  uint32_t style;
  const char* title;
  const char* class_name;
  uint32_t ex_style;
} VxCreateStruct;

/* WM_WINDOWPOSCHANGED lparam; default processing sends WM_MOVE and WM_SIZE. */
typedef struct VxWindowPos {
  vx_hwnd hwnd;
  vx_hwnd insert_after;
  int32_t x, y, cx, cy;
  uint32_t flags; /* SWP_NOSIZE when only moved, SWP_NOMOVE when only sized */
} VxWindowPos;

/* Tooltip tool (TTM_* lparam). */
#define TTF_IDISHWND 0x0001u /* id is the tool window; else rect inside `hwnd` */
#define TTF_SUBCLASS 0x0010u
typedef struct VxToolInfo {
  uint32_t flags;
  vx_hwnd hwnd;   /* window that holds the tool */
  uintptr_t id;
  VxRect rect;
  char* text;     /* UTF-8 */
} VxToolInfo;

/* ---- start-up and the message loop --------------------------------------------------- */
/* Creates the application on the calling thread, which becomes the UI thread.  Without
 * DISPLAY and WAYLAND_DISPLAY (and QT_QPA_PLATFORM unset) it runs offscreen.  Also picks
 * the system font: a face with Japanese glyphs when installed.  Idempotent; 1 on success. */
VXUI_API int32_t vx_ui_init(void);
VXUI_API int32_t vx_is_ui_thread(void); /* [any thread] */
/* Runs the message loop until vx_quit; returns its code. */
VXUI_API int32_t vx_run_loop(void);
/* [any thread] ends the loop like a posted WM_QUIT: work queued before it runs first,
 * work queued after it waits for the next loop or vx_pump.  Handled while no loop runs
 * (in vx_pump), it ends the next vx_run_loop at once and leaves modal loops alone. */
VXUI_API void vx_quit(int32_t code);
/* Handles pending messages and timers for `ms` milliseconds (0: only what is pending). */
VXUI_API void vx_pump(uint32_t ms);

/* ---- window classes ---------------------------------------------------------------- */
#define VX_BG_NONE 0u                      /* WM_ERASEBKGND leaves the client alone */
#define VX_BG_COLOR(rgb) (0x01000000u | (rgb))
#define VX_BG_BTNFACE VX_BG_COLOR(0xF0F0F0u)
#define VX_BG_WHITE VX_BG_COLOR(0xFFFFFFu)
typedef struct VxClass {
  const char* name;
  vx_wndproc proc;
  uint32_t style;       /* CS_* */
  uint32_t background;  /* VX_BG_* */
  vx_cursor cursor;     /* 0: arrow */
  vx_icon icon;         /* 0: the program's */
  vx_icon small_icon;
} VxClass;
/* 1 when registered; 0 when the name is taken (built-in or earlier) or invalid. */
VXUI_API int32_t vx_register_class(const VxClass* cls);
/* Classes stay registered for the run (windows may still use them): 1 when it exists. */
VXUI_API int32_t vx_unregister_class(const char* name);

/* ---- windows ---------------------------------------------------------------------- */
#define VX_CW_USEDEFAULT ((int32_t)0x80000000)
/* Creates a window of a registered or built-in class.  WM_CREATE (lparam VxCreateStruct*)
 * reaches the procedure before this returns, then WM_SIZE and WM_MOVE; WS_VISIBLE then
 * shows it.  With WS_CHILD `parent` is the parent and `id` the control id; otherwise
 * `parent` is the owner (the window stays above it and goes with it).  A top-level window
 * without WS_CAPTION has no frame. */
VXUI_API vx_hwnd vx_create_window(uint32_t ex_style, const char* class_name, const char* title,
                                  uint32_t style, int32_t x, int32_t y, int32_t width,
                                  int32_t height, vx_hwnd parent, uintptr_t id,
                                  void* create_param);
/* Destroys owned windows first, then sends WM_DESTROY to the window and then to its
 * children, and WM_NCDESTROY last.  Safe inside the window's own procedure. */
VXUI_API int32_t vx_destroy_window(vx_hwnd hwnd);
VXUI_API int32_t vx_is_window(vx_hwnd hwnd); /* [any thread] */
VXUI_API intptr_t vx_def_window_proc(vx_hwnd hwnd, uint32_t msg, uintptr_t wparam, intptr_t lparam);
/* Calls a procedure saved by subclassing (the built-in controls' procedures included). */
VXUI_API intptr_t vx_call_window_proc(vx_wndproc proc, vx_hwnd hwnd, uint32_t msg, uintptr_t wparam,
                                      intptr_t lparam);
/* Synchronous; from another thread it waits until the UI thread has handled it. [any thread] */
VXUI_API intptr_t vx_send_message(vx_hwnd hwnd, uint32_t msg, uintptr_t wparam, intptr_t lparam);
/* Queued to the UI thread, delivered in order; dropped if the window is gone. [any thread] */
VXUI_API int32_t vx_post_message(vx_hwnd hwnd, uint32_t msg, uintptr_t wparam, intptr_t lparam);
VXUI_API vx_hwnd vx_get_dlg_item(vx_hwnd parent, uint32_t id);
VXUI_API uint32_t vx_get_dlg_ctrl_id(vx_hwnd hwnd);
VXUI_API intptr_t vx_send_dlg_item_message(vx_hwnd parent, uint32_t id, uint32_t msg, uintptr_t wparam,
                                           intptr_t lparam);
/* Parent of a child window, owner of a top-level one. */
VXUI_API vx_hwnd vx_get_parent(vx_hwnd hwnd);

/* Window words. */
enum { GWLP_WNDPROC = -4, GWLP_ID = -12, GWL_STYLE = -16, GWL_EXSTYLE = -20, GWLP_USERDATA = -21 };
/* GWLP_WNDPROC subclasses (answers the old procedure); GWL_EXSTYLE applies WS_EX_LAYERED
 * and WS_EX_TOPMOST changes. */
VXUI_API intptr_t vx_get_window_long(vx_hwnd hwnd, int32_t index);
VXUI_API intptr_t vx_set_window_long(vx_hwnd hwnd, int32_t index, intptr_t value);

/* Text: a top-level window's title or a control's text. [any thread: set] */
VXUI_API int32_t vx_set_window_text(vx_hwnd hwnd, const char* text);
VXUI_API int32_t vx_get_window_text(vx_hwnd hwnd, char* buffer, int32_t size); /* -> length copied */

/* Geometry (see the top of this file). */
VXUI_API int32_t vx_move_window(vx_hwnd hwnd, int32_t x, int32_t y, int32_t width, int32_t height,
                                int32_t repaint);
#define VX_HWND_TOP ((vx_hwnd)0)
#define VX_HWND_BOTTOM ((vx_hwnd)1)
#define VX_HWND_TOPMOST ((vx_hwnd)-1)
#define VX_HWND_NOTOPMOST ((vx_hwnd)-2)
#define SWP_NOSIZE 0x0001u
#define SWP_NOMOVE 0x0002u
#define SWP_NOZORDER 0x0004u
#define SWP_NOACTIVATE 0x0010u
#define SWP_SHOWWINDOW 0x0040u
#define SWP_HIDEWINDOW 0x0080u
VXUI_API int32_t vx_set_window_pos(vx_hwnd hwnd, vx_hwnd insert_after, int32_t x, int32_t y, int32_t cx,
                                   int32_t cy, uint32_t flags);
VXUI_API int32_t vx_get_window_rect(vx_hwnd hwnd, VxRect* rect); /* screen coordinates */
VXUI_API int32_t vx_get_client_rect(vx_hwnd hwnd, VxRect* rect); /* (0, 0, width, height) */
VXUI_API int32_t vx_client_to_screen(vx_hwnd hwnd, VxPoint* point);
VXUI_API int32_t vx_screen_to_client(vx_hwnd hwnd, VxPoint* point);
VXUI_API int32_t vx_get_cursor_pos(VxPoint* point);

/* Window scale (layer-wide, every window at once).  choice 0 follows the desktop: its device
 * pixel ratio rounded to the nearest whole factor, at least 1; 1 to VX_SCALE_MAX force that
 * factor.  Open windows are resized at once and keep their top-left corner on the desktop
 * (their positions in window pixels change with the factor, and each gets WM_WINDOWPOSCHANGED).
 * -> 1, or 0 for a choice out of range (nothing changes). */
#define VX_SCALE_FOLLOW_DESKTOP 0
#define VX_SCALE_MAX 3
VXUI_API int32_t vx_set_window_scale(int32_t choice);
VXUI_API int32_t vx_get_window_scale(void);        /* the choice: 0 follow the desktop, 1..3 */
VXUI_API int32_t vx_window_scale_factor(void);     /* device pixels per window pixel now, >= 1 */

enum { SW_HIDE = 0, SW_SHOWNORMAL = 1, SW_SHOWMINIMIZED = 2, SW_SHOWNOACTIVATE = 4, SW_SHOW = 5,
       SW_MINIMIZE = 6, SW_SHOWNA = 8, SW_RESTORE = 9 };
VXUI_API int32_t vx_show_window(vx_hwnd hwnd, int32_t how); /* -> was visible */
VXUI_API int32_t vx_is_window_visible(vx_hwnd hwnd);
VXUI_API int32_t vx_is_iconic(vx_hwnd hwnd);
/* Disabling a window stops its input and its children's; owned windows stay usable. */
VXUI_API int32_t vx_enable_window(vx_hwnd hwnd, int32_t enable); /* -> was disabled */
VXUI_API int32_t vx_is_window_enabled(vx_hwnd hwnd);
VXUI_API vx_hwnd vx_set_focus(vx_hwnd hwnd); /* -> previous focus */
VXUI_API vx_hwnd vx_get_focus(void);
VXUI_API int32_t vx_set_foreground_window(vx_hwnd hwnd); /* activates and raises */
VXUI_API vx_hwnd vx_get_active_window(void);
/* Capture: mouse messages go to this window until released (a pressed button already keeps
 * the mouse on the window it was pressed on); releasing sends WM_CAPTURECHANGED. */
VXUI_API vx_hwnd vx_set_capture(vx_hwnd hwnd);
VXUI_API int32_t vx_release_capture(void);
VXUI_API vx_hwnd vx_get_capture(void);

/* Painting.  vx_invalidate_rect (rect 0 = whole client) [any thread]; the window then gets
 * WM_ERASEBKGND (wparam vx_dc) and WM_PAINT on the UI thread. Inside WM_PAINT,
 * vx_begin_paint gives the window's device context, valid until vx_end_paint. */
typedef struct VxPaint {
  vx_dc dc;
  VxRect paint; /* the rectangle to repaint */
} VxPaint;
VXUI_API int32_t vx_invalidate_rect(vx_hwnd hwnd, const VxRect* rect, int32_t erase);
VXUI_API int32_t vx_update_window(vx_hwnd hwnd); /* paints now what is invalid */
VXUI_API vx_dc vx_begin_paint(vx_hwnd hwnd, VxPaint* paint);
VXUI_API void vx_end_paint(vx_hwnd hwnd, const VxPaint* paint);

/* Timers: WM_TIMER (wparam id) every `ms` on the UI thread; the same id restarts it. */
VXUI_API uintptr_t vx_set_timer(vx_hwnd hwnd, uintptr_t id, uint32_t ms);
VXUI_API int32_t vx_kill_timer(vx_hwnd hwnd, uintptr_t id);

/* Window effects: opacity (alpha 0..255) while the window has WS_EX_LAYERED. */
#define LWA_ALPHA 0x2u
VXUI_API int32_t vx_layered_available(void);
VXUI_API int32_t vx_set_layered_window_attributes(vx_hwnd hwnd, uint32_t color_key, uint8_t alpha,
                                                  uint32_t flags);
VXUI_API double vx_get_window_opacity(vx_hwnd hwnd);

/* System metrics. */
enum { SM_CXSCREEN = 0, SM_CYSCREEN = 1, SM_CXVSCROLL = 2, SM_CYHSCROLL = 3, SM_CYCAPTION = 4,
       SM_CXBORDER = 5, SM_CYBORDER = 6, SM_CXDLGFRAME = 7, SM_CYDLGFRAME = 8, SM_CXICON = 11,
       SM_CYICON = 12, SM_CXFRAME = 32, SM_CYFRAME = 33, SM_CXSIZEFRAME = 32,
       SM_CYSIZEFRAME = 33, SM_CXSMICON = 49, SM_CYSMICON = 50 };
VXUI_API int32_t vx_get_system_metrics(int32_t index);
VXUI_API int32_t vx_screen_bits_per_pixel(void); /* 32: no palette mode on this platform */

/* Cursors. */
#define IDC_ARROW 32512
#define IDC_WAIT 32514
#define IDC_HAND 32649
VXUI_API vx_cursor vx_load_system_cursor(int32_t id);
VXUI_API vx_cursor vx_set_cursor(vx_cursor cursor); /* the window under the pointer (or capture) */
VXUI_API void vx_set_window_cursor(vx_hwnd hwnd, vx_cursor cursor); /* 0: the class cursor */

/* ---- fonts and device contexts ----------------------------------------------------------- */
/* height > 0: character cell height in pixels; < 0: character height.  weight 0 or 400
 * normal, 700 bold.  face 0 or "": the system font.  Text drawn with fonts of this layer
 * is never anti-aliased. */
VXUI_API vx_font vx_create_font(const char* face, int32_t height, int32_t weight);
VXUI_API void vx_delete_font(vx_font font);
VXUI_API vx_font vx_system_font(void); /* owned by the layer */
VXUI_API const char* vx_font_face(vx_font font); /* the face actually used */
/* Gives a window (WM_SETFONT) a font or, with 0, the system font back. */
VXUI_API void vx_set_window_font(vx_hwnd hwnd, vx_font font);
VXUI_API int32_t vx_text_extent(vx_font font, const char* text, int32_t* width, int32_t* height);

enum { VX_TRANSPARENT = 1, VX_OPAQUE = 2 };
VXUI_API vx_font vx_dc_select_font(vx_dc dc, vx_font font); /* -> previous */
VXUI_API uint32_t vx_dc_set_text_color(vx_dc dc, uint32_t rgb);
VXUI_API uint32_t vx_dc_set_bk_color(vx_dc dc, uint32_t rgb);
VXUI_API int32_t vx_dc_set_bk_mode(vx_dc dc, int32_t mode);
/* Text with its cell's top-left at (x, y). */
VXUI_API int32_t vx_dc_text_out(vx_dc dc, int32_t x, int32_t y, const char* text);
VXUI_API int32_t vx_dc_fill_rect(vx_dc dc, const VxRect* rect, uint32_t rgb);
/* Surface pixels through its colour table: copy (w x h) or stretch. */
VXUI_API int32_t vx_dc_draw_surface(vx_dc dc, int32_t dx, int32_t dy, int32_t w, int32_t h, vx_surface src,
                                    int32_t sx, int32_t sy);
VXUI_API int32_t vx_dc_stretch_surface(vx_dc dc, int32_t dx, int32_t dy, int32_t dw, int32_t dh,
                                       vx_surface src, int32_t sx, int32_t sy, int32_t sw, int32_t sh);

/* ---- 8-bit surfaces -------------------------------------------------------------------------- */
/* Top-down rows of one byte per pixel (a colour table index); 256 colours 0x00RRGGBB,
 * all black at creation; pixels 0.  Drawing is clipped to the surface. [any thread] */
VXUI_API vx_surface vx_surface_create(int32_t width, int32_t height);
VXUI_API void vx_surface_destroy(vx_surface s);
VXUI_API int32_t vx_surface_width(vx_surface s);
VXUI_API int32_t vx_surface_height(vx_surface s);
VXUI_API uint8_t* vx_surface_pixels(vx_surface s); /* row y starts at y * width */
VXUI_API uint32_t* vx_surface_colors(vx_surface s); /* 256 entries */
VXUI_API void vx_surface_fill(vx_surface s, int32_t x, int32_t y, int32_t w, int32_t h, uint8_t index);
/* Copies indexes; overlapping areas of one surface are handled. */
VXUI_API void vx_surface_copy(vx_surface dst, int32_t dx, int32_t dy, int32_t w, int32_t h, vx_surface src,
                              int32_t sx, int32_t sy);
/* Nearest-pixel stretch of (sx, sy, sw, sh) onto (dx, dy, dw, dh). */
VXUI_API void vx_surface_stretch(vx_surface dst, int32_t dx, int32_t dy, int32_t dw, int32_t dh,
                                 vx_surface src, int32_t sx, int32_t sy, int32_t sw, int32_t sh);
/* A one-pixel line from (x0, y0) towards (x1, y1); the end point itself is not drawn,
 * so joined lines never paint a corner twice. */
VXUI_API void vx_surface_line(vx_surface s, int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint8_t index);
VXUI_API void vx_surface_set_pixel(vx_surface s, int32_t x, int32_t y, uint8_t index);
VXUI_API int32_t vx_surface_get_pixel(vx_surface s, int32_t x, int32_t y); /* -1 outside */
/* Text with its cell's top-left at (x, y), set pixels in `index`, the rest untouched
 * (font 0: the system font). [UI thread] */
VXUI_API int32_t vx_surface_text(vx_surface s, vx_font font, int32_t x, int32_t y, const char* text,
                                 uint8_t index);
/* An 8-bit bitmap file image (BMP with a colour table) as a new surface with its colours;
 * 0 for any other depth or a damaged image. */
VXUI_API vx_surface vx_surface_from_bmp(const void* data, size_t size);
/* Draws an icon's opaque pixels, each as the nearest colour of the surface's table. */
VXUI_API int32_t vx_surface_draw_icon(vx_surface s, int32_t x, int32_t y, vx_icon icon);

/* ---- resources compiled into the program ----------------------------------------------------- */
enum { VX_RES_BITMAP = 2, VX_RES_ICON = 3, VX_RES_CURSOR = 1, VX_RES_DATA = 10 };
/* Registers bytes under (kind, name); the bytes must outlive their use (static data). */
VXUI_API int32_t vx_register_resource(int32_t kind, const char* name, const void* data, size_t size);
VXUI_API const void* vx_find_resource(int32_t kind, const char* name, size_t* size);
VXUI_API vx_surface vx_load_bitmap(const char* name); /* new surface; 0 if missing or not 8-bit */
/* Icons and cursors: PNG or ICO bytes (cursor hot spot from the name's registered
 * VX_RES_DATA "<name>.hotspot" as two bytes, else the centre). */
VXUI_API vx_icon vx_load_icon(const char* name);
VXUI_API vx_icon vx_icon_from_bytes(const void* data, size_t size);
VXUI_API void vx_destroy_icon(vx_icon icon); /* an icon no window or class uses any more; 0 ignored */
VXUI_API vx_cursor vx_load_cursor(const char* name);
VXUI_API void vx_set_app_icon(vx_icon icon);

/* ---- menus ---------------------------------------------------------------------------------------- */
#define MF_STRING 0x0000u
#define MF_BYCOMMAND 0x0000u
#define MF_ENABLED 0x0000u
#define MF_UNCHECKED 0x0000u
#define MF_GRAYED 0x0001u
#define MF_DISABLED 0x0002u
#define MF_CHECKED 0x0008u
#define MF_POPUP 0x0010u /* id is a vx_menu */
#define MF_BYPOSITION 0x0400u
#define MF_SEPARATOR 0x0800u
#define MFT_RADIOCHECK 0x0200u /* one of a choice: drawn as a radio button, checked or not */
#define VX_MENU_NOT_FOUND 0xFFFFFFFFu
VXUI_API vx_menu vx_create_popup_menu(void);
VXUI_API void vx_destroy_menu(vx_menu menu); /* with its submenus */
VXUI_API int32_t vx_append_menu(vx_menu menu, uint32_t flags, uintptr_t id_or_submenu, const char* text);
VXUI_API int32_t vx_insert_menu(vx_menu menu, uint32_t position, uint32_t flags, uintptr_t id_or_submenu,
                                const char* text); /* MF_BYPOSITION; a position past the end appends */
/* Replaces the item (by command, searching submenus, or MF_BYPOSITION). */
VXUI_API int32_t vx_modify_menu(vx_menu menu, uint32_t item, uint32_t flags, uintptr_t id_or_submenu,
                                const char* text);
VXUI_API int32_t vx_delete_menu(vx_menu menu, uint32_t item, uint32_t flags); /* destroys a submenu */
VXUI_API int32_t vx_remove_menu(vx_menu menu, uint32_t item, uint32_t flags); /* keeps a submenu */
/* -> the previous MF_CHECKED / MF_GRAYED state, VX_MENU_NOT_FOUND when absent. */
VXUI_API uint32_t vx_check_menu_item(vx_menu menu, uint32_t item, uint32_t flags);
VXUI_API uint32_t vx_enable_menu_item(vx_menu menu, uint32_t item, uint32_t flags);
VXUI_API uint32_t vx_get_menu_state(vx_menu menu, uint32_t item, uint32_t flags);
VXUI_API int32_t vx_get_menu_item_count(vx_menu menu);
VXUI_API uint32_t vx_get_menu_item_id(vx_menu menu, int32_t position); /* VX_MENU_NOT_FOUND for a submenu */
VXUI_API vx_menu vx_get_sub_menu(vx_menu menu, int32_t position);
VXUI_API int32_t vx_get_menu_string(vx_menu menu, uint32_t item, char* buffer, int32_t size, uint32_t flags);
#define TPM_LEFTALIGN 0x0000u
#define TPM_TOPALIGN 0x0000u
#define TPM_RIGHTBUTTON 0x0002u
#define TPM_RETURNCMD 0x0100u
/* Shows the menu with its top-left at the screen point until the user chooses or dismisses;
 * the chosen id is posted to `owner` as WM_COMMAND (notification 0), or with TPM_RETURNCMD
 * returned (0: nothing chosen).  Greyed items cannot be chosen. */
VXUI_API int32_t vx_track_popup_menu(vx_menu menu, uint32_t flags, int32_t x, int32_t y, vx_hwnd owner);

/* ---- accelerators ------------------------------------------------------------------------------------ */
#define FVIRTKEY 0x01u
#define FSHIFT 0x04u
#define FCONTROL 0x08u
#define FALT 0x10u
typedef struct VxAccel {
  uint8_t flags; /* FVIRTKEY plus modifiers; the modifiers must match exactly */
  uint16_t key;  /* VK_* */
  uint16_t cmd;
} VxAccel;
VXUI_API vx_accel vx_create_accelerator_table(const VxAccel* entries, int32_t count);
VXUI_API void vx_destroy_accelerator_table(vx_accel table);
/* The loop applies the table to key presses in every window of the program: a match sends
 * `target` WM_COMMAND (cmd, notification 1) and the key goes no further.  Not applied while
 * a menu, message box or file dialog is open.  table 0 switches it off. */
VXUI_API void vx_set_accelerators(vx_hwnd target, vx_accel table);

/* ---- message boxes, dialogs, shell ------------------------------------------------------------------ */
#define MB_OK 0x00u
#define MB_OKCANCEL 0x01u
#define MB_YESNOCANCEL 0x03u
#define MB_YESNO 0x04u
#define MB_ICONERROR 0x10u
#define MB_ICONQUESTION 0x20u
#define MB_ICONWARNING 0x30u
#define MB_ICONINFORMATION 0x40u
enum { IDOK = 1, IDCANCEL = 2, IDYES = 6, IDNO = 7 };
/* Modal; owner 0 for none.  Answers IDOK, IDCANCEL, IDYES or IDNO. */
VXUI_API int32_t vx_message_box(vx_hwnd owner, const char* text, const char* caption, uint32_t type);

/* Open and save dialogs.  filter: pairs of description and pattern list ("*.mp3;*.wav"),
 * each NUL-terminated, the whole ended by an extra NUL.  Answer in `buffer`: one full path;
 * or, with VX_OFN_MULTI and several files, the folder, NUL, each name, NUL, and an extra NUL.
 * file_offset: offset of the first name (one past the folder's NUL when several). */
#define VX_OFN_MULTI 0x0200u
#define VX_OFN_OVERWRITEPROMPT 0x0002u
typedef struct VxFileDialog {
  vx_hwnd owner;
  const char* filter;
  uint32_t filter_index;   /* 1-based, in: preselected; out: the one used */
  const char* initial_folder;
  const char* title;       /* 0: the default */
  uint32_t flags;
  char* buffer;            /* in: initial file name (may be empty) */
  uint32_t buffer_size;
  uint32_t file_offset;    /* out */
  uint32_t needed;         /* out: bytes the answer needs when the buffer was too small */
} VxFileDialog;
/* 1 when chosen; 0 when cancelled or the answer does not fit (needed then set). */
VXUI_API int32_t vx_open_file_dialog(VxFileDialog* dlg);
VXUI_API int32_t vx_save_file_dialog(VxFileDialog* dlg);
/* Folder dialog preselecting `initial`; 1 with the folder in `path` (size bytes). */
VXUI_API int32_t vx_browse_for_folder(vx_hwnd owner, const char* title, const char* initial, char* path,
                                      int32_t size);
/* Dropped files (WM_DROPFILES wparam): valid while the message is handled.  index
 * 0xFFFFFFFF -> count; buffer 0 -> length; else copies (cut to size - 1) -> length copied. */
VXUI_API uint32_t vx_drag_query_file(vx_hdrop drop, uint32_t index, char* buffer, uint32_t size);
VXUI_API int32_t vx_drag_query_point(vx_hdrop drop, VxPoint* point); /* client point of the drop */
VXUI_API void vx_drag_finish(vx_hdrop drop);
/* Opens a file or address with the desktop's handler (xdg-open, argument vector, no shell).
 * Answers above 32 on success; 2 when a local file does not exist; 31 when no handler runs. */
VXUI_API intptr_t vx_shell_open(vx_hwnd owner, const char* target);

/* Writes the answer for `count` full paths (several: same folder) -> 1, or 0 with
 * dlg->needed set when the buffer is too small. */
VXUI_API int32_t vx_file_dialog_answer(VxFileDialog* dlg, const char* const* paths, int32_t count);

/* The test and automation hooks are in vxui_test.h. */

#ifdef __cplusplus
}
#endif
#endif
