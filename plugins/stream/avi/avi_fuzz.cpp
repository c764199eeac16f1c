// Fuzz target: probe arbitrary bytes as a file, then read, seek and query.
#include "plugins/stream/avi/avi.h"

#include "plugins/stream/testing/fuzz_file_test_util.h"

static void quiet(const char*, const char*) {}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vx::stream::avi::set_message_box(quiet);
  vx::stream::fuzz::exercise(vx::stream::avi::probe, data, size);
  return 0;
}
