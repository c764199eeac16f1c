// The texts the user interface takes from plug-ins, with the limits of the
// buffers they live in: an item title (260-byte buffer: 259 bytes of text),
// the display title and the list text of the playing track (512 bytes each:
// 511 of text) and the file information text (1024 bytes: 1023 of text).
// A text that does not fit is cut at a character boundary of the system code
// page, never inside a multibyte character.  UI thread only.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "plugin/vx_plugin.h"

namespace vx::ui {

constexpr size_t kItemTitleSize = 260;
constexpr size_t kPlayingTitleSize = 512;
constexpr size_t kFileInfoSize = 1024;

// Bytes of the longest prefix of `s` that holds only whole characters and at
// most `max_bytes` bytes.  A character that was already cut off at the end of
// `s` (an incomplete sequence) is left out too.
size_t whole_chars(std::string_view s, size_t max_bytes);

// Title from tags: asks the plug-in for the file's extension (PM_READ_FILE_TAGS,
// mask 3) and writes "artist - title" or the title into `out` (size bytes).
// False, with `out` empty, when no plug-in handles the file or it gives no title.
bool title_from_tags(const char* path, char* out, size_t size);

// Playing titles through `entry` and `instance` (the decoder's entry and the
// open instance): the display title and the list text, each cut to its
// buffer.  Without a title both are the file name of `path`.
void playing_titles(vx_entry_fn entry, uintptr_t instance, const char* path, char* title, size_t title_size,
                    char* list, size_t list_size);
// The same for the track the engine plays (its title and artist queries).
void playing_titles(const char* path, char* title, size_t title_size, char* list, size_t list_size);

// File information text of the playing track in `language` (0 Japanese,
// 1 English), cut to the 1024-byte buffer.  False, with `out` empty, when
// nothing plays or the playing input does not answer.
bool file_information_text(int language, std::string* out);
// The same through a decoder's entry and open instance.
bool file_information_text(vx_entry_fn entry, uintptr_t instance, int language, std::string* out);

}  // namespace vx::ui
