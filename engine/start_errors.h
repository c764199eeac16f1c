// The messages the play control shows when engine_start fails, by start error
// code, output kind and language (0 Japanese, 1 English).
#pragma once

namespace vx {

struct StartErrorText {
  const char* message;
  const char* caption;  // the playing path for file-related errors
};

// `code` is the engine's start error (1 to 6; other values get the unknown
// error text); `file_output` tells a file output from a device output for
// code 4; `path` becomes the caption where the message is about the file.
StartErrorText start_error_text(int code, bool file_output, int language, const char* path);

}  // namespace vx
