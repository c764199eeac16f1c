// The player's CD track entries: "trackNN.cda" under its program folder.
#pragma once

namespace vx::cdda {

// The track number of an entry named ".../trackNN.cda" (case ignored), 1 to
// 99; 0 when the name is not such an entry.
int track_of_entry(const char* path);

}  // namespace vx::cdda
