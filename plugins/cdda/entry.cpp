/*
 * Turns the path of a player entry into a CD track number, looking only at the last path
 * component.
 */
#include "plugins/cdda/entry.h"

#include <strings.h>

#include <cctype>
#include <cstring>

namespace vx::cdda {

int track_of_entry(const char* path) {
  if (!path) return 0;
  const char* slash = std::strrchr(path, '/');
  const char* name = slash ? slash + 1 : path;
  // "track" + two digits + ".cda", as the player forms the entries.
  if (std::strlen(name) != 11 || strncasecmp(name, "track", 5) != 0 || strcasecmp(name + 7, ".cda") != 0)
    return 0;
  if (!std::isdigit(static_cast<unsigned char>(name[5])) || !std::isdigit(static_cast<unsigned char>(name[6])))
    return 0;
  // "track07.cda" gives 7; "track00.cda" gives 0, the same answer as a name that is no entry.
  const int n = (name[5] - '0') * 10 + (name[6] - '0');
  return n >= 1 ? n : 0;
}

}  // namespace vx::cdda
