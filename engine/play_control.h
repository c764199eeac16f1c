// The play control: turns user commands and the end of tracks into engine
// calls.  It takes the next path from the playing list, starts it on the
// selected output (asking before a conversion run into a file output and
// before overwriting a target), reports start failures, shows the playing
// titles, and runs the 100 ms end timer that applies the repeat mode.
//
// Threads: everything here runs on the user-interface thread.
#pragma once
#include <cstdint>
#include <string>

#include "playlist/model.h"

namespace vx {

// Repeat modes (the player's settings record stores the number).
enum RepeatMode : uint32_t { REPEAT_NONE = 0, REPEAT_SINGLE = 1, REPEAT_LIST = 2, REPEAT_ALL = 3 };

// File output confirmation states.
enum FileConfirm : int { CONFIRM_NOT_ASKED = 0, CONFIRM_ASKING = 1, CONFIRM_AGREED = 2 };

constexpr uintptr_t kEndTimerId = 1024;  // the end timer's window timer id (0x400)
constexpr uint32_t kEndTimerMs = 100;

// What the play control does to the main window.  Each call has a no-op
// default, so a test host implements only what it looks at.
class PlayHost {
 public:
  virtual ~PlayHost() = default;
  // A modal message box owned by the main window; answers IDOK, IDYES or IDNO
  // (the window layer's values).  `type` is MB_OK or MB_YESNO.
  virtual int message_box(const char* text, const char* caption, uint32_t type) { return 1; }
  virtual void start_end_timer() {}
  virtual void kill_end_timer() {}
  // The seek bar takes knob drags only while enabled.
  virtual void set_seek_enabled(bool on) {}
  // Empties the display (time, number, scope, title) and hides the knob.
  virtual void clear_display() {}
  // The display title of the track that started; the host repaints.
  virtual void show_title(const char* title) {}
  // A knob drag in progress ends as if the button had been released.
  virtual void end_knob_drag() {}
  // The selected output moved from `old_position` (the output menu loses that
  // check mark) to `new_position`.
  virtual void output_moved(uint32_t old_position, uint32_t new_position) {}
};

class PlayControl {
 public:
  PlayControl(playlist::Model& model, PlayHost& host) : model_(model), host_(host) {}

  // Starts the playing list's cursor item; with from_start and a file output
  // the whole playing list is converted from its first item.
  void play(bool from_start);
  // Stops playback; forget also resets the file output confirmation.
  void stop_all(bool forget);
  // The end timer's procedure (every 100 ms while a track plays).
  void on_end_timer();

  // ---- state the main window sets and saves
  uint32_t output_position() const { return output_position_; }
  // Choosing an output in the menu also resets the confirmation.
  void select_output_position(uint32_t position);
  uint32_t repeat() const { return repeat_; }
  void set_repeat(uint32_t mode) { repeat_ = mode <= REPEAT_ALL ? mode : REPEAT_LIST; }
  int language() const { return language_; }
  void set_language(int language) { language_ = language == 1 ? 1 : 0; }
  // "Overwrite is checked.": ask before replacing an existing target.
  void set_ask_overwrite(bool on) { ask_overwrite_ = on; }
  int confirmation() const { return confirm_; }
  void reset_confirmation() { confirm_ = CONFIRM_NOT_ASKED; }
  bool seek_enabled() const { return seek_enabled_; }
  bool timer_running() const { return timer_running_; }

 private:
  bool is_file_output(uint32_t position) const;

  playlist::Model& model_;
  PlayHost& host_;
  std::string target_;  // the file output's target of the current track, else empty
  uint32_t output_position_ = 0;
  uint32_t repeat_ = REPEAT_LIST;
  int language_ = 0;
  bool ask_overwrite_ = false;
  int confirm_ = CONFIRM_NOT_ASKED;
  bool seek_enabled_ = false;
  bool timer_running_ = false;
};

// The file output's target for `input`: everything after the last "." is
// replaced by `ext`; when that gives the input path itself (same extension)
// the target is the input path + "." + ext.  A path without any "." (in its
// file name) gives an empty target, which no output can open.
std::string output_target(const std::string& input, const char* ext);

// The display title and the list text of the playing track (at most 511 bytes
// each): the decoder's title, with "artist - " before it in the list text;
// both are the file name when the title is empty.
void playing_titles(const std::string& path, std::string* display, std::string* list);

// The texts of the play control's questions, by language (0 Japanese, 1 English).
const char* file_output_question(int language);  // "Output is a file.  OK ?"
const char* overwrite_question(int language);    // "A file exists. Does it overwrite?"

}  // namespace vx
