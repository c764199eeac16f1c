// What the playlist asks of the plug-in manager: whether a file is playable,
// how many tracks a multi-track file holds, and an item's title from its tags.
// The player wires the real manager behind this; tests use a fake.
#pragma once
#include <cstddef>
#include <cstdint>

namespace vx::playlist {

class Catalog {
 public:
  virtual ~Catalog() = default;

  // True when some plug-in declares the extension of `path`.
  virtual bool playable(const char* path) = 0;

  // 0 when no plug-in declares the extension (the file is refused).  Otherwise
  // the multi-track marker character, with *count set to the track count the
  // plug-in reports (0 for a plain file, negative when the plug-in refuses it).
  virtual int count_subtracks(const char* path, int32_t* count) = 0;

  // Title of a file that is not playing, from its tags ("artist - title" or
  // the title alone) into `out` (cap bytes, terminated); false when none.
  virtual bool item_title(const char* path, char* out, size_t cap) = 0;
};

}  // namespace vx::playlist
