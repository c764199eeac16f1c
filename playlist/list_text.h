// The entry text of one playlist, shared by the list store and M3U-style
// files: for each item an optional "#EXTINF:0,<title>" line, then its path,
// each line ended by CR LF.
#pragma once
#include <string>
#include <string_view>

#include "playlist/model.h"

namespace vx::playlist {

// The written form of a list (the string's own terminator is the NUL that the
// store keeps after it).
std::string build_list_text(const Playlist& list);

// Clears the displayed list and the view's lines, then appends the entries of
// `text` (up to its first NUL) without view calls; the cursor ends on the
// head.  Relative entries are joined to the folder of `source_path`.
//
// Lines end at CR, LF, CR LF or LF CR.  "#EXTINF:" lines of 10 characters or
// more give the next entry's title (the text after their first comma, cut to
// 255 bytes); other "#" lines and blank lines are skipped.  An entry starting
// with "/" or "*" or whose second character is ":" is taken as it is.  An
// entry whose joined path exceeds 259 bytes is refused.
void parse_list_text(Model& model, std::string_view text, const char* source_path);

}  // namespace vx::playlist
