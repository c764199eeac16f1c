// The instance channel's wire format (inside libvxkernel and its tests).
// A request: "VXI1", u32 command, u32 text length (at most
// VXK_INSTANCE_TEXT_MAX), then the text bytes, without a terminator and
// without any NUL inside; all words little-endian.  The answer is one byte, 1.
#pragma once
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/kernel/vxkernel.h"

namespace vxk_wire {

constexpr size_t kHeaderBytes = 12;
constexpr unsigned char kMagic[4] = {'V', 'X', 'I', '1'};

inline uint32_t get_u32(const unsigned char* b) {
  return b[0] | (uint32_t{b[1]} << 8) | (uint32_t{b[2]} << 16) | (uint32_t{b[3]} << 24);
}
inline void put_u32(unsigned char* b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[i] = static_cast<unsigned char>(v >> (8 * i));
}

// The command and text length of a header; false for another magic or a text
// longer than the channel carries.
inline bool parse_header(const unsigned char* head, uint32_t* command, uint32_t* length) {
  if (std::memcmp(head, kMagic, 4) != 0) return false;
  *command = get_u32(head + 4);
  *length = get_u32(head + 8);
  return *length <= VXK_INSTANCE_TEXT_MAX;
}

// A text with a NUL inside would reach the handler cut short: refused.
inline bool text_ok(const char* text, size_t length) { return std::memchr(text, '\0', length) == nullptr; }

// The request bytes; empty when the text is too long or holds a NUL.
inline std::vector<unsigned char> encode(uint32_t command, const char* text, size_t length) {
  if (length > VXK_INSTANCE_TEXT_MAX || (length && !text_ok(text, length))) return {};
  std::vector<unsigned char> msg(kHeaderBytes + length);
  std::memcpy(msg.data(), kMagic, 4);
  put_u32(msg.data() + 4, command);
  put_u32(msg.data() + 8, static_cast<uint32_t>(length));
  if (length) std::memcpy(msg.data() + kHeaderBytes, text, length);
  return msg;
}

}  // namespace vxk_wire
