// The catalog the player uses: the plug-in manager's extension table, its
// multi-track query and the tag title of the plug-in declaring the file.
#pragma once
#include "playlist/catalog.h"

namespace vx::playlist {

class ManagerCatalog : public Catalog {
 public:
  bool playable(const char* path) override;
  int count_subtracks(const char* path, int32_t* count) override;
  bool item_title(const char* path, char* out, size_t cap) override;
};

}  // namespace vx::playlist
