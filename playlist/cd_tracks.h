// CD track entries: "track%02d.cda" under the program folder, one per audio
// track of the disc, read by the input plug-in of kind PK_CD.
#pragma once
#include <string>

#include "playlist/model.h"

namespace vx::playlist {

// The entry of one track: program folder + "track07.cda".
std::string cd_track_entry(int track);

// The CD input's track count; -1 when no plug-in has kind PK_CD.
int cd_track_count();

// Context-menu commands 4608-4863: track 0 adds every track of the disc,
// track k >= 1 only that one.  Playback is not started.
void enter_cd_tracks(Model& model, int track);

}  // namespace vx::playlist
