#include "ui/titles.h"

#include <strings.h>

#include <cstring>
#include <vector>

#include "engine/engine.h"
#include "platform/kernel/vxkernel.h"
#include "plugin/manager.h"
#include "plugin/text.h"

namespace vx::ui {
namespace {

// Length of the UTF-8 sequence a lead byte starts; 1 for a byte that cannot
// start one (kept as it is: it was invalid before any cut).
size_t utf8_length(unsigned char b) {
  if (b < 0xC0) return 1;
  if (b < 0xE0) return 2;
  if (b < 0xF0) return 3;
  if (b < 0xF8) return 4;
  return 1;
}

bool codepage_is_utf8() {
  const char* cp = vxk_codepage();
  return cp && (!strcasecmp(cp, "UTF-8") || !strcasecmp(cp, "UTF8"));
}

void put(std::string_view s, char* out, size_t size) {
  if (!out || size == 0) return;
  const size_t n = whole_chars(s, size - 1);
  std::memcpy(out, s.data(), n);
  out[n] = '\0';
}

// The engine's queries in the shape of a decoder entry, so the text rules can
// ask the playing instance without touching it outside the playback lock.
int32_t engine_entry(uintptr_t, uint32_t msg, uintptr_t a2, uintptr_t) {
  switch (msg) {
    case PM_GET_TITLE: return static_cast<int32_t>(engine_query(QUERY_TITLE, reinterpret_cast<void*>(a2)));
    case PM_GET_ARTIST: return static_cast<int32_t>(engine_query(QUERY_ARTIST, reinterpret_cast<void*>(a2)));
    case PM_GET_FILE_INFO: return static_cast<int32_t>(engine_query(QUERY_FILE_INFO, reinterpret_cast<void*>(a2)));
    default: return 0;
  }
}

// Remembers whether the input answered PM_GET_FILE_INFO while the text is built.
vx_entry_fn g_info_target = nullptr;
int32_t g_info_answer = 0;
int32_t recording_entry(uintptr_t a0, uint32_t msg, uintptr_t a2, uintptr_t a3) {
  const int32_t r = g_info_target ? g_info_target(a0, msg, a2, a3) : 0;
  if (msg == PM_GET_FILE_INFO) g_info_answer = r;
  return r;
}

}  // namespace

size_t whole_chars(std::string_view s, size_t max_bytes) {
  const size_t limit = s.size() < max_bytes ? s.size() : max_bytes;
  if (vxk_codepage_is_sjis()) {
    size_t i = 0;
    while (i < limit) {
      const size_t width = vxk_is_lead_byte(static_cast<unsigned char>(s[i])) ? 2 : 1;
      if (i + width > limit) break;
      i += width;
    }
    return i;
  }
  if (!codepage_is_utf8()) return limit;  // single-byte code pages
  size_t i = 0;
  while (i < limit) {
    const size_t width = utf8_length(static_cast<unsigned char>(s[i]));
    if (i + width > limit) break;
    size_t k = 1;
    while (k < width && (static_cast<unsigned char>(s[i + k]) & 0xC0) == 0x80) ++k;
    i += k;  // a sequence broken inside stops early and its bytes stand alone
  }
  return i;
}

bool title_from_tags(const char* path, char* out, size_t size) {
  if (out && size) out[0] = '\0';
  if (!path || !out || size == 0) return false;
  const PluginRecord* record = plugin_record(find_plugin_for(path, nullptr));
  if (!record) return false;
  // Room for the longest answer (two 511-byte tags and " - "), cut afterwards
  // at a character boundary.
  std::vector<char> whole(2 * VX_TAG_TEXT_BYTES + 8);
  if (!text::item_title(record->entry, path, whole.data(), whole.size())) return false;
  put(whole.data(), out, size);
  return out[0] != '\0';
}

void playing_titles(vx_entry_fn entry, uintptr_t instance, const char* path, char* title, size_t title_size,
                    char* list, size_t list_size) {
  std::string display, list_text;
  text::playing_title(entry, instance, path, &display, &list_text);
  put(display, title, title_size);
  put(list_text, list, list_size);
}

void playing_titles(const char* path, char* title, size_t title_size, char* list, size_t list_size) {
  playing_titles(engine_entry, 0, path, title, title_size, list, list_size);
}

bool file_information_text(vx_entry_fn entry, uintptr_t instance, int language, std::string* out) {
  out->clear();
  if (!entry) return false;
  g_info_target = entry;
  g_info_answer = 0;
  std::string text = text::file_info_text(recording_entry, instance, language);
  g_info_target = nullptr;
  if (!g_info_answer) return false;
  text.resize(whole_chars(text, kFileInfoSize - 1));
  *out = std::move(text);
  return true;
}

bool file_information_text(int language, std::string* out) {
  out->clear();
  if (!engine_query(QUERY_PLAYING, nullptr)) return false;
  return file_information_text(engine_entry, 0, language, out);
}

}  // namespace vx::ui
