#include "playlist/list_text.h"

#include <cstring>

#include "platform/kernel/vxkernel.h"
#include "playlist/mbtext.h"

namespace vx::playlist {

namespace {
constexpr std::string_view kExtInf = "#EXTINF:";
constexpr std::string_view kLineEnd = "\r\n";
constexpr size_t kPendingTitleMax = 255;
constexpr size_t kExtInfMinLine = 10;

bool is_absolute(std::string_view line) {
  return line[0] == '/' || line[0] == kTrackMarker || (line.size() >= 2 && line[1] == ':');
}
}  // namespace

std::string build_list_text(const Playlist& list) {
  std::string text;
  const Item* it = list.head;
  for (int32_t i = 0; i < list.count; ++i, it = it->next) {
    if (!it->title.empty()) {
      text.append("#EXTINF:0,").append(it->title).append(kLineEnd);
    }
    text.append(it->path).append(kLineEnd);
  }
  return text;
}

void parse_list_text(Model& model, std::string_view text, const char* source_path) {
  if (model.list_count() == 0) return;
  const int list = model.displayed_index();
  model.clear_list(list);
  model.view().remove_all_lines();

  if (size_t nul = text.find('\0'); nul != std::string_view::npos) text = text.substr(0, nul);
  std::string folder;
  if (source_path) {
    if (const char* sep = vxk_path_last_sep(source_path)) folder.assign(source_path, sep + 1);
  }

  bool have_title = false;
  std::string pending_title;
  std::string joined;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find_first_of("\r\n", pos);
    std::string_view line = text.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
    if (end == std::string_view::npos) {
      pos = text.size();
    } else {
      // CR LF and LF CR are one line end; any other CR or LF ends a line alone.
      char c = text[end];
      bool pair = end + 1 < text.size() && text[end + 1] == (c == '\r' ? '\n' : '\r');
      pos = end + (pair ? 2 : 1);
    }

    if (line.empty()) continue;  // a blank line names no file
    if (line[0] == '#') {
      if (line.size() >= kExtInfMinLine && line.substr(0, kExtInf.size()) == kExtInf) {
        size_t comma = line.find(',', kExtInf.size());
        if (comma != std::string_view::npos) {
          pending_title = cut_text(line.substr(comma + 1), kPendingTitleMax);
          have_title = true;
        }
      }
      continue;
    }
    std::string_view path = line;
    if (!is_absolute(line)) {
      joined.assign(folder).append(line);
      path = joined;
    }
    // Too long for an entry: refused rather than cut into another file's name.
    if (path.size() <= kTextMax) model.append_item(list, path, have_title ? pending_title.c_str() : nullptr, false);
    have_title = false;
    pending_title.clear();
  }
  Playlist& pl = model.list(list);
  pl.cursor = pl.head;
}

}  // namespace vx::playlist
