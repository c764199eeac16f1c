#include "playlist/cd_tracks.h"

#include <cstdio>

#include "platform/kernel/vxkernel.h"
#include "plugin/manager.h"

namespace vx::playlist {

namespace {
constexpr int kQueryCdTracks = 3;  // plugin_query selector of the CD input's track count
}  // namespace

std::string cd_track_entry(int track) {
  char name[32];
  std::snprintf(name, sizeof name, "track%02d.cda", track);
  return std::string(vxk_program_folder()) + name;
}

int cd_track_count() { return static_cast<int>(vx::plugin_query(kQueryCdTracks, 0, nullptr)); }

void enter_cd_tracks(Model& model, int track) {
  if (track >= 1) {
    model.add_path(cd_track_entry(track).c_str());
    return;
  }
  const int count = cd_track_count();
  for (int k = 1; k <= count; ++k) model.add_path(cd_track_entry(k).c_str());
}

}  // namespace vx::playlist
