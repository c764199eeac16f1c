// Cutting multibyte text (the system code page) to a byte limit without
// splitting a character.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace vx::playlist {

// The longest prefix of `s` of at most `max_bytes` bytes that ends on a
// character boundary of the system code page.
size_t cut_length(std::string_view s, size_t max_bytes);

inline std::string cut_text(std::string_view s, size_t max_bytes) {
  return std::string(s.substr(0, cut_length(s, max_bytes)));
}

}  // namespace vx::playlist
