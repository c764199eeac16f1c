#include "engine/play_control.h"

#include <cstring>

#include "engine/engine.h"
#include "engine/start_errors.h"
#include "platform/kernel/vxkernel.h"
#include "plugin/manager.h"
#include "plugin/text.h"

namespace vx {
namespace {

// Message box types and answers of the window layer (same numbers as vxui.h,
// which the engine does not include).
constexpr uint32_t kMbOk = 0x00, kMbYesNo = 0x04;
constexpr int kIdYes = 6;

// Text pairs, Japanese first.
constexpr const char* kFileOutput[2] = {"出力先はファイルです。よろしいですか？", "Output is a file.  OK ?"};
constexpr const char* kOverwrite[2] = {"ファイルが存在します。上書きしますか？", "A file exists. Does it overwrite?"};
// A conversion whose output could not be written (disk full): the target was
// left as it was.
constexpr const char* kWriteFailed[2] = {"出力ファイルに書き込めませんでした。", "Can not write output file."};

constexpr size_t kTitleCap = 512;  // display title and list text buffers, terminator included

// The extension a file output writes ("wav"); empty when it answers none.
std::string output_ext(uint32_t position) {
  const PluginRecord* rec = plugin_record(output_record(static_cast<int>(position)));
  if (!rec || !rec->entry) return {};
  TextRef ref{nullptr, 0};
  if (!rec->entry(0, PM_GET_OUTPUT_EXT, reinterpret_cast<uintptr_t>(&ref), 0)) return {};
  return text::to_display(ref, 16);
}

// Whether an existing target can be opened for writing (without changing it).
bool writable_existing(const std::string& path) {
  if (!vxk_path_exists(path.c_str()) || vxk_path_is_dir(path.c_str())) return false;
  FILE* f = std::fopen(path.c_str(), "r+b");
  if (!f) return false;
  std::fclose(f);
  return true;
}

}  // namespace

const char* file_output_question(int language) { return kFileOutput[language ? 1 : 0]; }
const char* overwrite_question(int language) { return kOverwrite[language ? 1 : 0]; }

std::string output_target(const std::string& input, const char* ext) {
  // Only a dot inside the file name counts: a dot in a folder name would
  // otherwise send the target into another folder.
  const char* dot = vxk_path_last_dot(input.c_str());
  const char* sep = vxk_path_last_sep(input.c_str());
  if (!dot || (sep && dot < sep)) return {};
  std::string target = input.substr(0, static_cast<size_t>(dot - input.c_str()) + 1) + (ext ? ext : "");
  if (target == input) target = input + "." + (ext ? ext : "");
  return target;
}

void playing_titles(const std::string& path, std::string* display, std::string* list) {
  std::string d, l;
  TextRef artist{nullptr, 0};
  if (engine_query(QUERY_ARTIST, &artist)) {
    std::string a = text::to_display(artist, kTitleCap);
    if (!a.empty()) l = a + " - ";
  }
  TextRef title{nullptr, 0};
  if (engine_query(QUERY_TITLE, &title)) d = text::to_display(title, kTitleCap);
  if (d.empty()) {
    d = l = text::file_name_of(path.c_str());
  } else {
    l += d;
  }
  // Cut at a character boundary: UTF-8 continuation bytes are 10xxxxxx.
  auto cut = [](std::string& s) {
    if (s.size() <= kTitleCap - 1) return;
    size_t n = kTitleCap - 1;
    while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
    s.resize(n);
  };
  cut(d);
  cut(l);
  if (display) *display = d;
  if (list) *list = l;
}

bool PlayControl::is_file_output(uint32_t position) const {
  return plugin_query(5, position, nullptr) == 0;
}

void PlayControl::select_output_position(uint32_t position) {
  output_position_ = position;
  confirm_ = CONFIRM_NOT_ASKED;
}

void PlayControl::stop_all(bool forget) {
  host_.kill_end_timer();
  timer_running_ = false;
  engine_stop();
  seek_enabled_ = false;
  host_.set_seek_enabled(false);
  host_.clear_display();
  if (forget) confirm_ = CONFIRM_NOT_ASKED;
}

void PlayControl::play(bool from_start) {
  model_.clear_advanced_flag();
  stop_all(false);
  const uint32_t old_position = output_position_;  // the output menu's checked entry
  // A saved position beyond the output list means position 0; deciding the
  // output kind on the position actually used keeps the question honest.
  if (static_cast<int>(output_position_) >= output_count()) output_position_ = 0;
  bool file = is_file_output(output_position_);
  if (from_start && file) {
    model_.cursor_to_last();
    model_.advance();
  }
  std::string path;
  if (!model_.take_cursor_path(&path)) return;

  if (file && confirm_ != CONFIRM_AGREED) {
    confirm_ = CONFIRM_ASKING;
    if (host_.message_box(kFileOutput[language_], path.c_str(), kMbYesNo) == kIdYes) {
      confirm_ = CONFIRM_AGREED;
    } else {
      confirm_ = CONFIRM_NOT_ASKED;
      output_position_ = static_cast<uint32_t>(default_output_position());
      file = false;
    }
  }
  uint32_t position = output_position_;
  select_output(&position);
  output_position_ = position;
  if (position != old_position) host_.output_moved(old_position, position);

  std::string target;
  if (file) {
    target = output_target(path, output_ext(position).c_str());
    if (ask_overwrite_ && writable_existing(target) &&
        host_.message_box(kOverwrite[language_], target.c_str(), kMbYesNo) != kIdYes)
      return;
  }

  target_ = target;
  if (!engine_start(path.c_str(), file ? target.c_str() : nullptr)) {
    StartErrorText e = start_error_text(engine_last_error(), file, language_, path.c_str());
    host_.message_box(e.message, e.caption, kMbOk);
    confirm_ = CONFIRM_NOT_ASKED;
    return;
  }
  if (!file && engine_query(QUERY_LENGTH_KNOWN, nullptr)) {
    seek_enabled_ = true;
    host_.set_seek_enabled(true);
  }
  std::string display, list;
  playing_titles(path, &display, &list);
  host_.show_title(display.c_str());
  model_.set_playing_title(list);
  host_.start_end_timer();
  timer_running_ = true;
}

void PlayControl::on_end_timer() {
  if (engine_query(QUERY_PLAYING, nullptr)) return;
  model_.clear_advanced_flag();
  host_.end_knob_drag();
  if (!target_.empty() && engine_output_result() == OUTPUT_WRITE_FAILED) {
    // A failed write ends the conversion run instead of passing for its end.
    const std::string target = target_;
    stop_all(true);
    host_.message_box(kWriteFailed[language_], target.c_str(), kMbOk);
    return;
  }
  switch (repeat_) {
    case REPEAT_SINGLE:
      play(false);
      break;
    case REPEAT_LIST:
      model_.advance();
      play(false);
      break;
    case REPEAT_ALL:
      if (model_.advance() || model_.next_non_empty_list())
        play(false);
      else
        stop_all(true);
      break;
    default:
      if (model_.advance())
        play(false);
      else
        stop_all(true);
      break;
  }
}

}  // namespace vx
