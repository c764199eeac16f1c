#include "playlist/mbtext.h"

#include <strings.h>

#include "platform/kernel/vxkernel.h"

namespace vx::playlist {

size_t cut_length(std::string_view s, size_t max_bytes) {
  if (s.size() <= max_bytes) return s.size();
  if (vxk_codepage_is_sjis()) {
    // Walk whole characters: a lead byte takes its trail byte with it.
    size_t i = 0;
    while (i < max_bytes) {
      size_t width = vxk_is_lead_byte(static_cast<unsigned char>(s[i])) ? 2 : 1;
      if (i + width > max_bytes) break;
      i += width;
    }
    return i;
  }
  const char* cp = vxk_codepage();
  if (cp && (!strcasecmp(cp, "UTF-8") || !strcasecmp(cp, "UTF8"))) {
    // Step back over continuation bytes so the cut falls before a lead byte.
    size_t i = max_bytes;
    while (i > 0 && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) --i;
    return i;
  }
  return max_bytes;  // single-byte code pages
}

}  // namespace vx::playlist
