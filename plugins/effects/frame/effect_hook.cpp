#include "plugins/effects/frame/effect_hook.h"

#include <cctype>
#include <cstring>

namespace vxfx {

int32_t parse_hook_settings(const char* text, const HookKey* keys, size_t key_count, HookItem* items, size_t cap) {
  if (!text) return 0;
  size_t count = 0;
  const char* p = text;
  while (true) {
    while (*p == ' ') ++p;
    if (*p == '\0') break;
    const char* name = p;
    while (*p && *p != '=' && *p != ',' && *p != ' ') ++p;
    const size_t name_len = size_t(p - name);
    while (*p == ' ') ++p;
    if (*p != '=') return -1;
    ++p;
    while (*p == ' ') ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    if (!std::isdigit(static_cast<unsigned char>(*p))) return -1;
    int64_t value = 0;
    while (std::isdigit(static_cast<unsigned char>(*p))) {
      value = value * 10 + (*p++ - '0');
      if (value > (int64_t(1) << 31)) return -1;
    }
    if (negative) value = -value;
    while (*p == ' ') ++p;
    if (*p != ',' && *p != '\0') return -1;
    if (*p == ',') ++p;

    size_t k = 0;
    while (k < key_count && !(std::strlen(keys[k].name) == name_len && std::strncmp(keys[k].name, name, name_len) == 0)) ++k;
    if (k == key_count || value < keys[k].min || value > keys[k].max || count == cap) return -1;
    items[count++] = HookItem{int32_t(k), int32_t(value)};
  }
  return int32_t(count);
}

}  // namespace vxfx
