// The instance channel's request reader on arbitrary bytes: a header that
// parses gives a length within the limit, and an accepted request encodes back
// to the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/kernel/instance_wire.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < vxk_wire::kHeaderBytes) return 0;
  uint32_t command = 0, length = 0;
  if (!vxk_wire::parse_header(data, &command, &length)) return 0;
  if (length > VXK_INSTANCE_TEXT_MAX) std::abort();
  if (size - vxk_wire::kHeaderBytes < length) return 0;  // the peer sent less: dropped
  const char* text = reinterpret_cast<const char*>(data + vxk_wire::kHeaderBytes);
  if (!vxk_wire::text_ok(text, length)) return 0;
  auto again = vxk_wire::encode(command, text, length);
  if (again.size() != vxk_wire::kHeaderBytes + length || std::memcmp(again.data(), data, again.size()) != 0)
    std::abort();
  return 0;
}
