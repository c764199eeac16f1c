// The hand-over area and the window-effect probe shared by start-up, the main
// window and its commands.
//
// On this platform the area is a 260-byte buffer in the first instance: a
// second start sends the prepared path over the kernel layer's instance
// channel, and the first instance stores it here before it runs command 22032,
// which reads it back.  The path rules are those of the area: at most 259
// characters, surrounding double quotes dropped, and only an absolute path
// (starting with "/", or a drive-letter path "X:\...").
// UI thread only.
#pragma once
#include <cstddef>
#include <string>

namespace vx::shell {

constexpr size_t kHandoverBytes = 260;

// Created by the first instance at start-up, closed at the end of the run.
void handover_create();
void handover_close();
// The rules above: the path to hand over into *path, or false when refused.
bool handover_prepare(const char* text, std::string* path);
// Prepares `text` and stores it in the area.  False when the text is refused;
// true also when no area exists (the text is dropped, the step counts as done).
bool handover_write(const char* text);
// Copies at most size - 1 bytes of the stored path plus NUL into buffer; leaves
// it unchanged and answers false when there is no area.
bool handover_read(char* buffer, size_t size);

// What the window system offers.  System class 4 (a current system); layered
// windows (constant opacity) where the window layer supports window opacity;
// the desktop window manager attribute is absent on this platform.
struct WindowEffects {
  int system_class = 0;
  bool layered = false;
  bool dwm_attribute = false;
};
// Done once; later calls answer the same record.
const WindowEffects& probe_window_effects();
// Forgets the probe (main window destruction).
void release_window_effects();

}  // namespace vx::shell
