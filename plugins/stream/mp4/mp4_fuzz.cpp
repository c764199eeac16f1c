// Fuzz target: probe arbitrary bytes as a file, then read, seek and query.
#include "plugins/stream/mp4/mp4.h"
#include "plugins/stream/testing/fuzz_file_test_util.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vx::stream::fuzz::exercise(vx::stream::mp4::probe, data, size);
  return 0;
}
