/*
 * vxui_test.h - the window system layer's test and automation hooks: grab a
 * window's image, drive controls, menus, message boxes and dialogs the way a
 * user would, and script the answers of dialogs.  For tests, demos and tools;
 * the player itself never calls them.
 */
#ifndef VXUI_TEST_H
#define VXUI_TEST_H

#include "platform/ui/vxui.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- test and automation hooks -------------------------------------------------------------------- */
/* Offscreen use: QT_QPA_PLATFORM=offscreen before vx_ui_init.  These act as a user would,
 * through the same paths as real input, and return 1 on success. */
VXUI_API int32_t vx_test_grab_png(vx_hwnd hwnd, const char* png_path);
/* The window's rendered image as 0x00RRGGBB, row by row; -> pixels written (w * h). */
VXUI_API int32_t vx_test_grab_rgb(vx_hwnd hwnd, uint32_t* out, int32_t max_pixels, int32_t* width,
                                  int32_t* height);
VXUI_API int32_t vx_test_click(vx_hwnd control);              /* press and release at the centre */
VXUI_API int32_t vx_test_select(vx_hwnd control, int32_t index); /* list or combo, as a user's choice */
VXUI_API int32_t vx_test_double_click_item(vx_hwnd list, int32_t index);
VXUI_API int32_t vx_test_scroll(vx_hwnd scrollbar, int32_t sb_code, int32_t thumb_pos); /* SB_* */
VXUI_API int32_t vx_test_updown(vx_hwnd updown, int32_t up);   /* press an arrow */
VXUI_API int32_t vx_test_type(vx_hwnd control, const char* text); /* keystrokes into an edit or combo */
/* Mouse message at a client point of any window: WM_LBUTTONDOWN/UP/DBLCLK, WM_RBUTTONDOWN/UP,
 * WM_MOUSEMOVE; delivered as real input to whatever is under the point (a child control,
 * or the window behind a plain "STATIC"), and while a button is held to the pressed one. */
VXUI_API int32_t vx_test_mouse(vx_hwnd hwnd, uint32_t msg, int32_t x, int32_t y);
VXUI_API int32_t vx_test_key(vx_hwnd hwnd, uint32_t vk, uint32_t modifiers); /* FSHIFT|FCONTROL|FALT */
VXUI_API int32_t vx_test_drop_files(vx_hwnd hwnd, const char* const* paths, int32_t count, int32_t x,
                                    int32_t y);
/* The next popup menu chooses this id as soon as it opens (0: dismissed without a choice). */
VXUI_API void vx_test_pick_menu(uint32_t id);
/* Presses the button of the open message box that gives `answer` (IDOK ...), as a user
 * would; for a timer or posted message to call while vx_message_box waits. */
VXUI_API int32_t vx_test_answer_message_box(int32_t answer);
/* Accepts the open file or folder dialog with `name` typed into its name field (a name in
 * its current folder, a full path, or several quoted names), or cancels it when name is 0. */
VXUI_API int32_t vx_test_answer_file_dialog(const char* name);
/* Chooses filter `index` (1-based) in the open file dialog's type list, as a user would;
 * 0 when no file dialog is open or it has no such filter. */
VXUI_API int32_t vx_test_choose_file_filter(uint32_t index);
/* Overrides the reported screen size (0, 0 restores). */
VXUI_API void vx_test_set_screen_size(int32_t width, int32_t height);
/* Scripted answers: while a hook is set, message boxes and dialogs call it instead of showing. */
typedef int32_t (*vx_message_box_hook)(void* ctx, vx_hwnd owner, const char* text, const char* caption,
                                       uint32_t type);
VXUI_API void vx_test_set_message_box_hook(vx_message_box_hook hook, void* ctx);
/* kind 0 open, 1 save; the hook answers 1 (chosen) or 0 (cancelled), usually through
 * vx_file_dialog_answer, which fills the buffer exactly as the real dialogs do. */
typedef int32_t (*vx_file_dialog_hook)(void* ctx, int32_t kind, VxFileDialog* dlg);
VXUI_API void vx_test_set_file_dialog_hook(vx_file_dialog_hook hook, void* ctx);
typedef int32_t (*vx_folder_dialog_hook)(void* ctx, const char* title, const char* initial, char* path,
                                         int32_t size);
VXUI_API void vx_test_set_folder_dialog_hook(vx_folder_dialog_hook hook, void* ctx);
/* Shell opens are recorded instead of run while set; returns the answer given. */
typedef intptr_t (*vx_shell_hook)(void* ctx, const char* target);
VXUI_API void vx_test_set_shell_hook(vx_shell_hook hook, void* ctx);

#ifdef __cplusplus
}
#endif
#endif /* VXUI_TEST_H */
