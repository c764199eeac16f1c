// Turning the texts that plug-ins answer into display text (the system
// multibyte code page), and the titles and information texts built from them.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "plugin/vx_plugin.h"

namespace vx::text {

// Converts a TextRef into `out` (cap bytes, always terminated when cap > 0).
// Type low bits 0 produce nothing and answer false.  UTF-8 skips a leading
// byte-order mark; every well-formed character, four-byte ones included, is
// kept; an invalid sequence becomes U+FFFD.
bool to_display(const TextRef& ref, char* out, size_t cap);
std::string to_display(const TextRef& ref, size_t cap = 512);

// A tag text is empty when its first character is NUL (first 16-bit unit for
// UTF-16, first byte otherwise).
bool tag_empty(const TagText& t);

// File name after the last separator of a path (multibyte aware).
const char* file_name_of(const char* path);

// Title of the playing track: asks the open instance for artist and title.
// `display` gets the title (or the file name), `list` "artist - title".
void playing_title(vx_entry_fn entry, uintptr_t instance, const char* path,
                   std::string* display, std::string* list);

// Title of a playlist item from PM_READ_FILE_TAGS (mask 3) of the plug-in
// whose entry is given; false when there is no title (the list shows the path).
bool item_title(vx_entry_fn entry, const char* path, char* out, size_t cap);

// The file information text of an open instance in the given language:
// the fixed fields then one line per InfoLine, each ended by CR LF.
std::string file_info_text(vx_entry_fn entry, uintptr_t instance, int language);

}  // namespace vx::text
